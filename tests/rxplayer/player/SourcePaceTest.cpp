// When the reader feeds each video packet, for sources that deliver alike at every pace: a
// simulated source (when each packet arrives, with which stamp), the read-ahead noting each
// arrival, and the reader feeding each packet at the time SourcePace gives. A packet fed less
// than half a picture after the one before is a picture the channel never shows (it shows the
// newest picture due).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>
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

// Feeds the packets in arrival order, each when it is due (never before it arrived), `late`
// after that (a busy machine); the read-ahead notes every packet that arrived by then.
// fillAfter: packets that may wait in the read-ahead before it is full and holds its reads
// until the reader has taken one (a file's server gives more than is shown). kind: what the
// input says of itself.
struct Feeder {
    const std::vector<Arrival>& in;
    size_t fillAfter;
    SourceDelivery delivery;
    std::vector<int64_t> line;
    size_t noted = 0;
    int64_t last = 0, held = 0, heldFrom = -1, release = 0;

    Feeder(const std::vector<Arrival>& v, size_t fill, int64_t stepUs, SourceKind kind)
        : in(v), fillAfter(fill), delivery(stepUs, kind), line(v.size()) {}
    // Reads what has arrived by `until`, the reader having taken `taken` packets.
    void note(int64_t until, size_t taken) {
        while (noted < in.size()) {
            if (noted - taken >= fillAfter) {
                if (heldFrom < 0) heldFrom = last;
                return;
            }
            const int64_t at = std::max(in[noted].at, release);
            if (at > until) return;
            const int64_t free = at - held;
            delivery.packetArrived(free, noted == 0 ? 0 : at - std::max(last, release));
            line[noted] = delivery.videoArrived(in[noted].us, true, at, free);
            last = at;
            noted++;
        }
    }
    // The reader took packet `taken - 1` at t: a full read-ahead reads again.
    void took(int64_t t, size_t taken) {
        if (heldFrom >= 0 && noted - taken < fillAfter) {
            held += t - heldFrom;
            heldFrom = -1;
            release = t;
        }
    }
};

Fed feed(const std::vector<Arrival>& in, size_t fillAfter = SIZE_MAX, int64_t stepUs = 40000,
         SourceKind kind = SourceKind::Unknown,
         const std::function<int64_t(size_t)>& late = nullptr) {
    Feeder f(in, fillAfter, stepUs, kind);
    SourcePace pace;
    Fed out;
    int64_t t = 0;
    out.step = in.size() > 1 && in[1].us != kNoStamp ? in[1].us - in[0].us : stepUs;
    for (size_t i = 0; i < in.size(); i++) {
        t = std::max(t, in[i].at);
        f.note(t, i);
        if (f.noted <= i) {  // held back by a full read-ahead: it arrives now
            t = std::max(t, std::max(in[i].at, f.release));
            f.note(t, i);
        }
        int64_t due = pace.due(f.line[i], t, f.delivery.now());
        // Waiting, the reader sees what arrives meanwhile.
        while (due > t) {
            const bool full = f.noted - i >= fillAfter;
            const int64_t next =
                f.noted < in.size() && !full ? std::max(in[f.noted].at, f.release) : INT64_MAX;
            if (next >= due) {
                t = due;
                break;
            }
            t = next;
            f.note(t, i);
            due = pace.due(f.line[i], t, f.delivery.now());
        }
        if (late) {
            // Woken late, the reader asks again.
            t += late(i);
            pace.due(f.line[i], t, f.delivery.now());
        }
        out.at.push_back(t);
        f.took(t, i + 1);
        f.note(t, i + 1);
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
    // A recording whose stamps cross the wrap: they start below zero.
    std::vector<Arrival> wrap;
    for (int i = 0; i < 300; i++) wrap.push_back({i * 1000, (i - 60) * (kS / 30)});
    const Fed w = feed(wrap, 300, 40000, SourceKind::File);
    EXPECT_EQ(w.lost, 0);
    EXPECT_NEAR(static_cast<double>(w.at.back() - w.at.front()) / kS, 10.0, 0.2);
    // Raw H.264 without stamps, paced by its frame rate: 25 and 50 pictures a second.
    for (int64_t step : {40000, 20000}) {
        std::vector<Arrival> raw;
        for (int i = 0; i < 250; i++) raw.push_back({i * 1000, kNoStamp});
        const Fed b = feed(raw, 300, step, SourceKind::File);
        EXPECT_EQ(b.lost, 0) << step;
        EXPECT_NEAR(static_cast<double>(b.at.back() - b.at.front()) / kS, 250.0 * step / kS, 0.2)
            << step;
    }
}

TEST(SourcePace, ARelaysStartBurstOfAnyLengthIsCaughtUpWithinSeconds) {
    // Over HTTP (nothing known of it), 25 pictures a second: a client joining at second J
    // first gets the seconds before J at 6x the stream's rate, then each picture as it comes,
    // for ten minutes; its delay then is its delay after the first minute.
    for (int64_t burst : {3 * kS, 12 * kS}) {
        std::vector<Arrival> in = live(25, 600, 0);
        for (Arrival& a : in) a.at = std::max(a.us + 5 * kMs, burst + a.us / 6);
        in.erase(in.begin(),
                 std::find_if(in.begin(), in.end(), [](const Arrival& a) { return a.us >= 0; }));
        const Fed f = feed(in, 600, 40000);
        const size_t settled = static_cast<size_t>((burst + 6 * kS) / (40 * kMs));
        const size_t minute = 60 * 25, end = in.size() - 1;
        EXPECT_LE(behind(in, f, settled), 300 * kMs) << burst;
        EXPECT_LE(std::llabs(behind(in, f, end) - behind(in, f, minute)), 100 * kMs) << burst;
        EXPECT_EQ(f.lostAfter(in[settled].at), 0) << burst;
    }
}

TEST(SourcePace, ASteadyCameraIsFedAsItArrivesFromItsFirstSecond) {
    // RTSP: the probe's second comes at once when the reader starts, then each picture as it
    // comes. Each is fed within a picture of its arrival from the first second on, none late.
    std::vector<Arrival> in = live(25, 30, 0);
    for (Arrival& a : in) a.at = std::max(a.at, kS + 5 * kMs);
    const Fed f = feed(in, 600, 40000, SourceKind::Live);
    for (size_t i = 26; i < in.size(); i++)
        ASSERT_LE(f.at[i] - in[i].at, 60 * kMs) << "picture " << i;
    EXPECT_EQ(f.lostAfter(kS + 100 * kMs), 0);
}

TEST(SourcePace, ALivePlaylistIsShownASegmentBehindFromItsJoin) {
    // 10 s segments, each listed once complete; joined with five listed, the three before the
    // newest come at once. From the next segment on every picture is shown, a segment behind
    // and a bit, and it does not slip: its delay ten minutes after the join is its delay after
    // the first minute.
    constexpr int64_t kSeg = 10 * kS, kJoin = 55 * kS;
    std::vector<Arrival> in;
    for (int64_t us = 2 * kSeg; us < kJoin + 600 * kS; us += 40 * kMs) {
        const int64_t listed = (us / kSeg + 1) * kSeg + 300 * kMs;
        in.push_back({std::max(listed, kJoin + 200 * kMs) + (us % kSeg) / 500, us});
    }
    const Fed f = feed(in, 600, 40000, SourceKind::Segments);
    const size_t newest = static_cast<size_t>(3 * kSeg / (40 * kMs));
    const size_t minute = newest + 60 * 25, end = in.size() - 1;
    // One picture at most, where the span the segments showed takes over from the join's.
    EXPECT_LE(f.lostAfter(f.at[newest] + kS), 1);
    EXPECT_LE(behind(in, f, minute), kSeg + 500 * kMs);
    EXPECT_LE(std::llabs(behind(in, f, end) - behind(in, f, minute)), 500 * kMs);
}

TEST(SourcePace, ALivePlaylistIsAtItsEdgeAgainAfterAStall) {
    // 2 s segments, each listed once complete, six listed. The source stops at second 30 for
    // 10 s or 20 s, then sends what it owes at once: the playlist lists the last six of those
    // segments (after 20 s it has dropped four, and the stamps jump past the last seen), which
    // are fetched one after another.
    constexpr int64_t kSeg = 2 * kS, kStop = 30 * kS;
    for (int64_t stall : {10 * kS, 20 * kS}) {
        const int64_t back = kStop + stall, gone = std::max(kStop, back - 6 * kSeg);
        std::vector<Arrival> in;
        for (int64_t us = 0; us < 90 * kS; us += 40 * kMs) {
            if (us >= kStop && us < gone) continue;
            const int64_t fetched = us < kStop ? 0 : back + (us - gone) / kSeg * 50 * kMs;
            const int64_t listed = std::max((us / kSeg + 1) * kSeg, fetched) + 300 * kMs;
            in.push_back({listed + (us % kSeg) / 500, us});
        }
        const Fed f = feed(in, 600, 40000, SourceKind::Segments);
        auto at = [&](int64_t us) {
            return static_cast<size_t>(
                std::find_if(in.begin(), in.end(), [&](const Arrival& a) { return a.us >= us; }) -
                in.begin());
        };
        // Where it was before the stall within 6 s of the source's return, and from then on.
        const int64_t before = behind(in, f, at(kStop - 5 * kS));
        for (int64_t after : {6 * kS, 20 * kS, 40 * kS})
            EXPECT_LE(behind(in, f, at(back + after)), before + 500 * kMs)
                << stall / kS << " s stall, " << after / kS << " s after";
    }
}

TEST(SourcePace, ALivePlaylistIsAtItsEdgeAfterTwoStallsAsFetched) {
    // 2 s segments as a player's playlist reader fetched them, 30 pictures a second: each
    // segment r after its end, then the source stopped 10 s and, 20 s later, 20 s; what it owed
    // came in one fetch or two, and the second time the segments that expired meanwhile were
    // skipped, in the middle of a fetch (the stamps jump 8 s where nothing waited).
    struct Fetch {
        double at, from, to;  // seconds: when, and the stamps of the pictures it brought
    };
    struct Row {
        const char* name;
        double r[3];  // each segment's lateness before, between and after the stalls
        std::vector<Fetch> first, second;  // what the source owed after each stall
    } rows[] = {
        {"one fetch, then two",
         {1.16, 1.22, 0.41},
         {{33.19, 22, 32}},
         {{64.34, 44, 52}, {66.37, 52, 52.04}, {66.38, 54, 66}}},
        {"two fetches, then segments skipped",
         {1.18, 0.3, 0.42},
         {{32.22, 22, 30}, {34.24, 30, 34}},
         {{64.4, 44, 44.07}, {64.41, 52, 64}}},
    };
    constexpr int64_t kSeg = 2 * kS;
    for (const Row& row : rows) {
        std::vector<Arrival> in;
        auto fetch = [&](const Fetch& f) {
            for (int64_t n = std::llround(f.from * 30); n < std::llround(f.to * 30); n++) {
                const int64_t us = n * kS / 30;
                in.push_back(
                    {std::llround(f.at * kS) + (us - std::llround(f.from * kS)) / 1000, us});
            }
        };
        // Segments from second `from` to `to`, each fetched r after its end.
        auto segments = [&](double from, double to, double r) {
            for (double s = from; s < to; s += 2) fetch({s + 2 + r, s, s + 2});
        };
        segments(0, 22, row.r[0]);
        for (const Fetch& f : row.first) fetch(f);
        segments(row.first.back().to, 44, row.r[1]);
        for (const Fetch& f : row.second) fetch(f);
        segments(row.second.back().to, 120, row.r[2]);
        const Fed f = feed(in, 4000, 40000, SourceKind::Segments);
        // From 6 s after the source is back: every picture, each no later than a player that
        // shows each segment from its arrival at the segment's pace, and half a second.
        const int64_t back = 64 * kS + 300 * kMs;
        for (size_t i = 0; i < in.size(); i++) {
            if (in[i].at < back + 6 * kS) continue;
            const int64_t paced = in[i].at + in[i].us % kSeg;
            ASSERT_LE(f.at[i], paced + 500 * kMs)
                << row.name << ": picture at " << in[i].us / kMs << " ms";
        }
        // One picture at most, where the span held settles as the stall's runs leave it.
        EXPECT_LE(f.lostAfter(back + 6 * kS), 1) << row.name;
    }
}

TEST(SourcePace, AFileOnABusyMachinePlaysAt1x) {
    // A file from a path or a server (all there at once), the reader 0-15 ms late at random
    // for each picture and 300 ms late every 4 s: the pass takes the file's time, within 1 %,
    // with every picture but those the reader was late with.
    for (SourceKind kind : {SourceKind::File, SourceKind::Unknown}) {
        std::vector<Arrival> in;
        for (int64_t us = 0; us < 60 * kS; us += kS / 25) in.push_back({us / 100, us});
        uint32_t seed = 11;
        const Fed f = feed(in, 300, 40000, kind, [&seed](size_t i) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int64_t>((seed >> 16) % 16 + (i % 100 == 50 ? 300 : 0)) * kMs;
        });
        const double took = static_cast<double>(f.at.back() - f.at.front()) / kS;
        EXPECT_NEAR(took, 60.0, 0.6) << static_cast<int>(kind);
        // The picture fed when the reader was 300 ms late is replaced at once by the next.
        EXPECT_LE(f.lost, static_cast<int>(in.size() / 100)) << static_cast<int>(kind);
    }
}

TEST(SourcePace, WhatTheInputSaysOfItselfDecidesFirst) {
    // The camera protocols are live from their first packet, whatever they give of themselves;
    // a playlist by whether it ends; a recording by the length or the duration it gives; a
    // path by whether it can go back; anything else by its delivery.
    InputFacts none, seekable, length, playlist, ended, duration;
    seekable.seekable = true;
    length.length = true;
    playlist.playlist = true;
    ended.playlist = ended.ends = ended.length = true;
    // An RTSP session whose range has an end.
    duration.ends = duration.length = true;
    const struct Row {
        const char* url;
        const InputFacts& in;
        SourceKind kind;
    } rows[] = {
        {"rtsp://10.0.0.2/cam", length, SourceKind::Live},
        {"RTSP://10.0.0.2/cam", none, SourceKind::Live},
        {"rtsps://10.0.0.2/cam", length, SourceKind::Live},
        {"rtsp://10.0.0.2/rec", duration, SourceKind::File},
        {"RTSPS://10.0.0.2/rec", duration, SourceKind::File},
        {"rtmp://10.0.0.2/vod/a", duration, SourceKind::Live},
        {"rtp://239.1.1.1:5004", none, SourceKind::Live},
        {"udp://0.0.0.0:5000", none, SourceKind::Live},
        {"srt://10.0.0.2:9000", none, SourceKind::Live},
        {"rtmp://10.0.0.2/live/a", length, SourceKind::Live},
        {"rtmps://10.0.0.2/live/a", none, SourceKind::Live},
        {"http://10.0.0.2/live.m3u8", playlist, SourceKind::Segments},
        {"http://10.0.0.2/vod.m3u8", ended, SourceKind::File},
        {"http://10.0.0.2/rec.ts", length, SourceKind::Recording},
        {"http://10.0.0.2/rec.ts", seekable, SourceKind::Recording},
        {"https://10.0.0.2/rec.mp4", length, SourceKind::Recording},
        {"http://10.0.0.2/live.ts", none, SourceKind::Unknown},
        {"/mnt/rec.ts", seekable, SourceKind::File},
        {"file:/mnt/rec.ts", seekable, SourceKind::File},
        {"/tmp/fifo", none, SourceKind::Unknown},
    };
    for (const Row& r : rows) EXPECT_EQ(sourceKind(r.url, r.in), r.kind) << r.url;
}

// A recording that comes `rate` times as fast as it plays, `burst` of it at once first, each
// packet read as it comes while the read-ahead has room.
std::vector<Arrival> delivered(double rate, int64_t seconds, int64_t burst = 0) {
    std::vector<Arrival> v;
    for (int64_t us = 0; us < seconds * kS; us += 40 * kMs)
        v.push_back(
            {std::max<int64_t>(0, static_cast<int64_t>((us - burst) / rate)) + 5 * kMs, us});
    return v;
}

TEST(SourcePace, ARecordingPlaysAt1xWithEveryPictureHoweverFastItComes) {
    // 60 s delivered at 1.15x to 1.45x its rate, and at 0.8x (ridden out as it comes): every
    // picture shows, and the pass takes its own time (a slower one the delivery's).
    for (double rate : {1.15, 1.3, 1.45, 0.8}) {
        const std::vector<Arrival> in = delivered(rate, 60);
        const Fed f = feed(in, 600, 40000, SourceKind::Recording);
        EXPECT_EQ(f.lost, 0) << rate;
        const double took = static_cast<double>(f.at.back() - f.at.front()) / kS;
        EXPECT_NEAR(took, rate > 1 ? 60.0 : 60.0 / rate, 0.5) << rate;
    }
}

TEST(SourcePace, ACameraThatGivesALengthIsLive) {
    // A camera over HTTP that gives itself a length: its last second at once, then at 1x. It
    // is live: within seconds at its edge, every picture shown.
    const std::vector<Arrival> in = delivered(1.0, 60, kS);
    const Fed f = feed(in, 600, 40000, SourceKind::Recording);
    const size_t settled = 15 * 25;
    EXPECT_LE(f.at[settled] - in[settled].at, 150 * kMs);
    EXPECT_EQ(f.lostAfter(f.at[settled]), 0);
}

TEST(SourcePace, ARecordingIsNeverTurnedLiveByALaterStretchAt1x) {
    // A recording that gives only its length, its first 3 s or 8 s delivered at 1.2x or 1.3x,
    // the rest at exactly 1x: a file from its start, every picture at 1x. It was turned live
    // once its delivery stood at 1x for 5 s, and skipped what it had run ahead. (One whose
    // first second comes at once and the rest at 1x is a camera's delivery: live.)
    for (const auto& [rate, fast] : {std::pair<double, int64_t>{1.3, 8 * kS}, {1.2, 3 * kS}}) {
        std::vector<Arrival> in;
        for (int64_t us = 0; us < 40 * kS; us += 40 * kMs) {
            const int64_t at = us < fast ? static_cast<int64_t>(us / rate)
                                         : static_cast<int64_t>(fast / rate) + (us - fast);
            in.push_back({at + 5 * kMs, us});
        }
        const Fed f = feed(in, 600, 40000, SourceKind::Recording);
        EXPECT_EQ(f.lost, 0) << rate;
        const double took = static_cast<double>(f.at.back() - f.at.front()) / kS;
        EXPECT_NEAR(took, 40.0, 0.5) << rate;
    }
}

TEST(SourcePace, ARecordingWhoseServerHonoursRangesIsAFileHoweverItComes) {
    // Its first 3 s at once, then at exactly 1x, as a camera that gives itself a length comes:
    // declared a recording (its server answered a range request) a moment after its open, it
    // is a file, and stays one when it is sought back to its start and comes so again.
    SourceDelivery d(40000, SourceKind::Recording);
    auto pass = [&d](int64_t t0) {
        for (int64_t us = 0; us < 20 * kS; us += 40 * kMs) {
            const int64_t at = t0 + std::max<int64_t>(0, us - 3 * kS) + 5 * kMs;
            d.packetArrived(at, us <= 3 * kS ? 0 : 40 * kMs);
            d.videoArrived(us, true, at, at);
            if (t0 == 0 && at >= 500 * kMs) d.declareRecording();
        }
    };
    pass(0);
    EXPECT_TRUE(d.now().file);
    EXPECT_FALSE(d.now().live);
    d.ended();
    d.restart();
    EXPECT_TRUE(d.knownFile());
    pass(30 * kS);
    EXPECT_TRUE(d.now().file);
    EXPECT_FALSE(d.now().live);
}

TEST(SourcePace, AnInputReadAgainAfterItsEndIsWhatItsOpenDeclared) {
    // Read again from its start after its end (a camera or a relay that restarted), a source
    // is what its open declared: a camera protocol live from its first packet, an endless body
    // told by its delivery again (its last 2 s at once, then 1x: live), a file a file. A live
    // playlist ends only once its list ends: then it is one that ends, a file.
    const struct Row {
        SourceKind kind;
        bool live, file;
    } rows[] = {
        {SourceKind::Live, true, false},      {SourceKind::Unknown, true, false},
        {SourceKind::Recording, true, false}, {SourceKind::Segments, false, true},
        {SourceKind::File, false, true},
    };
    for (const Row& r : rows) {
        SourceDelivery d(40000, r.kind);
        for (int64_t us = 0; us < 10 * kS; us += 40 * kMs) {
            d.packetArrived(us, 40 * kMs);
            d.videoArrived(us, true, us, us);
        }
        d.ended();
        d.restart();
        EXPECT_EQ(d.knownFile(), r.file) << static_cast<int>(r.kind);
        const int64_t t0 = 11 * kS;
        for (int64_t us = 0; us < 10 * kS; us += 40 * kMs) {
            const int64_t at = t0 + std::max<int64_t>(0, us - 2 * kS) + 5 * kMs;
            d.packetArrived(at, us <= 2 * kS ? 0 : 40 * kMs);
            d.videoArrived(us, true, at, at);
        }
        const Delivery now = d.now();
        EXPECT_EQ(now.live, r.live) << static_cast<int>(r.kind);
        EXPECT_EQ(now.file, r.file) << static_cast<int>(r.kind);
    }
}

}  // namespace
