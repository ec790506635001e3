// Reading the settings files a value a line.
#include "display/SettingsLines.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace settingslines {

namespace {

const char* const kBlanks = " \t\r";
// The most of a line the log quotes.
const size_t kQuoted = 60;

}  // namespace

// A newline at the very end adds no empty line, as the loop stops once p reaches the end:
// "5\nabc\n" gives "5" and "abc", "5\n\n" gives "5" and "", and an empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t p = 0;
    while (p < text.size()) {
        size_t nl = text.find('\n', p);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(p, end - p);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        p = nl + 1;
    }
    return lines;
}

std::string trimmed(const std::string& line) {
    size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos) return "";
    size_t last = line.find_last_not_of(kBlanks);
    return line.substr(first, last - first + 1);
}

bool blank(const std::string& line) {
    return line.find_first_not_of(kBlanks) == std::string::npos;
}

bool numberLine(const std::string& line, int& out) {
    const std::string t = trimmed(line);
    // digits is where the digits start, 1 after a leading sign; when that is the whole length, as
    // for "" or "-", the line fails.
    size_t digits = t.empty() || (t[0] != '-' && t[0] != '+') ? 0 : 1;
    if (digits == t.size()) return false;
    for (size_t i = digits; i < t.size(); ++i)
        if (!isdigit(static_cast<unsigned char>(t[i]))) return false;
    errno = 0;
    long long v = strtoll(t.c_str(), nullptr, 10);
    // strtoll saturates at the long long limits, so a run of digits of any length ends within int
    // range here.
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    out = static_cast<int>(v);
    return true;
}

Reader::Reader(const char* file, const std::string& text) : file_(file), lines_(splitLines(text)) {}

// at_ also passes each skipped blank line, so lineNumber() names the line given and not the blank
// ones before it.
bool Reader::next(std::string& out, bool skipBlank) {
    while (at_ < lines_.size()) {
        const std::string& line = lines_[at_++];
        if (skipBlank && blank(line)) continue;
        out = trimmed(line);
        return true;
    }
    return false;
}

bool Reader::nextWhole(std::string& out) {
    if (at_ >= lines_.size()) return false;
    out = lines_[at_++];
    return true;
}

void Reader::report(const char* what, const char* why, const char* outcome) const {
    // The last line next() or nextWhole() consumed, untrimmed; empty before any is read. Control
    // characters in it become '?' below so the quote stays on one log line.
    std::string held = at_ > 0 && at_ <= lines_.size() ? lines_[at_ - 1] : std::string();
    const bool cut = held.size() > kQuoted;
    if (cut) held.resize(kQuoted);
    for (char& c : held)
        if (iscntrl(static_cast<unsigned char>(c))) c = '?';
    printf("%s line %d (%s) %s: %s (it held \"%s%s\")\n", file_, lineNumber(), what, why, outcome,
           held.c_str(), cut ? "..." : "");
}

}  // namespace settingslines
