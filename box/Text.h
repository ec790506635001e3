// Small text helpers both programs share.
#pragma once

#include <cstddef>
#include <cstring>

namespace box {

// True when s begins with prefix, a string literal (or a constant array holding one): the
// length compared is the literal's own, so no one counts it by hand.
template <std::size_t N>
bool startsWith(const char* s, const char (&prefix)[N]) {
    return std::strncmp(s, prefix, N - 1) == 0;
}

}  // namespace box
