// Telling a browser's request apart from a text port client's commands.
#include "intake/HttpSniffer.h"

#include <cctype>

bool HttpSniffer::feed(const char* data, int len) {
    static const char kVersionText[] = "HTTP/1.";
    static const char kHostText[] = "host:";
    // Stops at the byte that completes a match; once seen is set, every later call returns true
    // without reading its data.
    for (int i = 0; i < len && !seen; ++i) {
        const char c = data[i];
        // A line ends at a line end or a NUL; the text port's ';' ends one too, except inside a
        // path.
        if (c == '\r' || c == '\n' || c == '\0' || (c == ';' && state != kPath)) {
            // Each line starts over, so a Host header or request line may begin on any line.
            state = kMethod;
            count = 0;
            host = 0;
            continue;
        }
        // Only a line's first characters can match "host:": one mismatch sets host to -1 until the
        // next line end, and the fifth match sets seen.
        if (host >= 0) {
            if (tolower(static_cast<unsigned char>(c)) == kHostText[host]) {
                if (++host == static_cast<int>(sizeof kHostText) - 1) seen = true;
            } else {
                host = -1;
            }
        }
        switch (state) {
            case kMethod:
                // "GET " counts three capitals, and its blank moves on to the path; a leading
                // hyphen, a 21st letter or any other byte gives up the line.
                if (((c >= 'A' && c <= 'Z') || (c == '-' && count > 0)) && count < 20)
                    ++count;
                else
                    state = c == ' ' && count > 0 ? kPathStart : kNone;
                break;
            case kPathStart:
                state = c > ' ' && c != 0x7f ? kPath : kNone;
                break;
            case kPath:
                if (c == ' ') {
                    state = kVersion;
                    count = 0;
                } else if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
                    state = kNone;
                }
                break;
            case kVersion:
                // Matches "HTTP/1." byte by byte; the minor version digit is never looked at.
                if (c != kVersionText[count])
                    state = kNone;
                else if (++count == static_cast<int>(sizeof kVersionText) - 1)
                    seen = true;
                break;
            case kNone:
                break;
        }
    }
    return seen;
}
