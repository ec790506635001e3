// A real browser as the operator's client: Debian's chromium, headless, in a box of the test
// network, loads a page of this test (served by the test from the controller's box, as the
// controller's own pages are: the controller takes WebSocket handshakes from pages of its own
// addresses and of the hosts listed in QEL_WEB_ORIGINS) that opens ws://10.77.0.1:9008/, sends
// a list of commands and posts back every reply it got. A plain WebSocket client sends the same
// list to a second, identical installation; the two must get the same replies, compared
// parsed. Which pages may connect is tried with Chromium and with raw handshakes. Browser runs
// are skipped with the reason when chromium is not installed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/Acks.h"
#include "support/Clients.h"
#include "support/DeviceFiles.h"
#include "support/Process.h"
#include "support/TestNet.h"
#include "support/UploadTexts.h"
#include "support/WebSocketClient.h"

using namespace std::chrono_literals;

namespace {

using qeltest::newAck;
using qeltest::oldAck;

const char kBrowser[] = "/usr/bin/chromium";
const uint16_t kPagePort = 8080;
// How long the first reply to a command may take, and the quiet that ends its replies.
const auto kFirstWait = 5000ms;
const auto kQuietWait = 500ms;

// What one client got for one command: each reply parsed (a text that is no JSON is kept as
// a string, so a difference shows).
using Replies = std::vector<Json::Value>;

Json::Value parsedReply(const std::string& text) {
    Json::Value v;
    Json::Reader reader;
    if (!reader.parse(text, v, false)) return Json::Value("not JSON: " + text);
    return v;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A controller at 10.77.0.1 on a test network of its own, with two decoders in its device
// table, and an operator's box at 10.77.0.5.
struct Installation {
    std::unique_ptr<qeltest::TestNet> net;
    qeltest::Box* ctrl = nullptr;
    qeltest::Box* op = nullptr;
    std::unique_ptr<qeltest::Process> server;

    // env: the controller's environment besides the box's.
    void build(const std::vector<std::string>& env = {}) {
        net = std::make_unique<qeltest::TestNet>();
        ASSERT_TRUE(net->ok()) << net->error();
        ctrl = &net->addBox("ctrl", 1);
        op = &net->addBox("op", 5);
        ASSERT_TRUE(ctrl->ok() && op->ok());
        ASSERT_EQ(mkdir(ctrl->path("/mnt").c_str(), 0755), 0);
        ASSERT_TRUE(qeltest::writeDeviceFile(
            ctrl->path("/mnt/qeldevDecoder.ini"), "decoder",
            {{"10.77.0.2", "dec1", "DEC-0002", "00:11:22:aa:bb:02", "Version 2.0"},
             {"10.77.0.3", "dec2", "DEC-0003", "00:11:22:aa:bb:03"}}));
        server = ctrl->start(qeltest::programPath("ctrlserver"), {}, env);
        ASSERT_TRUE(server);
        ASSERT_TRUE(server->waitForStderr("webServer Started", 10s)) << server->output();
    }
};

// The test's own small HTTP server: GET / gives the page, POST /result hands over the body.
// Its socket is made in the given box, so it listens there.
class PageServer {
public:
    PageServer(qeltest::Box& box, uint16_t port, std::string page) : page_(std::move(page)) {
        box.run([&] {
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd_ < 0) return;
            const int one = 1;
            setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            inet_pton(AF_INET, box.ip().c_str(), &a.sin_addr);
            if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0) {
                close(fd_);
                fd_ = -1;
            }
        });
        if (fd_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~PageServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // The body of the first POST /result, or nothing after timeout.
    std::optional<std::string> waitForResult(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!posted_.wait_for(lock, timeout, [this] { return result_.has_value(); }))
            return std::nullopt;
        return result_;
    }
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            handle(c);
            close(c);
        }
    }

    // Reads one request (headers, then Content-Length bytes of body) within a few seconds.
    static bool readRequest(int c, std::string& head, std::string& body) {
        std::string in;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        size_t headEnd = std::string::npos, length = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (headEnd != std::string::npos && in.size() >= headEnd + 4 + length) break;
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[65536];
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return false;
            in.append(buf, static_cast<size_t>(n));
            if (headEnd == std::string::npos &&
                (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
                std::string lower = in.substr(0, headEnd);
                for (char& ch : lower)
                    ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
                const size_t at = lower.find("\r\ncontent-length:");
                if (at != std::string::npos) length = std::stoul(lower.substr(at + 17));
            }
        }
        if (headEnd == std::string::npos || in.size() < headEnd + 4 + length) return false;
        head = in.substr(0, headEnd);
        body = in.substr(headEnd + 4, length);
        return true;
    }

    void handle(int c) {
        std::string head, body;
        if (!readRequest(c, head, body)) return;
        const std::string line = head.substr(0, head.find("\r\n"));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(line);
        }
        std::string reply;
        if (line.rfind("GET / ", 0) == 0) {
            reply =
                "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" + page_;
        } else if (line.rfind("POST /result ", 0) == 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!result_) result_ = body;
            }
            posted_.notify_all();
            reply = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
        } else {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        size_t sent = 0;
        while (sent < reply.size()) {
            const ssize_t n = send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    }

    std::string page_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::optional<std::string> result_;
    std::vector<std::string> requests_;
};

// The page with the controller's address, the commands, the waits and where the record goes
// filled in.
std::string operatorPage(const std::string& controller, const std::vector<std::string>& commands,
                         const std::string& resultUrl = "/result") {
    Json::Value list(Json::arrayValue);
    for (const std::string& c : commands) list.append(c);
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    w["emitUTF8"] = true;
    std::string page = qeltest::readAll(QEL_BROWSER_PAGE);
    replaceAll(page, "@CONTROLLER@", controller);
    replaceAll(page, "@COMMANDS@", Json::writeString(w, list));
    replaceAll(page, "@FIRST_WAIT@", std::to_string(kFirstWait.count()));
    replaceAll(page, "@QUIET_WAIT@", std::to_string(kQuietWait.count()));
    replaceAll(page, "@RESULT_URL@", resultUrl);
    return page;
}

// The plain client's replies to each command, taken the way the page takes them.
std::vector<Replies> plainClientReplies(Installation& inst,
                                        const std::vector<std::string>& commands) {
    qeltest::WebSocketClient web;
    std::vector<Replies> rows;
    if (!inst.op->run([&] { return web.connect(inst.ctrl->ip(), 3s); })) {
        ADD_FAILURE() << web.error();
        return rows;
    }
    for (const std::string& c : commands) {
        Replies got;
        EXPECT_TRUE(web.sendText(c));
        for (auto wait = std::chrono::milliseconds(kFirstWait);; wait = kQuietWait) {
            auto text = web.receiveText(wait);
            if (!text) break;
            got.push_back(parsedReply(*text));
        }
        rows.push_back(got);
    }
    return rows;
}

struct BrowserRecord {
    bool opened = false;
    std::vector<std::string> commands;
    std::vector<Replies> rows;
    std::vector<std::string> events;
};

bool parseRecord(const std::string& body, BrowserRecord& out) {
    Json::Value doc;
    Json::Reader reader;
    if (!reader.parse(body, doc, false) || !doc.isObject()) return false;
    out.opened = doc["opened"].asBool();
    for (const Json::Value& row : doc["rows"]) {
        out.commands.push_back(row["command"].asString());
        Replies got;
        for (const Json::Value& text : row["replies"]) got.push_back(parsedReply(text.asString()));
        out.rows.push_back(got);
    }
    for (const Json::Value& e : doc["events"]) out.events.push_back(e.asString());
    return true;
}

// n times "é", two bytes each.
std::string utf8Run(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += "\xc3\xa9";
    return out;
}

std::string shortened(const std::string& command) {
    return command.size() <= 80
               ? command
               : command.substr(0, 80) + "... (" + std::to_string(command.size()) + " bytes)";
}

// Chromium, headless, in the box, opening url; extra arguments after the usual ones. A profile
// and a home of its own under the box (made on the first start).
std::unique_ptr<qeltest::Process> startBrowser(qeltest::Box& box, const std::string& url,
                                               const std::vector<std::string>& extra = {}) {
    const std::string profile = box.path("/chromium-profile");
    const std::string home = box.path("/home");
    mkdir(profile.c_str(), 0700);
    mkdir(home.c_str(), 0700);
    std::vector<std::string> args = {"--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
    return box.start(kBrowser, args,
                     {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                      "XDG_CACHE_HOME=" + home + "/.cache"});
}

TEST(Browser, GetsTheRepliesAPlainClientGets) {
    QEL_REQUIRE_TEST_NETWORK();
    if (access(kBrowser, X_OK) != 0)
        GTEST_SKIP() << "no browser: " << kBrowser << " is not installed (scripts/setup installs "
                     << "Debian's chromium)";

    const std::vector<std::string> commands = {
        // Before the login the web port refuses, each in its own envelope.
        "config get devices",
        "config get login",
        "config set login vorpl wrong",
        "config set login vorpl",
        // Queries.
        "config get devicelist",
        "config get decoderlist",
        "config get version dec1",
        // Settings, one with a name beyond ASCII, and the list that shows them.
        "config set device alias DEC-0003 Lobby",
        "config set device alias DEC-0002 Caf\xc3\xa9-S\xc3\xbc"
        "d",
        "config get decoderlist",
        // A name too long for its buffer: refused (a frame with a 16-bit length).
        "config set device alias dec1 " + std::string(271, 'a'),
        // An upload: block commands carry a bar of their own between place and data.
        "update data start note.bin",
        "update data block 0,3|414243",
        "update data block 3,2|" + qeltest::hexOf("\xff\n"),
        "update data stop note.bin",
        // An unknown command whose echo, its first 255 bytes, would end inside a character: a
        // browser closes the connection on a text frame that is not UTF-8.
        "config q" + utf8Run(200),
        // A command longer than 64 KiB (a frame with a 64-bit length).
        "config " + std::string(70000, 'q'),
    };

    Installation plain;
    plain.build();
    if (HasFatalFailure()) return;
    const std::vector<Replies> want = plainClientReplies(plain, commands);
    ASSERT_EQ(want.size(), commands.size());
    // The plain client's own replies hold what the commands are for, so two clients that both
    // got nothing, or both were let in before the login, do not pass.
    EXPECT_EQ(want[0], Replies{newAck("config get devices", false)});
    EXPECT_EQ(want[1], Replies{oldAck("config get login", false)});
    EXPECT_EQ(want[2], Replies{oldAck("config set login", false)});
    EXPECT_EQ(want[3], Replies{oldAck("config set login", true)});
    for (size_t i = 0; i < commands.size(); ++i)
        EXPECT_FALSE(want[i].empty()) << "no reply to " << shortened(commands[i]);

    Installation inst;
    inst.build();
    if (HasFatalFailure()) return;
    PageServer pages(*inst.ctrl, kPagePort, operatorPage(inst.ctrl->ip(), commands));
    ASSERT_TRUE(pages.ok());
    auto browser =
        startBrowser(*inst.op, "http://" + inst.ctrl->ip() + ":" + std::to_string(kPagePort) + "/");
    ASSERT_TRUE(browser);
    const auto body = pages.waitForResult(90s);
    browser->stop(2s);
    ASSERT_TRUE(body) << "the page posted nothing; requests it made:\n"
                      << ::testing::PrintToString(pages.requests()) << "\nbrowser:\n"
                      << browser->output().substr(0, 4000) << "\ncontroller:\n"
                      << inst.server->output();

    BrowserRecord got;
    ASSERT_TRUE(parseRecord(*body, got)) << *body;
    EXPECT_TRUE(got.opened) << *body;
    EXPECT_EQ(got.commands, commands);
    ASSERT_EQ(got.rows.size(), commands.size()) << *body;
    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(shortened(commands[i]));
        EXPECT_EQ(got.rows[i], want[i]);
    }
    // The page's own close is answered: the connection ends with the code it asked for.
    EXPECT_EQ(got.events, std::vector<std::string>{"close 1000"});
    EXPECT_EQ(qeltest::readAll(inst.ctrl->path("/dev/tftpboot/note.bin")), "ABC\xff\n");
    EXPECT_EQ(qeltest::readAll(plain.ctrl->path("/dev/tftpboot/note.bin")), "ABC\xff\n");
    EXPECT_TRUE(inst.server->running()) << inst.server->output();
    EXPECT_TRUE(plain.server->running()) << plain.server->output();
}

// The handshakes the real controller takes, with QEL_WEB_ORIGINS naming the box's name (with a
// port) and file pages: pages of its own addresses or of a listed host, whatever Host they send;
// not a page of another host, nor a name unlisted, even the name the client used (a rebinding
// page's Host and Origin agree). Every refusal is logged with the Origin and Host seen.
TEST(WebOrigins, RawHandshakesAreTakenByTheHostOfTheirOrigin) {
    QEL_REQUIRE_TEST_NETWORK();
    Installation inst;
    // The name as an operator may write it, with the port of its pages.
    inst.build({"QEL_WEB_ORIGINS=wallctl:8080, null"});
    if (HasFatalFailure()) return;
    // null admits more than file pages: the start says so.
    EXPECT_TRUE(inst.server->waitForStderr("QEL_WEB_ORIGINS lists null", 2s))
        << inst.server->output();
    const struct {
        const char* origin;  // nullptr: none sent
        const char* host;
        bool taken;
    } cases[] = {
        {nullptr, "10.77.0.1:9008", true},
        {"http://10.77.0.1", "10.77.0.1:9008", true},
        {"http://10.77.0.1:8080", "wallctl:9008", true},
        {"http://wallctl", "10.77.0.1:9008", true},
        {"http://WALLCTL:8080", "wallctl:9008", true},
        {"null", "10.77.0.1:9008", true},
        {"http://rebind.example", "rebind.example:9008", false},
        {"http://10.77.0.5:8080", "10.77.0.1:9008", false},
        {"http://127.0.0.1:8080", "10.77.0.1:9008", false},  // the operator's own machine
        {"http://wallctl.example", "10.77.0.1:9008", false},
        {"file://", "10.77.0.1:9008", true},  // Chromium's file pages
        {"https://", "10.77.0.1:9008", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.origin ? k.origin : "no Origin") + " for " + k.host);
        qeltest::TcpClient c;
        ASSERT_TRUE(inst.op->run([&] { return c.connect(inst.ctrl->ip(), 9008, 3s); }))
            << c.error();
        std::string request = std::string("GET / HTTP/1.1\r\nHost: ") + k.host +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n";
        if (k.origin) request += std::string("Origin: ") + k.origin + "\r\n";
        ASSERT_TRUE(c.send(request + "\r\n"));
        const auto answer = c.receiveUntil("\r\n\r\n", 3s);
        ASSERT_TRUE(answer);
        const std::string refusal = std::string("handshake from a page of ") +
                                    (k.origin ? k.origin : "") + " for " + k.host + " refused";
        if (k.taken) {
            EXPECT_EQ(answer->rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << *answer;
        } else {
            EXPECT_EQ(answer->rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << *answer;
            EXPECT_TRUE(c.receiveUntilClosed(2s));
            EXPECT_TRUE(inst.server->waitForStderr(refusal, 2s)) << inst.server->output();
        }
    }
    EXPECT_EQ(inst.server->output().find("handshake from a page of http://wallctl for"),
              std::string::npos);
    EXPECT_TRUE(inst.server->running()) << inst.server->output();
}

// Chromium opens the controller's WebSocket from the operator's own pages and not from
// another host's, with QEL_WEB_ORIGINS naming the box's name and file pages: a page served on
// the controller's box and opened by its name connecting to its address, a page opened from a
// file, and a page of the operator's box.
TEST(WebOrigins, ChromiumConnectsFromTheBoxByNameAndFromFilesNotFromAnotherHost) {
    QEL_REQUIRE_TEST_NETWORK();
    if (access(kBrowser, X_OK) != 0)
        GTEST_SKIP() << "no browser: " << kBrowser << " is not installed (scripts/setup installs "
                     << "Debian's chromium)";
    Installation inst;
    inst.build({"QEL_WEB_ORIGINS=wallctl,null"});
    if (HasFatalFailure()) return;
    const std::string controller = inst.ctrl->ip();
    const std::vector<std::string> commands = {"config get login"};
    const Replies refusedLogin{oldAck("config get login", false)};

    // Runs the browser on url until a record is posted to the collector.
    auto visit = [&](PageServer& collector, const std::string& url,
                     const std::vector<std::string>& extra) -> std::optional<BrowserRecord> {
        auto browser = startBrowser(*inst.op, url, extra);
        if (!browser) return std::nullopt;
        const auto body = collector.waitForResult(60s);
        browser->stop(2s);
        BrowserRecord got;
        if (!body || !parseRecord(*body, got)) {
            ADD_FAILURE() << "no record from " << url << "; browser:\n"
                          << browser->output().substr(0, 3000);
            return std::nullopt;
        }
        return got;
    };

    {
        SCOPED_TRACE("a page of the box by its name");
        PageServer pages(*inst.ctrl, kPagePort, operatorPage(controller, commands));
        ASSERT_TRUE(pages.ok());
        const auto got = visit(pages, "http://wallctl:" + std::to_string(kPagePort) + "/",
                               {"--host-resolver-rules=MAP wallctl " + controller});
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->opened);
        EXPECT_EQ(got->rows, std::vector<Replies>{refusedLogin});
    }
    {
        SCOPED_TRACE("a page opened from a file");
        const uint16_t collectorPort = kPagePort + 1;
        PageServer collector(*inst.op, collectorPort, "");
        ASSERT_TRUE(collector.ok());
        const std::string file = inst.op->path("/operator.html");
        {
            std::ofstream(file, std::ios::binary) << operatorPage(
                controller, commands,
                "http://" + inst.op->ip() + ":" + std::to_string(collectorPort) + "/result");
        }
        const auto got = visit(collector, "file://" + file, {"--allow-file-access-from-files"});
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->opened) << inst.server->output();
        EXPECT_EQ(got->rows, std::vector<Replies>{refusedLogin});
    }
    {
        SCOPED_TRACE("a page of another host");
        const uint16_t port = kPagePort + 2;
        PageServer pages(*inst.op, port, operatorPage(controller, commands));
        ASSERT_TRUE(pages.ok());
        const auto got =
            visit(pages, "http://" + inst.op->ip() + ":" + std::to_string(port) + "/", {});
        ASSERT_TRUE(got);
        EXPECT_FALSE(got->opened);
        EXPECT_TRUE(got->rows.empty());
        EXPECT_TRUE(inst.server->waitForStderr("handshake from a page of http://" + inst.op->ip() +
                                                   ":" + std::to_string(port) + " for " +
                                                   controller + ":9008 refused",
                                               2s))
            << inst.server->output();
    }
    EXPECT_TRUE(inst.server->running()) << inst.server->output();
}

}  // namespace
