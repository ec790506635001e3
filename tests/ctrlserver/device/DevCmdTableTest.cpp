// Unit tests of the device command table: prefixes, wire texts, acks and target addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "box/DeviceProtocol.h"
#include "device/DevCmdTable.h"

namespace {

// These are the expected argument and acknowledgement field counts for one command, compared
// against the matching QelDevCmd row.
struct Row {
    const char* prefix;
    int argCount;
    int ackFieldCount;
};

// The controller-side prefixes with their counts, row by row.
const Row kRows[QEL_DEV_CMD_COUNT] = {
    {"config get devices", 0, 0},
    {"config get controllers", 0, 3},
    {"config get encoders", 0, 19},
    {"config get decoders", 0, 19},
    {"config set net params", 4, 2},
    {"config get url params", 2, 3},
    {"config set connect", 1, 2},
    {"config set reboot", 1, 2},
    {"config set split params", 3, 2},
    {"config set url params", 3, 2},
    {"config set layer params", 3, 2},
    {"config set display params", 3, 2},
    {"config set clip params", 8, 2},
    {"config set pos params", 8, 2},
    {"config set video params", 12, 2},
    {"config set encoder params", 8, 2},
    {"config get encoder params", 2, 9},
    {"config set decoder params", 6, 2},
    {"config get decoder params", 2, 7},
    {"config set decoders display ip", 0, 2},
    {"config set cutedge params", 3, 2},
    {"config set serial params", 8, 2},
    {"config get serial params", 2, 9},
    {"config set serialbynet", 4, 2},
    {"config get serialbynet", 2, 9},
    {"config set update file", 3, 2},
    {"config set decoder name", 2, 2},
    {"config set encoder name", 2, 2},
    {"config set ipsource name", 2, 2},
    {"config set splitundis params", 3, 2},
    {"config set mul hide params", 2, 2},
    {"config set normal hide params", 3, 2},
    {"config set device restorefactory", 1, 2},
    {"config flash device led", 1, 2},
    {"config set serial send", 2, 2},
    {"config show device", 1, 2},
    {"config set rx display ip", 1, 2},
    {"config set netandname params", 5, 2},
    {"config set internalcmd", 2, 2},
    {"config set hdmiout", 2, 2},
};

// The text must begin with head. The result is head, then word, then the rest of the text. For
// example, "config set reboot" with head "config " and word "qel " gives "config qel set reboot".
// Applying the function again with head "config qel " and word "ack " gives "config qel ack set
// reboot".
std::string insertAfter(const std::string& text, const std::string& head, const char* word) {
    return head + word + text.substr(head.size());
}

// Each row's wire command is its controller-side prefix with "qel " inserted after "config ", and
// its acknowledgement adds "ack " after "config qel ".
TEST(DevCmdTable, EveryRowTranslatesItsPrefixAndNamesItsAck) {
    for (int r = 0; r < QEL_DEV_CMD_COUNT; r++) {
        SCOPED_TRACE(r);
        const std::string prefix = kRows[r].prefix;
        ASSERT_STREQ(qelDevPrefix(r), prefix.c_str());
        const std::string wire = insertAfter(prefix, "config ", "qel ");
        EXPECT_EQ(QelDevCmd[r].cmd, wire);
        EXPECT_EQ(QelDevCmd[r].ack, insertAfter(wire, "config qel ", "ack "));
        EXPECT_EQ(QelDevCmd[r].argCount, kRows[r].argCount);
        EXPECT_EQ(QelDevCmd[r].ackFieldCount, kRows[r].ackFieldCount);

        if (r >= QEL_DEV_CMD_FIRST_SENT) {
            const std::string text = prefix + " 10.77.0.2 1 x";
            EXPECT_EQ(findQelDevCmdRow(text.c_str()), r);
            char out[QEL_DEV_WIRE_MAX];
            ASSERT_EQ(buildQelDevWire(text.c_str(), r, out, sizeof out),
                      static_cast<int>(wire.size() + 14));
            EXPECT_EQ(std::string(out), wire + " 10.77.0.2 1 x");
        } else {
            // Rows 0-3 belong to discovery: never matched from a controller-side text.
            EXPECT_EQ(findQelDevCmdRow((prefix + " 10.77.0.2").c_str()), -1);
        }
    }
    // The table carries one extra row past QEL_DEV_CMD_COUNT, with null texts and zero counts.
    EXPECT_EQ(QelDevCmd[QEL_DEV_CMD_COUNT].cmd, nullptr);
    EXPECT_EQ(QelDevCmd[QEL_DEV_CMD_COUNT].ack, nullptr);
    EXPECT_EQ(QelDevCmd[QEL_DEV_CMD_COUNT].argCount, 0);
    EXPECT_EQ(QelDevCmd[QEL_DEV_CMD_COUNT].ackFieldCount, 0);
}

TEST(DevCmdTable, NoSentPrefixBeginsAnother) {
    for (int a = QEL_DEV_CMD_FIRST_SENT; a < QEL_DEV_CMD_COUNT; a++) {
        for (int b = QEL_DEV_CMD_FIRST_SENT; b < QEL_DEV_CMD_COUNT; b++) {
            if (a == b) continue;
            // A zero result would mean prefix a is the start of prefix b.
            EXPECT_NE(strncmp(qelDevPrefix(b), qelDevPrefix(a), strlen(qelDevPrefix(a))), 0)
                << qelDevPrefix(a) << " begins " << qelDevPrefix(b);
        }
    }
}

// A text matches only when a sent prefix begins it at the first byte. A leading space, a singular
// "param", or a discovery prefix all give -1.
TEST(DevCmdTable, FindsRowsByPrefixOnly) {
    struct Case {
        const char* text;
        int row;
    } cases[] = {
        {"config set decoders display ip", 19},
        {"config set decoders display ip 10.0.0.1", 19},
        {"config set decoder params 10.0.0.1 1 2 3 4 0 x", 17},
        {"config set decoder name 10.0.0.1 x", 26},
        // What follows the prefix is not examined.
        {"config set url params1.2.3.4", 9},
        {"config get encoders", -1},
        {"config get decoders 10.0.0.1", -1},
        {"config set url param 1.2.3.4", -1},
        {"", -1},
        {" config set url params 1.2.3.4", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(findQelDevCmdRow(c.text), c.row) << c.text;
    // A null text gives -1.
    EXPECT_EQ(findQelDevCmdRow(nullptr), -1);
}

TEST(DevCmdTable, WireTextKeepsTheRestAndRefusesWhatDoesNotFit) {
    char out[QEL_DEV_WIRE_MAX];
    // Row 33 is "config flash device led". The 33-byte input becomes 37 bytes, because "qel " adds
    // 4.
    EXPECT_EQ(buildQelDevWire("config flash device led 10.77.0.9", 33, out, sizeof out), 37);
    EXPECT_STREQ(out, "config qel flash device led 10.77.0.9");

    // The wire prefix is 4 bytes longer than the controller-side one; 1023 bytes fit.
    const std::string head = "config set url params 10.77.0.2 1 rtsp://";
    // The input is 1019 bytes, so its wire text is 1023 bytes.
    std::string fits = head + std::string(1023 - 4 - head.size(), 'a');
    EXPECT_EQ(buildQelDevWire(fits.c_str(), 9, out, sizeof out), 1023);
    EXPECT_EQ(strlen(out), 1023u);
    std::string over = fits + "a";
    // One byte more is refused with -1, and out is left as an empty string.
    EXPECT_EQ(buildQelDevWire(over.c_str(), 9, out, sizeof out), -1);
    EXPECT_STREQ(out, "");

    // The row must be a sent row whose prefix begins the text.
    EXPECT_EQ(buildQelDevWire("config set url params 1.2.3.4", 8, out, sizeof out), -1);
    // Row 2 is a discovery row, and row 40 (the table's terminating row, one past the last
    // command) is not a command at all.
    EXPECT_EQ(buildQelDevWire("config get encoders", 2, out, sizeof out), -1);
    EXPECT_EQ(buildQelDevWire("config set url params 1.2.3.4", 40, out, sizeof out), -1);
}

TEST(DevCmdTable, AcknowledgementParsing) {
    std::vector<std::string> f;
    const char* ok = "config qel ack set url params #SUCCEED ";
    // Row 9 has ackFieldCount 2, so three fields are expected. f[0] is the text before the first
    // '#', and f[2] is empty because the reply has no value after "#SUCCEED ".
    EXPECT_TRUE(parseQelDevAck(ok, strlen(ok), 9, f));
    ASSERT_EQ(f.size(), 3u);  // ackFieldCount + 1
    EXPECT_EQ(f[0], "config qel ack set url params ");
    EXPECT_EQ(f[2], "");

    const char* failed = "config qel ack set url params #FAILED ";
    // A "#FAILED" status, another row's acknowledgement text, or an empty reply all return false,
    // even when "#SUCCEED" is present.
    EXPECT_FALSE(parseQelDevAck(failed, strlen(failed), 9, f));
    const char* other = "config qel ack set split params #SUCCEED ";
    EXPECT_FALSE(parseQelDevAck(other, strlen(other), 9, f));
    EXPECT_FALSE(parseQelDevAck("", 0, 9, f));

    // Values untrimmed, in order; runs of '#' are one separator; missing ones empty; extra
    // fields beyond ackFieldCount + 1 are not stored.
    const char* values = "config qel ack get encoder params #SUCCEED #30 ##1 #24000 #12000";
    // Row 16 has ackFieldCount 9, so ten fields are expected. "##1" yields "1 " in f[3] rather
    // than an empty field. Values keep their trailing spaces, and f[6] to f[9] are empty because
    // the reply has only four values.
    EXPECT_TRUE(parseQelDevAck(values, strlen(values), 16, f));
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f[2], "30 ");
    EXPECT_EQ(f[3], "1 ");
    EXPECT_EQ(f[4], "24000 ");
    EXPECT_EQ(f[5], "12000");
    EXPECT_EQ(f[6], "");
    EXPECT_EQ(f[9], "");

    // A full 1024-byte datagram has no terminating zero: only len bytes are read.
    std::string big = "config qel ack set url params #SUCCEED #" + std::string(1024, 'v');
    EXPECT_TRUE(parseQelDevAck(big.data(), 1024, 9, f));
    EXPECT_EQ(f[2].size(), 1024u - 40u);
}

TEST(DevCmdTable, SplitStopsAtMaxFields) {
    std::vector<std::string> f;
    // The result is the number of fields stored. Runs of '#' make no empty fields, and "c" is
    // dropped once two fields are held. "###" stores nothing.
    EXPECT_EQ(splitQelDevReply("#a##b#c#", 8, 2, f), 2);
    EXPECT_EQ(f, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(splitQelDevReply("###", 3, 5, f), 0);
}

TEST(DevCmdTable, TargetAddresses) {
    // Only four dot-separated decimal parts, each from 0 to 255, with nothing before or after, are
    // accepted.
    for (const char* good : {"10.77.0.2", "255.255.255.255", "0.0.0.0"})
        EXPECT_TRUE(isQelDevAddress(good)) << good;
    for (const char* bad : {"", "1", "10.77.0", "10.77.0.256", "10.77.0.2x", " 10.77.0.2", "host",
                            "10.77.0.2 ", "::1", "1.2.3.4.5"})
        EXPECT_FALSE(isQelDevAddress(bad)) << bad;
    EXPECT_FALSE(isQelDevAddress(nullptr));
}

}  // namespace

namespace {

TEST(DevCmdTable, MirroredRowsNameTheirCommands) {
    // The verb ids of the shared devproto table are used directly as row indexes here, so their
    // sent forms must equal the prefixes at those indexes.
    const std::pair<int, const char*> rows[] = {
        {static_cast<int>(devproto::V::SetSplitParams),
         devproto::verb(devproto::V::SetSplitParams).sent},
        {static_cast<int>(devproto::V::SetEncoderParams),
         devproto::verb(devproto::V::SetEncoderParams).sent},
        {static_cast<int>(devproto::V::SetDecoderParams),
         devproto::verb(devproto::V::SetDecoderParams).sent},
        {static_cast<int>(devproto::V::SetDecoderName),
         devproto::verb(devproto::V::SetDecoderName).sent},
        {static_cast<int>(devproto::V::SetEncoderName),
         devproto::verb(devproto::V::SetEncoderName).sent},
    };
    for (const auto& r : rows) EXPECT_STREQ(qelDevPrefix(r.first), r.second) << r.first;
}

}  // namespace

namespace {

// The controller sends every verb of the shared protocol table that it names a form for, with
// the table's wire text, and awaits the table's acknowledgement: the decoder's command list is
// held to the same table by its own test.
TEST(DevCmdTable, SendsEveryVerbOfTheSharedTableWithItsText) {
    int sent = 0;
    // Verbs without a sent form must have ids at or past QEL_DEV_CMD_COUNT. Verbs with one must
    // index a row whose prefix, wire text and acknowledgement are the table's own.
    for (const devproto::Verb& v : devproto::kVerbs) {
        SCOPED_TRACE(v.wire);
        const int r = static_cast<int>(v.id);
        if (v.sent == nullptr) {
            EXPECT_GE(r, QEL_DEV_CMD_COUNT);
            continue;
        }
        ++sent;
        ASSERT_LT(r, QEL_DEV_CMD_COUNT);
        EXPECT_STREQ(qelDevPrefix(r), v.sent);
        EXPECT_STREQ(QelDevCmd[r].cmd, v.wire);
        EXPECT_STREQ(QelDevCmd[r].ack, v.ack);
        // SetUpdateFile is expected on QEL_DEV_UPDATE_PORT, and every other sent verb on
        // QEL_DEV_CMD_PORT.
        EXPECT_EQ(v.port, r == static_cast<int>(devproto::V::SetUpdateFile) ? QEL_DEV_UPDATE_PORT
                                                                            : QEL_DEV_CMD_PORT);
        // Discovery rows are never found from a controller-side text, so the lookup and build
        // checks start at QEL_DEV_CMD_FIRST_SENT.
        if (r < QEL_DEV_CMD_FIRST_SENT) continue;
        const std::string text = std::string(v.sent) + " 10.77.0.2 1 x";
        char out[QEL_DEV_WIRE_MAX];
        ASSERT_EQ(findQelDevCmdRow(text.c_str()), r);
        ASSERT_GT(buildQelDevWire(text.c_str(), r, out, sizeof out), 0);
        EXPECT_EQ(std::string(out), std::string(v.wire) + " 10.77.0.2 1 x");
    }
    // The number of verbs with a sent form must equal the number of table rows.
    EXPECT_EQ(sent, QEL_DEV_CMD_COUNT);
}

}  // namespace
