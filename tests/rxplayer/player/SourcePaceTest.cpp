// When the reader feeds each video packet, for sources that deliver alike at every pace: a
// simulated source (when each packet arrives, with which stamp), the read-ahead noting each
// arrival, and the reader feeding each packet at the time SourcePace gives. A packet fed less
// than half a picture after the one before is a picture the channel never shows (it shows the
// newest picture due).
#include <gtest/gtest.h>

#include <vector>

#include "SourcePace.h"

namespace {

constexpr int64_t kMs = 1000, kS = 1000000;

struct Arrival {
    int64_t at, us;
};

struct Fed {
    std::vector<int64_t> at;  // when each packet was fed
    int64_t step = 0;         // the source's picture step
    int lost = 0;             // pictures fed too close to the next to be shown
    int lostAfter(int64_t from) const {
        int n = 0;
        for (size_t i = 0; i + 1 < at.size(); i++)
            if (at[i] >= from && at[i + 1] - at[i] < step / 2) n++;
        return n;
    }
};

// Feeds the packets in arrival order, each when it is due (never before it arrived); the
// read-ahead notes every packet that arrived by then. fillAfter: packets that may wait in the
// read-ahead before it counts as full (a file's server gives more than is shown).
Fed feed(const std::vector<Arrival>& in, size_t fillAfter = SIZE_MAX, int64_t stepUs = 40000) {
    SourceDelivery delivery(stepUs);
    SourcePace pace;
    Fed out;
    std::vector<int64_t> line(in.size());
    size_t noted = 0;
    int64_t t = 0, last = INT64_MIN;
    auto note = [&](int64_t until, size_t fed) {
        while (noted < in.size() && in[noted].at <= until) {
            if (noted - fed >= fillAfter) {
                delivery.filled();
                break;
            }
            delivery.packetArrived(in[noted].at, noted == 0 ? 0 : in[noted].at - last);
            line[noted] = delivery.videoArrived(in[noted].us, true, in[noted].at);
            last = in[noted].at;
            noted++;
        }
    };
    out.step = in.size() > 1 && in[1].us != kNoStamp ? in[1].us - in[0].us : stepUs;
    for (size_t i = 0; i < in.size(); i++) {
        t = std::max(t, in[i].at);
        note(t, i);
        if (noted <= i) {  // held back by a full read-ahead: it arrives now
            note(in[i].at, 0);
        }
        int64_t due = pace.due(line[i], t, delivery.now());
        // Waiting, the reader sees what arrives meanwhile.
        while (due > t) {
            const bool full = noted - i >= fillAfter;
            const int64_t next = noted < in.size() && !full ? in[noted].at : INT64_MAX;
            if (next >= due) {
                t = due;
                break;
            }
            t = next;
            note(t, i);
            due = pace.due(line[i], t, delivery.now());
        }
        out.at.push_back(t);
    }
    out.lost = out.lostAfter(0);
    return out;
}

// A live source of fps pictures a second for `seconds`, each arriving `delay` after its time,
// delivered in blocks of `block` (every picture of a block arrives with its last).
std::vector<Arrival> live(int fps, int64_t seconds, int64_t block, int64_t delay = 5 * kMs) {
    std::vector<Arrival> v;
    const int64_t step = kS / fps;
    for (int64_t us = 0; us < seconds * kS; us += step) {
        int64_t at = us + delay;
        if (block > 0) at = (us / block + 1) * block + delay;
        v.push_back({at, us});
    }
    return v;
}

// How far behind its source (stamp against feed time) packet i is shown.
int64_t behind(const std::vector<Arrival>& in, const Fed& f, size_t i) {
    return f.at[i] - in[i].us;
}

TEST(SourcePace, ASourceInBlocksOrSegmentsShowsEveryPictureABlockBehind) {
    struct Row {
        const char* name;
        int fps;
        int64_t block;
    } rows[] = {{"TS in 1 s blocks", 30, kS},
                {"TS in 0.25 s blocks", 30, kS / 4},
                {"HLS, 1 s segments", 25, kS},
                {"HLS, 6 s segments", 30, 6 * kS}};
    for (const Row& r : rows) {
        const std::vector<Arrival> in = live(r.fps, 40, r.block);
        const Fed f = feed(in);
        // After the first three blocks every picture shows, at most two blocks behind.
        const int64_t settled = 3 * r.block + kS;
        EXPECT_EQ(f.lostAfter(settled), 0) << r.name;
        const size_t lastOne = in.size() - 1;
        EXPECT_LE(behind(in, f, lastOne), 2 * r.block + 200 * kMs) << r.name;
    }
}

TEST(SourcePace, AStallsBacklogIsSkippedAndTheSourceIsLiveAgain) {
    // 60 pictures a second, held back for 3 s at second 10, then sent at once.
    std::vector<Arrival> in = live(60, 30, 0);
    for (Arrival& a : in)
        if (a.us >= 10 * kS && a.us < 13 * kS) a.at = 13 * kS + 5 * kMs;
    const Fed f = feed(in);
    const size_t before = 9 * 60, after = 20 * 60;
    EXPECT_LE(behind(in, f, before), 150 * kMs);
    EXPECT_LE(behind(in, f, after), behind(in, f, before) + 100 * kMs);
    // A picture a frame apart is not lost to arrival jitter of a few milliseconds.
    EXPECT_EQ(f.lostAfter(15 * kS), 0);
    // A 25 s stall: its backlog fills the read-ahead (20 s), and is still a backlog.
    std::vector<Arrival> longer = live(60, 50, 0);
    for (Arrival& a : longer)
        if (a.us >= 10 * kS && a.us < 35 * kS) a.at = 35 * kS + 5 * kMs;
    const Fed g = feed(longer, 1200);
    EXPECT_LE(behind(longer, g, 45 * 60), behind(longer, g, before) + 100 * kMs);
}

TEST(SourcePace, ArrivalJitterLosesNoPicture) {
    // 30 pictures a second, each arriving 5-45 ms after its time, at random.
    std::vector<Arrival> in = live(30, 30, 0);
    uint32_t seed = 7;
    for (Arrival& a : in) {
        seed = seed * 1103515245u + 12345u;
        a.at = a.us + 5 * kMs + static_cast<int64_t>((seed >> 16) % 40) * kMs;
    }
    const Fed f = feed(in);
    EXPECT_EQ(f.lostAfter(5 * kS), 0);
    EXPECT_LE(behind(in, f, in.size() - 1), 150 * kMs);
}

TEST(SourcePace, AStartBurstOfALiveSourceIsSkipped) {
    // The server sends the last 3 s at once, then the pictures as they come.
    std::vector<Arrival> in = live(60, 20, 0);
    for (Arrival& a : in)
        if (a.us < 3 * kS) a.at = 3 * kS;
    const Fed f = feed(in);
    EXPECT_LE(behind(in, f, in.size() - 1), 500 * kMs);
    // Told from a file within a few seconds; every picture shows from then on.
    EXPECT_EQ(f.lostAfter(9 * kS), 0);
}

TEST(SourcePace, AFileIsShownWholeAt1xWhateverItsServerDoes) {
    // 20 s of 30 pictures a second, all there at once (the read-ahead fills), and the same
    // from a server that stalls 2 s at second 5.
    for (bool stall : {false, true}) {
        std::vector<Arrival> in;
        for (int64_t us = 0; us < 20 * kS; us += kS / 30) {
            int64_t at = us / 100;
            if (stall && us >= 5 * kS) at += 7 * kS;
            in.push_back({at, us});
        }
        const Fed f = feed(in, 300);
        EXPECT_EQ(f.lost, 0) << stall;
        const double took = static_cast<double>(f.at.back() - f.at.front()) / kS;
        EXPECT_NEAR(took, stall ? 22.0 : 20.0, 0.5) << stall;
    }
}

TEST(SourcePace, StampsThatStepBackOrCarryNoneLoseNothing) {
    // A file of two recordings joined, the second's stamps 0.4 s behind the first's end; and
    // raw H.264 without stamps, at its frame rate.
    std::vector<Arrival> joined;
    for (int i = 0; i < 600; i++) {
        const int64_t us = (i < 300 ? i : i - 12) * (kS / 30);
        joined.push_back({i * 1000, us});
    }
    const Fed a = feed(joined, 300);
    EXPECT_EQ(a.lost, 0);
    EXPECT_NEAR(static_cast<double>(a.at.back() - a.at.front()) / kS, 20.0, 0.2);
    std::vector<Arrival> raw;
    for (int i = 0; i < 250; i++) raw.push_back({i * 1000, kNoStamp});
    const Fed b = feed(raw, 300, 40000);
    EXPECT_EQ(b.lost, 0);
    EXPECT_NEAR(static_cast<double>(b.at.back() - b.at.front()) / kS, 10.0, 0.2);
}

}  // namespace
