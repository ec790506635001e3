// Stage one's device, system, IP-camera and serial commands over a real device server and
// model without a network: the replies (parsed, in order), the device texts they send or
// queue (as the device server logs each one it sends), the model's texts and the files.
#include <chrono>
#include <thread>

#include "DispatchFixture.h"
#include "dispatch/CtrlServerStageOne.h"

namespace {

using Clock = std::chrono::steady_clock;
using Texts = std::vector<std::string>;

// Fixture for stage one's commands: each row starts over from reseed(), runs one command and
// compares three things against the row: the replies in the short form describe() gives, the wire
// texts the device server logged as sent, and the texts the model queued.
class StageOne : public DispatchTest {
public:
    // When the base fixture skipped or failed fatally there is no directory to seed, so reseed()
    // is not reached.
    void SetUp() override {
        DispatchTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        reseed();
    }

    // Two decoders, an encoder and a camera; the first decoder is the wall's first cell.
    void reseed() {
        // Drops the controller, the model and the device server so that the start below reads only
        // the three device files written next, and no earlier row's state is carried over.
        ctrl.reset();
        model.reset();
        server.reset();
        // Two decoders; only the first carries a version word, which "config get version dec1"
        // reports as it stands.
        ASSERT_TRUE(qeltest::writeDeviceFile(
            file("/mnt/qeldevDecoder.ini"), "decoder",
            {{"10.77.0.2", "dec1", "DEC-0002", "00:11:22:aa:bb:02", "Version 2.0"},
             {"10.77.0.3", "dec2", "DEC-0003", "00:11:22:aa:bb:03"}}));
        ASSERT_TRUE(
            qeltest::writeDeviceFile(file("/mnt/qeldevEncoder.ini"), "encoder",
                                     {{"10.77.0.9", "enc1", "ENC-0009", "00:11:22:aa:bb:09"}}));
        // The camera has empty serial, MAC and version fields and one stream address.
        ASSERT_TRUE(qeltest::writeDeviceFile(
            file("/mnt/qeldevIPSource.ini"), "ipsource",
            {{"10.77.0.20", "cam1", "", "", "", {{"url0", "rtsp://10.77.0.20/main"}}}}));
        startController();
        model->liveWall.record->ip[0] = "10.77.0.2";
        model->liveWall.record->name[0] = "dec1";
        // Forgets what the start queued, so a row's modelTexts hold its own command's texts only.
        modelTexts.clear();
    }

    // What the device server sent while f ran: the wire texts, in order.
    template <typename F>
    Texts sentWhile(F f) {
        // The device server logs each text it sends on stderr; capturing it is how the sent texts
        // are seen without a network.
        testing::internal::CaptureStderr();
        f();
        // Texts can still be queued when f returns; the 150 ms give the sending thread time to
        // send them before the capture ends, or they would be missed.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const std::string log = testing::internal::GetCapturedStderr();
        Texts out;
        const std::string mark = "Send cmdQelDevInternal ";
        // Each text runs from just after the mark to the end of its line; with no newline after
        // it, find gives npos, and substr then takes the rest of the log.
        for (size_t p = log.find(mark); p != std::string::npos; p = log.find(mark, p)) {
            p += mark.size();
            out.push_back(log.substr(p, log.find('\n', p) - p));
        }
        return out;
    }

    // A reply in short: its data keys, then the envelope ("new" or "old"), '+' or '-', and
    // the echo.
    static std::string describe(const Reply& r) {
        // A reply that did not parse, is not an object or has no "ack" member is shown as its raw
        // text, so any such row fails with the text in view.
        if (!r.parsed || !r.json.isObject() || !r.json.isMember("ack")) return "unparsed " + r.text;
        std::string keys;
        // Each data key is followed by a blank, in the order getMemberNames gives; e.g. a
        // device-params reply with both lists reads "rxallparamlist txallparamlist new+ config get
        // device params".
        for (const std::string& k : r.json.getMemberNames())
            if (k != "ack") keys += k + " ";
        // The new envelope holds the ack in an array and only its first element is read; the old
        // one holds a single object.
        const bool isNew = r.json["ack"].isArray();
        const Json::Value& a = isNew ? r.json["ack"][0] : r.json["ack"];
        // Only a status of exactly "success" counts as '+'; any other status, or none, gives '-'.
        return keys + (isNew ? "new" : "old") + (a["status"] == "success" ? "+ " : "- ") +
               a["cmd"].asString();
    }

    // A row that leaves sent or modelTexts empty expects no text at all, not "anything".
    struct Row {
        std::string command;
        Texts replies;          // described
        Texts sent = {};        // wire texts the device server sends, in order
        Texts modelTexts = {};  // texts the model queues
    };

    // Reseeding per row keeps rows independent: a rename, removal or readdress in one row does not
    // reach the next.
    void check(const Row& row) {
        SCOPED_TRACE(row.command);
        reseed();
        std::vector<Reply> replies;
        // The command runs inside sentWhile so that the texts it sends, including those the
        // sending thread sends within the wait, are collected.
        const Texts sent = sentWhile([&] { replies = ask(row.command); });
        Texts described;
        for (const Reply& r : replies) described.push_back(describe(r));
        EXPECT_EQ(described, row.replies);
        EXPECT_EQ(sent, row.sent);
        EXPECT_EQ(modelTexts, row.modelTexts);
    }

    void checkAll(const std::vector<Row>& rows) {
        for (const Row& row : rows) check(row);
    }

    // Builds overlong words for the rows that test length bounds.
    static std::string repeat(char ch, size_t n) { return std::string(n, ch); }
};

// A settings word is baud, data bits, a parity letter and stop bits, separated by '-' or blanks;
// the cases give the parity codes n=0, o=1 and e=2.
TEST(SerialSettingsWord, Table) {
    struct Case {
        const char* word;
        bool ok;
        int baud, dataBits, parity, stopBits;
    };
    // Refused: an unknown parity letter, a missing stop-bit count, a trailing extra part, an empty
    // word and a baud too large for its number.
    const Case cases[] = {
        {"9600-8n1", true, 9600, 8, 0, 1},
        {"115200-8e1", true, 115200, 8, 2, 1},
        {"9600 8 o 1", true, 9600, 8, 1, 1},
        {"19200-7o2", true, 19200, 7, 1, 2},
        {"9600-8x1", false, 0, 0, 0, 0},
        {"junk", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {"9600-8n", false, 0, 0, 0, 0},
        {"9600-8n1-2", false, 0, 0, 0, 0},
        {"99999999999-8n1", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        dispatch::SerialSettings s;
        ASSERT_EQ(dispatch::readSerialSettings(c.word, s), c.ok);
        // The out fields are not checked on a refusal.
        if (!c.ok) continue;
        EXPECT_EQ(s.baud, c.baud);
        EXPECT_EQ(s.dataBits, c.dataBits);
        EXPECT_EQ(s.parity, c.parity);
        EXPECT_EQ(s.stopBits, c.stopBits);
    }
}

// Fields are frame rate, rate control, class and the two audio words; in these cases the bitrate
// follows rate control and class only: CBR N 6000, CBR H 12000, VBR N 8000, VBR H 24000, whatever
// the rate.
TEST(StreamSettings, EncoderTable) {
    struct Case {
        Texts fields;
        bool ok;
        const char* bitrate;
        const char* mode;
        const char* audioFrom;
        const char* audioTo;
    };
    // The rate must be a whole number from 0 to 30 ("31", "-1", "2x" and "" are refused); rate
    // control is case sensitive ("cbr" fails) and "EM" is too short to match EMB.
    const Case cases[] = {
        {{"0", "CBR", "N", "EMB", "EXT"}, true, "6000", "0", "0", "1"},
        {{"30", "CBR", "H", "EXT", "EMB"}, true, "12000", "0", "1", "0"},
        {{"25", "VBR", "N", "EXT", "EXT"}, true, "8000", "1", "1", "1"},
        // Rate control and audio by their first three characters, the class by its first.
        {{"25", "VBRX", "High", "EMBEDDED", "EXTERN"}, true, "24000", "1", "0", "1"},
        {{"31", "CBR", "N", "EMB", "EXT"}, false, "", "", "", ""},
        {{"-1", "CBR", "N", "EMB", "EXT"}, false, "", "", "", ""},
        {{"2x", "CBR", "N", "EMB", "EXT"}, false, "", "", "", ""},
        {{"", "CBR", "N", "EMB", "EXT"}, false, "", "", "", ""},
        {{"25", "ABR", "N", "EMB", "EXT"}, false, "", "", "", ""},
        {{"25", "cbr", "N", "EMB", "EXT"}, false, "", "", "", ""},
        {{"25", "CBR", "X", "EMB", "EXT"}, false, "", "", "", ""},
        {{"25", "CBR", "N", "EM", "EXT"}, false, "", "", "", ""},
        {{"25", "CBR", "N", "EMB", ""}, false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.fields));
        dispatch::TxSettings s;
        ASSERT_EQ(dispatch::readTxSettings(c.fields, s), c.ok);
        if (!c.ok) continue;
        // The frame rate is kept as the text given, not reformatted.
        EXPECT_EQ(s.fps, c.fields[0]);
        EXPECT_EQ(s.bitrate, c.bitrate);
        EXPECT_EQ(s.rateControl, c.mode);
        EXPECT_EQ(s.audioFrom, c.audioFrom);
        EXPECT_EQ(s.audioTo, c.audioTo);
    }
}

// Four picture values, each refused above 100 or when not a number or empty, then the audio word;
// here EMB gives "1" and EXT "0", the reverse of the encoder's audio codes.
TEST(StreamSettings, DecoderTable) {
    struct Case {
        Texts fields;
        bool ok;
        const char* audio;
    };
    const Case cases[] = {
        {{"50", "50", "50", "50", "EMB"}, true, "1"},
        {{"0", "100", "7", "08", "EXT"}, true, "0"},
        {{"50", "101", "50", "50", "EMB"}, false, ""},
        {{"50", "50", "x", "50", "EMB"}, false, ""},
        {{"50", "50", "50", "", "EMB"}, false, ""},
        {{"50", "50", "50", "50", "HDMI"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.fields));
        dispatch::RxSettings s;
        ASSERT_EQ(dispatch::readRxSettings(c.fields, s), c.ok);
        if (!c.ok) continue;
        // Values are kept as given text: the second case expects saturation to stay "08".
        EXPECT_EQ(s.luma, c.fields[0]);
        EXPECT_EQ(s.saturation, c.fields[3]);
        EXPECT_EQ(s.audio, c.audio);
    }
}

TEST_F(StageOne, PasswordRebootHdmiAliasAndDisplayCommands) {
    // With 280 added characters the alias command passes 255 characters, the bound at which stage
    // two's pass-through answers instead; the 128-character name is refused by hdmiout.
    const std::string longAlias = "config set device alias dec1 " + repeat('a', 280);
    const std::string longName = repeat('n', 128);
    // Where a device is told something, the wire text carries "config qel", while the model queues
    // the same command without it, both by address rather than by name.
    checkAll({
        {"config set webloginpasswd " + repeat('p', 256), {"new- config set webloginpasswd"}},
        // With no own address known, nothing can be rebooted.
        {"config set reboot", {"new- config set reboot"}},
        {"config set reboot DEC-0003",
         {"new+ config set reboot"},
         {"config qel set reboot 10.77.0.3"}},
        {"config set reboot 10.77.0.9",
         {"new+ config set reboot"},
         {"config qel set reboot 10.77.0.9"}},
        {"config set reboot nobody", {"new- config set reboot"}},
        // Two characters in front: the echo and the argument keep their fixed places.
        {"xxconfig set reboot dec1", {"new- xxconfig set rebo"}},
        {"config set hdmiout dec1 on",
         {"new+ config set hdmiout"},
         {"config qel set hdmiout 10.77.0.2 on"},
         {"config set hdmiout 10.77.0.2 on"}},
        {"config set hdmiout 10.77.0.3 off",
         {"new+ config set hdmiout"},
         {"config qel set hdmiout 10.77.0.3 off"},
         {"config set hdmiout 10.77.0.3 off"}},
        {"config set hdmiout dec1 ON", {"new- config set hdmiout"}},
        {"config set hdmiout enc1 on", {"new- config set hdmiout"}},
        {"config set hdmiout " + longName + " on", {"new- config set hdmiout"}},
        {"config set device alias enc1",
         {"new+ config set device alias"},
         {"config qel set encoder name 10.77.0.9 TX"},
         {"config set encoder name 10.77.0.9 TX"}},
        {"config set device alias DEC-0002",
         {"new+ config set device alias"},
         {"config qel set decoder name 10.77.0.2 RX"},
         {"config set decoder name 10.77.0.2 RX"}},
        {"config set device alias dec2 Lobby",
         {"new+ config set device alias"},
         {"config qel set decoder name 10.77.0.3 Lobby"},
         {"config set decoder name 10.77.0.3 Lobby"}},
        {"config set device alias", {"new- config set device alias"}},
        {"config set device alias nobody x", {"new- config set device alias"}},
        // '#' separates the fields of a device's answer: such a name is refused.
        {"config set device alias dec2 Hall#5", {"new- config set device alias"}},
        // Over 255 characters: stage two's pass-through answers, in the old envelope.
        {longAlias, {"old- " + longAlias}},
        {"config show device dec1",
         {"new+ config show device"},
         {"config qel show device 10.77.0.2"},
         {"config show device 10.77.0.2"}},
        {"config show device", {"new- config show device"}},
        {"config show device enc1", {"new- config show device"}},
        {"config show all device",
         {"new+ config show all device"},
         {"config qel show device 255.255.255.255"},
         {"config show device 255.255.255.255"}},
    });
}

// A password of 256 characters is refused in the previous test; here the word's own form decides.
TEST_F(StageOne, PasswordAndAliasReachTheirStores) {
    // A password is one word, taken as given: more words or a blank around it are refused.
    EXPECT_EQ(shape(ask("config set webloginpasswd s3cret extra")), Texts{"ack-"});
    EXPECT_EQ(shape(ask("config set webloginpasswd s3cret ")), Texts{"ack-"});
    EXPECT_EQ(shape(ask("config set webloginpasswd s3cret")), Texts{"ack+"});
    // The word stored under "pass" is exactly the one given.
    EXPECT_EQ(value("/mnt/qeldevController.ini", "pass"), "s3cret");
    // A login with the new password is answered success.
    EXPECT_EQ(shape(ask("config set login vorpl s3cret")), Texts{"ack+"});
    // No word at all is accepted and stores an empty password.
    EXPECT_EQ(shape(ask("config set webloginpasswd")), Texts{"ack+"});
    EXPECT_EQ(value("/mnt/qeldevController.ini", "pass"), "");

    // dec1 sits in the wall's first cell (see reseed), so its alias reaches that cell's name.
    EXPECT_EQ(shape(ask("config set device alias dec1 Lobby")), Texts{"ack+"});
    EXPECT_EQ(model->liveWall.record->name[0], "Lobby");
    // Removing an alias, here by serial number, gives the decoder the default name "RX", as the
    // rows show "TX" for an encoder.
    EXPECT_EQ(shape(ask("config set device remove alias DEC-0002")), Texts{"ack+"});
    EXPECT_EQ(model->liveWall.record->name[0], "RX");
}

// Commands naming several devices: each known name is done in the order given, and one unknown
// name only turns the answer to failure.
TEST_F(StageOne, NameListCommands) {
    checkAll({
        // The unknown name fails the reply; the others are done.
        {"config set device remove alias dec1 nobody enc1",
         {"new- config set device remove alias"},
         {"config qel set decoder name 10.77.0.2 RX", "config qel set encoder name 10.77.0.9 TX"},
         {"config set decoder name 10.77.0.2 RX", "config set encoder name 10.77.0.9 TX"}},
        {"config set device remove alias dec1 DEC-0003",
         {"new+ config set device remove alias"},
         {"config qel set decoder name 10.77.0.2 RX", "config qel set decoder name 10.77.0.3 RX"},
         {"config set decoder name 10.77.0.2 RX", "config set decoder name 10.77.0.3 RX"}},
        {"config set device remove alias", {"new- config set device remove alias"}},
        // A name too long for its buffer: nothing is done for any name.
        {"config set device remove alias dec1 " + repeat('n', 64),
         {"new- config set device remove alias"}},
        {"config set device reboot dec1 enc1",
         {"new+ config set device reboot"},
         {"config qel set reboot 10.77.0.2", "config qel set reboot 10.77.0.9"}},
        {"config set device reboot", {"new- config set device reboot"}},
        {"config set device reboot cam1 x",
         {"new- config set device reboot"},
         {"config qel set reboot 10.77.0.20"}},
        {"config set device restorefactory dec2",
         {"new+ config set device restorefactory"},
         {"config qel set device restorefactory 10.77.0.3"}},
    });
    // Over 255 characters the command goes to stage two's pass-through, which answers in the old
    // envelope.
    const std::string longRestore = "config set device restorefactory dec2 " + repeat('x', 240);
    check({longRestore, {"old- " + longRestore}});
}

// The encoder text is address, "0 1", rate, bitrate, rate-control code, the two audio codes and
// the encoder's name; e.g. 30 VBR H EXT EMB gives "30 24000 1 1 0".
TEST_F(StageOne, StreamAndPictureSettings) {
    checkAll({
        {"config set tx params enc1 0 CBR N EMB EXT",
         {"new+ config set tx params"},
         {"config qel set encoder params 10.77.0.9 0 1 0 6000 0 0 1 enc1"},
         {"config set encoder params 10.77.0.9 0 1 0 6000 0 0 1 enc1"}},
        {"config set tx params ENC-0009 30 VBR H EXT EMB",
         {"new+ config set tx params"},
         {"config qel set encoder params 10.77.0.9 0 1 30 24000 1 1 0 enc1"},
         {"config set encoder params 10.77.0.9 0 1 30 24000 1 1 0 enc1"}},
        {"config set tx params enc1 31 CBR N EMB EXT", {"new- config set tx params"}},
        {"config set tx params enc1 25 ABR N EMB EXT", {"new- config set tx params"}},
        {"config set tx params enc1 25 CBR X EMB EXT", {"new- config set tx params"}},
        {"config set tx params dec1 25 CBR N EMB EXT", {"new- config set tx params"}},
        {"config set tx params enc1 25 CBR N EMB " + repeat('E', 64),
         {"new- config set tx params"}},
        {"config set all tx params 12 VBR N EXT EMB",
         {"new+ config set all tx params"},
         {"config qel set encoder params 10.77.0.9 0 1 12 8000 1 1 0 enc1"},
         {"config set encoder params 10.77.0.9 0 1 12 8000 1 1 0 enc1"}},
        {"config set all rx params 50 50 50 50 EMB",
         {"new+ config set all rx params"},
         {"config qel set decoder params 10.77.0.2 50 50 50 50 1 dec1",
          "config qel set decoder params 10.77.0.3 50 50 50 50 1 dec2"},
         {"config set decoder params 10.77.0.2 50 50 50 50 1 dec1",
          "config set decoder params 10.77.0.3 50 50 50 50 1 dec2"}},
        {"config set all rx params 50 101 50 50 EMB", {"new- config set all rx params"}},
        {"config set rx params DEC-0003 0 100 7 8 EXT",
         {"new+ config set rx params"},
         {"config qel set decoder params 10.77.0.3 0 100 7 8 0 dec2"},
         {"config set decoder params 10.77.0.3 0 100 7 8 0 dec2"}},
        {"config set rx params enc1 0 100 7 8 EXT", {"new- config set rx params"}},
        {"config set rx params dec1 0 100 7 8", {"new- config set rx params"}},
    });
}

// Queries answer with one data key each; the failing ones carry none.
TEST_F(StageOne, Queries) {
    checkAll({
        {"config get tx params enc1", {"txparamsinfo new+ config get tx params"}},
        {"config get tx params dec1", {"new- config get tx params"}},
        {"config get rx params DEC-0002", {"rxparamsinfo new+ config get rx params"}},
        {"config get rx params enc1", {"new- config get rx params"}},
        {"config get version", {"versioninfo new+ config get version"}},
        {"config get version nobody", {"new- config get version"}},
        {"config get devicelist", {"devicelist new+ config get devicelist"}},
        {"config get encoderlist", {"encoderlist new+ config get encoderlist"}},
        {"config get decoderlist", {"decoderlist new+ config get decoderlist"}},
        // Not the exact keyword: stage two's pass-through, which no device answers.
        {"config get encoderlist ", {"old- config get encoderlist "}},
        // No own address is known here.
        {"config get ctrl netsetting x", {"new- config get ctrl netsetting x"}},
        {"config get name", {"namealiasinfo new+ config get name"}},
        {"config get name nobody", {"new- config get name"}},
        {"config get device params",
         {"rxallparamlist txallparamlist new+ config get device params"}},
        {"config get device params enc1 dec1", {"txallparamlist new+ config get device params"}},
        {"config get device params nobody", {"new- config get device params"}},
        // No device answers here; a name too long for the buffer is not sent at all.
        {"config flash device led dec1", {"new- config flash device led"}},
        {"config flash device led " + repeat('n', 64), {"new- config flash device led"}},
    });
    // The overlong led command falls to the pass-through, like the restore above.
    const std::string longLed = "config flash device led dec1 " + repeat('x', 240);
    check({longLed, {"old- " + longLed}});
}

// Checks the contents of some query replies, not only their shape.
TEST_F(StageOne, QueryContents) {
    auto first = [&](const std::string& command) {
        std::vector<Reply> r = ask(command);
        return r.empty() ? Json::Value() : r[0].json;
    };
    // The controller's own version, a fixed word.
    EXPECT_EQ(first("config get version")["versioninfo"]["version"], "V2.4.3.2_0322_2019")
        << first("config get version");
    // A device's version comes from its entry in the decoder file.
    EXPECT_EQ(first("config get version dec1")["versioninfo"]["version"], "Version 2.0");

    Json::Value list = first("config get devicelist");
    std::vector<std::string> addresses;
    for (const Json::Value& d : list["devicelist"]) addresses.push_back(d["ip4addr"].asString());
    // The list runs decoders, encoder, then camera, each in its file's order.
    EXPECT_EQ(addresses, (Texts{"10.77.0.2", "10.77.0.3", "10.77.0.9", "10.77.0.20"})) << list;

    Json::Value names = first("config get name DEC-0003")["namealiasinfo"];
    ASSERT_EQ(names.size(), 1u) << names;
    EXPECT_EQ(names[0]["alias"], "dec2");
    // Without a name the list holds three entries while the device list holds four: both decoders
    // and the encoder.
    EXPECT_EQ(first("config get name")["namealiasinfo"].size(), 3u);
}

TEST_F(StageOne, ReaddressWaitsPerEntryAndJudgesTheKeys) {
    // Keys out of order: the entry is skipped (no readdress, no exchange), and with no entry
    // left the reply fails.
    testing::internal::CaptureStderr();
    // netmask comes before ip4addr here; that order alone skips the entry.
    std::vector<Reply> r =
        ask("config set device ip dec1 netmask 255.255.255.0 ip4addr 10.77.0.12 gateway 10.77.0.1");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(describe(r[0]), "new- config set device ip");
    // No "net params" line in the log means nothing was sent for the skipped entry.
    EXPECT_EQ(log.find("net params"), std::string::npos) << log;
    EXPECT_EQ(model->liveWall.record->ip[0], "10.77.0.2");

    // An unknown device between two entries; no device acknowledges here, so the reply
    // fails, but the model takes the new address at once.
    const auto t0 = Clock::now();
    r = ask(
        "config set device ip nobody ip4addr 10.77.0.13 netmask 255.255.255.0 gateway 10.77.0.1,"
        "dec1 ip4addr 10.77.0.12 netmask 255.255.255.0 gateway 10.77.0.1");
    // Each entry that is readdressed is waited on, so the command takes at least 800 ms even
    // though no device answers.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(800));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(describe(r[0]), "new- config set device ip");
    // The cell's address follows the new one although the reply failed.
    EXPECT_EQ(model->liveWall.record->ip[0], "10.77.0.12");

    // An address word of 120 characters is refused.
    check({"config set device ip dec1 ip4addr " + repeat('1', 120), {"new- config set device ip"}});
}

// After the reset the decoder file holds no count, the camera file is empty and the decoder list
// is empty, all before the answer is read.
TEST_F(StageOne, ControllerFactoryResetEmptiesTheTablesThenAnswers) {
    std::vector<Reply> r = ask("config set restorefactory");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(describe(r[0]), "new+ config set restorefactory");
    EXPECT_EQ(value("/mnt/qeldevDecoder.ini", "decoder_count"), Json::Value());
    EXPECT_EQ(readFile("/mnt/qeldevIPSource.ini").size(), 0u);
    r = ask("config get decoderlist");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].json["decoderlist"].size(), 0u) << r[0].text;
}

// Stream words other than "main" and "sub" are refused ("third"), as are a 40-character name and a
// 121-character stream address.
TEST_F(StageOne, CameraCommands) {
    checkAll({
        {"ipc get", {"ipclist new+ ipc get"}},
        {"ipc get params", {"ipcparaminfo new+ ipc get params"}},
        {"ipc get params cam1 x", {"ipcparaminfo new+ ipc get params cam1 x"}},
        {"ipc get params enc1", {"new- ipc get params enc1"}},
        {"ipc set params cam2 10.77.0.21 main 554 admin pw rtsp://10.77.0.21/main",
         {"new+ ipc set params"}},
        {"ipc set params cam2 10.77.0.21 third 554 admin pw rtsp://10.77.0.21/main",
         {"new- ipc set params"}},
        {"ipc set params " + repeat('c', 40) + " 10.77.0.21 main 554 admin pw rtsp://x",
         {"new- ipc set params"}},
        {"ipc set params cam2 10.77.0.21 sub 554 admin pw rtsp://" + repeat('u', 121),
         {"new- ipc set params"}},
        // An encoder is no camera, whatever the camera table holds.
        {"ipc remove enc1", {"new- ipc remove"}},
        {"ipc remove nobody", {"new- ipc remove"}},
        {"ipc remove cam1", {"new+ ipc remove"}},
    });
}

// Adding a camera stores it as the second entry (index 01) with its stream address in url1.
TEST_F(StageOne, CameraTableChanges) {
    EXPECT_EQ(shape(ask("ipc set params cam2 10.77.0.21 sub 554 admin pw rtsp://10.77.0.21/s")),
              Texts{"ack+"});
    EXPECT_EQ(value("/mnt/qeldevIPSource.ini", "ipsource_count"), 2);
    EXPECT_EQ(value("/mnt/qeldevIPSource.ini", "ipsource01_url1"), "rtsp://10.77.0.21/s");
    EXPECT_EQ(value("/mnt/qeldevIPSource.ini", "ipsource01_etype"), 88);

    // A refused removal leaves the count as it was.
    EXPECT_EQ(shape(ask("ipc remove enc1")), Texts{"ack-"});
    EXPECT_EQ(value("/mnt/qeldevIPSource.ini", "ipsource_count"), 2);
    EXPECT_EQ(shape(ask("ipc remove cam1")), Texts{"ack+"});
    EXPECT_EQ(shape(ask("ipc remove cam2")), Texts{"ack+"});
    // Removing both cameras leaves a count of 0, which the queries below read as an empty table.
    EXPECT_EQ(value("/mnt/qeldevIPSource.ini", "ipsource_count"), 0);

    // An empty table: the list is empty, the settings query fails.
    std::vector<Reply> r = ask("ipc get");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(describe(r[0]), "ipclist new+ ipc get");
    EXPECT_EQ(r[0].json["ipclist"].size(), 0u);
    r = ask("ipc get params");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(describe(r[0]), "new- ipc get params");
}

// In the ALL pairing, dec1 is told the settings with a zero flag and the broadcast address, and
// every other device with a one flag and dec1's address as its peer.
TEST_F(StageOne, SerialCommands) {
    checkAll({
        {"serial get dec1", {"serialinfo new+ serial get dec1"}},
        {"serial get", {"new- serial get"}},
        {"serial get nobody", {"new- serial get"}},
        {"serial set -b 115200-8e1 dec1 ALL",
         {"new+ serial set -b"},
         // Pairing with every device first ends every earlier pairing.
         {"config qel set serialbynet 10.77.0.2 0 0 255.255.255.255",
          "config qel set serialbynet 10.77.0.3 0 0 255.255.255.255",
          "config qel set serialbynet 10.77.0.9 0 0 255.255.255.255",
          "config qel set serial params 10.77.0.2 115200 8 2 1 1 0 255.255.255.255",
          "config qel set serial params 10.77.0.3 115200 8 2 1 1 1 10.77.0.2",
          "config qel set serial params 10.77.0.9 115200 8 2 1 1 1 10.77.0.2"}},
        // The unknown peer fails its item and the reply; the first item is done.
        {"serial set -b 9600-8n1 dec1 enc1,dec2 nobody",
         {"new- serial set -b"},
         {"config qel set serial params 10.77.0.2 9600 8 0 1 1 0 10.77.0.9",
          "config qel set serial params 10.77.0.9 9600 8 0 1 1 1 10.77.0.2"}},
        {"serial set -b 9600-8n1", {"new- serial set -b"}},
        {"serial set -b junk dec1 ALL", {"new- serial set -b"}},
        {"serial set -b 9600-8n1 dec1 " + repeat('p', 60), {"new- serial set -b"}},
        {"serial send \"hello\" dec1",
         {"new+ serial send"},
         {"config qel set serial send 10.77.0.2 str 0 hello"}},
        // The line end a script's command ends in, after the device, changes nothing.
        {"serial send \"hello\" dec1\r\n",
         {"new+ serial send"},
         {"config qel set serial send 10.77.0.2 str 0 hello"}},
        {"serial send -r on,-h on,\"0A1b\" DEC-0003",
         {"new+ serial send"},
         {"config qel set serial send 10.77.0.3 hex 1 0A1b"}},
        {"serial send -h on,\"0A1\" dec1", {"new- serial send"}},
        {"serial send -h on,\"zz\" dec1", {"new- serial send"}},
        // A bad option fails the reply but the data still goes.
        {"serial send -x on,\"hi\" dec1",
         {"new- serial send"},
         {"config qel set serial send 10.77.0.2 str 0 hi"}},
        {"serial send -r maybe,\"hi\" dec1",
         {"new- serial send"},
         {"config qel set serial send 10.77.0.2 str 0 hi"}},
        {"serial send hello dec1", {"new- serial send"}},
        {"serial send \"hi\" nobody", {"new- serial send"}},
        {"serial send \"hi\" cam1", {"new- serial send"}},
        {"serial send", {"new- serial send"}},
    });
}

// Settings given with the data are sent first, and the data only after at least 700 ms.
TEST_F(StageOne, SerialSendWithNewSettingsWaitsBeforeTheData) {
    auto t0 = Clock::now();
    check({"serial send -b 9600-8n1,\"hello\" dec1",
           {"new+ serial send"},
           {"config qel set serial params 10.77.0.2 9600 8 0 1 0 0 255.255.255.255",
            "config qel set serial send 10.77.0.2 str 0 hello"}});
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(700));
    // The settings told to the device are kept and shown again by "serial get" in the word form,
    // "9600-8n1".
    std::vector<Reply> r = ask("serial get dec1");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].json["serialinfo"][0]["serialparams"], "9600-8n1") << r[0].text;
}

}  // namespace
