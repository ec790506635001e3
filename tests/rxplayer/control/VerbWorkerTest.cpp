// The verb worker on its own, with synthetic senders and no network: what waits is bounded in all
// whatever the number of senders, the newest texts of the host that waits the most make room,
// never one of a host under its share; a host with nothing waiting leaves nothing behind, and the
// drops are said in one line a second at most, with the hosts and their counts.
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "VerbFixture.h"
#include "control/qelVerbWorker.h"

using namespace std::chrono_literals;

namespace {

class VerbWorkerBound : public ctltest::VerbFixture {
protected:
    void SetUp() override {
        VerbFixture::SetUp();
        loop = 1;
    }
    // A job of sender keeping a text of len bytes; it counts its run in runs.
    VerbJob job(uint32_t sender, size_t len) {
        VerbJob j;
        j.verb = devproto::V::SetPosParams;
        j.sender = sender;
        j.takesVerbLock = true;
        j.groupable = true;
        j.bytes = verbJobBytes(len);
        j.out = std::make_shared<ctltest::RecordingSink>();
        j.run = [this, sender](ReplySink&, const VerbLockHeld*) {
            box::MutexLock g(mu);
            ++runs[sender];
        };
        return j;
    }
    // Posts a job and waits until the worker runs it: with gVerbLock held by the test it then
    // waits for the lock, and every job posted after it waits.
    static void holdTheWorker(VerbWorker& worker, VerbJob first) {
        worker.post(std::move(first));
        std::this_thread::sleep_for(200ms);
    }
    // Waits until nothing waits or runs on worker.
    static bool drained(VerbWorker& worker, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (worker.hostsKept() > 0 || worker.bytesWaiting() > 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    box::Mutex mu;
    std::map<uint32_t, long> runs QEL_GUARDED_BY(mu);
};

// The sum of the counts of the drop lines in out, and how many lines there are.
long droppedIn(const std::string& out, int* lines) {
    const std::string mark = "udp 8888: ";
    long sum = 0;
    *lines = 0;
    for (size_t at = 0; (at = out.find(mark, at)) != std::string::npos; at += mark.size()) {
        sum += strtol(out.c_str() + at + mark.size(), nullptr, 10);
        ++*lines;
    }
    return sum;
}

std::string hostName(uint32_t host) {
    in_addr a;
    a.s_addr = host;
    return inet_ntoa(a);
}

}  // namespace

// 1,000 senders each post 40 texts of 1,000 bytes while the worker is held (every text waits),
// then ten hosts post a few texts each, at an ordinary pace: what waits stays within the bound
// in all; none of the ten loses a text (each waits less than its share); every text posted is
// run or counted in the drop lines, which come at most one a second and name the hosts; once the
// backlog is run, no host is left behind.
TEST_F(VerbWorkerBound, ThousandSendersStayWithinTheBoundInAll) {
    const uint32_t kFlooders = 1000, kPaced = 10;
    const long kEach = 40;
    long posted = 0, taken = 0, pacedRefused = 0;
    size_t most = 0, waitingAtMost = 0;
    fflush(stdout);
    testing::internal::CaptureStdout();
    auto worker = std::make_shared<VerbWorker>();
    {
        box::MutexLock held(gVerbLock);
        holdTheWorker(*worker, job(777777, 60));
        for (long i = 0; i < kEach; ++i) {
            for (uint32_t h = 1; h <= kFlooders; ++h) {
                ++posted;
                if (worker->post(job(h, 1000), kHostVerbsBound)) ++taken;
                most = std::max(most, worker->bytesWaiting());
            }
            if (i % 16 != 0) continue;
            // The paced hosts' texts come among the flood's.
            for (uint32_t h = 100001; h <= 100000 + kPaced; ++h) {
                ++posted;
                if (worker->post(job(h, 60), kHostVerbsBound))
                    ++taken;
                else
                    ++pacedRefused;
            }
        }
        waitingAtMost = worker->bytesWaiting();
        // A second of drops said, then some more.
        std::this_thread::sleep_for(1100ms);
        for (uint32_t h = 1; h <= kFlooders; ++h)
            if (worker->post(job(h, 1000), kHostVerbsBound)) ++taken;
        posted += kFlooders;
    }
    ASSERT_TRUE(drained(*worker, 60s));
    std::this_thread::sleep_for(1500ms);
    worker.reset();
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // What the test checks is said once the output is no longer captured.
    EXPECT_LT(taken, posted);
    EXPECT_GT(waitingAtMost, kVerbBytesBound / 2);
    EXPECT_LE(most, kVerbBytesBound);
    EXPECT_EQ(pacedRefused, 0);
    box::MutexLock g(mu);
    long ran = 0;
    for (const auto& r : runs) ran += r.second;
    // Every text is run (the first, which held the worker, too) or said dropped: refused when
    // posted, or dropped later to make room for another host's.
    int lines = 0;
    EXPECT_EQ(ran + droppedIn(out, &lines), posted + 1) << out.substr(0, 2000);
    EXPECT_LE(ran, taken + 1);
    for (uint32_t h = 100001; h <= 100000 + kPaced; ++h) {
        EXPECT_EQ(runs[h], 3) << "host " << h;
        EXPECT_EQ(out.find(" " + hostName(h) + " "), std::string::npos) << "a paced host is named";
    }
    EXPECT_LE(lines, 4) << out.substr(0, 2000);
    EXPECT_NE(out.find(" hosts dropped: "), std::string::npos) << out.substr(0, 2000);
}

// Hosts that each wait just under their share lose nothing to a newcomer flooding past the
// bound: the newcomer's own newest texts make way.
TEST_F(VerbWorkerBound, AHostUnderItsShareLosesNothing) {
    auto worker = std::make_shared<VerbWorker>();
    box::MutexLock held(gVerbLock);
    holdTheWorker(*worker, job(777777, 60));
    const size_t kHosts = 100;
    // Each host takes 90% of a hundred-and-first's share.
    const size_t each = kVerbBytesBound / (kHosts + 1) * 9 / 10;
    const size_t len = each - kJobBytes;
    for (uint32_t h = 1; h <= kHosts; ++h) ASSERT_TRUE(worker->post(job(h, len), kHostVerbsBound));
    long flooderTaken = 0;
    for (int i = 0; i < 5000; ++i)
        if (worker->post(job(9999, 200), kHostVerbsBound)) ++flooderTaken;
    EXPECT_GT(flooderTaken, 0);
    EXPECT_LT(flooderTaken, 5000);
    EXPECT_LE(worker->bytesWaiting(), kVerbBytesBound);
    for (uint32_t h = 1; h <= kHosts; ++h) EXPECT_EQ(worker->pendingFor(h), 1) << "host " << h;
}

// A host whose only text was dropped for the bound in all leaves no entry behind; once a backlog
// is run the worker keeps nothing of it.
TEST_F(VerbWorkerBound, AHostWithNothingWaitingLeavesNothingBehind) {
    auto worker = std::make_shared<VerbWorker>();
    {
        box::MutexLock held(gVerbLock);
        holdTheWorker(*worker, job(777777, 60));
        // One host with one big job, then hosts of small ones until the big one makes way.
        ASSERT_TRUE(worker->post(job(1, 100000), kHostVerbsBound));
        for (uint32_t h = 2; h < 4000; ++h) worker->post(job(h, 60), kHostVerbsBound);
        EXPECT_EQ(worker->pendingFor(1), 0);
        size_t kept = 1;  // the host whose job holds the worker
        for (uint32_t h = 1; h < 4000; ++h) kept += worker->pendingFor(h) > 0 ? 1 : 0;
        EXPECT_EQ(worker->hostsKept(), kept);
        EXPECT_LE(worker->bytesWaiting(), kVerbBytesBound);
    }
    ASSERT_TRUE(drained(*worker, 60s));
    EXPECT_EQ(worker->hostsKept(), 0u);
    EXPECT_EQ(worker->bytesWaiting(), 0u);
}
