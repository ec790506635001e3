// The read-ahead of a reader: a thread of its own reads the input's packets as they arrive, so
// that the reader, which holds each video packet to its time, sees what has arrived behind it
// (a backlog, a burst, a source that is ahead of real time) and when.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "DecodeState.h"
#include "SourcePace.h"

class PacketFetch {
public:
    struct Item {
        AVPacket* pkt = nullptr;
        int64_t at = 0;         // arrival, microseconds on the monotonic clock
        int64_t us = kNoStamp;  // a video packet's stamp on the source's running line
    };
    enum class State { Reading, Ended, Failed };

    // Reads ic's packets for is; video packets of stream `video` with time base tb.
    PacketFetch(VideoState* is, AVFormatContext* ic, int video, AVRational tb, int64_t stepUs);
    ~PacketFetch();
    PacketFetch(const PacketFetch&) = delete;
    PacketFetch& operator=(const PacketFetch&) = delete;

    void start();
    // The next packet read (ownership passes), waiting up to waitMs; false when none came.
    bool pop(Item* out, int waitMs);
    // Reading, or at the end of the input with nothing left queued, or failed.
    State state();
    Delivery delivery();
    // After an end: the input was put back at its start; the stamps start afresh.
    void readAgain();
    // Ends the thread (a read it is in ends through the input's interrupt callback).
    void stop();

    static int interrupted(void* self);

private:
    void run();
    bool full() const;

    VideoState* is_;
    AVFormatContext* ic_;
    int video_;
    AVRational tb_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    size_t bytes_ = 0;
    int64_t queuedSpan_ = 0;
    State state_ = State::Reading;
    bool again_ = false;
    std::atomic<bool> quit_{false};
    SourceDelivery delivery_;
    std::thread thread_;
};
