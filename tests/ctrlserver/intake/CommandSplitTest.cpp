// How the two command ports cut what a client sends into queue entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CommandQueue.h"
#include "intake/NetServer.h"
#include "intake/network_interface.h"

namespace {

// A text literal with the NULs in it.
template <size_t N>
std::string withNuls(const char (&text)[N]) {
    return std::string(text, N - 1);
}

std::vector<std::string> drain(CommandQueue& q) {
    std::vector<std::string> out;
    std::vector<unsigned char> buf(QEL_MAX_ENTRY);
    CommandQueueNode node{buf.data(), 0, nullptr, QEL_MAX_ENTRY};
    while (q.DelNode(node) == 1) out.emplace_back(reinterpret_cast<char*>(buf.data()), node.size);
    return out;
}

struct SplitCase {
    int opcode;
    std::string payload;
    std::vector<std::string> entries;
};

TEST(WebFrames, PrefixOfThePayloadThenEveryPiece) {
    const SplitCase cases[] = {
        {1, "config get devices;vw add 1", {"7|config get devices", "7|vw add 1"}},
        {1, "hello;config get devices", {}},
        {1, "config get devices;hello", {"7|config get devices", "7|hello"}},
        {1, "config a;;vw b;", {"7|config a", "7|vw b"}},
        {1, "mv", {}},
        {1, "vwx", {"7|vwx"}},
        {1, "configure", {"7|configure"}},
        {1, "update data block 1 abc", {"7|update data block 1 abc"}},
        {2, "config binary", {}},
        {8, "config close", {}},
        {0, "config continuation", {}},
        {1, std::string("config\0nul", 10), {std::string("7|config\0nul", 12)}},
        // Line ends before the first command are no part of it: the test looks behind them.
        {1, "\n\r\nconfig a\nvw b", {"7|config a\n", "7|vw b"}},
        {1, "\r\nhello;config a", {}},
        {1, "\nmv", {}},
    };
    for (const SplitCase& c : cases) {
        CommandQueue q;
        Network_Interface::handleFrame(q, 7, c.opcode, c.payload.data(),
                                       static_cast<int>(c.payload.size()));
        EXPECT_EQ(drain(q), c.entries) << c.payload;
    }
}

TEST(WebFrames, PayloadTooLongForAnEntryIsDropped) {
    CommandQueue q;
    const std::string fits = "config " + std::string(QEL_MAX_ENTRY - 7 - 3, 'x');
    const std::string over = fits + "x";
    Network_Interface::handleFrame(q, 12, 1, fits.data(), static_cast<int>(fits.size()));
    Network_Interface::handleFrame(q, 12, 1, over.data(), static_cast<int>(over.size()));
    const std::vector<std::string> got = drain(q);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), static_cast<size_t>(QEL_MAX_ENTRY));
}

// A command within the limit of the command thread (74,999 bytes with its tag) is queued
// whatever line end it came with, on both ports: the line end is left out where it would take
// the entry past the limit. One byte more, and it is dropped as before.
TEST(CommandText, ALineEndCountsAgainstNoLimit) {
    const std::string most = "config " + std::string(kLongestCommandEntry - 3 - 7, 'x');
    for (const std::string end : {"", "\n", "\r\n", "\r"}) {
        const std::string fits = most + end;
        CommandQueue q;
        Network_Interface::handleFrame(q, 12, 1, fits.data(), static_cast<int>(fits.size()));
        NetServer::queueClientData(q, 12, fits.data(), static_cast<int>(fits.size()));
        const std::vector<std::string> got = drain(q);
        EXPECT_EQ(got.size(), 2u) << testing::PrintToString(end);
        for (const std::string& e : got)
            EXPECT_TRUE(e == "12|" + most) << testing::PrintToString(end) << ": " << e.size();
    }
    const std::string small = "config a\r\n";
    CommandQueue q;
    Network_Interface::handleFrame(q, 12, 1, small.data(), static_cast<int>(small.size()));
    EXPECT_EQ(drain(q), std::vector<std::string>{"12|" + small});
    const std::string over = most + "x\r\n";
    NetServer::queueClientData(q, 12, over.data(), static_cast<int>(over.size()));
    EXPECT_EQ(drain(q).size(), 0u);
}

TEST(TextPort, EveryPieceIsTestedByItself) {
    const SplitCase cases[] = {
        {0, "config get devices;foo;vw add 1", {"5|config get devices", "5|vw add 1"}},
        {0, "hello;config get devices", {"5|config get devices"}},
        {0, "mv", {"5|mv"}},
        {0, "m", {}},
        {0, "config get devices\n", {"5|config get devices\n"}},
        {0, ";;scene 1;;ipc x;", {"5|scene 1", "5|ipc x"}},
        // A read is text up to its first NUL: what follows it is a stale rest, not commands.
        {0, std::string("vw 1\0;config x", 14), {"5|vw 1"}},
        {0, std::string("vw 1;\0junk;config x", 19), {"5|vw 1"}},
    };
    for (const SplitCase& c : cases) {
        CommandQueue q;
        NetServer::queueClientData(q, 5, c.payload.data(), static_cast<int>(c.payload.size()));
        EXPECT_EQ(drain(q), c.entries) << c.payload;
    }
}

// A client's stream read by read: commands ended by ';' go at once, the rest waits for the
// read that brings its end.
TEST(TextPort, UnfinishedTextWaitsForTheNextRead) {
    struct Reads {
        std::vector<std::string> reads;
        std::vector<std::string> entries;
        std::string left;
    };
    const std::string big = "update data block 7 " + std::string(30000, 'f');
    const Reads cases[] = {
        {{"config get dev", "ices;vw 1"}, {"5|config get devices"}, "vw 1"},
        {{"config a;\r\n", "config b;\n"}, {"5|config a", "5|config b"}, ""},
        {{big.substr(0, 4096), big.substr(4096, 4096), big.substr(8192) + ";"}, {"5|" + big}, ""},
        {{"foo", "bar;mv;"}, {"5|mv"}, ""},
        {{std::string("vw 1\0junk", 9), ";"}, {"5|vw 1"}, ""},
        // A fixed buffer: its command, a NUL and the rest of an earlier, longer one.
        {{withNuls("config get login;\0 vs screen params 3 3 0 0;")}, {"5|config get login"}, ""},
        // The stale rest behind the NUL is not kept for the next read either: the command
        // that comes next stays whole.
        {{withNuls("config get login;\0stale tail"), "config next;"},
         {"5|config get login", "5|config next"},
         ""},
        // Split across reads before the NUL: still one command.
        {{"config set vs scr", withNuls("een params 3 3 0 0;\0config stale;")},
         {"5|config set vs screen params 3 3 0 0"},
         ""},
    };
    for (const Reads& c : cases) {
        CommandQueue q;
        NetServer::ClientText text;
        for (const std::string& r : c.reads)
            NetServer::takeClientData(q, 5, text, r.data(), static_cast<int>(r.size()));
        EXPECT_EQ(drain(q), c.entries) << c.reads[0];
        EXPECT_EQ(text.pending, c.left) << c.reads[0];
    }
    // A command past the entry bound is dropped whole, up to its ';', and the next one is kept.
    CommandQueue q;
    NetServer::ClientText text;
    const std::string chunk = "config " + std::string(4089, 'c');
    for (int i = 0; i * 4096 <= QEL_MAX_ENTRY + 4096; ++i)
        NetServer::takeClientData(q, 5, text, chunk.data(), static_cast<int>(chunk.size()));
    EXPECT_LT(text.pending.size(), static_cast<size_t>(QEL_MAX_ENTRY));
    const std::string end = "config tail;vw next;";
    NetServer::takeClientData(q, 5, text, end.data(), static_cast<int>(end.size()));
    EXPECT_EQ(drain(q), std::vector<std::string>{"5|vw next"});
}

// The start of an HTTP request anywhere in a client's stream, however it is cut into reads:
// nothing of the read that completes it is queued, and the connection is to be closed.
TEST(TextPort, AnHttpRequestIsNotTakenForCommands) {
    const std::string post =
        "POST / HTTP/1.1\r\nHost: 10.77.0.1:8886\r\nContent-Type: text/plain\r\n"
        "Content-Length: 37\r\n\r\n;config set vs screen params 4 2 0 0;";
    struct Case {
        std::vector<std::string> reads;
        bool http;
        std::vector<std::string> entries;  // queued before the request was seen
    };
    const Case cases[] = {
        {{post}, true, {}},
        // Cut inside the request line, and byte by byte through the version.
        {{"POST /a/b?c", "=d HTTP", "/1.0\r\n\r\n;config x;"}, true, {}},
        {{"OPTIONS * H", "T", "T", "P", "/", "1", ".", "1\r\n"}, true, {}},
        // A Host line alone, in any letter case, after commands on earlier lines.
        {{"config a;\r\n", "hOsT: box\r\n;config b;"}, true, {"5|config a"}},
        // A request line after a command of the same read: that command is not queued either.
        {{"config first;GET /x HTTP/1.1\r\n"}, true, {}},
        // A ';' in the path does not hide the request line.
        {{"GET /a;config;b HTTP/1.1\r\n"}, true, {}},
        // A method with a hyphen; a first read that hides the request behind a leading NUL.
        {{"M-SEARCH * HTTP/1.1\r\nMAN: x\r\n;config y;"}, true, {}},
        {{std::string("\0POST / HTTP/1.1\r\nHost: a\r\n\r\n", 29), "config set x;"}, true, {}},
        {{std::string("\r\n\0\0POST / HTTP/1.1\r\n", 21), "config set x;"}, true, {}},
        // Not a request: commands, small letters, a missing path or version, "Host" mid-line,
        // a method that starts with a hyphen, and a fixed buffer's stale rest behind a command.
        {{"-GET / HTTP/1.1;config w;"}, false, {"5|config w"}},
        {{std::string("config v;\0GET / HTTP/1.1\r\n", 26)}, false, {"5|config v"}},
        {{"config get devices;get / HTTP/1.1;"}, false, {"5|config get devices"}},
        {{"config x;GET HTTP/1.1;"}, false, {"5|config x"}},
        {{"config host: y;"}, false, {"5|config host: y"}},
        {{"GET / HTTP/2;config z;"}, false, {"5|config z"}},
    };
    for (const Case& c : cases) {
        CommandQueue q;
        NetServer::ClientText text;
        bool http = false;
        for (const std::string& r : c.reads) {
            if (NetServer::takeClientData(q, 5, text, r.data(), static_cast<int>(r.size())) ==
                NetServer::kHttpRequest)
                http = true;
        }
        EXPECT_EQ(http, c.http) << c.reads[0];
        EXPECT_EQ(drain(q), c.entries) << c.reads[0];
        if (c.http) {
            EXPECT_EQ(text.pending, "") << c.reads[0];
        }
    }
}

// A reply belongs to the connection whose command the command thread took last for that socket;
// a slow reply of a closed connection never reaches the next one on the same socket.
TEST(ReplyRoutes, ReplyOfAClosedConnectionIsNotGivenToTheNextOnTheSameSocket) {
    CommandQueue q(true);
    ReplyRoutes routes;
    const unsigned long first = routes.nextSerial(), second = routes.nextSerial();
    NetServer::queueClientData(q, 9, "config slow;", 12, CommandSource{&routes, first});
    ASSERT_EQ(drain(q).size(), 1u);  // the command thread takes it and works on it
    EXPECT_TRUE(routes.belongs(9, first, q.TakenFrom(9)));
    // The first client leaves; the next one gets socket 9 and sends a command of its own.
    NetServer::queueClientData(q, 9, "config fast;", 12, CommandSource{&routes, second});
    EXPECT_FALSE(routes.belongs(9, second, q.TakenFrom(9))) << "the slow reply reached it";
    ASSERT_EQ(drain(q).size(), 1u);
    EXPECT_TRUE(routes.belongs(9, second, q.TakenFrom(9)));
    EXPECT_FALSE(routes.belongs(9, first, q.TakenFrom(9)));
    // A socket with no command on record keeps its replies, as do other sockets.
    EXPECT_TRUE(routes.belongs(4, second, q.TakenFrom(4)));

    // The web port notes its commands the same way.
    Network_Interface::handleFrame(q, 4, 1, "vw 1;vw 2", 9, CommandSource{&routes, first});
    EXPECT_EQ(drain(q).size(), 2u);
    EXPECT_TRUE(routes.belongs(4, first, q.TakenFrom(4)));
    EXPECT_FALSE(routes.belongs(4, second, q.TakenFrom(4)));
}

// A file sent to the port (`nc < file`), a paste into telnet or a text of several lines: a line
// end with more text after it ends a command as ';' does, and stays with it (the dispatcher takes
// it off). Blank lines and further line ends are no part of any command, and a piece of only
// blanks and line ends is none. A serial payload keeps the line ends inside its quotes.
TEST(BothPorts, EveryLineIsACommand) {
    const struct {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"config a\nvw b\nscene c\nmv d\n", {"config a\n", "vw b\n", "scene c\n", "mv d\n"}},
        {"config a\r\nvw b\r\n", {"config a\r\n", "vw b\r\n"}},
        {"config a\n\nvw b\n\n", {"config a\n", "vw b\n"}},
        {"config a\r\n\r\nvw b\r\n\r\n", {"config a\r\n", "vw b\r\n"}},
        {"config a\n\rvw b\n\r", {"config a\n", "vw b\n"}},
        {"config a\rvw b\r", {"config a\r", "vw b\r"}},
        {"config a\r\r\nvw b", {"config a\r", "vw b"}},
        {"config a;\n", {"config a"}},
        {"config a;\r\n\r\n; \t\n;vw b;  \r\n", {"config a", "vw b"}},
        {"\n\r\nconfig a", {"config a"}},
        {"\n \n", {}},
        {"config a\nhello\n", {"config a\n", "hello\n"}},
        {"serial send \"PWR\r\nON\r\" RX1\r\nconfig b\n",
         {"serial send \"PWR\r\nON\r\" RX1\r\n", "config b\n"}},
        {"serial send -r on, \"a\nb\" RX1\nserial send \"c\" RX2\n",
         {"serial send -r on, \"a\nb\" RX1\n", "serial send \"c\" RX2\n"}},
        // Not a serial payload: a quote elsewhere is only a character.
        {"config set x \"a\nvw b", {"config set x \"a\n", "vw b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const TextPiece& p :
             splitCommandPieces(c.text.data(), static_cast<int>(c.text.size())))
            got.emplace_back(p.text, static_cast<size_t>(p.len));
        EXPECT_EQ(got, c.pieces) << c.text;
    }
    // A WebSocket text of four lines is four commands; "cmd;\n" is one.
    CommandQueue q;
    const std::string four = "config a\nvw b\nscene c\nmv d\n";
    EXPECT_EQ(Network_Interface::handleFrame(q, 7, 1, four.data(), static_cast<int>(four.size())),
              4);
    EXPECT_EQ(drain(q),
              (std::vector<std::string>{"7|config a\n", "7|vw b\n", "7|scene c\n", "7|mv d\n"}));
    for (const std::string one : {"config a;\n", "config a;\r\n", "config a\n\n", "config a\r"}) {
        EXPECT_EQ(Network_Interface::handleFrame(q, 7, 1, one.data(), static_cast<int>(one.size())),
                  1)
            << one;
        EXPECT_EQ(drain(q).size(), 1u) << one;
    }
    // The text port, read by read: a CR at the end of a read waits for the LF that may follow.
    struct Reads {
        std::vector<std::string> reads;
        std::vector<std::string> entries;
        std::string left;
    };
    const Reads reads[] = {
        {{"config a\nvw b\nscene c\nmv d\n"},
         {"5|config a\n", "5|vw b\n", "5|scene c\n", "5|mv d\n"},
         ""},
        {{"config a\nconf", "ig b\r", "\nconfig c\n"},
         {"5|config a\n", "5|config b\r\n", "5|config c\n"},
         ""},
        {{"config a\r"}, {}, "config a\r"},
        {{"config a\n\n", "\r\n\r\nvw b"}, {"5|config a\n"}, "vw b"},
        {{"serial send \"x\r\n", "y\" RX1\r\n"}, {"5|serial send \"x\r\ny\" RX1\r\n"}, ""},
    };
    for (const Reads& c : reads) {
        CommandQueue tq;
        NetServer::ClientText text;
        for (const std::string& r : c.reads)
            NetServer::takeClientData(tq, 5, text, r.data(), static_cast<int>(r.size()));
        EXPECT_EQ(drain(tq), c.entries) << c.reads[0];
        EXPECT_EQ(text.pending, c.left) << c.reads[0];
    }
}

TEST(Discovery, AnswerText) {
    EXPECT_EQ(ControllerDiscovery::discoveryAnswer("10.77.0.1"),
              "config qel ack get controllers &SUCCEED &10.77.0.1");
    EXPECT_EQ(ControllerDiscovery::discoveryAnswer(""),
              "config qel ack get controllers &SUCCEED &");
}

// A new password cut at a ';' would be set to its first part without a word: the pieces after
// it, up to the next one that starts with a command word, stay with it (and the password is
// then refused). Other commands are cut as always.
TEST(BothPorts, ANewPasswordWithASemicolonStaysWhole) {
    const struct {
        std::string payload;
        std::vector<std::string> pieces;
    } cases[] = {
        {"config set system pass a;b", {"config set system pass a;b"}},
        {"config set system pass a;b;c;", {"config set system pass a;b;c"}},
        {"config set system pass a;", {"config set system pass a"}},
        {"config set system pass a;\r\n", {"config set system pass a"}},
        // A line end cuts as a ';' does.
        {"config set system pass a\nb\n", {"config set system pass a\nb\n"}},
        {"config set system pass a\r\nconfig get login\r\n",
         {"config set system pass a\r\n", "config get login\r\n"}},
        {"config set system pass a;config get login;",
         {"config set system pass a", "config get login"}},
        {"config set system pass a;b; vw 1", {"config set system pass a;b", " vw 1"}},
        {"config check system pass a;b", {"config check system pass a", "b"}},
        {"config get devices;b", {"config get devices", "b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const TextPiece& p :
             splitCommandPieces(c.payload.data(), static_cast<int>(c.payload.size())))
            got.emplace_back(p.text, static_cast<size_t>(p.len));
        EXPECT_EQ(got, c.pieces) << c.payload;
    }
    CommandQueue q;
    const std::string frame = "config set system pass a;b";
    Network_Interface::handleFrame(q, 7, 1, frame.data(), static_cast<int>(frame.size()));
    EXPECT_EQ(drain(q), std::vector<std::string>{"7|config set system pass a;b"});
}

}  // namespace
