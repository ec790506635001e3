// The real controller with a fake decoder, sent texts as clients written in C and shell
// scripts send them: a WebSocket text ended by its string's NUL terminator runs; a script's line
// end is no part of a password or a name, nor of a command's length, and a keyword sent alone is
// echoed with it; the text port's read ends at its first NUL, however long the stale rest after
// it; a WebSocket text whose first line is blank runs every line.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Acks.h"
#include "support/Clients.h"
#include "support/JsonTexts.h"
#include "support/OneDecoderFixture.h"
#include "support/UploadTexts.h"
#include "support/WebSocketClient.h"

using namespace std::chrono_literals;

namespace {

class ClientTexts : public qeltest::OneDecoderFixture {
protected:
    // The acknowledgement's status of one reply text; nothing when it is none.
    static std::optional<bool> status(const std::optional<std::string>& text) {
        Json::Value v;
        bool ok = false;
        if (!text || !Json::Reader().parse(*text, v) || !qeltest::ackStatus(v, &ok)) return {};
        return ok;
    }
    std::optional<bool> ask(qeltest::WebSocketClient& web, const std::string& text) {
        EXPECT_TRUE(web.sendText(text));
        return status(web.receiveText(5s));
    }
    // One command as `echo "<command>" | nc -N` sends it: on a connection of its own, with a line
    // end, the sending side shut, then everything read until the controller closes.
    std::optional<bool> nc(const std::string& command, const std::string& lineEnd = "\n") {
        return status(ncReply(command, lineEnd));
    }
    // The first reply to such a command.
    std::optional<std::string> ncReply(const std::string& command, const std::string& lineEnd) {
        qeltest::TcpClient c;
        if (!op->run([&] { return c.connect(ctrl->ip(), 8886, 3s); })) return {};
        EXPECT_TRUE(c.send(command + lineEnd));
        ::shutdown(c.fd(), SHUT_WR);
        const auto all = c.receiveUntilClosed(5s);
        if (!all) return {};
        qeltest::JsonSplitter replies;
        replies.feed(*all);
        return replies.take();
    }
    // The "cmd" of a reply's acknowledgement, in either envelope.
    static std::string echoOf(const std::optional<std::string>& text) {
        Json::Value v;
        if (!text || !Json::Reader().parse(*text, v)) return "(no reply)";
        const Json::Value& a = v["ack"];
        return (a.isArray() ? a[0] : a)["cmd"].asString();
    }
    std::unique_ptr<qeltest::WebSocketClient> web() {
        auto w = std::make_unique<qeltest::WebSocketClient>();
        EXPECT_TRUE(op->run([&] { return w->connect(ctrl->ip(), 3s); })) << w->error();
        return w;
    }
    // The statuses of every reply in text, in order.
    static std::vector<bool> statuses(const std::string& text) {
        qeltest::JsonSplitter replies;
        replies.feed(text);
        std::vector<bool> out;
        while (auto r = replies.take()) out.push_back(status(r).value_or(false));
        return out;
    }
    // Replies read from a text-port connection until want have come or a second passes in
    // silence.
    static std::vector<bool> readReplies(qeltest::TcpClient& c, size_t want) {
        std::string all;
        for (int quiet = 0; statuses(all).size() < want && quiet < 10;) {
            const std::string got = c.receive(100ms);
            quiet = got.empty() ? quiet + 1 : 0;
            all += got;
        }
        return statuses(all);
    }
    // Four commands, one a line: the third succeeds only when the second ran before it; the
    // first and the last reach the decoder.
    static std::string fourLines(const std::string& tag, const std::string& end) {
        return "serial send \"" + tag + "-1\" RX1" + end + "config set system pass P" + tag + end +
               "config check system pass P" + tag + end + "serial send \"" + tag + "-4\" RX1" + end;
    }
    void expectHeardInOrder(const std::string& tag) {
        EXPECT_TRUE(decoder->waitFor(tag + "-4", 5s)) << tag;
        std::vector<std::string> heard;
        for (const auto& d : decoder->received())
            if (d.text.find(tag + "-") != std::string::npos) heard.push_back(d.text);
        ASSERT_EQ(heard.size(), 2u) << tag;
        EXPECT_NE(heard[0].find(tag + "-1"), std::string::npos) << tag;
        EXPECT_EQ(heard[1].find('\n'), std::string::npos) << tag;
    }
    std::string heardWith(const std::string& part) {
        for (const auto& d : decoder->received())
            if (d.text.find(part) != std::string::npos) return d.text;
        return "";
    }
};

TEST_F(ClientTexts, AWebSocketTextEndedByANulRunsOneWithTextAfterItIsRefused) {
    const std::string nul(1, '\0');
    auto w = web();
    EXPECT_EQ(ask(*w, "config set login vorpl" + nul), true) << server->stderrText();
    EXPECT_EQ(ask(*w, "config get login" + nul + nul), true);
    EXPECT_EQ(ask(*w, "serial send \"nul-0\" RX1" + nul), true);
    EXPECT_TRUE(decoder->waitFor("nul-0", 3s));
    // Text after the NUL: the whole text is refused, and nothing of it reaches the decoder.
    EXPECT_EQ(ask(*w, "serial send \"nul-1\" RX1" + nul + "tail"), false);
    EXPECT_EQ(ask(*w, "serial send \"nul-2\" RX1"), true);
    EXPECT_TRUE(decoder->waitFor("nul-2", 3s));
    EXPECT_EQ(heardWith("nul-1"), "");
}

// `echo "config set system pass X" | nc`: the password is X, and the web login takes it; the
// check of a script finds it too. Blanks inside or around a password are still refused.
TEST_F(ClientTexts, AScriptsLineEndIsNoPartOfAPasswordOrAName) {
    EXPECT_EQ(nc("config set system pass Pw7"), true) << server->stderrText();
    EXPECT_EQ(nc("config check system pass Pw7"), true);
    EXPECT_EQ(nc("config check system pass Pw7", "\r\n"), true);
    for (const char* refused : {"config set system pass a b", "config set system pass Pw8 ",
                                "config set system pass  Pw8", "config set system pass Pw8 \r\r"})
        EXPECT_EQ(nc(refused), false) << refused;
    auto w = web();
    EXPECT_EQ(ask(*w, "config set login vorpl Pw8"), false);
    EXPECT_EQ(ask(*w, "config set login vorpl Pw7"), true);
    EXPECT_EQ(ask(*w, "config set webloginpasswd Pw9\n"), true);
    EXPECT_EQ(nc("config check system pass Pw9"), true);

    // A name: the decoder is sent it and the device file keeps it without the line end.
    EXPECT_EQ(nc("config set decoder name 10.77.0.3 Nm7", "\r\n"), true);
    auto sent = decoder->waitFor("Nm7", 3s);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->text, "config qel set decoder name 10.77.0.3 Nm7");
    std::string file;
    for (int i = 0; i < 30 && file.find("Nm7") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        std::stringstream all;
        all << std::ifstream(ctrl->path("/mnt/qeldevDecoder.ini")).rdbuf();
        file = all.str();
    }
    EXPECT_NE(file.find("\"Nm7\""), std::string::npos) << file;
}

// A client's fixed buffer: its command, a NUL, and more than 1,400 bytes of an earlier text
// without a ';' in one read. The stale rest is not kept, so the command sent next (before the
// text port's quiet time has passed) is whole.
TEST_F(ClientTexts, TextPortNulCutWithALongStaleRestLosesNoCommand) {
    qeltest::TcpClient c;
    ASSERT_TRUE(op->run([&] { return c.connect(ctrl->ip(), 8886, 3s); })) << c.error();
    // Within one segment of the test network's links, so it comes as one read.
    const std::string read = std::string("config get login;") + '\0' + std::string(1420, 'x');
    ASSERT_TRUE(c.send(read));
    qeltest::JsonSplitter replies;
    auto take = [&]() -> std::optional<bool> {
        for (int i = 0; i < 20; ++i) {
            if (auto text = replies.take()) return status(text);
            replies.feed(c.receive(250ms));
        }
        return {};
    };
    EXPECT_EQ(take(), false);  // no login on this controller yet
    ASSERT_TRUE(c.send("config get login;"));
    EXPECT_EQ(take(), false) << server->stderrText();
}

// A command file sent as `nc < file` sends it (read by socat, which half-closes once the file is
// sent and prints every reply), four lines pasted into a telnet session and a WebSocket text of
// four lines: every line runs, in order, and each is answered.
TEST_F(ClientTexts, EveryLineOfAFileAPasteOrAWebSocketTextRuns) {
    for (const auto& [tag, end] :
         {std::pair<std::string, std::string>{"fa", "\n"}, {"fb", "\r\n"}}) {
        const std::string file = op->path("/" + tag + ".txt");
        std::ofstream(file) << fourLines(tag, end);
        auto nc = op->start("/usr/bin/socat",
                            {"-t", "5", "OPEN:" + file + "!!STDOUT", "TCP:10.77.0.1:8886"});
        ASSERT_TRUE(nc);
        ASSERT_TRUE(nc->waitExit(20s)) << nc->output();
        EXPECT_EQ(statuses(nc->stdoutText()), std::vector<bool>(4, true))
            << tag << ": " << nc->output() << server->stderrText();
        expectHeardInOrder(tag);
    }

    // A paste: four lines in one write, the session kept open.
    qeltest::TcpClient telnet;
    ASSERT_TRUE(op->run([&] { return telnet.connect(ctrl->ip(), 8886, 3s); }));
    ASSERT_TRUE(telnet.send(fourLines("tp", "\r\n")));
    EXPECT_EQ(readReplies(telnet, 4), std::vector<bool>(4, true));
    expectHeardInOrder("tp");

    auto w = web();
    ASSERT_EQ(ask(*w, "config set login vorpl Ptp"), true);
    ASSERT_TRUE(w->sendText(fourLines("ws", "\n")));
    std::vector<bool> answers;
    while (auto text = w->receiveText(3s)) answers.push_back(status(text).value_or(false));
    EXPECT_EQ(answers, std::vector<bool>(4, true));
    expectHeardInOrder("ws");
}

// The ends a client may leave behind its last command, against ';': a second line end, a blank
// line, a lone CR (telnet) or an LF before a CR is no part of any command, and gets no answer of
// its own; on the WebSocket "cmd;\n" is one command, answered once.
TEST_F(ClientTexts, RunsOfLineEndsAndALoneCrEndACommandAsASemicolonDoes) {
    const std::vector<std::string> ends = {";", "\n\n", "\r\n\r\n", "\n\r", "\r", ";\n"};
    for (size_t i = 0; i < ends.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(ends[i]));
        const std::string name = "Rear" + std::to_string(i);
        qeltest::TcpClient c;
        ASSERT_TRUE(op->run([&] { return c.connect(ctrl->ip(), 8886, 3s); }));
        ASSERT_TRUE(c.send("config set decoder name 10.77.0.3 " + name + ends[i]));
        EXPECT_EQ(readReplies(c, 2), std::vector<bool>{true});
        auto sent = decoder->waitFor(name, 3s);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->text, "config qel set decoder name 10.77.0.3 " + name);

        auto w = web();
        EXPECT_EQ(ask(*w, "config set login vorpl P" + ends[i]), false);  // a wrong password
        EXPECT_EQ(w->receiveText(1s), std::nullopt) << "a second answer";
        EXPECT_EQ(ask(*w, "config get login" + ends[i]), false);
        EXPECT_EQ(w->receiveText(1s), std::nullopt) << "a second answer";
    }
}

// A WebSocket text whose first line is blank, as a JavaScript template literal starts
// (ws.send(`\n...`)): the line ends before its first command are no part of it, and every line
// runs and is answered. A text that starts with a comment or another word stays dropped.
TEST_F(ClientTexts, AWebSocketTextWhoseFirstLineIsBlankRunsEveryLine) {
    auto w = web();
    ASSERT_EQ(ask(*w, "config set login vorpl"), true);
    const std::vector<std::string> leads = {"\n", "\r\n", "\n\n", "\r"};
    for (size_t i = 0; i < leads.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(leads[i]));
        const std::string tag = "b" + std::to_string(i);
        ASSERT_TRUE(w->sendText(leads[i] + fourLines(tag, "\n")));
        std::vector<bool> answers;
        for (int k = 0; k < 4; ++k) answers.push_back(status(w->receiveText(5s)).value_or(false));
        EXPECT_EQ(answers, std::vector<bool>(4, true)) << server->stderrText();
        expectHeardInOrder(tag);
    }
    for (const std::string dropped :
         {"hello;config get login", "\nhello\nconfig get login", "\n# note\nconfig get login"}) {
        ASSERT_TRUE(w->sendText(dropped));
        EXPECT_EQ(w->receiveText(1s), std::nullopt) << testing::PrintToString(dropped);
    }
}

// An upload block of 37,485 bytes: its command with the connection's tag is 74,999 bytes, the
// most a command may be. Whatever line end closes it, on either port, it runs and is answered,
// and the file is exact. One byte more, and it is dropped without an answer: the next command's
// answer is the next one the client gets.
TEST_F(ClientTexts, ACommandWithinTheLimitRunsWhateverLineEndItCarries) {
    std::string bytes;
    for (int i = 0; i < 37486; ++i) bytes += static_cast<char>(i * 7 + i / 251);
    const std::string fits = bytes.substr(0, 37485);
    const std::string block = "update data block 0,37485|" + qeltest::hexOf(fits);
    const std::string over = "update data block 0,37486|" + qeltest::hexOf(bytes);

    qeltest::TcpClient text;
    ASSERT_TRUE(op->run([&] { return text.connect(ctrl->ip(), 8886, 3s); }));
    qeltest::JsonTexts textReplies{text};
    auto w = web();
    // One command on the port, and its answer.
    auto run = [&](bool onWeb, const std::string& command) -> std::optional<std::string> {
        if (onWeb) {
            EXPECT_TRUE(w->sendText(command));
            return w->receiveText(5s);
        }
        EXPECT_TRUE(text.send(command));
        return textReplies.next(5s);
    };
    for (const bool onWeb : {false, true})
        for (const std::string end : {"\n", "\r\n"}) {
            const std::string name =
                std::string(onWeb ? "web" : "text") + std::to_string(end.size()) + ".bin";
            SCOPED_TRACE(name);
            EXPECT_EQ(status(run(onWeb, "update data start " + name + end)), true);
            EXPECT_EQ(status(run(onWeb, block + end)), true) << server->stderrText();
            EXPECT_EQ(status(run(onWeb, "update data stop " + name + end)), true);
            EXPECT_TRUE(qeltest::readAll(ctrl->path("/dev/tftpboot/" + name)) == fits);

            ASSERT_TRUE(onWeb ? w->sendText(over + end) : text.send(over + end));
            EXPECT_EQ(echoOf(run(onWeb, "config get login" + end)), "config get login" + end);
        }
}

// `config show all device` sent alone by a script: its echo quotes the command with the line end
// it came with, as the echoes of whole commands do; with a lone CR it is the keyword, as ever.
TEST_F(ClientTexts, AKeywordSentAloneIsEchoedWithItsLineEnd) {
    const std::pair<std::string, std::string> cases[] = {
        {"\n", "config show all device\n"},
        {"\r\n", "config show all device\r\n"},
        {"\r", "config show all device"},
    };
    for (const auto& [end, echo] : cases)
        EXPECT_EQ(echoOf(ncReply("config show all device", end)), echo)
            << testing::PrintToString(end);
    // Its neighbours: a keyword echo with an argument after it, and a whole-command echo.
    EXPECT_EQ(echoOf(ncReply("config show device RX1", "\n")), "config show device");
    EXPECT_EQ(echoOf(ncReply("config get login", "\r\n")), "config get login\r\n");
    auto w = web();
    ASSERT_EQ(ask(*w, "config set login vorpl"), true);
    ASSERT_TRUE(w->sendText("config show all device\n"));
    EXPECT_EQ(echoOf(w->receiveText(5s)), "config show all device\n");
}

}  // namespace
