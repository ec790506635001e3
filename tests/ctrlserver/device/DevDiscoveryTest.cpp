// What a discovery keeps of the answers it heard: one device per address, one address per MAC,
// the cap with known devices first; and the holdings it remembers between discoveries.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "box/Datagram.h"
#include "device/DevServerDiscovery.h"
#include "device/DevServerSocket.h"
#include "support/NoNetwork.h"

namespace {

using devdiscovery::AnswerPicker;
using devdiscovery::Holdings;
using Pairs = std::vector<std::pair<std::string, std::string>>;  // address, MAC

const char kReal[] = "00:11:22:aa:bb:03";
const char kOther[] = "02:00:00:00:00:99";

// The kept (address, MAC) pairs in the order finish gives them.
Pairs keptOf(const AnswerPicker& picker, size_t cap, std::vector<std::string>* log = nullptr) {
    std::vector<std::string> lines;
    Pairs out;
    for (const auto* c : picker.finish(cap, lines)) out.emplace_back(c->ip, c->mac);
    if (log) *log = lines;
    return out;
}

bool logHas(const std::vector<std::string>& log, const std::string& text) {
    for (const std::string& l : log)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

TEST(DiscoveryPick, KnownDecodersKeepTheirPlace) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> tables;  // address, MAC
        Pairs history;                              // pairs held in earlier discoveries, in order
        Pairs answers;                              // in arrival order
        Pairs want;
        const char* logLine;
    } cases[] = {
        {"a forged answer from the decoder's address, ahead of it, loses to the tables' MAC",
         {{"10.77.0.3", kReal}},
         {},
         {{"10.77.0.3", kOther}, {"10.77.0.3", kReal}, {"10.77.0.3", kOther}},
         {{"10.77.0.3", kReal}},
         "2 answers from 10.77.0.3 with another MAC refused (one device per address)"},
        {"without the tables the first answer from an address keeps it",
         {},
         {},
         {{"10.77.0.3", kOther}, {"10.77.0.3", kReal}},
         {{"10.77.0.3", kOther}},
         "1 answers from 10.77.0.3 with another MAC refused"},
        {"a host that took the MAC while its decoder rebooted gives it back",
         {{"10.77.0.30", kReal}},
         {{"10.77.0.3", kReal}, {"10.77.0.30", kReal}},
         {{"10.77.0.30", kReal}, {"10.77.0.3", kReal}},
         {{"10.77.0.3", kReal}},
         "10.77.0.30 claims MAC 00:11:22:aa:bb:03 of 10.77.0.3: refused"},
        {"a decoder moved by its DHCP server moves, its old address going to another device",
         {{"10.77.0.3", kReal}},
         {{"10.77.0.3", kReal}},
         {{"10.77.0.31", kReal}, {"10.77.0.3", kOther}},
         {{"10.77.0.3", kOther}, {"10.77.0.31", kReal}},
         nullptr},
        {"two new addresses claiming one new MAC: the first answer keeps it",
         {},
         {},
         {{"10.77.0.9", kOther}, {"10.77.0.8", "02:00:00:00:00:99 "}},
         {{"10.77.0.9", kOther}},
         "10.77.0.8 claims MAC"},
        {"MACs compare as numbers",
         {{"10.77.0.3", "00:11:22:AA:BB:3"}},
         {},
         {{"10.77.0.3", kOther}, {"10.77.0.3", kReal}},
         {{"10.77.0.3", kReal}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Holdings held;
        long now = 1000000;
        for (const auto& h : c.history) held.record({{h.second, h.first}}, now += 60);
        for (const auto& t : c.tables) held.seed(t.second, t.first);
        AnswerPicker picker(c.tables, held);
        for (const auto& a : c.answers) picker.offer(a.first, a.second, "");
        std::vector<std::string> log;
        EXPECT_EQ(keptOf(picker, 255, &log), c.want);
        if (c.logLine) {
            EXPECT_TRUE(logHas(log, c.logLine)) << testing::PrintToString(log);
        }
    }
}

// Holdings of different lengths decide: at an address, before the tables' MAC; between two
// addresses of one MAC, before who held it first; and at the cap, before the tables and arrival.
TEST(DiscoveryPick, TheLongestHolderWinsAtAnAddressForAMacAndAtTheCap) {
    const std::string a = "00:11:22:00:00:0a", b = "00:11:22:00:00:0b", c = "02:00:00:00:00:0c",
                      d = "02:00:00:00:00:0d", e = "00:11:22:00:00:0e";
    struct Case {
        const char* what;
        std::string held;                           // the holdings file
        std::map<std::string, std::string> tables;  // address, MAC
        Pairs answers;                              // in arrival order
        size_t cap;
        Pairs want;
        const char* logLine;
    } cases[] = {
        {"a decoder back from a reboot takes its address from the MAC answered there meanwhile",
         std::string("seq 9\n") + kReal + "\t10.77.9.11\t2\t1\t0\n" + kOther +
             "\t10.77.9.11\t1\t8\t0\n" + kReal + "\t10.77.9.250\t1\t8\t0\n",
         {{"10.77.9.11", kOther}, {"10.77.9.250", kReal}},
         {{"10.77.9.11", kOther}, {"10.77.9.250", kReal}, {"10.77.9.11", kReal}},
         255,
         {{"10.77.9.11", kReal}},
         "10.77.9.250 claims MAC 00:11:22:aa:bb:03 of 10.77.9.11: refused"},
        {"of two addresses of one MAC the longer holder keeps it, though it held it later",
         std::string("seq 9\n") + kReal + "\t10.77.0.3\t1\t1\t0\n" + kReal +
             "\t10.77.0.30\t3\t2\t0\n",
         {},
         {{"10.77.0.3", kReal}, {"10.77.0.30", kReal}},
         255,
         {{"10.77.0.30", kReal}},
         "10.77.0.3 claims MAC"},
        {"at the cap a device held for hours, away last time, goes before the tables' own",
         "seq 9\n" + a + "\t10.77.0.5\t5\t1\t0\n" + b + "\t10.77.0.6\t1\t8\t0\n" + c +
             "\t10.77.0.7\t1\t8\t0\n" + e + "\t10.77.0.9\t1\t8\t0\n",
         {{"10.77.0.6", b}, {"10.77.0.9", e}},
         {{"10.77.0.8", d}, {"10.77.0.7", c}, {"10.77.0.9", e}, {"10.77.0.6", b}, {"10.77.0.5", a}},
         3,
         {{"10.77.0.5", a}, {"10.77.0.6", b}, {"10.77.0.9", e}},
         "2 devices beyond the 3 kept dropped"},
        {"below them, a MAC held before goes before a new one",
         "seq 9\n" + c + "\t10.77.0.7\t1\t8\t0\n",
         {},
         {{"10.77.0.8", d}, {"10.77.0.7", c}},
         1,
         {{"10.77.0.7", c}},
         nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Holdings held;
        held.read(k.held);
        for (const auto& t : k.tables) held.seed(t.second, t.first);
        AnswerPicker picker(k.tables, held);
        for (const auto& ans : k.answers) picker.offer(ans.first, ans.second, "");
        std::vector<std::string> log;
        EXPECT_EQ(keptOf(picker, k.cap, &log), k.want);
        if (k.logLine) {
            EXPECT_TRUE(logHas(log, k.logLine)) << testing::PrintToString(log);
        }
    }
}

// Answers from one address with one MAC that disagree are marked, whatever came first; equal
// ones are not.
TEST(DiscoveryPick, DisagreeingAnswersOfOneAddressAndMacAreMarked) {
    Holdings held;
    held.seed(kReal, "10.77.0.3");
    AnswerPicker picker({{"10.77.0.3", kReal}}, held);
    picker.offer("10.77.0.3", kReal, "forged");
    picker.offer("10.77.0.3", kReal, "own");
    picker.offer("10.77.0.4", kOther, "same");
    picker.offer("10.77.0.4", kOther, "same");
    std::vector<std::string> log;
    const auto kept = picker.finish(255, log);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept[0]->disagreeing);
    EXPECT_FALSE(kept[1]->disagreeing);
    EXPECT_EQ(kept[1]->payload, "same");
}

// 300 new addresses answer before two known decoders: the known ones are kept first, then the
// new ones in arrival order, in address order.
TEST(DiscoveryPick, AtTheCapKnownDevicesComeFirst) {
    Holdings held;
    const std::map<std::string, std::string> tables = {{"10.77.0.3", kReal},
                                                       {"10.77.0.200", "00:11:22:aa:bb:c8"}};
    for (const auto& t : tables) held.seed(t.second, t.first);
    AnswerPicker picker(tables, held);
    auto fake = [](int i) {
        char mac[32], ip[32];
        snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i / 256, i % 256);
        snprintf(ip, sizeof ip, "10.77.%d.%d", 1 + i / 200, 1 + i % 200);
        return std::make_pair(std::string(ip), std::string(mac));
    };
    for (int i = 0; i < 300; ++i) picker.offer(fake(i).first, fake(i).second, "");
    picker.offer("10.77.0.200", "00:11:22:aa:bb:c8", "");
    picker.offer("10.77.0.3", kReal, "");
    std::vector<std::string> log;
    const Pairs kept = keptOf(picker, 255, &log);
    ASSERT_EQ(kept.size(), 255u);
    EXPECT_EQ(kept[0], std::make_pair(std::string("10.77.0.3"), std::string(kReal)));
    EXPECT_EQ(kept[1].first, "10.77.0.200");
    for (int i = 0; i < 253; ++i) EXPECT_EQ(kept[2 + i], fake(i)) << i;
    EXPECT_TRUE(logHas(log, "47 devices beyond the 255 kept dropped"));
}

// Answers from more new addresses than are heard: the further new ones are not, a known device
// from a further address still is.
TEST(DiscoveryPick, NewAddressesAreBounded) {
    Holdings held;
    held.record({{kReal, "10.77.9.9"}}, 1000000);
    AnswerPicker picker({}, held);
    for (size_t i = 0; i < AnswerPicker::kMostNewAddresses + 10; ++i)
        picker.offer("10.78." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250),
                     "02:00:00:01:" + std::to_string(i / 250) + ":" + std::to_string(i % 250), "");
    picker.offer("10.77.9.9", kReal, "");
    std::vector<std::string> log;
    const Pairs kept = keptOf(picker, 5000, &log);
    EXPECT_EQ(kept.size(), AnswerPicker::kMostNewAddresses + 1);
    EXPECT_EQ(kept.front(), std::make_pair(std::string("10.77.9.9"), std::string(kReal)));
    EXPECT_TRUE(logHas(log, "10 answers from further new addresses not heard"));
}

// Holdings count the hours in which discoveries kept each pair (a discovery that follows within
// the hour does not count, nor one after the clock was set back), read back what they write,
// skip lines that do not read, and forget the least held (of those the newest) beyond their
// bound.
TEST(DiscoveryHoldings, CountReadBackAndStayBounded) {
    const long t = 1000000;
    Holdings held;
    held.seed("00:11:22:AA:BB:03", "10.77.0.3");
    held.record({{kReal, "10.77.0.3"}}, t);  // a seeded pair counts at its first discovery
    held.record({{kReal, "10.77.0.3"}, {kOther, "10.77.0.9"}}, t + 60);
    held.record({{kReal, "10.77.0.3"}, {kOther, "10.77.0.9"}}, t + 600);
    held.record({{kReal, "10.77.0.3"}}, t + 3600);
    held.record({{kReal, "10.77.0.3"}}, t - 5000);  // the clock set back
    held.record({{kReal, "10.77.0.3"}}, t - 4000);
    ASSERT_NE(held.find(kReal, "10.77.0.3"), nullptr);
    EXPECT_EQ(held.find(kReal, "10.77.0.3")->count, 3);
    EXPECT_EQ(held.find(kReal, "10.77.0.3")->first, 0);
    ASSERT_NE(held.find(kOther, "10.77.0.9"), nullptr);
    EXPECT_EQ(held.find(kOther, "10.77.0.9")->count, 1);
    EXPECT_EQ(held.find(kOther, "10.77.0.9")->first, 2);
    EXPECT_TRUE(held.knowsMac("0:11:22:aa:bb:3"));
    EXPECT_FALSE(held.knowsMac("02:00:00:00:00:98"));

    Holdings back;
    back.read(held.text() + "junk\n02:00:00:00:00:01\tnot an address\t1\t1\t1\n" +
              "02:00:00:00:00:02\t10.77.0.2\t0\t1\t1\n02:00:00:00:00:03\t10.77.0.4\t-1\t1\t1\n" +
              "02:00:00:00:00:04\t10.77.0.4\t1\t1\n");
    EXPECT_EQ(back.text(), held.text());

    // Filled to the bound with pairs held once; one held longer, from long ago, stays.
    Holdings full;
    full.record({{kReal, "10.77.0.3"}}, t);
    full.record({{kReal, "10.77.0.3"}}, t + 3600);
    for (size_t i = 0; i < Holdings::kMost + 50; ++i) {
        char mac[32];
        snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", int(i / 256), int(i % 256));
        full.record({{mac, "10.78.0.1"}}, t + 3600 + static_cast<long>(i));
    }
    EXPECT_EQ(full.size(), Holdings::kMost);
    EXPECT_NE(full.find(kReal, "10.77.0.3"), nullptr);
    EXPECT_NE(full.find("02:00:00:00:00:00", "10.78.0.1"), nullptr);
}

}  // namespace

namespace {

// A discovery socket whose buffer overflows tells so: the datagrams the kernel dropped are
// counted, with the next datagram read and for the socket as a whole. Runs on the loopback of a
// network namespace of the test's own.
TEST(DiscoverySocket, DropsOfAFullBufferAreCounted) {
    if (!qeltest::isolateFromNetwork()) GTEST_SKIP() << "no network namespace of our own";
    {
        const int ctl = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(ctl, 0);
        struct ifreq ifr;
        memset(&ifr, 0, sizeof ifr);
        strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        ifr.ifr_flags = IFF_UP;
        const bool up = ioctl(ctl, SIOCSIFFLAGS, &ifr) == 0;
        close(ctl);
        if (!up) GTEST_SKIP() << "the namespace's loopback cannot be brought up";
    }
    const int in = socket(AF_INET, SOCK_DGRAM, 0), out = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    const int small = 4096;
    setsockopt(in, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // qemu-user does not pass the drop-count option on to the kernel; a real kernel does.
    if (!box::countDatagramDrops(in) && getenv("QEL_TEST_EMULATED"))
        GTEST_SKIP() << "the emulator's socket layer does not count drops";
    ASSERT_TRUE(box::countDatagramDrops(in));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(in, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t len = sizeof at;
    ASSERT_EQ(getsockname(in, reinterpret_cast<sockaddr*>(&at), &len), 0);
    const std::string answer(600, 'a');
    for (int i = 0; i < 100; ++i)
        sendto(out, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
    EXPECT_GT(devsock::droppedSoFar(in), 0u);
    char buf[1024];
    unsigned long dropped = 0;
    std::string from;
    ASSERT_EQ(devsock::receiveTextCounting(in, buf, sizeof buf, nullptr, &from, &dropped), 600);
    EXPECT_EQ(from, "127.0.0.1");
    // The count comes with the first datagram after the drops.
    while (devsock::waitReadable(in, 0))
        devsock::receiveTextCounting(in, buf, sizeof buf, nullptr, nullptr, &dropped);
    sendto(out, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ASSERT_TRUE(devsock::waitReadable(in, 1000));
    devsock::receiveTextCounting(in, buf, sizeof buf, nullptr, nullptr, &dropped);
    EXPECT_EQ(dropped, devsock::droppedSoFar(in));
    EXPECT_GT(dropped, 0u);
    close(in);
    close(out);
}

}  // namespace
