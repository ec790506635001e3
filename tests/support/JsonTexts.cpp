// Cuts the text port's back-to-back JSON replies into whole JSON texts.
#include "support/JsonTexts.h"

#include <cctype>

namespace qeltest {

// Skips leading white space, then looks for the end of one whole JSON text. For an object or array
// it tracks bracket depth outside strings. For anything else it stops at the next white space or
// opening bracket. Example: the buffer `  {"a":"}"}[1` gives `{"a":"}"}`: the `}` inside the
// quotes does not count. The text and the space before it are erased, which leaves `[1` for the
// next call.
std::optional<std::string> JsonSplitter::take() {
    size_t start = 0;
    while (start < buffer_.size() && isspace(static_cast<unsigned char>(buffer_[start]))) ++start;
    // A buffer of only white space is cleared, so spaces between replies do not pile up.
    if (start == buffer_.size()) {
        buffer_.clear();
        return std::nullopt;
    }
    size_t end = 0;  // one past the text's last byte, 0 while it is unfinished
    const char first = buffer_[start];
    if (first == '{' || first == '[') {
        int depth = 0;
        bool inString = false, escaped = false;
        for (size_t i = start; i < buffer_.size() && !end; ++i) {
            const char ch = buffer_[i];
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (ch == '\\')
                    escaped = true;
                else if (ch == '"')
                    inString = false;
            } else if (ch == '"') {
                inString = true;
            } else if (ch == '{' || ch == '[') {
                ++depth;
            } else if ((ch == '}' || ch == ']') && --depth == 0) {
                end = i + 1;
            }
        }
    } else {
        // A bare literal ends at white space or where the next text begins.
        for (size_t i = start; i < buffer_.size() && !end; ++i) {
            const char ch = buffer_[i];
            // End is set only when a delimiter follows, so a bare literal at the end of the
            // buffer, such as `true`, waits for more bytes.
            if (isspace(static_cast<unsigned char>(ch)) || ch == '{' || ch == '[') end = i;
        }
    }
    // An unfinished text stays in buffer_ until a later feed completes it.
    if (!end) return std::nullopt;
    std::string text = buffer_.substr(start, end - start);
    buffer_.erase(0, end);
    return text;
}

// Takes a text that is already buffered if there is one. Otherwise it receives bytes for the time
// left, feeds them to the splitter and tries again. It gives nullopt at the deadline, or as soon
// as a receive returns nothing.
std::optional<std::string> JsonTexts::next(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (auto text = splitter_.take()) return text;
        // The time left is worked out again each round, so the whole call keeps to one deadline
        // and not one timeout per receive.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        const std::string bytes = client_.receive(left);
        if (bytes.empty()) return std::nullopt;
        splitter_.feed(bytes);
    }
}

}  // namespace qeltest
