// Tests of the player's start and stop limits against a silent server and a stalled decoder.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "PlayerTestEnv.h"

using namespace std::chrono_literals;
using playertest::fixture;
using playertest::waitFor;

namespace {

// A TCP server on loopback that accepts connections and never answers.
class SilentServer {
public:
    // Binds to port 0, since the zeroed address leaves the port unset, so the kernel picks a free
    // loopback port and getsockname reads it back; no connection is ever accepted, but the listen
    // backlog of 16 lets clients connect and then wait for an answer that never comes.
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // Any failing call returns early with port_ still 0, which ok() reports as failure.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { close(fd_); }
    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/main"; }
    bool ok() const { return port_ != 0; }

private:
    int fd_ = -1;
    int port_ = 0;
};

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class StartStopTimeout : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(playertest::startFreshPlayer());
        threadsBefore = playertest::threadCount();
    }
    void TearDown() override {
        playertest::resetSlots();
        // Every thread the test started, readers included, must be gone within 2 s of resetting
        // the slots.
        EXPECT_TRUE(waitFor([&] { return playertest::threadCount() <= threadsBefore; }, 2s));
    }
    int threadsBefore = 0;
};

TEST_P(StartStopTimeout, StartGivesUpAfterTheLimitForTheStreamsOpen) {
    const int playing = GetParam();
    // The expected limit for the open depends on how many other streams play: up to 8 gives 3 s, 9
    // to 12 gives 10 s, more gives 12 s.
    const double limit = playing <= 8 ? 3.0 : playing <= 12 ? 10.0 : 12.0;
    SilentServer server;
    ASSERT_TRUE(server.ok());
    const int slot = 11;
    // Marks `playing` slots other than the one under test as in use, stopping early if the window
    // count runs out.
    for (int s = 0, marked = 0; s < kWindowCount && marked < playing; s++)
        if (s != slot) {
            vsm[s]->is_Exist = 1;
            marked++;
        }
    VideoState* is = vsm[slot];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(stream_start(is, server.url().c_str(), nullptr), -1);
    double took = secondsSince(t0);
    EXPECT_NEAR(took, limit, 0.3);
    EXPECT_EQ(is->abort_request, 1);
    // The failed start leaves its reader thread unjoined; it sees the abort request and ends on
    // its own.
    EXPECT_NE(is->read_tid, nullptr);

    // The reader ends on the abort request; the next stop joins it.
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(stream_stop(is), 0);
    EXPECT_LT(secondsSince(t0), 1.0);
    EXPECT_EQ(is->read_tid, nullptr);
    EXPECT_EQ(is->thread_read_status, TASK_STATUS_UNINIT);
}

// 8, 9 and 13 each fall in a different band of the limit.
INSTANTIATE_TEST_SUITE_P(StreamsOpen, StartStopTimeout, ::testing::Values(8, 9, 13));

TEST(StalledDecoder, StopTimesOutAndNoSecondReaderStartsUntilTheOldOneEnded) {
    ASSERT_TRUE(playertest::startFreshPlayer());
    const int threadsBefore = playertest::threadCount();
    playertest::FifoSource live(fixture("h264.ts"));
    live.allow(1.0);
    VideoState* is = vsm[0];
    ASSERT_EQ(stream_start(is, live.path().c_str(), nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return is->FrameCounter > 3; }, 5s));
    // The decoder's send call now blocks, so the reader stays stuck in it; the wait confirms
    // exactly one call is blocked.
    qelsim::stallCall("HI_MPI_VDEC_SendStream", true);
    ASSERT_TRUE(waitFor([] { return qelsim::blockedCalls("HI_MPI_VDEC_SendStream") == 1; }, 5s));

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(stream_stop(is), -1);
    EXPECT_NEAR(secondsSince(t0), 5.0, 0.5);
    EXPECT_NE(is->read_tid, nullptr);
    // The old reader still owns the record: a start refuses at once.
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(stream_start(is, fixture("h264.ts").c_str(), nullptr), -1);
    EXPECT_NEAR(secondsSince(t0), 5.0, 0.5);  // the start's own stop waited once more
    // Still one blocked call: the refused start launched no second reader.
    EXPECT_EQ(qelsim::blockedCalls("HI_MPI_VDEC_SendStream"), 1);

    qelsim::stallCall("HI_MPI_VDEC_SendStream", false);
    // With the send released, the old reader ends, so this stop joins it and clears the slot.
    EXPECT_EQ(stream_stop(is), 0);
    EXPECT_EQ(is->read_tid, nullptr);
    EXPECT_EQ(is->is_Exist, 0);
    playertest::resetSlots();
    EXPECT_TRUE(waitFor([&] { return playertest::threadCount() <= threadsBefore; }, 2s));
}

}  // namespace
