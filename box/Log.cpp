// The project's own log lines, tagged and written whole.
#include "box/Log.h"

#include <cstdarg>
#include <string>

namespace box {

namespace {

// The first vsnprintf measures the text and uses up args, so the copy made by va_copy feeds the
// second call. That call needs n + 1 bytes for the terminating NUL, which is trimmed off
// afterwards. The whole line then goes out in a single fwrite.
void writeLine(FILE* stream, const char* tag, const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, format, args);
    std::string line = std::string(tag) + ": ";
    // An empty text or a format error leaves just "tag: " and the line end.
    if (n > 0) {
        const size_t head = line.size();
        line.resize(head + static_cast<size_t>(n) + 1);
        vsnprintf(&line[head], static_cast<size_t>(n) + 1, format, again);
        line.resize(head + static_cast<size_t>(n));
    }
    va_end(again);
    line += '\n';
    fwrite(line.data(), 1, line.size(), stream);
    fflush(stream);
}

}  // namespace

void logLine(const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(stderr, tag, format, args);
    va_end(args);
}

void logLineTo(FILE* stream, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(stream, tag, format, args);
    va_end(args);
}

}  // namespace box
