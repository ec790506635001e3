// Small text helpers both programs share.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace box {

// True when s begins with prefix, a string literal (or a constant array holding one): the
// length compared is the literal's own, so no one counts it by hand.
template <std::size_t N>
bool startsWith(const char* s, const char (&prefix)[N]) {
    return std::strncmp(s, prefix, N - 1) == 0;
}

// The length of the well-formed UTF-8 sequence at s[at] (1 to 4), or 0 when none starts there:
// no overlong form, no surrogate, nothing past U+10FFFF.
inline std::size_t utf8SequenceAt(const std::string& s, std::size_t at) {
    const unsigned char b = static_cast<unsigned char>(s[at]);
    if (b < 0x80) return 1;
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xbf;  // the range of the second byte
    if (b >= 0xc2 && b <= 0xdf) {
        n = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        n = 3;
        if (b == 0xe0) lo = 0xa0;
        if (b == 0xed) hi = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
        n = 4;
        if (b == 0xf0) lo = 0x90;
        if (b == 0xf4) hi = 0x8f;
    } else {
        return 0;
    }
    if (s.size() - at < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[at + i]);
        if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xbf)) return 0;
    }
    return n;
}

// Whether s is well-formed UTF-8 throughout.
inline bool isUtf8(const std::string& s) {
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t n = utf8SequenceAt(s, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

// s with every byte that starts no well-formed UTF-8 sequence replaced by U+FFFD.
inline std::string utf8Replaced(const std::string& s) {
    std::string out;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t n = utf8SequenceAt(s, at);
        if (n == 0) {
            out += "\xef\xbf\xbd";
            ++at;
        } else {
            out.append(s, at, n);
            at += n;
        }
    }
    return out;
}

// The length of the n bytes at s without the one line end that closes them ("\n", "\r\n" or a
// lone "\r"), or n when they end otherwise.
inline std::size_t lengthWithoutLineEnd(const char* s, std::size_t n) {
    if (n > 0 && s[n - 1] == '\n') --n;
    if (n > 0 && s[n - 1] == '\r') --n;
    return n;
}

// A name as an earlier version stored it from a script's command (`echo ... | nc`, a control
// system's driver that ends each command with a lone CR): with the line end that closed the
// command ("\n", "\r\n" or "\r") at its end. The name without that one line end; any other
// text as it is.
inline std::string withoutStoredLineEnd(const std::string& s) {
    return s.substr(0, lengthWithoutLineEnd(s.data(), s.size()));
}

// Names of one kind (the scenes', the window modes'), as loaded: each one stored with such a
// line end loses it, unless the name without it is another's. names[i] is changed in place.
template <class Names>
void dropStoredLineEnds(Names& names) {
    for (std::string& name : names) {
        const std::string plain = withoutStoredLineEnd(name);
        if (plain.size() == name.size() || plain.empty()) continue;
        bool taken = false;
        for (const std::string& other : names) taken = taken || (&other != &name && other == plain);
        if (!taken) name = plain;
    }
}

}  // namespace box
