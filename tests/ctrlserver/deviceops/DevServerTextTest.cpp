// Unit tests of the device server's text helpers: reply fields, discovery, addresses, CSV.
#include "device/DevServerDiscovery.h"
#include "device/DevServerText.h"

#include <gtest/gtest.h>

#include "box/Text.h"

using namespace devtext;

TEST(ReplyFields, SplitsAtRunsOfHashAndKeepsBlanks) {
    auto f = splitHashFields("config qel ack get url params #SUCCEED ##v1 #v2", 10);
    ASSERT_EQ(4u, f.size());
    EXPECT_EQ("config qel ack get url params ", f[0]);
    EXPECT_EQ("SUCCEED ", f[1]);
    EXPECT_EQ("v1 ", f[2]);
    EXPECT_EQ("v2", f[3]);
    EXPECT_EQ(2u, splitHashFields("a#b#c#d", 2).size());
    EXPECT_TRUE(splitHashFields("", 5).empty());
    EXPECT_TRUE(splitHashFields("###", 5).empty());
}

TEST(ReplyFields, AcceptsOnlyTheAwaitedSucceedReply) {
    const char* ack = "config qel ack set url params";
    struct Case {
        const char* reply;
        bool accepted;
    } cases[] = {
        {"config qel ack set url params #SUCCEED ", true},
        {"config qel ack set url params #FAILED ", false},
        {"config qel ack set url #SUCCEED ", false},
        {"config qel ack set url params", false},
        {"xconfig qel ack set url params #SUCCEED", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.accepted, isAcceptedReply(splitHashFields(c.reply, 3), ack)) << c.reply;
}

TEST(DiscoveryFields, FullDecoderReplyIsTakenAsItIsWithoutTrailingBlanks) {
    const char* reply =
        "config qel ack get decoders #SUCCEED #00:11:22:aa:bb:cc #255.255.255.0 #10.77.0.254 "
        "#40 #41 #42 #43 #1 #9600 #7 #2 #2 #1 #10.77.0.9 #old #Hall west   #4 #extra";
    auto f = discoveryFields(reply, false);
    ASSERT_EQ(19u, f.size());
    EXPECT_EQ("config qel ack get decoders ", f[0]);
    EXPECT_EQ("00:11:22:aa:bb:cc", f[2]);
    EXPECT_EQ("40", f[5]);
    EXPECT_EQ("10.77.0.9", f[15]);
    EXPECT_EQ("old", f[16]);  // a full reply keeps its version as it is
    EXPECT_EQ("Hall west", f[17]);
    EXPECT_EQ("4", f[18]);
    EXPECT_EQ("DEC7M03-001122aabbcc", discoveryHostname(f[2], false));
}

TEST(DiscoveryFields, ShortRepliesTakeTheDefaults) {
    auto e = discoveryFields(
        "config qel ack get encoders #SUCCEED #0:1:2:3:4:5 #255.0.0.0 #10.0.0.1 #25 #1 #1 #1 #1 "
        "#1 #1 #1 #1 #1 #1 #1 #TX_V2.1 ",
        true);  // 18 fields
    EXPECT_EQ("0:1:2:3:4:5", e[2]);
    EXPECT_EQ("255.0.0.0", e[3]);
    EXPECT_EQ("10.0.0.1", e[4]);
    std::vector<std::string> enc = {"30",     "0", "24000", "12000", "0", "1",
                                    "115200", "8", "0",     "1",     "0", "127.0.0.1"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(enc[i], e[5 + i]) << i;
    EXPECT_EQ("TX_V2.1", e[17]);
    EXPECT_EQ("TX", e[18]);

    auto old = discoveryFields("config qel ack get encoders #SUCCEED #m", true);
    EXPECT_EQ("version too old", old[17]);
    EXPECT_EQ("", old[3]);

    auto d = discoveryFields("config qel ack get decoders #SUCCEED #m #n #g", false);
    std::vector<std::string> dec = {"50", "50", "50", "50", "0",         "115200",
                                    "8",  "0",  "1",  "0",  "127.0.0.1", "version too old",
                                    "RX", "1"};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(dec[i], d[5 + i]) << i;
}

// The decoder's reply grown by one field (as a newer firmware would answer), read by the rule
// every reply is read by: a reply in the previous format keeps its params.
TEST(DiscoveryFields, AReplyOfThePreviousFormatKeepsItsParamsAfterAFieldIsAdded) {
    const DiscoveryFormat& now = discoveryFormat(false);
    std::vector<const char*> defaults(now.defaults, now.defaults + now.fields);
    defaults.push_back("7");  // the added field's default
    const DiscoveryFormat grown{now.fields + 1, now.firstFormatFields, now.versionField,
                                defaults.data()};

    const std::string previous =
        "config qel ack get decoders #SUCCEED #00:11:22:aa:bb:cc #255.255.255.0 #10.77.0.254 "
        "#40 #41 #42 #43 #1 #9600 #7 #2 #2 #1 #10.77.0.9 #old #Hall west #4";
    struct Case {
        const char* name;
        std::string reply;
        const char* added;
    } cases[] = {
        {"previous format", previous, "7"},
        {"grown format", previous + " #3", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> f = discoveryFields(c.reply.c_str(), grown);
        ASSERT_EQ(static_cast<size_t>(grown.fields), f.size());
        EXPECT_EQ(discoveryFields(previous.c_str(), false),
                  std::vector<std::string>(f.begin(), f.end() - 1));
        EXPECT_EQ("40", f[5]);
        EXPECT_EQ("old", f[16]);
        EXPECT_EQ("4", f[18]);
        EXPECT_EQ(c.added, f[19]);
    }
    // A reply older than the first format still takes the defaults, the added field's too.
    const std::vector<std::string> old =
        discoveryFields("config qel ack get decoders #SUCCEED #m #n #g", grown);
    EXPECT_EQ("50", old[5]);
    EXPECT_EQ("version too old", old[16]);
    EXPECT_EQ("7", old[19]);
}

TEST(Numbers, ReadLikeDecimalConversionWithoutOverflow) {
    EXPECT_EQ(0, toInt("abc"));
    EXPECT_EQ(12, toInt("12abc"));
    EXPECT_EQ(-3, toInt(" -3"));
    EXPECT_EQ(2147483647, toInt("99999999999999999999"));
    int v = 0;
    EXPECT_TRUE(leadingInt("554x", v));
    EXPECT_EQ(554, v);
    EXPECT_FALSE(leadingInt("x554", v));
    EXPECT_FALSE(leadingInt("", v));
    EXPECT_FALSE(leadingInt(" 5", v));
}

TEST(AddressOrder, FirstOctetMostSignificantAndNumeric) {
    EXPECT_LT(addressKey("10.77.0.3"), addressKey("10.77.0.20"));
    EXPECT_LT(addressKey("9.255.255.255"), addressKey("10.0.0.1"));
    EXPECT_EQ(0u, addressKey("not an address"));
}

TEST(MacCompare, ReadsSixHexNumbers) {
    EXPECT_TRUE(sameMac("00:0a:35:00:01:02", "0:A:35:0:1:2"));
    EXPECT_TRUE(sameMac("0a:0B:1:2:3:4", "A:b:01:02:03:04"));
    EXPECT_FALSE(sameMac("00:0a:35:00:01:02", "00:0a:35:00:01:03"));
    EXPECT_TRUE(sameMac("", "garbage"));  // both read as six zeros
    EXPECT_FALSE(sameMac("", "0:0:0:0:0:1"));
    EXPECT_TRUE(sameMac("1:2", "1:2:0:0:0:0"));
}

TEST(IpSourceUrl, BuildsBothCameraSchemes) {
    EXPECT_EQ("rtsp://admin:pw@10.77.0.50:554/cam/realmonitor?channel=1&subtype=0?tcp",
              ipSourceUrl(0, true, "admin", "pw", "10.77.0.50", 554, "?tcp"));
    EXPECT_EQ("rtsp://admin:pw@10.77.0.50:554/cam/realmonitor?channel=1&subtype=1",
              ipSourceUrl(0, false, "admin", "pw", "10.77.0.50", 554, "?tcp"));
    EXPECT_EQ("rtsp://u:p@1.2.3.4:8554/h264/ch1/main/av_stream?tcp",
              ipSourceUrl(1, true, "u", "p", "1.2.3.4", 8554, "?tcp"));
    EXPECT_EQ("rtsp://u:p@1.2.3.4:8554/h264/ch1/sub/av_stream",
              ipSourceUrl(1, false, "u", "p", "1.2.3.4", 8554, "?tcp"));
    EXPECT_EQ("", ipSourceUrl(2, true, "u", "p", "1.2.3.4", 554, ""));
}

TEST(Csv, LineHasATrailingComma) {
    EXPECT_EQ("MAC,IP,NAME,NETMASK,GATEWAY,\n", csvLine("MAC", "IP", "NAME", "NETMASK", "GATEWAY"));
}

// Plain fields stay as they are; a comma, a quote or a line end quotes the field, its quotes
// doubled.
TEST(Csv, QuotesFieldsThatWouldBreakTheRow) {
    const struct {
        const char* name;
        const char* field;
    } cases[] = {
        {"Lobby west", "Lobby west"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        // A cell a spreadsheet would run as a formula is led by an apostrophe (one more when
        // it starts with apostrophes already, so that reading back takes exactly one off).
        {"=1+2", "'=1+2"},
        {"+x", "'+x"},
        {"-x", "'-x"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"=a,b", "\"'=a,b\""},
        {"'=x", "''=x"},
        {"'x", "'x"},
        {"x=1", "x=1"},
        // Leads a spreadsheet trims or maps before the formula are guarded as the plain one.
        {" =1+2", "' =1+2"},
        {"\t=1", "'\t=1"},
        {"\xc2\xa0=1", "'\xc2\xa0=1"},
        {"\xe2\x80\x8b=1", "'\xe2\x80\x8b=1"},
        {"\xef\xbb\xbf=1", "'\xef\xbb\xbf=1"},
        {"\xef\xbc\x9d=1", "'\xef\xbc\x9d=1"},
        {"\xef\xbc\x9d"
         "1",
         "'\xef\xbc\x9d"
         "1"},
        {" \xc2\xa0\xe2\x80\x8b@x", "' \xc2\xa0\xe2\x80\x8b@x"},
        {"|cmd", "'|cmd"},
        {"'|cmd", "''|cmd"},
        {" x", " x"},
        {"\xc2\xa0x", "\xc2\xa0x"},
        {"a|b", "a|b"},
        // Bytes that are not UTF-8 become U+FFFD; UTF-8 stays.
        {"a\xff\xc3", "a\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string("m,1.2.3.4,") + c.field + ",255.0.0.0,1.2.3.1,\n",
                  csvLine("m", "1.2.3.4", c.name, "255.0.0.0", "1.2.3.1"))
            << c.name;
        // An unquoted cell of a UTF-8 name reads back as the name.
        if (c.field[0] != '"' && box::isUtf8(c.name)) {
            EXPECT_EQ(csvCell(c.field), c.name);
        }
    }
}

TEST(NetworkNames, LoseTheirControlBytes) {
    EXPECT_EQ("Lobby west", withoutControlBytes("Lobby west"));
    EXPECT_EQ("RX1", withoutControlBytes("R\x1bX\r\n1\x7f"));
    EXPECT_EQ("Caf\xc3\xa9", withoutControlBytes("Caf\xc3\xa9\t"));
}

// A pass waits out its quiet spell from its last answer, but never past its share of the
// deadline: four quiet passes take 10 s, and a discovery ends within 12 s whatever arrives.
TEST(DiscoveryDeadline, QuietSpellWithinTheShareOfEachPass) {
    const struct {
        int pass;
        long sinceStart, sinceAnswer;
        int wait;
    } cases[] = {
        {0, 0, 0, 2500},       // a fresh pass waits the whole quiet spell
        {0, 1000, 200, 2000},  // counted from the last answer, within the share
        {0, 2900, 100, 100},   // answers kept coming: the share ends it
        {0, 3000, 0, 0},
        {1, 2500, 0, 2500},  // after a quiet first pass the second has its full spell
        {1, 5000, 10, 1000},
        {3, 10000, 0, 2000},  // the last pass ends at 12 s
        {3, 12000, 0, 0},
        {2, 7000, 2600, 0},  // quiet for longer than the spell
        {3, 20000, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.wait, devdiscovery::passWaitMs(c.pass, c.sinceStart, c.sinceAnswer))
            << c.pass << " " << c.sinceStart << " " << c.sinceAnswer;
}
