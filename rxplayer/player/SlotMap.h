// The window and slot map is the display's (display/SlotMap.h): the display sizes and walks the
// windows by it, and the player, which builds on the display, reads it from there. This name
// stays for the includes that still use it.
#pragma once

#include "display/SlotMap.h"
