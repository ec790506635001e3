// The real controller and four real decoders on the test network, with a tap on their wire.
#include "RealPairFixture.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/DeviceFiles.h"

namespace realpair {

namespace {

// The controller's address as dotted() writes it; expectAgreement compares against it to tell the
// controller's texts from the decoders' answers.
const char kCtrlIp[] = "10.77.0.1";

// A file that cannot be opened gives an empty string, which the readers below turn into no lines
// or a number of 0.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits on '\n'; a last line without a newline is still kept, and an empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string dotted(const unsigned char* b) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

// A string shorter than head never matches, since compare then sees the whole of s against the
// longer head.
bool startsWith(const std::string& s, const std::string& head) {
    return s.compare(0, head.size(), head) == 0;
}

// The URL a decoder keeps for a URL text's url field: up to the first line end, comma or
// blank; nothing there means the window is emptied.
std::string urlAsRead(const std::string& field) {
    const std::string url = field.substr(0, field.find_first_of("\n, "));
    return url.empty() ? "unused_window" : url;
}

}  // namespace

// last_ starts at construction; takeWhenQuiet measures quiet from the later of it and its own
// call.
WireTap::WireTap(qeltest::Box& box) : last_(std::chrono::steady_clock::now()) {
    // The socket is made and bound inside box.run, so "eth0" here is the box's interface the class
    // comment names; the lambda sets fd_ and error_ by reference.
    box.run([&] {
        // ETH_P_ALL: the kernel hands outgoing packets only to taps of every protocol.
        fd_ = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL));
        if (fd_ < 0) {
            error_ = std::string("packet socket: ") + strerror(errno);
            return;
        }
        sockaddr_ll a;
        memset(&a, 0, sizeof a);
        a.sll_family = AF_PACKET;
        a.sll_protocol = htons(ETH_P_ALL);
        a.sll_ifindex = static_cast<int>(if_nametoindex("eth0"));
        // if_nametoindex gives 0 when there is no eth0; either failure leaves fd_ at -1, so ok()
        // is false and no reader thread starts.
        if (a.sll_ifindex == 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            error_ = std::string("packet socket bind: ") + strerror(errno);
            close(fd_);
            fd_ = -1;
        }
    });
    // Started only once fd_ is final; this thread is the only reader of the socket.
    if (fd_ >= 0) thread_ = std::thread([this] { loop(); });
}

// stop_ is set first so loop() leaves within one 100 ms poll before the join; fd_ is closed only
// after the join, never under a running read.
WireTap::~WireTap() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
}

// 65536 bytes hold any IPv4 datagram, so none is cut short.
void WireTap::loop() {
    std::vector<unsigned char> b(65536);
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 100 ms timeout bounds how long stop_ goes unchecked; timeouts and poll errors just
        // loop again.
        if (poll(&p, 1, 100) <= 0) continue;
        sockaddr_ll from;
        socklen_t fromLen = sizeof from;
        ssize_t n =
            recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // SOCK_DGRAM strips the link header, so b starts at the IP header: only IPv4 (version
        // nibble 4) carrying UDP (protocol byte 9) with at least a 20-byte header is kept.
        if (n < 20 || from.sll_protocol != htons(ETH_P_IP) || (b[0] >> 4) != 4 ||
            b[9] != IPPROTO_UDP)
            continue;
        // The header length counts 32-bit words: a first byte of 0x45 gives 20 bytes.
        const size_t ihl = (b[0] & 0x0f) * 4u;
        if (static_cast<size_t>(n) < ihl + 8) continue;
        const unsigned char* u = &b[ihl];
        // The UDP length includes its 8-byte header: bytes 0x00 0x2C give 44, so 36 bytes of text;
        // a length beyond what was read skips the datagram.
        const size_t udpLen = (u[4] << 8) | u[5];
        if (udpLen < 8 || ihl + udpLen > static_cast<size_t>(n)) continue;
        Packet pk;
        // Source address is at IP bytes 12-15, destination at 16-19; ports below are big-endian.
        pk.from = dotted(&b[12]);
        pk.to = dotted(&b[16]);
        pk.fromPort = (u[0] << 8) | u[1];
        pk.toPort = (u[2] << 8) | u[3];
        pk.text.assign(reinterpret_cast<const char*>(u + 8), udpLen - 8);
        pk.seen = std::chrono::steady_clock::now();
        // The lock guards seen_ and last_, which takeWhenQuiet reads from the test's thread.
        std::lock_guard<std::mutex> g(mutex_);
        seen_.push_back(std::move(pk));
        last_ = std::chrono::steady_clock::now();
    }
}

// Example with quiet 2 s: a last datagram 0.5 s after the call returns about 2.5 s after it (give
// or take one 50 ms sleep); steady traffic returns at limit with whatever was seen, including
// datagrams from before the call.
std::vector<Packet> WireTap::takeWhenQuiet(std::chrono::milliseconds quiet,
                                           std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now(), until = start + limit;
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            // Using max(last_, start) means a datagram from before the call cannot end the wait
            // early: at least quiet passes from the call.
            if (std::chrono::steady_clock::now() - std::max(last_, start) >= quiet) break;
        }
        // Sleeps with the lock released so loop() can keep adding datagrams.
        std::this_thread::sleep_for(50ms);
    }
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<Packet> out;
    // The swap empties seen_, so the next call returns only later datagrams.
    out.swap(seen_);
    return out;
}

// Box d gets host number d + 2, matching dec(d); any failed ASSERT returns from here and leaves
// the later steps undone.
void RealPair::SetUpBoxes() {
    std::vector<qeltest::SeedDevice> seeds;
    for (int d = 0; d < decoderCount; ++d) {
        qeltest::Box& b = net->addBox("dec" + std::to_string(d), d + 2);
        ASSERT_TRUE(b.ok());
        // The last MAC byte is the single digit d + 2, e.g. 02:77:00:00:00:03 for decoder 1, the
        // same MAC its seed below carries.
        const std::string mac = "02:77:00:00:00:0" + std::to_string(d + 2);
        std::string out;
        // The decoder reports its MAC and routes through a gateway, as on a real network.
        ASSERT_EQ(qeltest::runCommand(
                      {"ip", "-n", b.netns(), "link", "set", "eth0", "address", mac}, &out),
                  0)
            << out;
        ASSERT_EQ(qeltest::runCommand({"ip", "-n", b.netns(), "route", "replace", "default", "via",
                                       "10.77.0.254", "dev", "eth0"},
                                      &out),
                  0)
            << out;
        // mkdir must succeed, so /mnt must not already exist in the box.
        ASSERT_EQ(mkdir(b.path("/mnt").c_str(), 0755), 0);
        // The decoder's own name is the one the controller's table has, so that discovery
        // keeps it.
        std::ofstream(b.path("/mnt/decodername.ini")) << rxName(d) << "\n";
        decoders.push_back(&b);
        seeds.push_back({dec(d), rxName(d), "DEC-000" + std::to_string(d + 2), mac});
    }
    // The sources' boxes hold nothing: a decoder's stream open is refused at once.
    ASSERT_TRUE(net->addBox("tx", 8).ok());
    ASSERT_TRUE(net->addBox("cam", 9).ok());
    qeltest::Box& op = net->addBox("op", 20);
    ASSERT_TRUE(ctrl->ok() && op.ok());

    for (qeltest::Box* b : decoders)
        players.push_back(b->start(qeltest::programPath("rxplayer"), {}, playerEnv));
    for (size_t d = 0; d < players.size(); ++d) {
        ASSERT_TRUE(players[d]);
        // A player is only counted ready once it prints that it listens on 8888, the port the
        // controller's texts go to.
        ASSERT_TRUE(players[d]->waitForStdout("setup tcp with port: 8888!", 60s))
            << players[d]->output();
    }

    ASSERT_EQ(mkdir(ctrl->path("/mnt").c_str(), 0755), 0);
    qeltest::SeedDevice encoder{kEncoder, "TX1", "ENC-0008", "02:77:00:00:00:08"};
    encoder.extra = {{"url0", kEncoderUrl}};
    // The camera's two empty fields and empty version leave it with no serial, MAC or version in
    // the table.
    qeltest::SeedDevice camera{kCamera, "CAM1", "", ""};
    camera.version = "";
    camera.extra = {{"url0", kCamUrl0}, {"url1", kCamUrl1}};
    ASSERT_TRUE(qeltest::writeDeviceFile(ctrl->path("/mnt/qeldevDecoder.ini"), "decoder", seeds));
    ASSERT_TRUE(
        qeltest::writeDeviceFile(ctrl->path("/mnt/qeldevEncoder.ini"), "encoder", {encoder}));
    ASSERT_TRUE(
        qeltest::writeDeviceFile(ctrl->path("/mnt/qeldevIPSource.ini"), "ipsource", {camera}));

    // The tap starts before the server, so the start-up traffic is caught and then dropped by the
    // takeWhenQuiet at the end.
    tap = std::make_unique<WireTap>(*ctrl);
    ASSERT_TRUE(tap->ok()) << tap->error();
    server = ctrl->start(qeltest::programPath("ctrlserver"));
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStderr("webServer Started", 20s)) << server->output();
    ASSERT_TRUE(op.run([&] { return text.connect(ctrl->ip(), 8886, 5s); })) << text.error();
    // Whatever the start-up sent (discovery) is not a command's.
    tap->takeWhenQuiet();
}

// A player no longer running means that decoder ended during the test.
void RealPair::TearDown() {
    if (server) {
        EXPECT_EQ(server->stop(), 0) << server->output();
    }
    for (auto& p : players) {
        if (p) {
            EXPECT_TRUE(p->running()) << "a decoder ended: " << p->output();
        }
    }
}

// Each wait for a reply is 10 s; replies that are not JSON objects are skipped, objects without
// "ack" are kept in lastReplies, and the first "ack" ends the read.
std::string RealPair::command(const std::string& t) {
    lastReplies.clear();
    EXPECT_TRUE(text.send(t)) << t;
    Json::Reader reader;
    for (;;) {
        std::optional<std::string> r = replies.next(10s);
        if (!r) return "";
        Json::Value v;
        if (!reader.parse(*r, v, false) || !v.isObject()) continue;
        if (!v.isMember("ack")) {
            lastReplies.push_back(v);
            continue;
        }
        // An array ack gives its first element's status, e.g. {"ack":[{"status":"success"}]}
        // returns "success".
        const Json::Value& a = v["ack"].isArray() ? v["ack"][0] : v["ack"];
        return a["status"].asString();
    }
}

// Only the first reply is read, with no skipping; none, or an unparsable one, gives a null value
// and a failed expectation.
Json::Value RealPair::query(const std::string& t) {
    EXPECT_TRUE(text.send(t)) << t;
    Json::Value v;
    std::optional<std::string> r = replies.next(10s);
    EXPECT_TRUE(r) << "no reply to " << t;
    if (r) {
        EXPECT_TRUE(Json::Reader().parse(*r, v, false)) << *r;
    }
    return v;
}

std::map<int, std::vector<std::string>> RealPair::expectAgreement(const std::string& what,
                                                                  std::chrono::milliseconds limit) {
    // Kept in lastWire so a test can read timings from the same datagrams.
    lastWire = tap->takeWhenQuiet(2s, limit);
    const std::vector<Packet>& wire = lastWire;
    std::map<int, std::vector<std::string>> sentTo;
    for (int d = 0; d < decoderCount; ++d) {
        const std::string ip = dec(d);
        std::vector<std::string> sent, answers;
        for (const Packet& p : wire) {
            // Only the controller's texts to port 8888 and the decoder's answers from 8887 to the
            // controller count; other hosts' traffic is ignored.
            if (p.from == kCtrlIp && p.to == ip && p.toPort == 8888) sent.push_back(p.text);
            if (p.from == ip && p.fromPort == 8887 && p.to == kCtrlIp) answers.push_back(p.text);
        }
        // next marks the answers already matched, so answers must come in the order of the texts:
        // each text takes the first later answer that fits.
        size_t next = 0;
        std::vector<std::string> unanswered;
        for (const std::string& s : sent) {
            // The verb is the text before the address; its answer is the verb with "ack" after
            // "config qel" (or, for the two verbs that answer without it, the verb itself),
            // then " #SUCCEED".
            const size_t at = s.find(" " + ip);
            const std::string verb = s.substr(0, at);
            const std::string ack = "config qel ack" + verb.substr(strlen("config qel")) +
                                    " #SUCCEED",
                              plain = verb + " #SUCCEED";
            bool repeat = false;
            if (verb == "config qel set url params" && at != std::string::npos) {
                // The offset skips the space, the address and the space after it, so w reads the
                // window number, 3 in the example; it stays -1 if no number is there.
                std::istringstream in(s.substr(at + ip.size() + 2));
                int w = -1;
                in >> w;
                const size_t urlAt = s.find(' ', at + ip.size() + 2);
                const std::string url =
                    urlAsRead(urlAt == std::string::npos ? "" : s.substr(urlAt + 1));
                // A window told nothing yet counts as showing "unused_window"; toldUrls is updated
                // even on a repeat and lasts across calls within a test.
                auto told = toldUrls[d].find(w);
                repeat = (told == toldUrls[d].end() ? "unused_window" : told->second) == url;
                toldUrls[d][w] = url;
            }
            // A repeat gets no answer: it must not take the next text's.
            bool answered = false;
            for (size_t k = next; k < answers.size() && !repeat; ++k)
                if (startsWith(answers[k], ack) || startsWith(answers[k], plain)) {
                    next = k + 1;
                    answered = true;
                    break;
                }
            if (!answered && !repeat) unanswered.push_back(s);
        }
        std::string shown;
        for (const std::string& s : sent) shown += "\n  > " + s;
        for (const std::string& a : answers) shown += "\n  < " + a;
        EXPECT_EQ(unanswered, std::vector<std::string>())
            << what << ": decoder " << ip << " did not take these texts; the exchange:" << shown;
        // The map holds every text sent, repeats included.
        sentTo[d] = sent;
    }
    return sentTo;
}

std::map<int, std::vector<std::string>> RealPair::run(const std::string& t,
                                                      const std::string& status) {
    EXPECT_EQ(command(t), status) << t;
    return expectAgreement(t);
}

DecoderWindow RealPair::window(int d, int slot) const {
    char name[32];
    // Example: slot 7 reads /mnt/winpara_07.ini.
    snprintf(name, sizeof name, "/mnt/winpara_%02d.ini", slot);
    const std::vector<std::string> l = lines(readFile(decoders.at(d)->path(name)));
    DecoderWindow w;
    if (l.empty()) return w;
    w.url = l[0];
    for (size_t i = 2; i < l.size(); ++i) w.numbers.push_back(atoi(l[i].c_str()));
    return w;
}

std::string RealPair::storedUrl(int d, int slot) const {
    // Line 1 is the save counter, then one line per slot.
    const std::vector<std::string> l = lines(readFile(decoders.at(d)->path("/mnt/config.ini")));
    // Slot 0 is l[1]; a slot beyond the file gives "".
    return static_cast<size_t>(slot + 1) < l.size() ? l[slot + 1] : "";
}

int RealPair::splitNumber(int d) const {
    // atoi reads the file's leading number; a missing file gives 0.
    return atoi(readFile(decoders.at(d)->path("/mnt/spiltnum.ini")).c_str());
}

std::vector<int> RealPair::cutEdge(int d) const {
    std::vector<int> out;
    for (const std::string& l : lines(readFile(decoders.at(d)->path("/mnt/cutedge.ini"))))
        out.push_back(atoi(l.c_str()));
    return out;
}

std::string RealPair::decoderName(int d) const {
    const std::vector<std::string> l =
        lines(readFile(decoders.at(d)->path("/mnt/decodername.ini")));
    // A missing or empty file gives "".
    return l.empty() ? "" : l[0];
}

}  // namespace realpair
