// The settings files under /mnt hold one value a line, written "%d\n" or "%s\n". They are read
// back the same way, a line for each value, so that a text holding a blank (a URL an earlier
// version took with one) stays one value and never moves the values after it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace settingslines {

// The lines of a file's text, each without its line end ("\n", or "\r\n" as an editor on another
// system leaves it); a last line without a line end counts when it holds anything.
std::vector<std::string> splitLines(const std::string& text);

// The line without the blanks, tabs and carriage returns around it.
std::string trimmed(const std::string& line);

// Whether the line holds nothing but blanks, tabs and carriage returns.
bool blank(const std::string& line);

// The line as one decimal number ("%d": a sign and digits, blanks around allowed, clamped to an
// int); false when it is anything else, "12 34" and "12abc" included.
bool numberLine(const std::string& line, int& out);

// Reads the values of a file in line order; a line a value cannot be read from is named in the
// decoder's log by the file, its line number and what it held.
class Reader {
public:
    Reader(const char* file, const std::string& text);

    // The next line (trimmed); false past the last line. With skipBlank, lines that hold
    // nothing are passed over: the file's writers never write an empty value, but an earlier
    // version kept a URL's closing line end, which left an empty line after it.
    bool next(std::string& out, bool skipBlank = false);
    // The next line as it stands, blanks around it included; false past the last line.
    bool nextWhole(std::string& out);
    // The number of the line next() gave last, from 1.
    int lineNumber() const { return static_cast<int>(at_); }
    // Prints "<file> line <n> (<what>) <why>: <outcome>" for the line next() gave last.
    void report(const char* what, const char* why, const char* outcome) const;

private:
    const char* file_;
    std::vector<std::string> lines_;
    size_t at_ = 0;
};

}  // namespace settingslines
