// The verb worker on its own, with synthetic senders and no network: what waits is bounded in all
// whatever the number of senders, the newest texts of the host that waits the most make room,
// never one of a host under its share; a host with nothing waiting leaves nothing behind, and the
// drops are said in one line a second at most, with the hosts and their counts; a round takes a
// bounded number of texts stored alone, so a flood of them leaves another host's change a round of
// one store away.
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>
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

namespace {

// Runs of the texts of StoredAloneFlood: host, its text's number, and how long it waited.
struct Ran {
    uint32_t host;
    int seq;
    std::chrono::steady_clock::duration waited;
};

class VerbWorkerRounds : public VerbWorkerBound {
protected:
    // A text of sender numbered seq, stored alone (its own store of kStore) or grouped into the
    // round's commit; its run is recorded with how long it waited from now.
    VerbJob text(uint32_t sender, int seq, bool alone) {
        VerbJob j = job(sender, 60);
        j.verb = alone ? devproto::V::SetCutEdgeParams : devproto::V::SetUrlParams;
        j.groupable = !alone;
        const auto posted = std::chrono::steady_clock::now();
        j.run = [this, sender, seq, posted](ReplySink&, const VerbLockHeld*) {
            std::this_thread::sleep_for(kStore);
            box::MutexLock g(mu);
            ran.push_back({sender, seq, std::chrono::steady_clock::now() - posted});
        };
        return j;
    }
    // The longest wait of host's texts, and whether they ran in order, all count of them.
    std::chrono::milliseconds longestWait(uint32_t host, int count) QEL_REQUIRES(mu) {
        std::chrono::steady_clock::duration most{};
        int next = 0;
        for (const Ran& r : ran) {
            if (r.host != host) continue;
            EXPECT_EQ(r.seq, next++) << "host " << host;
            most = std::max(most, r.waited);
        }
        EXPECT_EQ(next, count) << "host " << host;
        return std::chrono::duration_cast<std::chrono::milliseconds>(most);
    }
    static constexpr std::chrono::milliseconds kStore{10};
    std::vector<Ran> ran QEL_GUARDED_BY(mu);
};

}  // namespace

// 200 hosts each queue 4 texts stored alone (a store of 10 ms each, 8 s of stores in all); while
// they run, another host changes a window every 0.1 s and a host at an ordinary pace sends a text
// stored alone every 0.3 s. Each of theirs is run within a round of one commit and one store
// (well under the 2 s a round of a store per flooding host takes), in order; every text runs, each
// host's in order, and the flooders take the stores in turn (each one's first before any one's
// second).
TEST_F(VerbWorkerRounds, AFloodOfTextsStoredAloneLeavesOthersARoundOfOneStore) {
    const uint32_t kFlooders = 200, kChanger = 500001, kPaced = 500002;
    const int kEach = 4;
    auto worker = std::make_shared<VerbWorker>();
    {
        box::MutexLock held(gVerbLock);
        holdTheWorker(*worker, job(777777, 60));
        for (int i = 0; i < kEach; ++i)
            for (uint32_t h = 1; h <= kFlooders; ++h)
                ASSERT_TRUE(worker->post(text(h, i, true), kHostVerbsBound));
    }
    int changes = 0, paced = 0;
    for (int tick = 0; tick < 30; ++tick) {
        ASSERT_TRUE(worker->post(text(kChanger, changes++, false), kHostVerbsBound));
        if (tick % 3 == 0) {
            ASSERT_TRUE(worker->post(text(kPaced, paced++, true), kHostVerbsBound));
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(drained(*worker, 60s));
    box::MutexLock g(mu);
    // A round here is a commit and a store of 10 ms; the margin is for a loaded machine.
    EXPECT_LT(longestWait(kChanger, changes).count(), 600);
    EXPECT_LT(longestWait(kPaced, paced).count(), 600);
    std::vector<size_t> firstAt(kFlooders + 1), secondAt(kFlooders + 1);
    for (size_t at = 0; at < ran.size(); ++at) {
        const Ran& r = ran[at];
        if (r.host > kFlooders) continue;
        if (r.seq == 0) firstAt[r.host] = at;
        if (r.seq == 1) secondAt[r.host] = at;
    }
    for (uint32_t h = 1; h <= kFlooders; ++h) longestWait(h, kEach);
    EXPECT_LT(*std::max_element(firstAt.begin() + 1, firstAt.end()),
              *std::min_element(secondAt.begin() + 1, secondAt.end()));
}
