// The controller's command front ends, driven from another box of the test network: the
// WebSocket port 9008, the text port 8886 and controller discovery on UDP 8886. The controller
// runs with a dispatcher double that answers every command with
// {"status":"success","cmd":"<the command>"}.
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <iostream>
#include <memory>
#include <thread>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/Acks.h"
#include "support/Clients.h"
#include "support/JsonTexts.h"
#include "support/Process.h"
#include "support/TestNet.h"
#include "support/UploadTexts.h"
#include "support/WebSocketClient.h"

using namespace std::chrono_literals;

namespace {

std::string echoReply(const std::string& command) {
    return "{\"status\":\"success\",\"cmd\":\"" + command + "\"}";
}

// Client frames are masked with a fixed key unless asked otherwise.
std::string clientFrame(int opcode, const std::string& payload, bool masked = true) {
    return qeltest::webSocketClientFrame(opcode, payload, masked);
}

using ServerFrame = qeltest::WebSocketFrame;

std::optional<ServerFrame> readFrame(qeltest::TcpClient& c, std::chrono::milliseconds t = 2s) {
    return qeltest::readWebSocketFrame(c, t);
}

const char* const kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";

// The server's answer to upgradeRequest() with the sample key, from a page of the controller.
const char* const kSampleAnswer =
    "HTTP/1.1 101 Switching Protocols\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Origin: http://10.77.0.1\r\n"
    "Sec-WebSocket-Location: ws://10.77.0.1:9008/\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
    "Upgrade: websocket\r\n\r\n";

std::string upgradeRequest(const std::string& key = kSampleKey) {
    return "GET /ws HTTP/1.1\r\nHost: 10.77.0.1:9008\r\nUpgrade: websocket\r\n"
           "Connection: Upgrade\r\nSec-WebSocket-Key: " +
           key + "\r\nOrigin: http://10.77.0.1\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

class Intake : public qeltest::TestNetFixture {
protected:
    void SetUpBoxes() override {
        op = &net->addBox("op", 2);
        ASSERT_TRUE(op->ok());
        server = ctrl->start(qeltest::programPath("ctrlserver_echo"));
        ASSERT_TRUE(server);
        ASSERT_TRUE(server->waitForStderr("webServer Started", 15s)) << server->output();
    }

    std::unique_ptr<qeltest::TcpClient> connect(uint16_t port) {
        auto c = std::make_unique<qeltest::TcpClient>();
        const bool ok = op->run([&] { return c->connect(ctrl->ip(), port, 3s); });
        EXPECT_TRUE(ok) << c->error();
        return c;
    }

    // A WebSocket connection that has shaken hands.
    std::unique_ptr<qeltest::TcpClient> webClient() {
        auto c = connect(9008);
        EXPECT_TRUE(c->send(upgradeRequest()));
        EXPECT_TRUE(c->receiveUntil("\r\n\r\n", 2s));
        return c;
    }

    // Sends a command frame and expects its echo back as one text frame.
    // The commands the echoing server has run, in order.
    std::vector<std::string> ranCommands() {
        std::vector<std::string> out;
        std::istringstream lines(server->stdoutText());
        for (std::string line; std::getline(lines, line);)
            if (line.compare(0, 4, "ran ") == 0) out.push_back(line.substr(4));
        return out;
    }
    void expectRoundTrip(qeltest::TcpClient& c, const std::string& command) {
        ASSERT_TRUE(c.send(clientFrame(1, command)));
        auto f = readFrame(c);
        ASSERT_TRUE(f) << "no reply to " << command.substr(0, 40);
        EXPECT_EQ(f->opcode, 1);
        EXPECT_EQ(f->payload, echoReply(command));
    }

    qeltest::Box* op = nullptr;
    std::unique_ptr<qeltest::Process> server;
};

TEST_F(Intake, HandshakeAnswerByteForByte) {
    auto c = connect(9008);
    // The request arrives in two pieces.
    const std::string request = upgradeRequest();
    ASSERT_TRUE(c->send(request.substr(0, 30)));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(c->send(request.substr(30)));
    auto answer = c->receiveUntil("\r\n\r\n", 2s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, kSampleAnswer);
}

// Header names in any letter case, as HTTP allows (a proxy or a client that writes them in small
// letters): the same answer and accept value.
TEST_F(Intake, HandshakeHeaderNamesInAnyCase) {
    const std::string lower =
        "GET /ws HTTP/1.1\r\nhost: 10.77.0.1:9008\r\nupgrade: websocket\r\n"
        "connection: Upgrade\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "origin: http://10.77.0.1\r\nsec-websocket-version: 13\r\n\r\n";
    const std::string mixed =
        "GET /ws HTTP/1.1\r\nHOST: 10.77.0.1:9008\r\nUpgrade: websocket\r\n"
        "CONNECTION: Upgrade\r\nSEC-WEBSOCKET-KEY: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "oRiGiN: http://10.77.0.1\r\n\r\n";
    for (const std::string& request : {lower, mixed}) {
        auto c = connect(9008);
        ASSERT_TRUE(c->send(request));
        auto answer = c->receiveUntil("\r\n\r\n", 2s);
        ASSERT_TRUE(answer) << request;
        EXPECT_EQ(*answer, kSampleAnswer) << request;
        expectRoundTrip(*c, "config after the handshake");
    }
}

// A real client nobody here wrote, on Node.js: the ws library checks the accept value and the
// upgrade answer strictly.
TEST_F(Intake, NodeWebSocketClient) {
    if (access("/usr/share/nodejs/ws", F_OK) != 0 || access("/usr/bin/node", X_OK) != 0)
        GTEST_SKIP() << "node and node-ws are not installed (scripts/setup installs them)";
    const std::string script = R"(
const WebSocket = require('ws');
const ws = new WebSocket(process.argv[process.argv.length - 1]);
const timer = setTimeout(() => { console.log('TIMEOUT'); process.exit(2); }, 10000);
ws.on('open', () => ws.send('config get devices from node;vw add 2'));
let n = 0;
ws.on('message', (data) => {
  console.log('CMD ' + JSON.parse(data.toString()).cmd);
  if (++n === 2) ws.close(1000);
});
ws.on('close', (code) => { clearTimeout(timer); console.log('CLOSE ' + code); });
ws.on('error', (e) => { console.log('ERROR ' + e.message); process.exit(1); });
)";
    auto client = op->start("/usr/bin/node", {"-e", script, "ws://10.77.0.1:9008/ws"},
                            {"NODE_PATH=/usr/share/nodejs"});
    ASSERT_TRUE(client);
    const auto status = client->waitExit(20s);
    ASSERT_TRUE(status) << client->output();
    EXPECT_EQ(*status, 0) << client->output();
    EXPECT_EQ(client->stdoutText(), "CMD config get devices from node\nCMD vw add 2\nCLOSE 1000\n")
        << client->output();
}

TEST_F(Intake, TextFramesBecomeCommandsAndRepliesComeBackInOrder) {
    auto c = webClient();
    ASSERT_TRUE(c->send(clientFrame(1, "config get devices;vw add 1")));
    auto first = readFrame(*c);
    auto second = readFrame(*c);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->header,
              std::string("\x81") + static_cast<char>(echoReply("config get devices").size()));
    EXPECT_EQ(first->payload, echoReply("config get devices"));
    EXPECT_EQ(second->payload, echoReply("vw add 1"));
    EXPECT_TRUE(server->waitForStdout("|config get devices\n", 2s)) << server->output();
    EXPECT_TRUE(server->waitForStdout("|vw add 1\n", 2s));

    // No prefix at the start: nothing is queued, so the next reply is for the next command.
    ASSERT_TRUE(c->send(clientFrame(1, "hello;config get devices")));
    ASSERT_TRUE(c->send(clientFrame(1, "mv")));
    ASSERT_TRUE(c->send(clientFrame(2, "config b")));
    expectRoundTrip(*c, "config after");
    EXPECT_TRUE(server->waitForStdout("receive 8 bytes data!\n", 2s));

    // One byte at a time, then two frames in one write.
    const std::string slow = clientFrame(1, "matrix slow");
    for (char b : slow) {
        ASSERT_TRUE(c->send(std::string(1, b)));
        std::this_thread::sleep_for(2ms);
    }
    auto f = readFrame(*c);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->payload, echoReply("matrix slow"));
    ASSERT_TRUE(c->send(clientFrame(1, "scene 1") + clientFrame(1, "ipc 2")));
    auto a = readFrame(*c);
    auto b = readFrame(*c);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->payload, echoReply("scene 1"));
    EXPECT_EQ(b->payload, echoReply("ipc 2"));
}

TEST_F(Intake, ReplyFrameHeadersByLength) {
    auto c = webClient();
    const size_t overhead = echoReply("").size();
    const std::pair<size_t, std::string> cases[] = {
        {125, std::string("\x81\x7D", 2)},
        {126, std::string("\x81\x7E\x00\x7E", 4)},
        {65535, std::string("\x81\x7E\xFF\xFF", 4)},
        {65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
    };
    for (const auto& k : cases) {
        const std::string command = "config " + std::string(k.first - overhead - 7, 'x');
        ASSERT_TRUE(c->send(clientFrame(1, command)));
        auto f = readFrame(*c, 3s);
        ASSERT_TRUE(f) << k.first;
        EXPECT_EQ(f->header, k.second) << k.first;
        EXPECT_EQ(f->payload.size(), k.first);
    }
}

TEST_F(Intake, MalformedInputLeavesOtherClientsServed) {
    auto steady = webClient();
    expectRoundTrip(*steady, "config before");
    struct Case {
        const char* name;
        std::string bytes;
        bool handshake;     // shake hands before sending the bytes
        bool serverCloses;  // the server ends this connection
    };
    const Case cases[] = {
        {"bad handshake", "hello there\n\n", false, false},
        {"no line ends at all", std::string(3000, 'G'), false, false},
        {"truncated frame header", "\x81", true, false},
        {"truncated extended length", "\x81\xFE\x01", true, false},
        {"huge declared length", std::string("\x81\xFF\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10), true,
         false},
        {"ping and close frames", clientFrame(9, "p") + clientFrame(8, ""), true, false},
        {"binary frame", clientFrame(2, "config x"), true, false},
        {"continuation frame", clientFrame(0, "config y"), true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto bad = k.handshake ? webClient() : connect(9008);
        ASSERT_TRUE(bad->send(k.bytes));
        if (k.serverCloses) {
            EXPECT_TRUE(bad->receiveUntilClosed(2s));
        }
        expectRoundTrip(*steady, std::string("config during ") + k.name);
        bad->close();
    }
    // An unmasked client frame is taken like a masked one.
    auto plain = webClient();
    ASSERT_TRUE(plain->send(clientFrame(1, "vw unmasked", false)));
    auto f = readFrame(*plain);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->payload, echoReply("vw unmasked"));

    // A client that leaves before its reply is written does not take the server down, and its
    // reply does not reach the next client.
    for (int i = 0; i < 5; ++i) {
        auto gone = webClient();
        ASSERT_TRUE(gone->send(clientFrame(1, "config " + std::string(60000, 'g'))));
        gone->close();
    }
    auto late = webClient();
    expectRoundTrip(*late, "config still here");
    expectRoundTrip(*steady, "config after");
    EXPECT_TRUE(server->running()) << server->output();
}

TEST_F(Intake, TextPortQueuesEveryCommandPiece) {
    auto c = connect(8886);
    ASSERT_TRUE(c->send("config get devices;foo;vw add 1"));
    const std::string expected = echoReply("config get devices") + echoReply("vw add 1");
    auto got = c->receiveExactly(expected.size(), 2s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, expected);

    // A command of the text port never reaches a WebSocket client, and the other way round.
    auto web = webClient();
    ASSERT_TRUE(c->send("mv"));
    expectRoundTrip(*web, "config web");
    auto mv = c->receiveExactly(echoReply("mv").size(), 2s);
    ASSERT_TRUE(mv);
    EXPECT_EQ(*mv, echoReply("mv"));

    // A client that leaves right after its command does not disturb the next one.
    {
        auto gone = connect(8886);
        ASSERT_TRUE(gone->send("config " + std::string(60000, 'g')));
        gone->close();
    }
    auto next = connect(8886);
    ASSERT_TRUE(next->send("serial 1"));
    auto s = next->receiveExactly(echoReply("serial 1").size(), 2s);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, echoReply("serial 1"));
    EXPECT_TRUE(server->running()) << server->output();
}

// A real client library: its ping is answered, a message sent in fragments arrives as one
// command, and its close is answered so the connection ends with the code it asked for.
TEST_F(Intake, RealWebSocketClientLibrary) {
    auto client = op->start("/usr/bin/python3", {QEL_WS_CLIENT, "ws://10.77.0.1:9008/ws"});
    ASSERT_TRUE(client);
    const auto status = client->waitExit(15s);
    ASSERT_TRUE(status) << client->output();
    EXPECT_EQ(*status, 0) << client->output();
    const std::string out = client->stdoutText();
    EXPECT_NE(out.find("PONG are you there\n"), std::string::npos) << client->output();
    EXPECT_NE(out.find("CMD config get devices fragmented in three\n"), std::string::npos)
        << client->output();
    EXPECT_NE(out.find("CLOSE 1000\n"), std::string::npos) << client->output();
    EXPECT_TRUE(server->waitForStdout("|config get devices fragmented in three\n", 2s));
    EXPECT_TRUE(server->running()) << server->output();
}

// No one host holds more than half the places of a port. When two hosts fill every place, a
// newcomer still gets one: the connection idle longest of the host that holds the most is
// closed for it, never the newcomer's once it is in use. A connection that sends no command
// (the text port) or no handshake (the WebSocket) within 30 s is closed. One wait covers both
// ports.
TEST_F(Intake, IdleConnectionsCannotLockTheOperatorsOut) {
    const size_t kCap = 256, kShare = 128;
    qeltest::Box& second = net->addBox("op2", 3);
    qeltest::Box& third = net->addBox("op3", 4);
    qeltest::Box& fourth = net->addBox("op4", 5);
    ASSERT_TRUE(second.ok() && third.ok() && fourth.ok());
    auto connectFrom = [&](qeltest::Box& box, uint16_t port) {
        auto c = std::make_unique<qeltest::TcpClient>();
        EXPECT_TRUE(box.run([&] { return c->connect(ctrl->ip(), port, 3s); })) << c->error();
        return c;
    };
    // A client that has sent a command (the text port) or its handshake (the WebSocket).
    auto inUse = [&](qeltest::TcpClient& c, uint16_t port) {
        if (port == 8886) {
            c.send("config busy;");
            auto got = c.receiveExactly(echoReply("config busy").size(), 2s);
            return got && *got == echoReply("config busy");
        }
        c.send(upgradeRequest());
        return c.receiveUntil("\r\n\r\n", 2s).has_value();
    };
    struct Port {
        uint16_t port;
        std::vector<std::unique_ptr<qeltest::TcpClient>> first, second;
        std::unique_ptr<qeltest::TcpClient> busy;  // the newcomer, in use
    };
    std::vector<Port> ports(2);
    ports[0].port = 8886;
    ports[1].port = 9008;
    for (Port& p : ports) {
        SCOPED_TRACE(p.port);
        // One host: its share is kept, one more is closed at once.
        for (size_t i = 0; i <= kShare; ++i) p.first.push_back(connectFrom(*op, p.port));
        EXPECT_TRUE(p.first.back()->receiveUntilClosed(3s));
        p.first.pop_back();
        // A second host fills the port: its share up to the cap.
        for (size_t i = 0; i < kCap - kShare; ++i) p.second.push_back(connectFrom(second, p.port));
        // A newcomer gets a place: the first host's oldest silent connection gives it up.
        p.busy = connectFrom(third, p.port);
        ASSERT_TRUE(inUse(*p.busy, p.port));
        EXPECT_TRUE(p.first.front()->receiveUntilClosed(3s));
        p.first.erase(p.first.begin());
        // Another newcomer takes the place of one of the two big hosts, not the lone one's.
        auto fifth = connectFrom(fourth, p.port);
        EXPECT_TRUE(p.second.front()->receiveUntilClosed(3s));
        p.second.erase(p.second.begin());
        fifth->close();
    }
    for (const char* port : {"Text port", "WebSocket port"}) {
        EXPECT_TRUE(server->waitForStderr(std::string(port) + ": 10.77.0.2 already holds 128", 2s))
            << server->stderrText();
        EXPECT_TRUE(server->waitForStderr(std::string(port) + ": every slot taken; socket", 2s));
    }

    // After 30 s the silent ones are closed; the one that spoke stays and is served.
    for (Port& p : ports) {
        SCOPED_TRACE(p.port);
        EXPECT_TRUE(p.second.back()->receiveUntilClosed(45s));
        size_t closed = 0;
        for (auto& c : p.first)
            if (c->receiveUntilClosed(5s)) ++closed;
        for (auto& c : p.second)
            if (c->receiveUntilClosed(5s)) ++closed;
        EXPECT_EQ(closed, p.first.size() + p.second.size());
        if (p.port == 8886) {
            ASSERT_TRUE(p.busy->send("config still here;"));
            auto got = p.busy->receiveExactly(echoReply("config still here").size(), 3s);
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, echoReply("config still here"));
        } else {
            expectRoundTrip(*p.busy, "config still here");
        }
    }
    EXPECT_TRUE(server->waitForStderr("sent no command within 30 s", 2s));
    EXPECT_TRUE(server->waitForStderr("sent no handshake within 30 s", 2s));
    EXPECT_TRUE(server->running()) << server->output();
}

// A frame whose payload fits a command is one, header and all; a longer one is reported and
// taken as empty, and the connection goes on with the frame after it.
TEST_F(Intake, FramesUpToTheCommandBoundAreCommandsLongerOnesAreSkipped) {
    auto c = webClient();
    const struct {
        size_t payload;
        bool command;
    } cases[] = {{74987, true}, {74990, true}, {75001, false}, {200000, false}};
    for (const auto& k : cases) {
        const std::string marker = "END" + std::to_string(k.payload);
        const std::string payload =
            "config " + std::string(k.payload - 7 - marker.size(), 'x') + marker;
        ASSERT_TRUE(c->send(clientFrame(1, payload)));
        expectRoundTrip(*c, "config after " + marker);
        // The server echoes each command it queues as a line.
        if (k.command) {
            EXPECT_TRUE(server->waitForStdout("x" + marker + "\n", 2s)) << k.payload;
        } else {
            EXPECT_EQ(server->stdoutText().find("x" + marker), std::string::npos) << k.payload;
        }
    }
    EXPECT_TRUE(server->waitForStdout("something wrong!\n", 2s));
}

// A read of the text port is text up to its first NUL: a client that sends a fixed buffer
// leaves the stale rest of an earlier, longer command behind the NUL, and that rest is not run.
// A command split across reads before the NUL is still one command.
TEST_F(Intake, TextPortReadEndsAtItsFirstNul) {
    auto c = connect(8886);
    // The buffer held two commands before; the new, shorter one and its NUL overwrote the
    // start of the first.
    std::string buffer = "config get vs screen params;config set vs screen params 3 3 0 0;";
    const std::string command = "config get login;";
    buffer.replace(0, command.size() + 1, command + '\0');
    ASSERT_TRUE(c->send(buffer));
    // Longer than one segment, so its first piece waits for the rest.
    const std::string split = "config " + std::string(3000, 's');
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(c->send(split.substr(0, 2000)));
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(c->send(split.substr(2000) + ";" + '\0' + "config stale;"));
    const std::string expected = echoReply("config get login") + echoReply(split);
    auto got = c->receiveExactly(expected.size(), 3s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, expected);
    EXPECT_EQ(c->receive(300ms), "");
}

// Only a page of the controller itself may open a WebSocket: a browser names the page's host
// in Origin. Clients that send no Origin are taken.
TEST_F(Intake, HandshakeFromAPageOfAnotherSiteIsRefused) {
    const struct {
        const char* origin;  // nullptr: no Origin header
        bool taken;
    } cases[] = {{"http://evil.example", false},
                 {"http://10.77.0.2", false},
                 {"null", false},
                 {"http://10.77.0.1:8080", true},
                 {nullptr, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.origin ? k.origin : "no Origin");
        auto c = connect(9008);
        std::string request =
            "GET /ws HTTP/1.1\r\nHost: 10.77.0.1:9008\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: " +
            std::string(kSampleKey) + "\r\n";
        if (k.origin) request += std::string("Origin: ") + k.origin + "\r\n";
        ASSERT_TRUE(c->send(request + "\r\n"));
        auto answer = c->receiveUntil("\r\n\r\n", 2s);
        ASSERT_TRUE(answer);
        if (k.taken) {
            EXPECT_EQ(answer->rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u);
            expectRoundTrip(*c, "config from a page of the controller");
        } else {
            EXPECT_EQ(answer->rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
            EXPECT_TRUE(c->receiveUntilClosed(2s));
        }
    }
    EXPECT_TRUE(server->waitForStderr("handshake from a page of http://evil.example", 2s));
}

// One text-port client that sends command after command, each as long as a command may be,
// neither fills the controller's memory nor keeps another operator waiting.
TEST_F(Intake, ATextPortFloodIsReadOnlyAsItIsServed) {
    auto flooder = connect(8886);
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const std::string command = "config " + std::string(74980, 'f') + ";";
        for (int i = 0; i < 2000 && !stop; ++i)
            if (!flooder->send(command, 2s)) break;
    });
    auto op = connect(8886);
    auto web = webClient();
    for (int i = 0; i < 5; ++i) {
        const std::string command = "config operator " + std::to_string(i);
        ASSERT_TRUE(op->send(command + ";"));
        auto got = op->receiveExactly(echoReply(command).size(), 10s);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, echoReply(command));
        expectRoundTrip(*web, command);
    }
    EXPECT_TRUE(server->waitForStderr("waiting, not read until they are served", 10s));
    stop = true;
    flood.join();
    EXPECT_TRUE(server->running()) << server->output();
}

// How many times text occurs in log.
size_t occurrences(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// Connections that a client closes while they are not read (their backlog at its bound) still
// have everything they sent read and run, each in its order, once their turn comes; then the
// host gets its places back.
TEST_F(Intake, ConnectionsClosedWhileNotReadStillHaveEveryCommandRun) {
    qeltest::Box& other = net->addBox("op2", 3);
    ASSERT_TRUE(other.ok());
    qeltest::TcpClient busy;
    ASSERT_TRUE(other.run([&] { return busy.connect(ctrl->ip(), 8886, 3s); })) << busy.error();

    // One host's whole share of connections, each served once (so it has been accepted).
    const size_t kShare = 128;
    const int kBatch = 70;
    std::vector<std::unique_ptr<qeltest::TcpClient>> held;
    for (size_t i = 0; i < kShare; ++i) {
        held.push_back(connect(8886));
        const std::string hello = "config hello " + std::to_string(i);
        ASSERT_TRUE(held.back()->send(hello + ";"));
        ASSERT_TRUE(held.back()->receiveExactly(echoReply(hello).size(), 3s));
    }
    // While the command thread works on a slow command, each sends more commands than are
    // read ahead, then closes: half of them shut their side first (a script), half reset.
    ASSERT_TRUE(busy.send("config sleep 3000;"));
    std::this_thread::sleep_for(200ms);
    for (size_t i = 0; i < kShare; ++i) {
        std::string batch;
        for (int j = 0; j < kBatch; ++j)
            batch += "config record held " + std::to_string(i) + "-" + std::to_string(j) + ";";
        ASSERT_TRUE(held[i]->send(batch));
    }
    const std::string paused = "commands (";
    for (int i = 0; i < 100 && occurrences(server->stderrText(), paused) < kShare; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(occurrences(server->stderrText(), paused), kShare) << server->stderrText();
    for (size_t i = 0; i < kShare; ++i) {
        if (i % 2) {
            struct linger reset = {1, 0};
            setsockopt(held[i]->fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        } else {
            ::shutdown(held[i]->fd(), SHUT_WR);
        }
        held[i]->close();
    }

    // A new connection from that host is taken and answered once they have run.
    const std::string last = "ran config record held " + std::to_string(kShare - 1) + "-" +
                             std::to_string(kBatch - 1) + "\n";
    ASSERT_TRUE(server->waitForStdout(last, 60s)) << server->stderrText();
    // Each closed connection's place is given back when its thread has seen the end after its
    // last command, a moment after that command ran: a refused newcomer tries again.
    std::unique_ptr<qeltest::TcpClient> next;
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         !next && std::chrono::steady_clock::now() < end;) {
        auto c = connect(8886);
        if (c->send("config record fresh;") &&
            c->receiveExactly(echoReply("config record fresh").size(), 2s))
            next = std::move(c);
        else
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(next) << server->stderrText();
    const std::string out = server->stdoutText();
    std::vector<int> seen(kShare, 0);
    for (size_t at = out.find("ran config record held "); at != std::string::npos;
         at = out.find("ran config record held ", at + 1)) {
        const size_t i = std::stoul(out.substr(at + 23));
        const int j = std::stoi(out.substr(out.find('-', at) + 1));
        ASSERT_LT(i, kShare);
        EXPECT_EQ(j, seen[i]) << "connection " << i;
        seen[i] = j + 1;
    }
    for (size_t i = 0; i < kShare; ++i) EXPECT_EQ(seen[i], kBatch) << "connection " << i;
    auto slept = busy.receiveExactly(echoReply("config sleep 3000").size(), 2s);
    ASSERT_TRUE(slept);
    EXPECT_EQ(*slept, echoReply("config sleep 3000"));
}

// A client that has gone (reset while its commands wait, on either port) has its changes run,
// in order, and none of its questions ("config get ...": their replies could reach no one); one
// line counts the replies dropped. A script that only shuts its sending side has not gone: it
// reads every reply, its questions' too.
TEST_F(Intake, AClientThatHasGoneHasItsChangesRunButNotItsQuestions) {
    qeltest::Box& other = net->addBox("op2", 3);
    ASSERT_TRUE(other.ok());
    qeltest::TcpClient busy;
    ASSERT_TRUE(other.run([&] { return busy.connect(ctrl->ip(), 8886, 3s); })) << busy.error();
    struct Case {
        const char* name;
        bool web;
        bool reset;
    };
    const int kPairs = 100;
    for (const Case& k :
         {Case{"text", false, true}, Case{"web", true, true}, Case{"script", false, false}}) {
        SCOPED_TRACE(k.name);
        auto c = k.web ? webClient() : connect(8886);
        // The command thread is busy meanwhile: the commands wait, past the connection's bound.
        ASSERT_TRUE(busy.send("config sleep 1500;"));
        std::this_thread::sleep_for(100ms);
        std::string batch;
        for (int i = 0; i < kPairs; ++i) {
            const std::string set =
                std::string("config record ") + k.name + " " + std::to_string(i);
            const std::string get =
                std::string("config get record ") + k.name + " " + std::to_string(i);
            batch += k.web ? clientFrame(1, set) + clientFrame(1, get) : set + ";" + get + ";";
        }
        const size_t pausedBefore = occurrences(server->stderrText(), "commands (");
        ASSERT_TRUE(c->send(batch));
        for (int i = 0; i < 100 && occurrences(server->stderrText(), "commands (") == pausedBefore;
             ++i)
            std::this_thread::sleep_for(20ms);
        if (k.reset) {
            struct linger reset = {1, 0};
            setsockopt(c->fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            c->close();
        } else {
            ::shutdown(c->fd(), SHUT_WR);
        }
        const std::string last =
            std::string("ran config record ") + k.name + " " + std::to_string(kPairs - 1) + "\n";
        ASSERT_TRUE(server->waitForStdout(last, 20s)) << server->stderrText();
        ASSERT_TRUE(busy.receiveExactly(echoReply("config sleep 1500").size(), 5s));
        if (!k.reset) {
            auto replies = c->receiveUntilClosed(20s);
            ASSERT_TRUE(replies);
            EXPECT_EQ(occurrences(*replies, "\"cmd\""), 2u * kPairs);
        }
        std::this_thread::sleep_for(300ms);
        const std::string out = server->stdoutText();
        int next = 0;
        const std::string set = std::string("ran config record ") + k.name + " ";
        for (size_t at = out.find(set); at != std::string::npos; at = out.find(set, at + 1))
            EXPECT_EQ(std::stoi(out.substr(at + set.size())), next++);
        EXPECT_EQ(next, kPairs);
        const size_t questions =
            occurrences(out, std::string("ran config get record ") + k.name + " ");
        EXPECT_EQ(questions, k.reset ? 0u : size_t(kPairs));
    }
    // One line for each connection gone, with the count: every reply, the questions' among them.
    const std::string line = "has gone: " + std::to_string(2 * kPairs) + " replies dropped, " +
                             std::to_string(kPairs) + " of them questions not run";
    for (int i = 0; i < 100 && occurrences(server->stderrText(), line) < 2; ++i)
        std::this_thread::sleep_for(50ms);
    const std::string log = server->stderrText();
    EXPECT_EQ(occurrences(log, line), 2u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_EQ(occurrences(log, "has gone:"), 2u);
    EXPECT_EQ(occurrences(log, "reply of a closed connection"), 0u);
}

// A script that sends its commands and closes at once still has them run, even while the
// command thread is busy with another client's command.
TEST_F(Intake, AScriptThatClosesRightAfterItsCommandsStillHasThemRun) {
    qeltest::Box& other = net->addBox("op2", 3);
    ASSERT_TRUE(other.ok());
    qeltest::TcpClient busy;
    ASSERT_TRUE(other.run([&] { return busy.connect(ctrl->ip(), 8886, 3s); })) << busy.error();
    ASSERT_TRUE(busy.send("config sleep 1500;"));
    std::this_thread::sleep_for(100ms);
    {
        // Its replies find the socket closed: that does not end its commands either.
        auto script = connect(8886);
        std::string commands;
        for (int i = 1; i <= 5; ++i) commands += "config record script " + std::to_string(i) + ";";
        ASSERT_TRUE(script->send(commands + "config record script 6"));
    }
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(
            server->waitForStdout("ran config record script " + std::to_string(i) + "\n", 10s))
            << server->output();
}

// Two hosts that open connection after connection, each sending a slow change and leaving, hold
// up an operator on a third host for about one command of each: hosts take turns, whatever the
// number of connections each has, and each connection's commands keep their order.
TEST_F(Intake, EveryHostGetsItsTurnHoweverManyConnectionsAnotherOpens) {
    qeltest::Box& hostA = net->addBox("busyA", 3);
    qeltest::Box& hostB = net->addBox("busyB", 4);
    ASSERT_TRUE(hostA.ok() && hostB.ok());
    const int kConnections = 10;
    for (int i = 0; i < kConnections; ++i) {
        for (qeltest::Box* b : {&hostA, &hostB}) {
            qeltest::TcpClient c;
            ASSERT_TRUE(b->run([&] { return c.connect(ctrl->ip(), 8886, 3s); })) << c.error();
            const std::string head = std::string("config sleep 150 record ") +
                                     (b == &hostA ? "A" : "B") + std::to_string(i);
            ASSERT_TRUE(c.send(head + " 1;" + head + " 2;"));
            ::shutdown(c.fd(), SHUT_WR);
        }
    }
    auto operatorClient = connect(8886);
    const size_t before = ranCommands().size();
    ASSERT_TRUE(operatorClient->send("config record operator;"));
    EXPECT_TRUE(operatorClient->receiveUntil("operator", 60s));
    ASSERT_TRUE(server->waitForStdout(
        "ran config sleep 150 record B" + std::to_string(kConnections - 1) + " 2", 60s))
        << server->output();
    const std::vector<std::string> order = ranCommands();
    const auto op = std::find(order.begin(), order.end(), "config record operator");
    ASSERT_NE(op, order.end()) << server->stdoutText();
    // Once it was sent, the operator's command waits for at most a few of the busy hosts'
    // (the one running, one of each host, and what ran while it was on its way).
    EXPECT_LE(static_cast<size_t>(op - order.begin()), before + 6) << server->stdoutText();
    // Each connection's two commands in their order.
    for (int i = 0; i < kConnections; ++i)
        for (const char* who : {"A", "B"}) {
            const std::string head =
                std::string("config sleep 150 record ") + who + std::to_string(i);
            EXPECT_LT(std::find(order.begin(), order.end(), head + " 1"),
                      std::find(order.begin(), order.end(), head + " 2"))
                << head;
        }
}

// Five hosts, each with two text-port and two WebSocket connections of slow changes, beside an
// operator: the operator waits for about one command of each host, not one of each port of each.
// The commands that ran while it waited are counted (a bound with a margin for what ran while its
// command was on its way); the time it waited is only printed.
TEST_F(Intake, AHostBusyOnBothPortsTakesOneTurnAmongOthers) {
    const int kHosts = 5, kPerConnection = 8;
    std::vector<std::unique_ptr<qeltest::TcpClient>> busy;
    for (int h = 0; h < kHosts; ++h) {
        qeltest::Box& b = net->addBox("busy" + std::to_string(h), 3 + h);
        ASSERT_TRUE(b.ok());
        for (int k = 0; k < 4; ++k) {
            const bool webPort = k >= 2;
            auto c = std::make_unique<qeltest::TcpClient>();
            ASSERT_TRUE(b.run([&] { return c->connect(ctrl->ip(), webPort ? 9008 : 8886, 3s); }));
            if (webPort) {
                ASSERT_TRUE(c->send(upgradeRequest()));
                ASSERT_TRUE(c->receiveUntil("\r\n\r\n", 2s));
            }
            std::string all;
            for (int i = 0; i < kPerConnection; ++i) {
                const std::string command = "config sleep 300 record h" + std::to_string(h) + " c" +
                                            std::to_string(k) + " " + std::to_string(i);
                all += webPort ? clientFrame(1, command) : command + ";";
            }
            ASSERT_TRUE(c->send(all));
            busy.push_back(std::move(c));
        }
    }
    // Every connection has its commands waiting and the turns go round.
    for (int i = 0; i < 100 && ranCommands().size() < 4; ++i) std::this_thread::sleep_for(100ms);
    // The operator has had its turn: its next command waits for the others' turns.
    auto operatorClient = connect(8886);
    ASSERT_TRUE(operatorClient->send("config record operator first;"));
    ASSERT_TRUE(operatorClient->receiveUntil("operator first", 60s));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(operatorClient->send("config record operator;"));
    EXPECT_TRUE(operatorClient->receiveUntil("operator\"", 60s));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sent);
    ASSERT_TRUE(server->waitForStdout("ran config record operator\n", 5s));
    const std::vector<std::string> order = ranCommands();
    const auto first = std::find(order.begin(), order.end(), "config record operator first");
    const auto second = std::find(order.begin(), order.end(), "config record operator");
    ASSERT_LT(first, second) << server->stdoutText();
    const size_t between = static_cast<size_t>(second - first) - 1;
    std::cout << "operator beside " << kHosts << " hosts busy on both ports: waited "
              << waited.count() << " ms, behind " << between << " commands of 300 ms\n";
    // One of each host, and a margin of three for a loaded machine; a turn per port would be
    // about twice the hosts.
    EXPECT_LE(between, static_cast<size_t>(kHosts + 3)) << server->stdoutText();
}

// Many connections, each under its own bound, together queue no more than the bound of all:
// past it only connections with nothing waiting are read. Connections reset meanwhile are not
// read past it either (what they sent still runs, in its turn), and an operator is answered.
TEST_F(Intake, WhatAllConnectionsHaveWaitingIsBounded) {
    qeltest::Box& other = net->addBox("op2", 3);
    ASSERT_TRUE(other.ok());
    qeltest::TcpClient busy, operatorClient;
    ASSERT_TRUE(other.run([&] { return busy.connect(ctrl->ip(), 8886, 3s); })) << busy.error();
    ASSERT_TRUE(other.run([&] { return operatorClient.connect(ctrl->ip(), 8886, 3s); }));
    ASSERT_TRUE(busy.send("config sleep 12000;"));
    std::this_thread::sleep_for(200ms);

    const size_t kConnections = 64, kCommands = 12, kCommandSize = 74000;
    const size_t kBoundOfAll = 32u << 20;
    auto wave = [&](const std::string& name) {
        std::vector<std::unique_ptr<qeltest::TcpClient>> clients;
        for (size_t i = 0; i < kConnections; ++i) clients.push_back(connect(8886));
        std::vector<std::thread> senders;
        for (size_t i = 0; i < kConnections; ++i) {
            senders.emplace_back([&, i] {
                std::string batch;
                for (size_t j = 0; j < kCommands; ++j) {
                    std::string command = "config record " + name + " " + std::to_string(i) + " ";
                    command.resize(kCommandSize, 'w');
                    batch += command + ";";
                }
                clients[i]->send(batch, 2s);  // a connection not read takes only part
            });
        }
        for (auto& t : senders) t.join();
        return clients;
    };
    auto first = wave("first");
    std::this_thread::sleep_for(300ms);
    // Gone at once (a reset), whether read or not.
    for (auto& c : first) {
        struct linger reset = {1, 0};
        setsockopt(c->fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        c->close();
    }
    auto second = wave("second");
    ASSERT_TRUE(operatorClient.send("config record operator;"));
    auto got = operatorClient.receiveExactly(echoReply("config record operator").size(), 30s);
    ASSERT_TRUE(got) << server->stderrText();
    EXPECT_EQ(*got, echoReply("config record operator"));

    // Read when the slow command ended: each wave alone would have queued far more.
    ASSERT_TRUE(server->waitForStdout("slept, ", 1s));
    const std::string out = server->stdoutText();
    const size_t waiting = std::stoul(out.substr(out.find("slept, ") + 7));
    EXPECT_GE(kConnections * kCommands * kCommandSize, 3 * kBoundOfAll / 2);
    EXPECT_LE(waiting, kBoundOfAll + kConnections * 2 * size_t(75000));
    EXPECT_TRUE(server->waitForStdout("ran config record second", 30s));
}

// Only a command counts as activity: connections that send pings or lone blanks are not kept
// from being closed for a newcomer ahead of an operator's connection that has been quiet since
// its last command.
TEST_F(Intake, PingsAndBlanksDoNotCountAsActivity) {
    const size_t kShare = 128;
    qeltest::Box& second = net->addBox("op2", 3);
    qeltest::Box& third = net->addBox("op3", 4);
    ASSERT_TRUE(second.ok() && third.ok());
    auto connectFrom = [&](qeltest::Box& box, uint16_t port) {
        auto c = std::make_unique<qeltest::TcpClient>();
        EXPECT_TRUE(box.run([&] { return c->connect(ctrl->ip(), port, 3s); })) << c->error();
        if (port == 9008) {
            c->send(upgradeRequest());
            EXPECT_TRUE(c->receiveUntil("\r\n\r\n", 2s));
        }
        return c;
    };
    for (uint16_t port : {uint16_t(8886), uint16_t(9008)}) {
        SCOPED_TRACE(port);
        const bool web = port == 9008;
        std::vector<std::unique_ptr<qeltest::TcpClient>> idle, full;
        for (size_t i = 0; i + 1 < kShare; ++i) idle.push_back(connectFrom(*op, port));
        // The operator's connection, newer than those, answers a command.
        auto operatorClient = connectFrom(*op, port);
        const std::string command = "config operator";
        if (web) {
            expectRoundTrip(*operatorClient, command);
        } else {
            ASSERT_TRUE(operatorClient->send(command + ";"));
            auto got = operatorClient->receiveExactly(echoReply(command).size(), 2s);
            ASSERT_TRUE(got);
        }
        // The others then send pings (answered) or blanks, and no command.
        for (auto& c : idle) {
            if (web) {
                ASSERT_TRUE(c->send(clientFrame(9, "ping") + clientFrame(1, " ")));
                auto pong = readFrame(*c);
                ASSERT_TRUE(pong);
                EXPECT_EQ(pong->opcode, 10);
            } else {
                ASSERT_TRUE(c->send(" "));
            }
        }
        std::this_thread::sleep_for(300ms);
        for (size_t i = 0; i < kShare; ++i) full.push_back(connectFrom(second, port));
        // A newcomer takes the place of the first host's connection idle longest: one that only
        // pinged, not the operator's.
        auto newcomer = connectFrom(third, port);
        EXPECT_TRUE(idle.front()->receiveUntilClosed(3s));
        EXPECT_FALSE(operatorClient->receiveUntilClosed(300ms));
        if (web) {
            expectRoundTrip(*operatorClient, command + " again");
        } else {
            ASSERT_TRUE(operatorClient->send(command + " again;"));
            auto got = operatorClient->receiveExactly(echoReply(command + " again").size(), 2s);
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, echoReply(command + " again"));
        }
    }
}

// A command that reaches the text port in several pieces is one command; the line end a client
// leaves after its ';' does not start the next one.
TEST_F(Intake, TextPortJoinsACommandSentInPieces) {
    auto c = connect(8886);
    const std::string big = "update data block 1 " + std::string(50000, 'a');
    // It is read in pieces of a few kilobytes however it travels.
    ASSERT_TRUE(c->send(big.substr(0, 20000)));
    ASSERT_TRUE(c->send(big.substr(20000) + ";\r\nconfig next;\r\n"));
    const std::string expected = echoReply(big) + echoReply("config next");
    auto got = c->receiveExactly(expected.size(), 3s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, expected);
}

// A short command without ';' that arrived whole is taken at once: the client need not fall
// quiet first. Line ends sent after it keep the connection busy; the reply still comes.
TEST_F(Intake, TextPortTakesAWholeCommandWithoutItsSemicolonAtOnce) {
    auto c = connect(8886);
    ASSERT_TRUE(c->send("config no semicolon"));
    std::string got;
    for (int i = 0; i < 250 && got.find('}') == std::string::npos; ++i) {
        ASSERT_TRUE(c->send("\n"));
        got += c->receive(20ms);
    }
    Json::Value reply;
    ASSERT_TRUE(Json::Reader().parse(got, reply, false))
        << "the command waited for the client to fall quiet: " << got;
    // The first line end may have joined it in the same read.
    std::string cmd = reply["cmd"].asString();
    if (!cmd.empty() && cmd.back() == '\n') cmd.pop_back();
    EXPECT_EQ(cmd, "config no semicolon");

    // A command longer than a segment that comes in pieces, without its ';', is one command.
    const std::string big = "config " + std::string(70000 - 7, 'b');
    ASSERT_TRUE(c->send(big.substr(0, 25000)));
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(c->send(big.substr(25000, 25000)));
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(c->send(big.substr(50000)));
    auto whole = c->receiveExactly(echoReply(big).size(), 5s);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(*whole == echoReply(big)) << whole->substr(0, 80);
}

// One client that stops reading its replies holds up no one: the others' replies keep coming,
// and the stalled one is cut off once more than its bound of replies waits for it.
TEST_F(Intake, AClientThatStopsReadingDoesNotStallTheOthers) {
    for (uint16_t port : {uint16_t(8886), uint16_t(9008)}) {
        SCOPED_TRACE(port);
        const bool web = port == 9008;
        auto stalled = web ? webClient() : connect(port);
        auto other = web ? webClient() : connect(port);
        // A small receive window: the replies pile up at the controller, not in this socket.
        int small = 16384;
        setsockopt(stalled->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // 60 kB commands, echoed: far more replies than the bound and every buffer between.
        std::thread flood([&] {
            const std::string command = "config " + std::string(60000, 's');
            for (int i = 0; i < 400; ++i)
                if (!stalled->send(web ? clientFrame(1, command) : command + ";", 5s)) break;
        });
        int answered = 0;
        for (int i = 0; i < 30; ++i) {
            const std::string command = "config other " + std::to_string(i);
            if (web) {
                ASSERT_TRUE(other->send(clientFrame(1, command)));
                auto f = readFrame(*other, 5s);
                if (f && f->payload == echoReply(command)) ++answered;
            } else {
                ASSERT_TRUE(other->send(command + ";"));
                auto got = other->receiveExactly(echoReply(command).size(), 5s);
                if (got && *got == echoReply(command)) ++answered;
            }
        }
        EXPECT_EQ(answered, 30);
        const std::string log =
            web ? "WebSocket port: replies not taken" : "Text port: replies not taken";
        EXPECT_TRUE(server->waitForStderr(log, 30s)) << server->stderrText();
        flood.join();
        EXPECT_TRUE(stalled->receiveUntilClosed(10s));
        if (web) expectRoundTrip(*other, "config still served");
    }
    EXPECT_TRUE(server->running()) << server->output();
}

// Many connections on both ports that send queries and never read, each keeping less than its
// own bound of replies but all together far more than the bound of all: the ones keeping the
// most are cut off (their waiting commands dropped and counted), not all of them, and an
// operator who reads is answered throughout.
TEST_F(Intake, ConnectionsThatDoNotReadAreCutPastTheBoundOfAllRepliesKept) {
    qeltest::Box& other = net->addBox("op2", 3);
    ASSERT_TRUE(other.ok());
    const size_t kPerPort = 40, kCommands = 14;
    const std::string command = "config " + std::string(60000, 'n');
    const std::string reply = echoReply(command);
    // 80 x 14 x 60 kB: about twice the bound of all, while each stays under 1 MB.
    EXPECT_GT(2 * kPerPort * kCommands * reply.size(), (32u << 20) * 3 / 2);
    EXPECT_LT(kCommands * reply.size(), 1000000u);

    std::vector<std::unique_ptr<qeltest::TcpClient>> silent;
    for (size_t i = 0; i < 2 * kPerPort; ++i) {
        const bool web = i >= kPerPort;
        silent.push_back(web ? webClient() : connect(8886));
        int small = 16384;
        setsockopt(silent.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    std::vector<std::thread> senders;
    for (size_t i = 0; i < silent.size(); ++i) {
        senders.emplace_back([&, i] {
            const bool web = i >= kPerPort;
            for (size_t j = 0; j < kCommands; ++j)
                if (!silent[i]->send(web ? clientFrame(1, command) : command + ";", 20s)) break;
        });
    }
    // An operator on each port, reading every reply, while the others pile theirs up.
    qeltest::TcpClient text, web;
    ASSERT_TRUE(other.run([&] { return text.connect(ctrl->ip(), 8886, 3s); })) << text.error();
    ASSERT_TRUE(other.run([&] { return web.connect(ctrl->ip(), 9008, 3s); })) << web.error();
    ASSERT_TRUE(web.send(upgradeRequest()));
    ASSERT_TRUE(web.receiveUntil("\r\n\r\n", 2s));
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        const std::string c = "config operator " + std::to_string(i);
        ASSERT_TRUE(text.send(c + ";"));
        auto got = text.receiveExactly(echoReply(c).size(), 10s);
        if (got && *got == echoReply(c)) ++answered;
        ASSERT_TRUE(web.send(clientFrame(1, c)));
        auto f = readFrame(web, 10s);
        if (f && f->payload == echoReply(c)) ++answered;
    }
    EXPECT_EQ(answered, 40);
    for (auto& t : senders) t.join();
    EXPECT_TRUE(server->waitForStderr("the most of all clients", 30s)) << server->stderrText();
    // The WebSocket port says a cut in two lines: its waiting commands are counted in the second.
    EXPECT_TRUE(server->waitForStderr("of its commands not run", 10s)) << server->stderrText();

    // Cut off in the order of what they held, until the rest fit: not all of them. None was
    // past its own bound.
    const std::string log = server->stderrText();
    size_t cut = 0;
    for (size_t at = log.find("the most of all clients"); at != std::string::npos;
         at = log.find("the most of all clients", at + 1))
        ++cut;
    EXPECT_GT(cut, 0u);
    EXPECT_LT(cut, silent.size());
    EXPECT_EQ(log.find("more than one client's bound"), std::string::npos);
    EXPECT_NE(log.find("of its commands not run"), std::string::npos);
    expectRoundTrip(web, "config still served");
    EXPECT_TRUE(server->running()) << server->output();
}

TEST_F(Intake, AnotherBoxFindsTheController) {
    auto socks = op->run([] {
        std::vector<qeltest::UdpSocket> s;
        s.emplace_back(8887);
        s.emplace_back(8885);
        s.emplace_back(0);
        return s;
    });
    ASSERT_EQ(socks.size(), 3u);
    for (auto& s : socks) ASSERT_TRUE(s.ok()) << s.error();
    const std::string answer = "config qel ack get controllers &SUCCEED &10.77.0.1";

    // Near misses get no answer.
    ASSERT_TRUE(socks[2].sendTo("255.255.255.255", 8886, "config qel get controllers\n"));
    ASSERT_TRUE(socks[2].sendTo("255.255.255.255", 8886, "config qel get decoders"));
    EXPECT_FALSE(socks[0].receive(400ms));

    ASSERT_TRUE(socks[2].sendTo("255.255.255.255", 8886, "config qel get controllers"));
    for (int i = 0; i < 2; ++i) {
        auto d = socks[i].receive(2s);
        ASSERT_TRUE(d) << "port " << socks[i].port();
        EXPECT_EQ(d->text, answer);
        EXPECT_EQ(d->fromIp, "10.77.0.1");
        EXPECT_EQ(d->fromPort, 8886);
    }
}

// Without any network the address probe gives up after its wait and the ports still serve.
TEST(IntakeAlone, StartsWithoutAnAnswerToItsProbe) {
    QEL_REQUIRE_TEST_NETWORK();
    qeltest::TestNet net;
    ASSERT_TRUE(net.ok()) << net.error();
    qeltest::Box& box = net.addBox("lone", 1);
    // No route: the probe broadcast cannot leave, so nothing comes back.
    ASSERT_EQ(qeltest::runCommand({"ip", "-n", box.netns(), "route", "flush", "default"}), 0);
    const auto start = std::chrono::steady_clock::now();
    auto server = box.start(qeltest::programPath("ctrlserver_echo"));
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStderr("webServer Started", 15s)) << server->output();
    // The probe gives up after 2 s; the rest of the bound is room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);

    qeltest::TcpClient c;
    ASSERT_TRUE(box.run([&] { return c.connect(box.ip(), 8886, 3s); })) << c.error();
    ASSERT_TRUE(c.send("config x"));
    auto got = c.receiveExactly(echoReply("config x").size(), 2s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, echoReply("config x"));
}

// A box that starts before its link is up learns its address when it is next asked.
TEST(IntakeAlone, LearnsItsAddressOnceTheLinkIsUp) {
    QEL_REQUIRE_TEST_NETWORK();
    qeltest::TestNet net;
    ASSERT_TRUE(net.ok()) << net.error();
    qeltest::Box& box = net.addBox("late", 1);
    qeltest::Box& op = net.addBox("op", 2);
    ASSERT_EQ(qeltest::runCommand({"ip", "-n", box.netns(), "link", "set", "eth0", "down"}), 0);
    auto server = box.start(qeltest::programPath("ctrlserver_echo"));
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStderr("webServer Started", 15s)) << server->output();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(qeltest::runCommand({"ip", "-n", box.netns(), "link", "set", "eth0", "up"}), 0);
    qeltest::runCommand({"ip", "-n", box.netns(), "route", "replace", "default", "dev", "eth0"});

    auto socks = op.run([] {
        std::vector<qeltest::UdpSocket> s;
        s.emplace_back(8887);
        s.emplace_back(0);
        return s;
    });
    ASSERT_EQ(socks.size(), 2u);
    std::optional<qeltest::Datagram> d;
    // The link needs a moment before the first datagram crosses it.
    for (int i = 0; i < 10 && !d; ++i) {
        ASSERT_TRUE(socks[1].sendTo("255.255.255.255", 8886, "config qel get controllers"));
        d = socks[0].receive(1s);
    }
    ASSERT_TRUE(d) << server->output();
    EXPECT_EQ(d->text, "config qel ack get controllers &SUCCEED &10.77.0.1");
}

// A 2 MiB file sent block by block, each block waiting for its answer, on each port of the real
// controller: the stored file is what was sent. The text port's blocks come without ';': a
// block that holds all the bytes it announces is taken without waiting for the client to fall
// quiet.
TEST(IntakeAlone, UploadsOnBothPortsStoreWhatWasSent) {
    QEL_REQUIRE_TEST_NETWORK();
    qeltest::TestNet net;
    ASSERT_TRUE(net.ok()) << net.error();
    qeltest::Box& box = net.addBox("ctrl", 1);
    qeltest::Box& op = net.addBox("op", 2);
    ASSERT_TRUE(box.ok() && op.ok());
    ASSERT_EQ(mkdir(box.path("/mnt").c_str(), 0755), 0);
    auto server = box.start(qeltest::programPath("ctrlserver"));
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStderr("webServer Started", 15s)) << server->output();

    std::string bytes(2 << 20, '\0');
    uint32_t x = 2463534242u;
    for (char& ch : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        ch = static_cast<char>(x);
    }
    const size_t kBlock = 32768;
    auto status = [](const std::optional<std::string>& text) {
        Json::Value v;
        Json::Reader reader;
        if (!text || !reader.parse(*text, v, false)) return std::string("no reply");
        const Json::Value& a = v["ack"].isArray() ? v["ack"][0] : v["ack"];
        return a["status"].asString();
    };

    qeltest::TcpClient text;
    qeltest::JsonTexts textReplies(text);
    ASSERT_TRUE(op.run([&] { return text.connect(box.ip(), 8886, 3s); })) << text.error();
    qeltest::WebSocketClient web;
    ASSERT_TRUE(op.run([&] { return web.connect(box.ip(), 3s); })) << web.error();
    ASSERT_TRUE(web.sendText("config set login vorpl"));
    ASSERT_EQ(status(web.receiveText(3s)), "success");

    for (const bool onWeb : {false, true}) {
        SCOPED_TRACE(onWeb ? "9008" : "8886");
        const std::string name = onWeb ? "web.bin" : "text.bin";
        auto ask = [&](const std::string& command) {
            if (onWeb) {
                EXPECT_TRUE(web.sendText(command));
                return status(web.receiveText(10s));
            }
            EXPECT_TRUE(text.send(command, 10s));
            return status(textReplies.next(10s));
        };
        ASSERT_EQ(ask("update data start " + name + (onWeb ? "" : ";")), "success");
        for (size_t at = 0; at < bytes.size(); at += kBlock) {
            const std::string block = "update data block " + std::to_string(at) + "," +
                                      std::to_string(kBlock) + "|" +
                                      qeltest::hexOf(bytes.substr(at, kBlock));
            ASSERT_EQ(ask(block), "success") << "block at " << at;
        }
        ASSERT_EQ(ask("update data stop " + name + (onWeb ? "" : ";")), "success");
        EXPECT_TRUE(qeltest::readAll(box.path("/dev/tftpboot/" + name)) == bytes);
    }
    EXPECT_TRUE(server->running()) << server->output();
}

// The real controller's text port runs nothing of a browser's request, wherever in the
// connection its request line or Host line comes, nor the stale rest of a fixed buffer behind
// its NUL; a plain text client on the same port changes the wall as before.
TEST(IntakeAlone, TextPortRunsNeitherABrowserRequestNorAStaleBufferTail) {
    QEL_REQUIRE_TEST_NETWORK();
    qeltest::TestNet net;
    ASSERT_TRUE(net.ok()) << net.error();
    qeltest::Box& box = net.addBox("ctrl", 1);
    qeltest::Box& op = net.addBox("op", 2);
    ASSERT_TRUE(box.ok() && op.ok());
    ASSERT_EQ(mkdir(box.path("/mnt").c_str(), 0755), 0);
    auto server = box.start(qeltest::programPath("ctrlserver"));
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStderr("webServer Started", 15s)) << server->output();

    qeltest::TcpClient text;
    qeltest::JsonTexts replies(text);
    ASSERT_TRUE(op.run([&] { return text.connect(box.ip(), 8886, 3s); })) << text.error();
    // Every text the controller sends for one command, parsed, up to its acknowledgement.
    auto ask = [&](const std::string& bytes) {
        Json::Value all(Json::arrayValue);
        EXPECT_TRUE(text.send(bytes));
        while (auto t = replies.next(3s)) {
            Json::Value v;
            EXPECT_TRUE(Json::Reader().parse(*t, v, false)) << *t;
            all.append(v);
            if (v.isMember("ack")) break;
        }
        return all;
    };
    auto succeeded = [](const Json::Value& all) {
        bool ok = false;
        return all.size() > 0 && qeltest::ackStatus(all[all.size() - 1], &ok) && ok;
    };
    const std::string wallFile = box.path("/mnt/qelconfVscreen.ini");
    ASSERT_TRUE(succeeded(ask("config set vs screen params 2 2 0 0;")));
    const Json::Value wall = ask("config get vs screen params;");
    const std::string stored = qeltest::readAll(wallFile);
    ASSERT_FALSE(stored.empty());

    // What a browser sends for a page's form or fetch() to http://<controller>:8886/.
    const std::string body = ";config set vs screen params 4 2 0 0;";
    auto curl =
        op.start("/usr/bin/curl", {"-s", "-m", "5", "-X", "POST", "-H", "Content-Type: text/plain",
                                   "--data-binary", body, "http://10.77.0.1:8886/"});
    ASSERT_TRUE(curl);
    ASSERT_TRUE(curl->waitExit(10s)) << curl->output();
    EXPECT_TRUE(server->waitForStderr("an HTTP request from 10.77.0.2 on socket", 2s))
        << server->stderrText();
    // A request that comes after a command on the same connection: that connection is closed
    // and nothing after the request line runs; one Host line alone is enough too, as is a
    // request behind a leading NUL, or one whose method holds a hyphen.
    const std::string later[] = {
        "config get login;POST /x HTTP/1.1\r\nContent-Length: 40\r\n\r\n" + body,
        "config get login;\r\nHost: 10.77.0.1:8886\r\n\r\n" + body,
        std::string(1, '\0') + "POST / HTTP/1.1\r\nHost: 10.77.0.1:8886\r\n\r\n" + body,
        "M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\n\r\n" + body,
    };
    for (const std::string& request : later) {
        qeltest::TcpClient c;
        ASSERT_TRUE(op.run([&] { return c.connect(box.ip(), 8886, 3s); })) << c.error();
        ASSERT_TRUE(c.send(request));
        EXPECT_TRUE(c.receiveUntilClosed(3s)) << request;
    }
    // Once each: the log reaches the test a moment after the close.
    for (int i = 0; i < 40 && occurrences(server->stderrText(), "an HTTP request from") < 5; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(occurrences(server->stderrText(), "an HTTP request from"), 5u);

    // A fixed buffer: a short command and its NUL over the start of earlier commands.
    std::string buffer = "config get vs screen params;config set vs screen params 3 3 0 0;";
    const std::string command = "config get login;";
    buffer.replace(0, command.size() + 1, command + '\0');
    Json::Value loginOnly(Json::arrayValue);
    loginOnly.append(qeltest::oldAck("config get login", false));
    EXPECT_EQ(ask(buffer), loginOnly);
    EXPECT_EQ(ask("config get vs screen params;"), wall);
    EXPECT_EQ(qeltest::readAll(wallFile), stored);

    // The plain client still changes the wall.
    ASSERT_TRUE(succeeded(ask("config set vs screen params 1 2 0 0;")));
    EXPECT_NE(ask("config get vs screen params;"), wall);
    EXPECT_NE(qeltest::readAll(wallFile), stored);
    EXPECT_TRUE(server->running()) << server->output();
}

// With port 9008 taken by someone else, the web front end has no listener, yet the command thread
// keeps polling its (empty) queue and the text port serves.
TEST(IntakeAlone, TextPortServesWhenTheWebPortIsTaken) {
    QEL_REQUIRE_TEST_NETWORK();
    qeltest::TestNet net;
    ASSERT_TRUE(net.ok()) << net.error();
    qeltest::Box& box = net.addBox("busy", 1);
    const int squatter = box.run([] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in addr;
        memset(&addr, 0, sizeof addr);
        addr.sin_family = AF_INET;
        addr.sin_port = htons(9008);
        if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(fd, 1) != 0)
            return -1;
        return fd;
    });
    ASSERT_GE(squatter, 0);
    auto server = box.start(qeltest::programPath("ctrlserver_echo"));
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStderr("webServer Started", 15s)) << server->output();

    qeltest::TcpClient c;
    ASSERT_TRUE(box.run([&] { return c.connect(box.ip(), 8886, 3s); })) << c.error();
    ASSERT_TRUE(c.send("vw 1;config 2"));
    const std::string expected = echoReply("vw 1") + echoReply("config 2");
    auto got = c.receiveExactly(expected.size(), 2s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, expected);
    EXPECT_TRUE(server->running()) << server->output();
    close(squatter);
}

}  // namespace
