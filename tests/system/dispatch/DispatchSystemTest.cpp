// The real controller on the test network, driven by a WebSocket client and a text-port client
// in another box, with a fake decoder in a third: the web login gate, the pass-through of
// unmatched commands to the devices, the network settings of a device that does not answer,
// the factory reset, an over-long command, a discovery among hosts that send what they like,
// and serial settings out of range.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/Acks.h"
#include "support/Clients.h"
#include "support/DeviceFiles.h"
#include "support/FakeDevice.h"
#include "support/JsonTexts.h"
#include "support/OneDecoderFixture.h"
#include "support/Process.h"
#include "support/TestNet.h"
#include "support/UploadTexts.h"
#include "support/WebSocketClient.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
using qeltest::newAck;
using qeltest::oldAck;

const char* const kDecoderMac = qeltest::OneDecoderFixture::kDecoderMac;

Json::Value parsed(const std::optional<std::string>& text) {
    Json::Value v;
    if (!text) return v;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(*text, v, false)) << reader.getFormattedErrorMessages() << *text;
    return v;
}

// The keys and values of a controller file, in file order; empty when it holds none.
Json::Value fileKeys(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    Json::Value doc;
    Json::Reader reader;
    if (!reader.parse(ss.str(), doc) || !doc.isObject()) return Json::Value();
    return doc["config"];
}

class DispatchSystem : public qeltest::OneDecoderFixture {
protected:
    void SetUpBoxes() override {
        OneDecoderFixture::SetUpBoxes();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(op->run([&] { return web.connect(ctrl->ip(), 3s); })) << web.error();
        ASSERT_TRUE(op->run([&] { return text.connect(ctrl->ip(), 8886, 3s); })) << text.error();
    }

    Json::Value askWeb(const std::string& command) {
        EXPECT_TRUE(web.sendText(command));
        return parsed(web.receiveText(3s));
    }
    Json::Value askText(const std::string& command) {
        EXPECT_TRUE(text.send(command + ";"));  // the text port takes a command at its ";"
        return parsed(textReplies.next(3s));
    }

    qeltest::WebSocketClient web;
    qeltest::TcpClient text;
    qeltest::JsonTexts textReplies{text};
};

TEST_F(DispatchSystem, WebCommandsWaitForTheLoginTextPortCommandsDoNot) {
    EXPECT_EQ(askWeb("config get devices"), newAck("config get devices", false));
    EXPECT_EQ(askWeb("config get extra info"), oldAck("config get extra info", false));
    EXPECT_EQ(askWeb("config get system status update"),
              oldAck("config get system status update", false));
    EXPECT_EQ(askWeb("config get login"), oldAck("config get login", false));

    // The text port is served before any login.
    EXPECT_TRUE(askText("config get system status").isMember("devicestatus"));
    EXPECT_EQ(parsed(textReplies.next(3s)), oldAck("config get system status", true));

    EXPECT_EQ(askWeb("config set login vorpl"), oldAck("config set login", true));
    EXPECT_EQ(askWeb("config get system status")["devicestatus"]["type"], "ctrl");
    EXPECT_EQ(parsed(web.receiveText(3s)), oldAck("config get system status", true));
    EXPECT_EQ(server->stop(), 0);
}

// Before login only the upload and update entries run, whatever word the text begins with:
// texts that begin with "update" but reach another entry are refused as the gate refuses,
// and change nothing.
TEST_F(DispatchSystem, TextsThatBeginWithUpdateReachOnlyTheUpdateEntriesBeforeLogin) {
    EXPECT_EQ(askText("config set system pass keep"), oldAck("config set system pass keep", true));
    struct Case {
        const char* command;
        bool newEnvelope;
    };
    const Case refused[] = {
        {"update config set restorefactory", true},
        {"update________ pwned1 config set system pass", false},
        {"update________ cam1 ipc get params", true},
        {"update config get devicelist", true},
    };
    for (const Case& k : refused)
        EXPECT_EQ(askWeb(k.command),
                  k.newEnvelope ? newAck(k.command, false) : oldAck(k.command, false))
            << k.command;
    EXPECT_EQ(askText("config check system pass keep"),
              oldAck("config check system pass keep", true));
    std::ifstream decoders(ctrl->path("/mnt/qeldevDecoder.ini"));
    std::stringstream held;
    held << decoders.rdbuf();
    EXPECT_NE(held.str().find(kDecoderMac), std::string::npos);

    // An update entry runs before login.
    EXPECT_EQ(askWeb("update set serverip 10.77.0.1"),
              oldAck("update set serverip 10.77.0.1", true));
    EXPECT_EQ(askWeb("config set login vorpl keep"), oldAck("config set login", true));
}

// A password is one word, set and checked alike; a host that keeps failing to log in is
// refused for a while, and the others log in as before.
TEST_F(DispatchSystem, PasswordsAreOneWordAndFailedLoginsAreLimitedPerHost) {
    EXPECT_EQ(askText("config set system pass tab\there"),
              oldAck("config set system pass tab\there", false));
    EXPECT_EQ(askText("config check system pass tab"),
              oldAck("config check system pass tab", false));
    EXPECT_EQ(askText("config set system pass good"), oldAck("config set system pass good", true));
    EXPECT_EQ(askText("config check system pass good"),
              oldAck("config check system pass good", true));

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(askWeb("config set login vorpl wrong" + std::to_string(i)),
                  oldAck("config set login", false));
    // The right password from the same host is refused now.
    EXPECT_EQ(askWeb("config set login vorpl good"), oldAck("config set login", false));
    EXPECT_TRUE(server->waitForStderr("its logins are refused for 60 s", 2s)) << server->output();
    EXPECT_EQ(askWeb("config get login"), oldAck("config get login", false));

    qeltest::Box& other = net->addBox("op2", 4);
    ASSERT_TRUE(other.ok());
    qeltest::WebSocketClient second;
    ASSERT_TRUE(other.run([&] { return second.connect(ctrl->ip(), 3s); })) << second.error();
    ASSERT_TRUE(second.sendText("config set login vorpl good"));
    EXPECT_EQ(parsed(second.receiveText(3s)), oldAck("config set login", true));
}

// A new password that would not come back from the settings file as it was set (bytes that are
// not UTF-8), or that a ';' would cut, is refused whole, and the old one stays.
TEST_F(DispatchSystem, PasswordsThatWouldNotComeBackAreRefused) {
    EXPECT_EQ(askText("config set system pass good"), oldAck("config set system pass good", true));
    for (const std::string pass : {"a;b", "caf\xe9", "\xff\xfe"}) {
        const std::string set = "config set system pass " + pass;
        // The reply quotes only what is UTF-8; its status is what counts.
        EXPECT_EQ(askText(set)["ack"]["status"], "failure") << set;
        EXPECT_EQ(askText("config check system pass good"),
                  oldAck("config check system pass good", true))
            << set;
    }
    EXPECT_EQ(askText("config check system pass a"), oldAck("config check system pass a", false));
}

// A command holding a NUL (a WebSocket frame may carry one) is refused whole: a password or a
// name is not stored cut at the NUL. A new password with white space around it is refused too,
// since the check compares it as typed and the login reads one word (the line end that closes
// the command, a lone CR among them, is none of it). The old values stay.
TEST_F(DispatchSystem, TextsWithANulOrBlankEdgesAreNotStored) {
    EXPECT_EQ(askWeb("config set login vorpl"), oldAck("config set login", true));
    EXPECT_EQ(askText("config set system pass Pw-0"), oldAck("config set system pass Pw-0", true));
    const std::string refused[] = {
        std::string("config set system pass Nul-ab\0cd", 33),
        "config set system pass  Pw-2",
        "config set system pass Pw-1 \r",
        "config set system pass Pw-1\t",
        "config set webloginpasswd  Pw-3",
        "config set webloginpasswd Pw-3 \r",
        std::string("config set webloginpasswd Nul\0x", 32),
        std::string("scene create Ha\0ll", 19),
    };
    for (const std::string& command : refused) {
        const Json::Value got = askWeb(command);
        bool ok = true;
        EXPECT_TRUE(qeltest::ackStatus(got, &ok)) << got;
        EXPECT_FALSE(ok) << command << ": " << got;
        EXPECT_EQ(askText("config check system pass Pw-0"),
                  oldAck("config check system pass Pw-0", true))
            << command;
    }
    EXPECT_EQ(askText("config check system pass Nul-ab"),
              oldAck("config check system pass Nul-ab", false));
    const Json::Value scenes = askText("scene get");
    EXPECT_EQ(scenes.toStyledString().find("\"Ha\""), std::string::npos) << scenes;
    // Without the NUL and the blanks the same commands store what they were given.
    EXPECT_EQ(askWeb("config set system pass Pw-2"), oldAck("config set system pass Pw-2", true));
    EXPECT_EQ(askText("config check system pass Pw-2"),
              oldAck("config check system pass Pw-2", true));
}

// Wrong logins are charged to the address the connection had when it was accepted, even when
// they run after their client has closed: that address is then refused, another is not.
TEST_F(DispatchSystem, WrongLoginsOfAClosedConnectionCountAgainstItsAddress) {
    qeltest::Box& guesser = net->addBox("guess", 4);
    ASSERT_TRUE(guesser.ok());
    // A slow command keeps the command thread busy while the guesses wait and their client goes.
    const std::string slow =
        std::string("config set net params ") + kDecoderMac + " 10.77.0.30 255.255.255.0 10.77.0.1";
    ASSERT_TRUE(text.send(slow + ";"));
    std::this_thread::sleep_for(100ms);
    {
        qeltest::TcpClient c;
        ASSERT_TRUE(guesser.run([&] { return c.connect(ctrl->ip(), 8886, 3s); })) << c.error();
        std::string guesses;
        for (int i = 0; i < 5; ++i)
            guesses += "config set login vorpl guess" + std::to_string(i) + ";";
        ASSERT_TRUE(c.send(guesses));
    }
    EXPECT_EQ(parsed(textReplies.next(5s)), oldAck(slow, false));
    EXPECT_TRUE(server->waitForStderr("login: 5 failures from 10.77.0.4", 5s))
        << server->stderrText();
    // The right password: refused from the guesser's address, taken from the operator's.
    qeltest::WebSocketClient fromGuesser;
    ASSERT_TRUE(guesser.run([&] { return fromGuesser.connect(ctrl->ip(), 3s); }));
    ASSERT_TRUE(fromGuesser.sendText("config set login vorpl"));
    EXPECT_EQ(parsed(fromGuesser.receiveText(3s)), oldAck("config set login", false));
    EXPECT_EQ(askWeb("config set login vorpl"), oldAck("config set login", true));
}

// A web client that never logged in and sends command after command does not keep a text-port
// operator waiting: the front ends and their connections take turns.
TEST_F(DispatchSystem, AWebFloodDoesNotStarveTheTextPort) {
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        for (int i = 0; i < 300 && !stop; ++i)
            if (!web.sendText("update get devices")) break;
    });
    std::this_thread::sleep_for(500ms);
    // Behind the flood this would take as many discoveries as the flood sent; in turn it
    // waits for one at most.
    ASSERT_TRUE(text.send("config get system status;"));
    Json::Value status = parsed(textReplies.next(20s));
    EXPECT_TRUE(status.isMember("devicestatus")) << status << server->stderrText();
    EXPECT_TRUE(server->waitForStderr("waiting, not read until they are served", 10s));
    stop = true;
    flood.join();
}

TEST_F(DispatchSystem, UnmatchedCommandsGoToTheDevices) {
    decoder->setAnswer("config qel get url params",
                       "config qel ack get url params#SUCCEED#rtsp://10.77.0.9/main");
    const std::string answered = "config get url params 10.77.0.3 0";
    Json::Value values = askText(answered);
    ASSERT_TRUE(values["parinfo"].isArray()) << values;
    EXPECT_EQ(values["parinfo"][0]["parvalue"], "rtsp://10.77.0.9/main");
    EXPECT_EQ(parsed(textReplies.next(3s)), oldAck(answered, true));
    auto sent = decoder->waitFor("config qel get url params", 1s);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->text, "config qel get url params 10.77.0.3 0");

    // Unanswered: one failure and nothing else.
    const std::string unanswered = "config get serial params 10.77.0.3";
    EXPECT_EQ(askText(unanswered), oldAck(unanswered, false));
    EXPECT_FALSE(textReplies.next(300ms)) << textReplies.pending();
}

TEST_F(DispatchSystem, NetworkSettingsOfADeviceThatDoesNotAnswer) {
    const std::string command =
        std::string("config set net params ") + kDecoderMac + " 10.77.0.30 255.255.255.0 10.77.0.1";
    const auto t0 = Clock::now();
    EXPECT_EQ(askText(command), oldAck(command, false));
    EXPECT_GE(Clock::now() - t0, 800ms);
    EXPECT_TRUE(decoder->waitFor("config qel set net params", 1s));
}

TEST_F(DispatchSystem, FactoryDefaultAnswersEmptiesTheTablesAndRebootsTheController) {
    auto own = ctrl->run([] { return qeltest::UdpSocket(8888); });
    ASSERT_TRUE(own.ok()) << own.error();
    EXPECT_EQ(askText("config set login vorpl"), oldAck("config set login", true));
    EXPECT_EQ(askWeb("config set device factory default"),
              oldAck("config set device factory default", true));
    auto reboot = own.receiveMatching("config qel set reboot", 3s);
    ASSERT_TRUE(reboot) << server->output();
    EXPECT_EQ(reboot->text, "config qel set reboot 10.77.0.1");
    for (const char* f : {"/mnt/qeldevDecoder.ini", "/mnt/qeldevEncoder.ini",
                          "/mnt/qeldevController.ini", "/mnt/qeldevIPSource.ini"}) {
        const Json::Value keys = fileKeys(ctrl->path(f));
        EXPECT_TRUE(keys.isNull() || keys.empty()) << f << ": " << keys;
    }
}

TEST_F(DispatchSystem, AnOverlongUnmatchedCommandGetsOneWholeAcknowledgement) {
    EXPECT_EQ(askWeb("config set login vorpl"), oldAck("config set login", true));
    const std::string command = "config " + std::string(74000 - 7, 'q');
    ASSERT_TRUE(web.sendText(command));
    auto reply = web.receiveText(5s);
    ASSERT_TRUE(reply) << server->output();
    EXPECT_LT(reply->size(), 75000u);
    const Json::Value v = parsed(reply);
    EXPECT_EQ(v["ack"]["status"], "failure");
    EXPECT_EQ(v["ack"]["cmd"].asString().substr(0, 20), command.substr(0, 20));
    EXPECT_FALSE(web.receiveText(300ms));
    EXPECT_TRUE(server->running());
}

// A discovery ends on time while another host sends junk, or answers that never stop, to the
// controller's discovery port: the operator's list comes within the discovery's deadline with
// the real decoder in it, and another operator's query waiting behind it is answered next.
TEST_F(DispatchSystem, DiscoveryEndsOnTimeWhateverElseArrives) {
    decoder->setDiscoveryAnswer(qeltest::FakeDevice::decoderDiscoveryAnswer(kDecoderMac, "RX1"));
    qeltest::Box& noisy = net->addBox("noisy", 40);
    qeltest::TcpClient other;
    ASSERT_TRUE(op->run([&] { return other.connect(ctrl->ip(), 8886, 3s); })) << other.error();
    qeltest::JsonTexts otherReplies{other};
    auto noise = noisy.run([] { return qeltest::UdpSocket(0); });
    ASSERT_TRUE(noise.ok()) << noise.error();
    const struct {
        const char* name;
        std::string datagram;
    } cases[] = {
        {"nothing", ""},
        {"junk", "junk"},
        {"answers",
         "config qel ack get decoders #SUCCEED #02:00:00:00:00:40 #255.255.255.0 "
         "#10.77.0.254 "},
    };
    for (const auto& c : cases) {
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            while (!stop && !c.datagram.empty()) {
                noise.sendTo(ctrl->ip(), 8887, c.datagram);
                std::this_thread::sleep_for(300ms);
            }
        });
        const auto t0 = Clock::now();
        ASSERT_TRUE(text.send("config get devices;"));
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(other.send("config get system status;"));
        const Json::Value list = parsed(textReplies.next(30s));
        const auto took = Clock::now() - t0;
        const Json::Value status = parsed(otherReplies.next(10s));
        stop = true;
        sender.join();
        EXPECT_GE(took, 9s) << c.name;
        EXPECT_LT(took, 20s) << c.name;
        bool real = false;
        for (const Json::Value& d : list["devicelist"]) real = real || d["ip4addr"] == "10.77.0.3";
        EXPECT_TRUE(real) << c.name << ": " << list;
        EXPECT_TRUE(status.isMember("devicestatus")) << c.name << ": " << status;
        while (textReplies.next(300ms)) {
        }
        while (otherReplies.next(300ms)) {
        }
        // A discovery asked within 10 s after one ended is answered from that one: each case
        // asks for one of its own.
        if (&c != &cases[sizeof cases / sizeof cases[0] - 1]) std::this_thread::sleep_for(10s);
    }
    EXPECT_EQ(server->stop(), 0);
}

// Serial settings no port can take are refused with the device's settings as they stay, and
// nothing is stored or sent; settings in range go to the device.
TEST_F(DispatchSystem, SerialSettingsOutOfRangeAreRefused) {
    const std::string stored = qeltest::readAll(ctrl->path("/mnt/qeldevDecoder.ini"));
    const struct {
        const char* values;
        bool ok;
    } cases[] = {
        {"-9600 8 0 1", false}, {"9600 -8 0 1", false}, {"9600 8 0 -1", false},
        {"0 8 0 1", false},     {"9600 9 0 1", false},  {"9600 8 3 1", false},
        {"9600 8 0 3", false},  {"19200 7 2 2", true},
    };
    for (const auto& c : cases) {
        decoder->clear();
        const std::string command =
            std::string("config set device serial params 10.77.0.3 ") + c.values + " 0 0 10.77.0.5";
        ASSERT_TRUE(text.send(command + ";"));
        Json::Value v = parsed(textReplies.next(3s));
        if (!c.ok) {
            EXPECT_FALSE(v.isMember("ack")) << c.values << ": the settings come first: " << v;
            v = parsed(textReplies.next(3s));
        }
        EXPECT_EQ(v["ack"]["status"], c.ok ? "success" : "failure") << c.values << ": " << v;
        EXPECT_EQ(bool(decoder->waitFor("serial params", c.ok ? 3s : 300ms)), c.ok) << c.values;
        if (!c.ok) {
            EXPECT_EQ(qeltest::readAll(ctrl->path("/mnt/qeldevDecoder.ini")), stored) << c.values;
        }
    }
    EXPECT_NE(qeltest::readAll(ctrl->path("/mnt/qeldevDecoder.ini")), stored);
}

}  // namespace
