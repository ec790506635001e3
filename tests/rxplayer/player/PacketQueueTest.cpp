// Unit tests of the player's packet queue: order, copies, abort, bounds and blocking takes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DecodeState.h"

namespace {

// Each queued node counts sizeof(MyAVPacketList) in q.size on top of its payload bytes, so a fresh
// queue holding only the zero-length flush marker has size kNode, and after 100- and 7-byte
// packets it has 3 * kNode + 107.
const int kNode = static_cast<int>(sizeof(MyAVPacketList));

// Each payload byte is set to fill, so a copy taken from the queue can be told apart by its
// content after the original is freed.
AVPacket* packetOf(int size, uint8_t fill) {
    AVPacket* p = av_packet_alloc();
    av_new_packet(p, size);
    memset(p->data, fill, size);
    return p;
}

class PacketQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // initFlushPacket runs before packet_queue_init because a fresh queue already holds the
        // flush marker, as the first case checks.
        initFlushPacket();
        packet_queue_init(&q);
        out = av_packet_alloc();
    }
    void TearDown() override {
        packet_queue_abort(&q);
        packet_queue_end(&q);
        av_packet_free(&out);
    }
    PacketQueue q;
    AVPacket* out = nullptr;
};

TEST_F(PacketQueueTest, FreshQueueHoldsTheFlushMarkerThenPacketsInOrderWithOwnCopies) {
    EXPECT_EQ(q.nb_packets, 1);
    EXPECT_EQ(q.size, kNode);

    AVPacket* a = packetOf(100, 0xaa);
    AVPacket* b = packetOf(7, 0xbb);
    ASSERT_EQ(packet_queue_put(&q, a), 0);
    ASSERT_EQ(packet_queue_put(&q, b), 0);
    // The queue owns copies: the producer may reuse its packets at once.
    av_packet_free(&a);
    av_packet_free(&b);
    EXPECT_EQ(q.nb_packets, 3);
    EXPECT_EQ(q.size, 3 * kNode + 107);

    // The flush marker comes out first and is recognised by sharing flush_pkt's data pointer, not
    // by its content.
    ASSERT_EQ(packet_queue_get(&q, out, 0), 1);
    EXPECT_EQ(out->data, flush_pkt->data);
    ASSERT_EQ(packet_queue_get(&q, out, 0), 1);
    ASSERT_EQ(out->size, 100);
    EXPECT_EQ(out->data[99], 0xaa);
    ASSERT_EQ(packet_queue_get(&q, out, 0), 1);
    EXPECT_EQ(out->size, 7);
    av_packet_unref(out);
    // Once the marker and both packets are taken, size falls to 0, so node overhead is given back
    // with each take.
    EXPECT_EQ(q.nb_packets, 0);
    EXPECT_EQ(q.size, 0);

    // Empty and non-blocking: 0 at once.
    EXPECT_EQ(packet_queue_get(&q, out, 0), 0);
}

TEST_F(PacketQueueTest, AbortedQueueGivesMinusOneEvenWithPacketsQueued) {
    AVPacket* a = packetOf(10, 1);
    ASSERT_EQ(packet_queue_put(&q, a), 0);
    av_packet_free(&a);
    packet_queue_abort(&q);
    EXPECT_EQ(packet_queue_get(&q, out, 0), -1);
    EXPECT_EQ(packet_queue_get(&q, out, 1), -1);
}

TEST_F(PacketQueueTest, FullQueueRefusesAndTakesNothing) {
    AVPacket* empty = av_packet_alloc();
    // The loop starts at 1 because the flush marker already fills one place. The same empty packet
    // is put again and again, as the queue keeps its own copy of each.
    for (int i = 1; i < PACKET_QUEUE_MAX_PACKETS; i++) ASSERT_EQ(packet_queue_put(&q, empty), 0);
    ASSERT_EQ(q.nb_packets, PACKET_QUEUE_MAX_PACKETS);
    int size = q.size;
    AVPacket* big = packetOf(1000, 2);
    EXPECT_EQ(packet_queue_put(&q, big), -1);
    // An empty packet is refused as well as a 1000-byte one, so the bound here is the packet
    // count; the unchanged size shows a refused put adds nothing.
    EXPECT_EQ(packet_queue_put(&q, empty), -1);
    EXPECT_EQ(q.nb_packets, PACKET_QUEUE_MAX_PACKETS);
    EXPECT_EQ(q.size, size);
    // Room again after a take.
    ASSERT_EQ(packet_queue_get(&q, out, 0), 1);
    EXPECT_EQ(packet_queue_put(&q, big), 0);
    av_packet_free(&big);
    av_packet_free(&empty);

    packet_queue_flush(&q);
    EXPECT_EQ(q.nb_packets, 0);
    EXPECT_EQ(q.size, 0);
}

TEST_F(PacketQueueTest, BlockingTakeWakesOnPutAndOnAbort) {
    int got = 99;
    // The first blocking take returns the flush marker at once and the second waits for the put,
    // so got is 1 + 1 = 2. The starting 99 shows up if the thread never wrote it.
    std::thread taker([&] { got = packet_queue_get(&q, out, 1) + packet_queue_get(&q, out, 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    AVPacket* a = packetOf(5, 3);
    ASSERT_EQ(packet_queue_put(&q, a), 0);
    av_packet_free(&a);
    taker.join();
    EXPECT_EQ(got, 2);
    av_packet_unref(out);

    // The queue is empty now, so this take can only end through the abort, which makes it return
    // -1.
    std::thread waiter([&] { got = packet_queue_get(&q, out, 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    packet_queue_abort(&q);
    waiter.join();
    EXPECT_EQ(got, -1);
}

TEST(SubtitleThread, EndsWhenItsComponentIsClosedWhileItWaits) {
    initFlushPacket();
    VideoState* is = stream_open();
    ASSERT_NE(is, nullptr);
    packet_queue_init(&is->subtitleq);
    is->subtitle_tid = SDL_CreateThread(subtitle_thread, is);
    ASSERT_NE(is->subtitle_tid, nullptr);
    // It takes the flush marker, then waits in a blocking take.
    for (int i = 0; i < 200 && is->subtitleq.nb_packets > 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(is->subtitleq.nb_packets, 0);
    packet_queue_abort(&is->subtitleq);
    SDL_WaitThread(is->subtitle_tid, nullptr);
    is->subtitle_tid = nullptr;
    packet_queue_end(&is->subtitleq);
    delete is;
}

}  // namespace
