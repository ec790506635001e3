// Unit tests of a connection's pending replies: order, the cut-off bound and closed peers.
#include "intake/ClientOutput.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

class ClientOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        int small = 4096;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    void TearDown() override {
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    // Everything the peer can read now.
    std::string readAvailable() {
        std::string got;
        char buf[65536];
        ssize_t n;
        while ((n = read(fds[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        return got;
    }
    int fds[2] = {-1, -1};
};

// The n-th reply: distinct text, so any reordering or loss shows.
std::string reply(int n) {
    return "{\"n\":" + std::to_string(n) + ",\"pad\":\"" + std::string(1000 + n % 7, 'x') + "\"}";
}

TEST_F(ClientOutputTest, RepliesTheSocketCannotTakeAreKeptAndLeaveInOrder) {
    ClientOutput out;
    std::string sent, got;
    bool kept = false;
    int n = 0;
    // Far more than the socket holds: the writer never waits, the rest is kept.
    for (; n < 400; ++n) {
        const std::string r = reply(n);
        sent += r;
        const ClientOutput::Result res = out.send(fds[0], r.data(), r.size());
        ASSERT_NE(res, ClientOutput::kFailed);
        if (res == ClientOutput::kPending) kept = true;
    }
    ASSERT_TRUE(kept);
    EXPECT_GT(out.pending(), 0u);
    // The client reads again: flushing hands the rest over in order, with more replies
    // arriving meanwhile.
    for (int rounds = 0; rounds < 100000 && (out.pending() > 0 || n < 450); ++rounds) {
        got += readAvailable();
        if (n < 450 && rounds % 3 == 0) {
            const std::string r = reply(n++);
            sent += r;
            ASSERT_NE(out.send(fds[0], r.data(), r.size()), ClientOutput::kFailed);
        }
        ASSERT_NE(out.flush(fds[0]), ClientOutput::kFailed);
    }
    got += readAvailable();
    EXPECT_EQ(out.pending(), 0u);
    EXPECT_EQ(out.flush(fds[0]), ClientOutput::kSent);
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

TEST_F(ClientOutputTest, AClientThatStopsReadingIsCutOffPastTheBound) {
    const size_t bound = 64 * 1024;
    ClientOutput out(bound);
    const std::string r = reply(1);
    ClientOutput::Result res = ClientOutput::kSent;
    int sends = 0;
    while (res != ClientOutput::kFailed && sends < 10000) {
        res = out.send(fds[0], r.data(), r.size());
        ++sends;
        EXPECT_LE(out.pending(), bound);
    }
    ASSERT_EQ(res, ClientOutput::kFailed);
    EXPECT_TRUE(out.overBound());
    EXPECT_EQ(out.pending(), 0u);  // what was kept is given back
    // Once cut off it stays so.
    EXPECT_EQ(out.send(fds[0], "x", 1), ClientOutput::kFailed);
    EXPECT_EQ(out.flush(fds[0]), ClientOutput::kFailed);
}

TEST_F(ClientOutputTest, AClosedPeerFailsWithoutASignal) {
    ClientOutput out;
    close(fds[1]);
    fds[1] = -1;
    const std::string r = reply(2);
    EXPECT_EQ(out.send(fds[0], r.data(), r.size()), ClientOutput::kFailed);  // no SIGPIPE
    EXPECT_FALSE(out.overBound());
}

}  // namespace

// The rule of the bound of all connections: the ones keeping the most go first, only as many
// as bring the rest within the bound, and none while the total is within it.
TEST(ClientOutputBoundOfAll, TheHeaviestAreCutFirstUntilTheRestFit) {
    struct Case {
        const char* name;
        std::vector<size_t> kept;
        size_t bound;
        std::vector<size_t> cut;
    };
    const Case cases[] = {
        {"within the bound", {10, 20, 30}, 60, {}},
        {"one over", {10, 30, 20}, 59, {1}},
        {"the heaviest two", {500, 10, 400, 300, 20}, 400, {0, 2}},
        {"equals in their order", {7, 9, 9, 1}, 10, {1, 2}},
        {"an operator keeping nothing is never cut", {0, 900, 800}, 100, {1, 2}},
        {"no connections", {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<size_t> cut = ClientOutput::pickToCut(c.kept, c.bound);
        EXPECT_EQ(cut, c.cut);
        size_t left = 0;
        for (size_t i = 0; i < c.kept.size(); ++i)
            if (std::find(cut.begin(), cut.end(), i) == cut.end()) left += c.kept[i];
        EXPECT_LE(left, c.bound);
    }
}

// Real outputs: past the bound of all, the one keeping the most is marked and fails as past
// its bound at its next flush, with its memory given back; the others go on.
TEST(ClientOutputBoundOfAll, TheHeaviestConnectionIsCutAndTheOthersKept) {
    struct Conn {
        int fds[2] = {-1, -1};
        ClientOutput out;
    };
    std::vector<std::unique_ptr<Conn>> conns;
    const size_t sizes[] = {60000, 200000, 120000};
    const size_t before = ClientOutput::keptInAll();
    for (size_t want : sizes) {
        auto c = std::make_unique<Conn>();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, c->fds), 0);
        // Fills past what the socket takes: the rest is kept.
        const std::string r = reply(3);
        while (c->out.pending() < want)
            ASSERT_NE(c->out.send(c->fds[0], r.data(), r.size()), ClientOutput::kFailed);
        conns.push_back(std::move(c));
    }
    size_t total = 0;
    for (const auto& c : conns) total += c->out.pending();
    EXPECT_EQ(ClientOutput::keptInAll(), before + total);
    // A bound the two lighter ones fit in, the heaviest not.
    const size_t bound = before + conns[0]->out.pending() + conns[2]->out.pending() + 1000;
    EXPECT_EQ(ClientOutput::markHeaviest(bound), 1u);
    EXPECT_EQ(ClientOutput::cutsWanted(), 1u);
    EXPECT_FALSE(conns[0]->out.cutWanted());
    EXPECT_TRUE(conns[1]->out.cutWanted());
    EXPECT_FALSE(conns[2]->out.cutWanted());
    EXPECT_EQ(ClientOutput::markHeaviest(bound), 0u);  // marked once

    const size_t heaviest = conns[1]->out.pending();
    EXPECT_EQ(conns[1]->out.flush(conns[1]->fds[0]), ClientOutput::kFailed);
    EXPECT_TRUE(conns[1]->out.overBound());
    EXPECT_TRUE(conns[1]->out.overBoundOfAll());
    EXPECT_EQ(conns[1]->out.droppedBytes(), heaviest);
    EXPECT_EQ(conns[1]->out.pending(), 0u);
    EXPECT_EQ(ClientOutput::cutsWanted(), 0u);
    EXPECT_LE(ClientOutput::keptInAll(), bound);
    ClientOutput::trimAfterCuts();

    // The others keep their replies and send them once read.
    for (size_t i : {size_t(0), size_t(2)}) {
        EXPECT_NE(conns[i]->out.flush(conns[i]->fds[0]), ClientOutput::kFailed);
        EXPECT_FALSE(conns[i]->out.overBound());
        EXPECT_GT(conns[i]->out.pending(), 0u);
    }
    for (auto& c : conns) {
        close(c->fds[0]);
        close(c->fds[1]);
    }
    conns.clear();
    EXPECT_EQ(ClientOutput::keptInAll(), before);
}
