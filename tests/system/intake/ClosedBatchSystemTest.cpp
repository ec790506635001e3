// The real controller with a fake decoder: batches of commands that a client sends and then
// closes, as scripts do (`nc -q0`: send, shut the sending side, close; `nc -N`: send, shut the
// sending side, read every reply until the controller closes), and WebSocket clients that send
// frames and then a close frame or a TCP close. Every command runs, in order; a client that
// reads gets every reply.
#include <gtest/gtest.h>
#include <json/json.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/Acks.h"
#include "support/Clients.h"
#include "support/DeviceFiles.h"
#include "support/FakeDevice.h"
#include "support/JsonTexts.h"
#include "support/OneDecoderFixture.h"
#include "support/Process.h"
#include "support/TestNet.h"
#include "support/WebSocketClient.h"

using namespace std::chrono_literals;

namespace {

const char kWire[] = "config qel set serial send 10.77.0.3 str 0 ";

// Every reply a connection was given: count of them, each the success of a "serial send".
void expectSerialAcks(const std::string& all, int count) {
    qeltest::JsonSplitter replies;
    replies.feed(all);
    int acks = 0;
    while (auto text = replies.take()) {
        Json::Value v;
        ASSERT_TRUE(Json::Reader().parse(*text, v)) << *text;
        EXPECT_EQ(v, qeltest::newAck("serial send", true));
        ++acks;
    }
    EXPECT_EQ(acks, count);
}

class ClosedBatch : public qeltest::OneDecoderFixture {
protected:
    // "serial send" commands whose payloads name the batch and their place in it; the first
    // `slow` of them change the port's settings first, which holds the command thread 700 ms
    // each.
    static std::vector<std::string> batch(const std::string& name, int count, int slow = 0) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            out.push_back(std::string("serial send ") +
                          (i < slow ? (i % 2 ? "-b 19200-8n1," : "-b 9600-8n1,") : "") + "\"" +
                          name + "-" + std::to_string(i) + "\" RX1");
        return out;
    }

    // The payloads the decoder was sent for the batch, in the order they came.
    std::vector<std::string> heard(const std::string& name) {
        std::vector<std::string> out;
        const std::string prefix = kWire + name + "-";
        for (const auto& d : decoder->received())
            if (d.text.compare(0, prefix.size(), prefix) == 0)
                out.push_back(d.text.substr(sizeof kWire - 1));
        return out;
    }

    // Waits until the decoder has been sent all count payloads of the batch, and checks them.
    void expectHeardInOrder(const std::string& name, int count, std::chrono::seconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (heard(name).size() < static_cast<size_t>(count) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        std::vector<std::string> expected;
        for (int i = 0; i < count; ++i) expected.push_back(name + "-" + std::to_string(i));
        EXPECT_EQ(heard(name), expected) << heard(name).size() << " of " << count << " heard\n"
                                         << server->stderrText();
    }

    std::unique_ptr<qeltest::TcpClient> textClient() {
        auto c = std::make_unique<qeltest::TcpClient>();
        EXPECT_TRUE(op->run([&] { return c->connect(ctrl->ip(), 8886, 3s); })) << c->error();
        return c;
    }

    static std::string joined(const std::vector<std::string>& commands) {
        std::string text;
        for (const auto& c : commands) text += c + ";";
        return text;
    }
};

// nc -q0: the client sends, shuts its side and closes without reading; the replies find its
// socket gone. nc -N: it shuts its side and reads every reply until the controller closes.
TEST_F(ClosedBatch, TextPortRunsEveryCommandOfABatchClosedAfterIt) {
    for (int count : {100, 300}) {
        const std::string quiet = "q" + std::to_string(count);
        {
            auto c = textClient();
            ASSERT_TRUE(c->send(joined(batch(quiet, count))));
            ::shutdown(c->fd(), SHUT_WR);
            c->close();
        }
        expectHeardInOrder(quiet, count, 30s);

        const std::string reading = "r" + std::to_string(count);
        auto c = textClient();
        ASSERT_TRUE(c->send(joined(batch(reading, count))));
        ::shutdown(c->fd(), SHUT_WR);
        auto all = c->receiveUntilClosed(60s);
        ASSERT_TRUE(all) << server->stderrText();
        expectSerialAcks(*all, count);
        expectHeardInOrder(reading, count, 10s);
    }
}

// A closed batch whose work outlasts any grace: 30 commands that each set the port first and
// wait 700 ms for the device, then one more; all run, in order.
TEST_F(ClosedBatch, TextPortRunsAClosedBatchWhoseWorkTakesHalfAMinute) {
    auto c = textClient();
    ASSERT_TRUE(c->send(joined(batch("slow", 31, 30))));
    ::shutdown(c->fd(), SHUT_WR);
    c->close();
    expectHeardInOrder("slow", 31, 60s);
}

// On the WebSocket, after the login: frames, then a close frame (and the TCP close), or frames
// and a TCP close alone.
TEST_F(ClosedBatch, WebSocketRunsEveryFrameSentBeforeTheClose) {
    struct Case {
        int frames;
        bool closeFrame;
    };
    for (const Case& k : {Case{1, true}, Case{5, true}, Case{100, true}, Case{1, false},
                          Case{5, false}, Case{100, false}}) {
        const std::string name = "w" + std::to_string(k.frames) + (k.closeFrame ? "c" : "t");
        qeltest::WebSocketClient web;
        ASSERT_TRUE(op->run([&] { return web.connect(ctrl->ip(), 3s); })) << web.error();
        ASSERT_TRUE(web.sendText("config set login vorpl"));
        ASSERT_TRUE(web.receiveText(3s));
        std::string frames;
        for (const auto& command : batch(name, k.frames))
            frames += qeltest::webSocketClientFrame(1, command, true);
        if (k.closeFrame)
            frames += qeltest::webSocketClientFrame(8, std::string("\x03\xe8", 2), true);
        ASSERT_TRUE(web.tcp().send(frames));
        web.tcp().close();
        expectHeardInOrder(name, k.frames, 20s);
    }
}

// nc -N with slow commands: 6 commands that each hold the command thread 700 ms, sent, the
// sending side shut, then every reply read until the controller closes. The controller keeps
// the connection until the last reply has left.
TEST_F(ClosedBatch, TextPortGivesAHalfClosedSlowBatchEveryReply) {
    auto c = textClient();
    ASSERT_TRUE(c->send(joined(batch("halfslow", 6, 6))));
    ::shutdown(c->fd(), SHUT_WR);
    auto all = c->receiveUntilClosed(30s);
    ASSERT_TRUE(all) << server->stderrText();
    expectSerialAcks(*all, 6);
    expectHeardInOrder("halfslow", 6, 10s);
}

// A WebSocket client that sends a long batch, reads none of the replies and resets while they
// still flow: the replies the controller then writes fail, and still every command it had been
// sent runs, in order (most of them still wait in its socket when the reset comes).
TEST_F(ClosedBatch, WebSocketRunsEveryCommandOfAClientThatResetsWithRepliesUnread) {
    qeltest::WebSocketClient web;
    ASSERT_TRUE(op->run([&] { return web.connect(ctrl->ip(), 3s); })) << web.error();
    ASSERT_TRUE(web.sendText("config set login vorpl"));
    ASSERT_TRUE(web.receiveText(3s));
    // Options that change nothing make the batch longer than one read of the controller's.
    const int count = 600;
    std::string padding;
    for (int i = 0; i < 80; ++i) padding += "-r off,";
    std::string frames;
    for (auto command : batch("reset", count))
        frames += qeltest::webSocketClientFrame(1, command.insert(12, padding), true);
    ASSERT_TRUE(web.tcp().send(frames, 10s));
    // Delivered: the controller's side has taken every byte (most of it not read yet, since it
    // reads a connection only as its commands are served).
    int unacknowledged = 1;
    for (int i = 0; i < 500 && unacknowledged > 0; ++i) {
        ASSERT_EQ(ioctl(web.tcp().fd(), SIOCOUTQ, &unacknowledged), 0);
        if (unacknowledged > 0) std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(unacknowledged, 0);
    const struct linger reset = {1, 0};
    ASSERT_EQ(setsockopt(web.tcp().fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    web.tcp().close();
    expectHeardInOrder("reset", count, 30s);
}

}  // namespace
