// The decoder's drop count on its own, on a clock the test gives: said once a second at most for
// every kind of drop together, a line of each kind in the form it always had, the hosts' texts
// first and the datagrams of each reason after, the hosts that lost the most named and the
// others counted together.
#include <arpa/inet.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/DropCount.h"

using namespace std::chrono_literals;

namespace {

uint32_t host(const char* address) {
    return inet_addr(address);
}

// One drop: a text of address (with waiting texts of it left), or count datagrams for why.
struct Drop {
    const char* address;
    size_t waiting;
    const char* why;
    long count;
};

Drop text(const char* address, size_t waiting) {
    return {address, waiting, nullptr, 0};
}

Drop datagrams(const char* why, long count) {
    return {nullptr, 0, why, count};
}

void count(DropCount& drops, const std::vector<Drop>& list) {
    for (const Drop& d : list) {
        if (d.address != nullptr)
            drops.text(host(d.address), d.waiting);
        else
            drops.datagrams(d.why, d.count);
    }
}

}  // namespace

// What a second's drops make of the lines: each kind a line as it always was, said together; a
// host's "(w wait)" is what it had waiting at its last drop.
TEST(DropCount, TheLineSaysEveryKindOfDropOfTheSecond) {
    const char* kLonger = "longer than a command";
    const char* kNoRoom = "no room in the receive buffer";
    const struct {
        const char* name;
        std::vector<Drop> drops;
        std::string line;
    } cases[] = {
        {"datagrams of one reason",
         {datagrams(kLonger, 1), datagrams(kLonger, 59)},
         "udp 8888: 60 datagrams dropped (longer than a command)\n"},
        {"texts of two hosts",
         {text("10.77.0.1", 2048), text("10.77.0.2", 7), text("10.77.0.1", 2047)},
         "udp 8888: 3 texts of 2 hosts dropped: 10.77.0.1 2 (2047 wait); 10.77.0.2 1 (7 wait)\n"},
        {"datagrams of both reasons, in the order first counted",
         {datagrams(kNoRoom, 5), datagrams(kLonger, 2), datagrams(kNoRoom, 1)},
         "udp 8888: 6 datagrams dropped (no room in the receive buffer)\n"
         "udp 8888: 2 datagrams dropped (longer than a command)\n"},
        {"texts and datagrams",
         {datagrams(kLonger, 4), text("10.77.0.9", 0), datagrams(kNoRoom, 3)},
         "udp 8888: 1 texts of 1 hosts dropped: 10.77.0.9 1 (0 wait)\n"
         "udp 8888: 4 datagrams dropped (longer than a command)\n"
         "udp 8888: 3 datagrams dropped (no room in the receive buffer)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DropCount drops("udp 8888");
        count(drops, c.drops);
        EXPECT_EQ(drops.due(std::chrono::steady_clock::now()), c.line);
    }
}

// The 16 hosts that lost the most are named, the others counted together at the end.
TEST(DropCount, SixteenHostsAreNamedTheOthersCounted) {
    DropCount drops("udp 8888");
    // Host 10.77.1.n loses n texts, n from 1 to 20: 210 in all, hosts 1 to 4 (10 texts) unnamed.
    for (int n = 1; n <= 20; ++n) {
        const std::string address = "10.77.1." + std::to_string(n);
        for (int i = 0; i < n; ++i) drops.text(host(address.c_str()), 3);
    }
    drops.datagrams("longer than a command");
    std::string expected = "udp 8888: 210 texts of 20 hosts dropped:";
    for (int n = 20; n >= 5; --n)
        expected += " 10.77.1." + std::to_string(n) + " " + std::to_string(n) + " (3 wait);";
    expected += " 4 other hosts 10\nudp 8888: 1 datagrams dropped (longer than a command)\n";
    EXPECT_EQ(drops.due(std::chrono::steady_clock::now()), expected);
}

// Hosts that sent less than half the bytes the busiest host sent lost their texts to a flood: each
// is named first, whatever it lost and however many flooders lost more; the flooders that lost
// the most fill the names up to 16, the others are counted together.
TEST(DropCount, AHostCrowdedOutByAFloodIsNamed) {
    DropCount drops("udp 8888");
    // 40 flooders, each with 3,000 bytes sent, lose 5 texts each; 20 hosts with 32 sent lose one.
    for (int n = 1; n <= 40; ++n)
        for (int i = 0; i < 5; ++i)
            drops.text(host(("10.77.1." + std::to_string(n)).c_str()), 9, 3000);
    for (int n = 1; n <= 20; ++n) drops.text(host(("10.77.2." + std::to_string(n)).c_str()), 0, 32);
    const std::string line = drops.due(std::chrono::steady_clock::now());
    EXPECT_EQ(line.rfind("udp 8888: 220 texts of 60 hosts dropped: 10.77.2.", 0), 0u) << line;
    for (int n = 1; n <= 20; ++n)
        EXPECT_NE(line.find(" 10.77.2." + std::to_string(n) + " 1 (0 wait);"), std::string::npos)
            << line;
    EXPECT_NE(line.find(" 40 other hosts 200\n"), std::string::npos) << line;
    // With 10 such hosts, 6 flooders are named beside them.
    for (int n = 1; n <= 40; ++n)
        drops.text(host(("10.77.1." + std::to_string(n)).c_str()), 9, 3000);
    for (int n = 1; n <= 10; ++n) drops.text(host(("10.77.2." + std::to_string(n)).c_str()), 0, 32);
    const std::string next = drops.due(std::chrono::steady_clock::now() + 2s);
    for (int n = 1; n <= 10; ++n)
        EXPECT_NE(next.find(" 10.77.2." + std::to_string(n) + " 1 (0 wait);"), std::string::npos)
            << next;
    EXPECT_NE(next.find(" 34 other hosts 34\n"), std::string::npos) << next;
}

// Drops of every kind are said together once a second: what comes within the second after they
// were said waits for the next, counted on; a second with no drop says nothing.
TEST(DropCount, OneLineASecondForAllKinds) {
    DropCount drops("udp 8888");
    const auto t0 = std::chrono::steady_clock::now();
    drops.text(host("10.77.0.1"), 1);
    EXPECT_EQ(drops.due(t0), "udp 8888: 1 texts of 1 hosts dropped: 10.77.0.1 1 (1 wait)\n");
    drops.datagrams("longer than a command");
    EXPECT_EQ(drops.due(t0 + 500ms), "");
    drops.text(host("10.77.0.1"), 0);
    drops.datagrams("longer than a command", 2);
    EXPECT_EQ(drops.due(t0 + 999ms), "");
    EXPECT_EQ(drops.due(t0 + 1s),
              "udp 8888: 1 texts of 1 hosts dropped: 10.77.0.1 1 (0 wait)\n"
              "udp 8888: 3 datagrams dropped (longer than a command)\n");
    EXPECT_EQ(drops.due(t0 + 3s), "");
    drops.datagrams("longer than a command");
    EXPECT_EQ(drops.due(t0 + 3s), "udp 8888: 1 datagrams dropped (longer than a command)\n");
}
