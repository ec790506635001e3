// The read-ahead of a reader: its bounds, as a function of what it holds and of whether the
// source is known a file, and the time its thread is held by a full read-ahead, which the
// delivery's free clock leaves out. Read from a 40 s test stream on its own thread.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "PacketFetch.h"
#include "PlayerTestEnv.h"

namespace {

using playertest::fixture;
using playertest::waitFor;
using namespace std::chrono_literals;

TEST(PacketFetch, ItsBoundsAreItsQueuesAndTheSourcesKind) {
    using F = PacketFetch;
    struct Row {
        const char* name;
        F::Fill fill;
        bool file, full, room;
    } rows[] = {
        {"empty", {0, 0, 0}, false, false, true},
        {"a file's bytes", {F::kFileBytes, 10, 0}, true, true, false},
        {"a file's bytes, undecided", {F::kFileBytes, 10, 0}, false, false, true},
        {"a file's span", {1000, 10, F::kFileSpanUs}, true, true, false},
        {"a file's span, undecided", {1000, 10, F::kFileSpanUs}, false, false, true},
        {"the bytes bound", {F::kMaxBytes, 10, 0}, false, true, false},
        {"the span bound", {1000, 10, F::kMaxSpanUs}, false, true, false},
        {"the packets bound", {1000, F::kMaxPackets, 0}, false, true, false},
        {"the packets bound, a file", {1000, F::kMaxPackets, 0}, true, true, false},
        {"just under",
         {F::kMaxBytes - 1, F::kMaxPackets - 1, F::kMaxSpanUs - 1},
         false,
         false,
         false},
        {"half gone",
         {F::kMaxBytes / 2 - 1, F::kMaxPackets / 2 - 1, F::kMaxSpanUs / 2 - 1},
         false,
         false,
         true},
        {"half the bytes gone, not the span",
         {F::kMaxBytes / 2 - 1, 10, F::kMaxSpanUs / 2},
         false,
         false,
         false},
        {"half a file gone",
         {F::kFileBytes / 2 - 1, 10, F::kFileSpanUs / 2 - 1},
         true,
         false,
         true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(F::full(r.fill, r.file), r.full) << r.name;
        EXPECT_EQ(F::roomAgain(r.fill, r.file), r.room) << r.name;
    }
}

// The 40 s test stream opened, with a read-ahead of its own thread of the given kind.
struct Opened {
    VideoState* is = nullptr;
    AVFormatContext* ic = nullptr;
    std::unique_ptr<PacketFetch> fetch;
    explicit Opened(SourceKind kind) {
        is = stream_open();
        if (is == nullptr) return;
        is->abort_request = 0;
        if (avformat_open_input(&ic, fixture("live.ts").c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(ic, nullptr) < 0)
            return;
        const int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (v < 0) return;
        // (Read as a network source that says nothing of itself would be.)
        fetch = std::make_unique<PacketFetch>(is, ic, v, ic->streams[v]->time_base, 100000, kind,
                                              true, kind == SourceKind::Unknown);
        fetch->start();
    }
    ~Opened() {
        fetch.reset();
        avformat_close_input(&ic);
        delete is;
    }
    // Takes n packets (or what comes within a second each).
    void take(size_t n) {
        for (size_t i = 0; i < n; i++) {
            PacketFetch::Item item;
            if (!fetch->pop(&item, 1000)) return;
            av_packet_free(&item.pkt);
        }
    }
};

TEST(PacketFetch, AReadAheadNotTakenFromHoldsItsBoundAndCountsTheTimeHeld) {
    // Known a file, it holds 2 s of pictures; not, 24 s (the stream is 1 Mbit/s, far under the
    // bytes bound), never more, and its thread waits meanwhile.
    for (SourceKind kind : {SourceKind::File, SourceKind::Live}) {
        Opened o(kind);
        ASSERT_TRUE(o.fetch) << static_cast<int>(kind);
        const bool file = kind == SourceKind::File;
        const int64_t bound = file ? PacketFetch::kFileSpanUs : PacketFetch::kMaxSpanUs;
        ASSERT_TRUE(waitFor([&] { return PacketFetch::full(o.fetch->fill(), file); }, 20s));
        const int64_t held0 = o.fetch->heldUs();
        std::this_thread::sleep_for(1s);
        const PacketFetch::Fill f = o.fetch->fill();
        EXPECT_GE(f.spanUs, bound) << file;
        EXPECT_LE(f.spanUs, bound + 200000) << file;
        EXPECT_LE(f.bytes, file ? PacketFetch::kFileBytes + (256 << 10) : PacketFetch::kMaxBytes);
        // The second it waited full counts as held, and nothing more was read meanwhile.
        const int64_t held = o.fetch->heldUs();
        EXPECT_EQ(f.packets, o.fetch->fill().packets);
        // (The time held is counted when the thread reads again.)
        o.take(f.packets / 2 + 1);
        ASSERT_TRUE(waitFor([&] { return o.fetch->heldUs() > held; }, 5s)) << file;
        EXPECT_GE(o.fetch->heldUs() - held0, 900000) << file;
        EXPECT_LE(o.fetch->heldUs() - held0, 3000000) << file;
        // Read again up to its bound.
        ASSERT_TRUE(waitFor([&] { return PacketFetch::full(o.fetch->fill(), file); }, 20s));
    }
}

TEST(PacketFetch, ASourceNotToldApartDropsItsOldestRatherThanHold) {
    // Nothing known of it (an endless HTTP body, as a relay's with a start burst larger than
    // the read-ahead): its full read-ahead drops its oldest packets, up to a key picture, and
    // reads on, never more than its bound; the packet after a drop says so. Read to its end,
    // it is a file whose start was dropped. Known a file, nothing is dropped.
    Opened o(SourceKind::Unknown);
    ASSERT_TRUE(o.fetch);
    ASSERT_TRUE(waitFor(
        [&] { return o.fetch->state() != PacketFetch::State::Reading || o.fetch->skippedAFile(); },
        20s));
    EXPECT_TRUE(o.fetch->skippedAFile());
    EXPECT_EQ(o.fetch->heldUs(), 0);
    const PacketFetch::Fill f = o.fetch->fill();
    EXPECT_LE(f.spanUs, PacketFetch::kMaxSpanUs);
    EXPECT_GE(f.spanUs, PacketFetch::kMaxSpanUs / 2 - 200000);
    PacketFetch::Item first;
    ASSERT_TRUE(o.fetch->pop(&first, 1000));
    EXPECT_TRUE(first.skipped);
    EXPECT_EQ(first.pkt->stream_index, 0);
    EXPECT_TRUE(first.pkt->flags & AV_PKT_FLAG_KEY);
    av_packet_free(&first.pkt);

    Opened file(SourceKind::File);
    ASSERT_TRUE(file.fetch);
    ASSERT_TRUE(waitFor([&] { return PacketFetch::full(file.fetch->fill(), true); }, 20s));
    file.take(file.fetch->fill().packets);
    ASSERT_TRUE(waitFor([&] { return file.fetch->heldUs() > 0; }, 20s));
    EXPECT_FALSE(file.fetch->skippedAFile());
    ASSERT_TRUE(file.fetch->pop(&first, 1000));
    EXPECT_FALSE(first.skipped);
    av_packet_free(&first.pkt);
}

}  // namespace
