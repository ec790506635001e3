// Compiled only, never linked: a text setting read through its settings row, as the start, the
// reset and the saves read the name and the serial destination. The rows live inside the
// settings file's own unit, so this takes that unit whole. The lock analysis must accept the
// read with gTextLock held (QEL_HOLD_TABLE_LOCKS) and refuse it without.
#include "control/qelDecodeSettings.cpp"

std::string settingsRowText(int id) {
#ifdef QEL_HOLD_TABLE_LOCKS
    box::MutexLock g(gTextLock);
#endif
    return kSettings[id].text->data();
}
