// The verb worker on its own, with synthetic senders and no network: what waits is bounded in all
// whatever the number of senders, the newest texts of the host that waits the most make room,
// never one of a host under its share; a host with nothing waiting leaves nothing behind, and the
// drops are said in one line a second at most, with the hosts and their counts (a host crowded out
// by a flood named); a round takes one text stored alone, the hosts in turn, and each host's whole
// group, so neither a flood nor hosts looping texts stored alone hold another host's changes.
#include <arpa/inet.h>

#include <algorithm>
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
    // Waits until worker has run everything (ranAll), gives its last drop line time to be said,
    // ends it and returns what was printed since the capture of standard output began.
    static std::string endCaptured(std::shared_ptr<VerbWorker>& worker, bool& ranAll,
                                   std::chrono::milliseconds settle) {
        ranAll = drained(*worker, 60s);
        std::this_thread::sleep_for(settle);
        worker.reset();
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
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

// The texts of host the drop lines in out name it with, summed over the lines.
long droppedOf(const std::string& out, uint32_t host) {
    const std::string mark = " " + hostName(host) + " ";
    long sum = 0;
    for (size_t at = 0; (at = out.find(mark, at)) != std::string::npos; at += mark.size())
        sum += strtol(out.c_str() + at + mark.size(), nullptr, 10);
    return sum;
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
    bool ranAll = false;
    const std::string out = endCaptured(worker, ranAll, 1500ms);
    ASSERT_TRUE(ranAll);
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
// stored alone every 0.3 s. Each change is run within a round of one commit and one store (well
// under the 2 s a round of a store per flooding host takes), in order; the paced host's texts
// wait for at most one store of each flooder; every text runs, each host's in order, and the
// flooders take the stores in turn (each one's first before any one's second).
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
    // Where the runs stood when each of the paced host's texts was posted.
    std::vector<size_t> pacedPostedAt;
    for (int tick = 0; tick < 30; ++tick) {
        ASSERT_TRUE(worker->post(text(kChanger, changes++, false), kHostVerbsBound));
        if (tick % 3 == 0) {
            {
                box::MutexLock g(mu);
                pacedPostedAt.push_back(ran.size());
            }
            ASSERT_TRUE(worker->post(text(kPaced, paced++, true), kHostVerbsBound));
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(drained(*worker, 60s));
    box::MutexLock g(mu);
    // A round here is a commit and a store of 10 ms; the margin is for a loaded machine.
    EXPECT_LT(longestWait(kChanger, changes).count(), 600);
    longestWait(kPaced, paced);
    // The paced host's text stored alone waits for the flooders' stores in turn: from when it
    // came, or its host's text before it ran, at most one of each after the one running then.
    for (size_t at = 0, k = 0, previous = 0; at < ran.size(); ++at) {
        if (ran[at].host != kPaced) continue;
        std::map<uint32_t, int> stores;
        for (size_t i = std::max(pacedPostedAt[k], previous); i < at; ++i) ++stores[ran[i].host];
        previous = at + 1;
        for (const auto& f : stores) {
            if (f.first > kFlooders) continue;
            EXPECT_LE(f.second, 2) << "flooder " << f.first;
        }
        ++k;
    }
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

namespace {

// The worker beside hosts that keep texts stored alone coming, on a store of kSlowStore: a text
// stored alone takes a store, and so does the commit of a round's grouped texts.
class VerbWorkerTurns : public VerbWorkerRounds {
protected:
    // A text of sender numbered seq.
    VerbJob turnText(uint32_t sender, int seq, bool alone) {
        VerbJob j = text(sender, seq, alone);
        const auto posted = std::chrono::steady_clock::now();
        j.run = [this, sender, seq, alone, posted](ReplySink&, const VerbLockHeld*) {
            // A round's grouped texts run first, then its text stored alone: a grouped text
            // behind one stored alone is the first of a round, whose commit takes a store.
            bool stores = alone;
            {
                box::MutexLock g(mu);
                stores = stores || !lastGrouped;
                lastGrouped = !alone;
            }
            if (stores) std::this_thread::sleep_for(kSlowStore);
            box::MutexLock g(mu);
            ran.push_back({sender, seq, std::chrono::steady_clock::now() - posted});
        };
        return j;
    }
    // A host that sends texts stored alone while looping: in a closed loop (the next once the
    // last is answered, that is once the worker has none of it), or every 33 ms.
    std::thread looper(VerbWorker& worker, uint32_t host, bool closedLoop,
                       std::atomic<bool>& looping, std::atomic<int>& sent) {
        return std::thread([this, &worker, host, closedLoop, &looping, &sent] {
            auto next = std::chrono::steady_clock::now();
            while (looping) {
                worker.post(turnText(host, sent++, true), kHostVerbsBound);
                next += 33ms;
                if (!closedLoop) {
                    std::this_thread::sleep_until(next);
                    continue;
                }
                while (looping && worker.pendingFor(host) > 0) std::this_thread::sleep_for(1ms);
            }
        });
    }
    // The controller's continuous run: count texts 16 ms apart, every 20th stored alone.
    void controllerRun(VerbWorker& worker, uint32_t host, int count) {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(worker.post(turnText(host, i, i % 20 == 10), kHostVerbsBound));
            next += 16ms;
            std::this_thread::sleep_until(next);
        }
    }
    // The waits of host's texts, in ms, sorted; they ran in order, all count of them.
    std::vector<long> waitsOf(uint32_t host, int count) QEL_REQUIRES(mu) {
        longestWait(host, count);
        std::vector<long> w;
        for (const Ran& r : ran)
            if (r.host == host)
                w.push_back(
                    std::chrono::duration_cast<std::chrono::milliseconds>(r.waited).count());
        std::sort(w.begin(), w.end());
        return w;
    }
    static constexpr std::chrono::milliseconds kSlowStore{30};
    bool lastGrouped QEL_GUARDED_BY(mu) = false;
};

}  // namespace

// Hosts that keep texts stored alone coming take the store in turn with the controller: one host
// sending them 30 times a second, or one to five hosts each sending its next as soon as the last
// is run, beside the controller's run of a text every 16 ms (every 20th stored alone), on a 30 ms
// store: every text of the run is run, in order, half within 0.5 s and each within 2 s.
TEST_F(VerbWorkerTurns, HostsLoopingTextsStoredAloneHoldNoRunOfTheController) {
    const uint32_t kController = 900001;
    const struct {
        const char* name;
        int hosts;
        bool closedLoop;
    } cases[] = {{"one host at 30 a second", 1, false},
                 {"one host in a closed loop", 1, true},
                 {"five hosts in closed loops", 5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            box::MutexLock g(mu);
            ran.clear();
        }
        auto worker = std::make_shared<VerbWorker>();
        std::atomic<bool> looping{true};
        std::atomic<int> seqs[5] = {};
        std::vector<std::thread> loops;
        for (int h = 1; h <= c.hosts; ++h)
            loops.push_back(looper(*worker, h, c.closedLoop, looping, seqs[h - 1]));
        std::this_thread::sleep_for(200ms);
        const int kRun = 150;
        controllerRun(*worker, kController, kRun);
        // The run is done once its last text has run; the loops stop then.
        for (int i = 0; i < 400; ++i) {
            {
                box::MutexLock g(mu);
                if (std::count_if(ran.begin(), ran.end(),
                                  [&](const Ran& r) { return r.host == kController; }) == kRun)
                    break;
            }
            std::this_thread::sleep_for(20ms);
        }
        looping = false;
        for (std::thread& t : loops) t.join();
        ASSERT_TRUE(drained(*worker, 30s));
        box::MutexLock g(mu);
        const std::vector<long> w = waitsOf(kController, kRun);
        ASSERT_EQ(w.size(), static_cast<size_t>(kRun));
        EXPECT_LT(w[w.size() / 2], 500);
        EXPECT_LT(w.back(), 2000);
        for (int h = 1; h <= c.hosts; ++h) EXPECT_GT(seqs[h - 1].load(), 1) << "host " << h;
    }
}

// Three hosts each in a closed loop of texts stored alone beside the controller's window-mode
// change (a split, stored alone, then four URL and four position texts at once): the change is
// run whole within a second, its texts in order.
TEST_F(VerbWorkerTurns, ThreeLoopingHostsLeaveAWindowModeChangeItsTurn) {
    const uint32_t kController = 900001;
    auto worker = std::make_shared<VerbWorker>();
    std::atomic<bool> looping{true};
    std::atomic<int> seqs[3] = {};
    std::vector<std::thread> loops;
    for (uint32_t h = 1; h <= 3; ++h)
        loops.push_back(looper(*worker, h, true, looping, seqs[h - 1]));
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(worker->post(turnText(kController, i, i == 0), kHostVerbsBound));
    std::this_thread::sleep_for(1500ms);
    looping = false;
    for (std::thread& t : loops) t.join();
    ASSERT_TRUE(drained(*worker, 30s));
    box::MutexLock g(mu);
    EXPECT_LT(waitsOf(kController, 9).back(), 1000);
}

// 50 hosts keep a backlog of texts (nine grouped, then one stored alone) while the controller
// sends a burst of 20 grouped texts 16 ms apart: each round takes the controller's whole group,
// so each of its texts runs within two rounds (of a 30 ms store); one text a round would leave
// the last ones some 0.3 s behind.
TEST_F(VerbWorkerTurns, ARoundTakesTheWholeGroupOfAHostAtTheControllersPace) {
    const uint32_t kController = 900001, kFlooders = 50;
    auto worker = std::make_shared<VerbWorker>();
    std::atomic<bool> flooding{true};
    std::thread feed([&] {
        std::vector<int> seq(kFlooders + 1);
        while (flooding) {
            for (uint32_t h = 1; h <= kFlooders; ++h)
                while (worker->pendingFor(h) < 20) {
                    worker->post(turnText(h, seq[h], seq[h] % 10 == 9), kHostVerbsBound);
                    ++seq[h];
                }
            std::this_thread::sleep_for(2ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(worker->post(turnText(kController, i, false), kHostVerbsBound));
        next += 16ms;
        std::this_thread::sleep_until(next);
    }
    std::this_thread::sleep_for(1s);
    flooding = false;
    feed.join();
    ASSERT_TRUE(drained(*worker, 60s));
    box::MutexLock g(mu);
    EXPECT_LT(waitsOf(kController, 20).back(), 250);
}

// Past the bound in all the newest texts of the host waiting the most make way: of its texts,
// those that run are the oldest, in order, and the drop line counts the others under its name.
TEST_F(VerbWorkerTurns, TheBoundInAllDropsTheNewestTextsOfTheHostWaitingTheMost) {
    const uint32_t kBig = 900002;
    fflush(stdout);
    testing::internal::CaptureStdout();
    auto worker = std::make_shared<VerbWorker>();
    int posted = 0, refused = 0;
    size_t most = 0;
    {
        box::MutexLock held(gVerbLock);
        holdTheWorker(*worker, job(777777, 60));
        // Texts of 2,000 bytes, so that the bound in all is reached before the host's own.
        auto big = [&] {
            VerbJob j = turnText(kBig, posted++, false);
            j.bytes = verbJobBytes(2000);
            return j;
        };
        while (worker->bytesWaiting() + verbJobBytes(2000) <= kVerbBytesBound)
            refused += worker->post(big(), kHostVerbsBound) ? 0 : 1;
        // 200 hosts of two small texts each come behind.
        for (int i = 0; i < 2; ++i)
            for (uint32_t h = 1; h <= 200; ++h)
                refused += worker->post(turnText(h, i, false), kHostVerbsBound) ? 0 : 1;
        most = worker->bytesWaiting();
    }
    bool ranAll = false;
    const std::string out = endCaptured(worker, ranAll, 1200ms);
    ASSERT_TRUE(ranAll);
    EXPECT_EQ(refused, 0);
    EXPECT_LE(most, kVerbBytesBound);
    box::MutexLock g(mu);
    std::vector<int> bigRan;
    for (const Ran& r : ran)
        if (r.host == kBig) bigRan.push_back(r.seq);
    ASSERT_LT(bigRan.size(), static_cast<size_t>(posted));
    for (size_t i = 0; i < bigRan.size(); ++i) ASSERT_EQ(bigRan[i], static_cast<int>(i));
    for (uint32_t h = 1; h <= 200; ++h) longestWait(h, 2);
    const long lost = posted - static_cast<long>(bigRan.size());
    EXPECT_EQ(droppedOf(out, kBig), lost) << out.substr(0, 3000);
}

// While 200 hosts flood 1,000-byte texts past the bound in all (the store held), a script sends
// a burst of 32: what it loses is its newest, and the drop line names it however much more the
// flooders lost.
TEST_F(VerbWorkerTurns, AScriptThatLosesTextsInAFloodIsNamed) {
    const uint32_t kScript = 900003;
    fflush(stdout);
    testing::internal::CaptureStdout();
    auto worker = std::make_shared<VerbWorker>();
    {
        box::MutexLock held(gVerbLock);
        holdTheWorker(*worker, job(777777, 60));
        for (int i = 0; i < 100; ++i)
            for (uint32_t h = 1; h <= 200; ++h) worker->post(job(h, 1000), kHostVerbsBound);
        for (int i = 0; i < 32; ++i) worker->post(turnText(kScript, i, false), kHostVerbsBound);
        for (int i = 0; i < 5; ++i)
            for (uint32_t h = 1; h <= 200; ++h) worker->post(job(h, 1000), kHostVerbsBound);
    }
    bool ranAll = false;
    const std::string out = endCaptured(worker, ranAll, 1200ms);
    ASSERT_TRUE(ranAll);
    box::MutexLock g(mu);
    std::vector<int> scriptRan;
    for (const Ran& r : ran)
        if (r.host == kScript) scriptRan.push_back(r.seq);
    for (size_t i = 0; i < scriptRan.size(); ++i) ASSERT_EQ(scriptRan[i], static_cast<int>(i));
    ASSERT_LT(scriptRan.size(), 32u);
    EXPECT_EQ(droppedOf(out, kScript), 32 - static_cast<long>(scriptRan.size()))
        << out.substr(0, 3000);
}
