// Tests of the reading of the settings files a value a line.
#include "display/SettingsLines.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using settingslines::numberLine;
using settingslines::Reader;
using settingslines::splitLines;

// Both "\n" and "\r\n" end a line and the end is not kept. A last line without one still counts,
// empty text gives no lines, and an empty line in the middle gives "". A tab and a lone carriage
// return inside a line stay.
TEST(SettingsLines, EachLineIsOneValueWithoutItsLineEnd) {
    using Lines = std::vector<std::string>;
    const struct {
        const char* text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"1\n2\n", {"1", "2"}},
        {"1\r\n2\r\n", {"1", "2"}},        // CRLF
        {"1\n2", {"1", "2"}},              // a last line without its end
        {"a b\nc\n", {"a b", "c"}},        // a blank inside a value
        {"a\t\n\nb\n", {"a\t", "", "b"}},  // a tab closing it; an empty line
        {"a\rb\n", {"a\rb"}},              // a carriage return inside stays
    };
    for (const auto& c : cases) {
        // The text is added to any failure message, so a failing case can be told apart.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitLines(c.text), c.lines);
    }
}

// One optional sign and digits, with blanks, tabs or a carriage return around them; anything else
// beside the number is refused. Values beyond int are clamped to INT_MAX or INT_MIN, not refused.
TEST(SettingsLines, ANumberLineHoldsOneNumberAndNothingElse) {
    const struct {
        const char* line;
        bool ok;
        int value;
    } cases[] = {
        {"12", true, 12},
        {" -3 ", true, -3},
        {"+7\t\r", true, 7},
        {"12 34", false, 0},
        {"12abc", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"unused_window", false, 0},
        {"99999999999", true, INT_MAX},
        {"-99999999999", true, INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        int v = 0;
        EXPECT_EQ(numberLine(c.line, v), c.ok);
        // The value is compared only when the line was accepted.
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// next trims the value; with true it also skips empty and blank lines. lineNumber gives the line
// of the last value. report prints the path, line, subject, problem and outcome, then at most 60
// characters of the line ("last " and 55 v) followed by "...".
TEST(SettingsLines, TheReaderTrimsSkipsEmptyLinesWhenAskedAndNamesABadLine) {
    Reader r("/mnt/x.ini", "1\n rtsp://h/a b\t\r\n\n \nlast " + std::string(100, 'v') + "\n");
    std::string v;
    ASSERT_TRUE(r.next(v));
    EXPECT_EQ(v, "1");
    ASSERT_TRUE(r.next(v, true));
    EXPECT_EQ(v, "rtsp://h/a b");
    EXPECT_EQ(r.lineNumber(), 2);
    ASSERT_TRUE(r.next(v, true));  // lines 3 and 4 hold nothing
    EXPECT_EQ(r.lineNumber(), 5);
    testing::internal::CaptureStdout();
    r.report("a thing", "is odd", "it is left");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "/mnt/x.ini line 5 (a thing) is odd: it is left (it held \"last " +
                       std::string(55, 'v') + "...\")\n");
    // No line is left, so both readers report failure.
    EXPECT_FALSE(r.next(v, true));  // a missing line
    EXPECT_FALSE(r.nextWhole(v));
}
