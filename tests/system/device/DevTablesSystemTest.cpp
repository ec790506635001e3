// The device tables against the real controller on the test network: a rename or a picture or
// stream setting is in the tables and files when its answer leaves, so a query, a source set,
// a kill or an orderly stop right after the answer all see it. The controller at 10.77.0.1
// has seeded files (decoders dec1 .2 and dec2 .3, encoder enc1 .9, camera cam1 .20); fake
// devices in boxes .2, .3 and .9; an operator on the text port from box .5.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/Acks.h"
#include "support/Clients.h"
#include "support/DeviceFiles.h"
#include "support/FakeDevice.h"
#include "support/JsonTexts.h"
#include "support/Process.h"
#include "support/TestNet.h"

using namespace std::chrono_literals;

namespace {

using qeltest::FakeDevice;
using qeltest::newAck;
using qeltest::oldAck;

const char kDecoders[] = "/mnt/qeldevDecoder.ini";
const char kEncoders[] = "/mnt/qeldevEncoder.ini";
const char kSources[] = "/mnt/qeldevIPSource.ini";

Json::Value parsed(const std::optional<std::string>& text) {
    Json::Value v;
    if (text) {
        EXPECT_TRUE(Json::Reader().parse(*text, v, false)) << *text;
    }
    return v;
}

class DevTablesSystem : public qeltest::TestNetFixture {
protected:
    void SetUpBoxes() override {
        op = &net->addBox("op", 5);
        ASSERT_TRUE(op->ok());
        for (auto [name, host, kind] : {std::make_tuple("dec1", 2, FakeDevice::Kind::Decoder),
                                        std::make_tuple("dec2", 3, FakeDevice::Kind::Decoder),
                                        std::make_tuple("enc1", 9, FakeDevice::Kind::Encoder)}) {
            fakes[name] = std::make_unique<FakeDevice>(net->addBox(name, host), kind);
            ASSERT_TRUE(fakes[name]->ok()) << fakes[name]->error();
        }
        ASSERT_EQ(mkdir(ctrl->path("/mnt").c_str(), 0755), 0);
        ASSERT_TRUE(
            qeltest::writeDeviceFile(ctrl->path(kDecoders), "decoder",
                                     {{"10.77.0.2", "dec1", "DEC-0002", "00:11:22:aa:bb:02"},
                                      {"10.77.0.3", "dec2", "DEC-0003", "00:11:22:aa:bb:03"}}));
        ASSERT_TRUE(
            qeltest::writeDeviceFile(ctrl->path(kEncoders), "encoder",
                                     {{"10.77.0.9", "enc1", "ENC-0009", "00:11:22:aa:bb:09"}}));
        ASSERT_TRUE(qeltest::writeDeviceFile(
            ctrl->path(kSources), "ipsource",
            {{"10.77.0.20", "cam1", "", "", "", {{"url0", "rtsp://10.77.0.20/main"}}}}));
    }

    void startController() {
        text = std::make_unique<qeltest::TcpClient>();
        replies = std::make_unique<qeltest::JsonTexts>(*text);
        server = ctrl->start(qeltest::programPath("ctrlserver"));
        ASSERT_TRUE(server);
        ASSERT_TRUE(server->waitForStderr("webServer Started", 10s)) << server->output();
        ASSERT_TRUE(op->run([&] { return text->connect(ctrl->ip(), 8886, 3s); })) << text->error();
    }

    // Sends commands in one write, so each follows the one before at once; their replies.
    std::vector<Json::Value> ask(const std::vector<std::string>& commands, size_t count) {
        std::string joined;
        for (const std::string& c : commands) joined += c + ";";
        EXPECT_TRUE(text->send(joined));
        std::vector<Json::Value> out;
        for (size_t i = 0; i < count; ++i) out.push_back(parsed(replies->next(5s)));
        return out;
    }

    Json::Value stored(const char* file, const std::string& key) {
        return qeltest::storedValue(ctrl->path(file), key);
    }

    qeltest::Box* op = nullptr;
    std::map<std::string, std::unique_ptr<FakeDevice>> fakes;
    std::unique_ptr<qeltest::Process> server;
    std::unique_ptr<qeltest::TcpClient> text;
    std::unique_ptr<qeltest::JsonTexts> replies;
};

TEST_F(DevTablesSystem, TheNextCommandSeesTheChange) {
    startController();
    if (HasFatalFailure()) return;
    // The wall's cell 0 shows dec1; a backlog of texts to dec1 keeps the later ones waiting.
    ask({"config set vs src params 0 10.77.0.2"}, 1);
    std::vector<std::string> backlog(40, "config set hdmiout dec1 on");
    ask(backlog, backlog.size());

    // A query by the new alias right behind its success.
    std::vector<Json::Value> got =
        ask({"config set device alias dec1 Lobby", "config get name Lobby"}, 2);
    EXPECT_EQ(got[0], newAck("config set device alias", true));
    EXPECT_EQ(got[1]["ack"], newAck("config get name", true)["ack"]) << got[1];
    EXPECT_NE(got[1].toStyledString().find("Lobby"), std::string::npos) << got[1];

    // Picture settings read back at once.
    got = ask({"config set rx params Lobby 10 20 30 40 EXT", "config get rx params Lobby"}, 2);
    EXPECT_EQ(got[0], newAck("config set rx params", true));
    EXPECT_EQ(got[1]["ack"], newAck("config get rx params", true)["ack"]) << got[1];
    const Json::Value& rx = got[1]["rxparamsinfo"][0];
    EXPECT_EQ(rx["alias"], "Lobby") << got[1];
    EXPECT_EQ(rx["luma"], 10) << got[1];
    EXPECT_EQ(rx["saturation"], 40) << got[1];
    EXPECT_EQ(rx["audioout"], "EXT") << got[1];

    // A source set right behind an encoder rename stores the new name (the window query
    // answers with the window, then its acknowledgement).
    const std::string url = "config set vs url params 0 esource 10.77.0.9 0";
    got = ask({"config set device alias enc1 Stage", url, "config get vs win params 0"}, 4);
    EXPECT_EQ(got[0], newAck("config set device alias", true));
    EXPECT_EQ(got[1], oldAck(url, true));
    EXPECT_EQ(got[2]["vswininfo"][0]["vwval"], "0,1,0,1,0,1919,0,1079,20,Stage") << got[2];

    // And the devices still get their texts, in order, behind the backlog.
    ASSERT_TRUE(fakes["dec1"]->waitFor("config qel set decoder params", 5s)) << server->output();
    std::vector<std::string> toDec1;
    for (const qeltest::Datagram& d : fakes["dec1"]->received())
        if (d.text.find(" name ") != std::string::npos ||
            d.text.find("decoder params") != std::string::npos)
            toDec1.push_back(d.text);
    EXPECT_EQ(toDec1, (std::vector<std::string>{
                          "config qel set decoder name 10.77.0.2 Lobby",
                          "config qel set decoder params 10.77.0.2 10 20 30 40 0 Lobby"}));
}

// Each change, killed right after its answer: after a restart the files and the tables hold it.
TEST_F(DevTablesSystem, AChangeSurvivesAKillRightAfterItsAnswer) {
    struct Row {
        std::string command;
        Json::Value answer;
        const char* file;
        std::string key;
        Json::Value want;
    };
    const std::vector<Row> rows = {
        {"config set device alias dec1 Lobby", newAck("config set device alias", true), kDecoders,
         "decoder00_name", "Lobby"},
        {"config set device alias enc1 Stage", newAck("config set device alias", true), kEncoders,
         "encoder00_name", "Stage"},
        {"config set device remove alias Lobby", newAck("config set device remove alias", true),
         kDecoders, "decoder00_name", "RX"},
        {"config set decoder name 10.77.0.3 Side Wall",
         oldAck("config set decoder name 10.77.0.3", true), kDecoders, "decoder01_name",
         "Side Wall"},
        {"config set decoder name 10.77.0.3 Side",
         oldAck("config set decoder name 10.77.0.3", true), kDecoders, "decoder01_name", "Side"},
        {"config set encoder name 10.77.0.9 Door",
         oldAck("config set encoder name 10.77.0.9", true), kEncoders, "encoder00_name", "Door"},
        {"config set ipsource name 10.77.0.20 Gate",
         oldAck("config set ipsource name 10.77.0.20", true), kSources, "ipsource00_name", "Gate"},
        {"config set rx params DEC-0003 11 22 33 44 EXT", newAck("config set rx params", true),
         kDecoders, "decoder01_saturation", 44},
        {"config set tx params ENC-0009 24 VBR N EMB EXT", newAck("config set tx params", true),
         kEncoders, "encoder00_fps", 24},
        {"config set decoder params 10.77.0.2 61 62 63 64 1 null",
         oldAck("config set decoder params 10.77.0.2 61 62 63 64 1 null", true), kDecoders,
         "decoder00_luma", 61},
        {"config set encoder params 10.77.0.9 0 1 15 8000 1 0 1 null",
         oldAck("config set encoder params 10.77.0.9 0 1 15 8000 1 0 1 null", true), kEncoders,
         "encoder00_fps", 15},
        {"config set vs split params 0 4 0", oldAck("config set vs split params 0 4 0", true),
         kDecoders, "decoder00_splitnum", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        startController();
        if (HasFatalFailure()) return;
        if (row.key == "decoder00_splitnum") ask({"config set vs src params 0 10.77.0.2"}, 1);
        // Texts waiting for the wire ahead of the change.
        std::vector<std::string> backlog(20, "config set hdmiout dec1 on");
        backlog.push_back(row.command);
        const std::vector<Json::Value> got = ask(backlog, backlog.size());
        ASSERT_TRUE(server->signal(SIGKILL));
        EXPECT_EQ(got.back(), row.answer);
        server->waitExit(5s);
        EXPECT_EQ(stored(row.file, row.key), row.want);
    }
    // The restarted controller answers from what was kept.
    startController();
    if (HasFatalFailure()) return;
    const Json::Value rx = ask({"config get rx params Side"}, 1)[0];
    EXPECT_EQ(rx["rxparamsinfo"][0]["hostname"], "DEC-0003") << rx;
    EXPECT_EQ(rx["rxparamsinfo"][0]["saturation"], 44) << rx;
    const Json::Value names = ask({"config get name Door"}, 1)[0];
    EXPECT_EQ(names["ack"], newAck("config get name", true)["ack"]) << names;
}

// An orderly stop sends what was queued before the signal, in order, then ends with status 0.
TEST_F(DevTablesSystem, AnOrderlyStopSendsWhatIsQueued) {
    startController();
    if (HasFatalFailure()) return;
    std::vector<std::string> burst;
    for (int i = 0; i < 80; ++i)
        burst.push_back("config set rx params dec1 " + std::to_string(i) + " 50 50 50 EMB");
    const std::vector<Json::Value> got = ask(burst, burst.size());
    EXPECT_EQ(got.back(), newAck("config set rx params", true));
    ASSERT_TRUE(server->signal(SIGTERM));
    EXPECT_EQ(server->waitExit(6s), 0) << server->output();

    std::vector<std::string> sent;
    for (const qeltest::Datagram& d : fakes["dec1"]->received()) sent.push_back(d.text);
    std::vector<std::string> want;
    for (int i = 0; i < 80; ++i)
        want.push_back("config qel set decoder params 10.77.0.2 " + std::to_string(i) +
                       " 50 50 50 1 dec1");
    EXPECT_EQ(sent, want);
}

}  // namespace
