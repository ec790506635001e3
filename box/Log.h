// The log lines both programs add of their own: "tag: text" and a line end, written whole and
// at once, so that lines of different threads never mix. The tag names what speaks (a port, a
// reply builder, a unit).
#pragma once

#include <cstdio>

namespace box {

// One line on standard error.
void logLine(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One line on the given stream (standard output where readers of the log look for it there).
void logLineTo(FILE* stream, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace box
