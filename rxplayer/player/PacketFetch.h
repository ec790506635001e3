// The read-ahead of a reader: a thread of its own reads the input's packets as they arrive, so
// that the reader, which holds each video packet to its time, sees what has arrived behind it
// (a backlog, a burst, a source that is ahead of real time) and when.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include "DecodeState.h"
#include "SourcePace.h"
#include "box/ThreadSafety.h"

class PacketFetch {
public:
    struct Item {
        AVPacket* pkt = nullptr;
        int64_t at = 0;         // arrival, microseconds on the monotonic clock
        int64_t us = kNoStamp;  // a video packet's stamp on the source's running line
        bool skipped = false;   // packets before it were dropped unread by the reader
    };
    // Reading; at the end of the input with nothing left queued; failed; or, read again
    // from its start, the input did not go back there (it landed near its end).
    enum class State { Reading, Ended, Failed, Missed };

    // What the read-ahead holds at most. A file needs little ahead of its reader; a source that
    // may be live holds a start burst or a playlist's first segments until it is told apart.
    // Its cost is the bytes bound (packets of a stream above that rate hold less time).
    static constexpr size_t kFileBytes = 1u << 20;
    static constexpr int64_t kFileSpanUs = 2000000;
    static constexpr size_t kMaxBytes = 16u << 20;
    static constexpr int64_t kMaxSpanUs = 24000000;
    static constexpr size_t kMaxPackets = 4000;

    // What the read-ahead holds.
    struct Fill {
        size_t bytes = 0, packets = 0;
        int64_t spanUs = 0;  // from its first queued video stamp to its last
    };
    // Whether a read-ahead holding f is full (its thread stops reading), and whether it has
    // room to read again (half of it has gone to the reader), for a source known a file or not.
    static bool full(const Fill& f, bool file);
    static bool roomAgain(const Fill& f, bool file);

    // Reads ic's packets for is; video packets of stream `video` with time base tb; kind: what
    // the input says of itself. ownThread false: the input is read on the reader's thread, as
    // it asks for each packet (a local file, whose reads do not wait on a source: a thread of
    // its own would only hand every packet across cores). skipsBursts: a network source that
    // says nothing of itself, whose start burst may be larger than the read-ahead (see
    // dropOldest; a local pipe is held instead, as its writer then waits).
    PacketFetch(VideoState* is, AVFormatContext* ic, int video, AVRational tb, int64_t stepUs,
                SourceKind kind, bool ownThread = true, bool skipsBursts = false);
    ~PacketFetch();
    PacketFetch(const PacketFetch&) = delete;
    PacketFetch& operator=(const PacketFetch&) = delete;

    void start();
    // The next packet read (ownership passes), waiting up to waitMs; false when none came.
    bool pop(Item* out, int waitMs);
    // Reading, or at the end of the input with nothing left queued, or failed, or missed.
    State state();
    Delivery delivery();
    // After an end, once the reader has sought the input back to its start: reading resumes
    // and the stamps start afresh. exact: the read must land on the first key picture itself.
    void restartAfterSeek(bool exact = false);
    // The input's server honoured a range request (told after the open): a file from now on.
    void declareRecording();
    // Ends the thread (a read it is in ends through the input's interrupt callback).
    void stop();
    // Whether packets were dropped as a start burst of a source since found a file (whose
    // start is then to be read again).
    bool skippedAFile();
    // What is queued now, and how long the thread was held by a full read-ahead or an end (the
    // time the free clock leaves out).
    Fill fill();
    int64_t heldUs();
    // Whether the input's video turned into another video stream (see kSwitchUs), told once:
    // the reader then asks for the source to be opened again.
    bool videoSwitched() { return switched_.exchange(false); }

    static int interrupted(void* self);

    // Read again after an end, an input whose read has waited this long with nothing more once
    // its stamps reached the span they reached before the end (less kEndMarginUs) is at its
    // end again: an input that does not say so (RTSP after a seek) ends as it did before.
    static constexpr int64_t kQuietEndUs = 1000000;
    static constexpr int64_t kEndMarginUs = 1000000;
    // A live input whose chosen video stream has had no packet this long (on the free clock)
    // while at least kSwitchPackets of another video stream came turned into that stream (a TS
    // whose new tables name another video stream, such as H.265).
    static constexpr int64_t kSwitchUs = 1000000;
    static constexpr int kSwitchPackets = 10;

private:
    void run();
    // Reads the input's next packet into the queue, or notes its end or failure; false when
    // there was no memory for a packet (nothing was read).
    bool readOne(AVPacket* pkt);
    // Without a thread of its own: reads the next packet when the queue is empty and the input
    // is to be read.
    void readForReader();
    Fill fillNow() const QEL_REQUIRES(mu_);
    bool full() const QEL_REQUIRES(mu_) { return full(fillNow(), delivery_.knownFile()); }
    bool roomAgain() const QEL_REQUIRES(mu_) { return roomAgain(fillNow(), delivery_.knownFile()); }
    void push(AVPacket* pkt, int64_t at, int64_t waited) QEL_EXCLUDES(mu_);
    // A full read-ahead of a source that says nothing of itself, not yet told live or a file,
    // drops its oldest packets instead of holding its reads (see PacketFetch.cpp).
    bool dropsWhenFull() const QEL_REQUIRES(mu_) { return skipsBursts_ && delivery_.undecided(); }
    void dropOldest() QEL_REQUIRES(mu_);
    // Notes a packet of another video stream than the chosen one, arrived at `free`.
    void otherVideo(const AVPacket* pkt, int64_t free) QEL_REQUIRES(mu_);
    // Whether the reader waiting is to be woken for what is queued: packets come in batches
    // while the input has bytes buffered, one wake-up each.
    bool wakeReader() const QEL_REQUIRES(mu_);
    // How far past firstUs_ the first video packet after a read again may land.
    int64_t landingUs() const QEL_REQUIRES(mu_);

    VideoState* is_;
    AVFormatContext* ic_;
    int video_;
    AVRational tb_;
    const bool ownThread_;
    const bool skipsBursts_;
    AVPacket* scratch_ = nullptr;  // the packet each read fills, before it is queued
    box::Mutex mu_;
    std::condition_variable readerCv_, fetchCv_;
    std::deque<Item> queue_ QEL_GUARDED_BY(mu_);
    // the running stamps of the video packets queued
    std::deque<int64_t> stamps_ QEL_GUARDED_BY(mu_);
    size_t bytes_ QEL_GUARDED_BY(mu_) = 0;
    State state_ QEL_GUARDED_BY(mu_) = State::Reading;
    bool again_ QEL_GUARDED_BY(mu_) = false;
    bool readerWaits_ QEL_GUARDED_BY(mu_) = false;
    bool held_ QEL_GUARDED_BY(mu_) = false;
    // how long the thread was held by a full read-ahead or an end
    int64_t heldUs_ QEL_GUARDED_BY(mu_) = 0;
    // The stamp of the input's first key video picture (of its first video packet until a key
    // one comes), its largest video stamp, and whether the first video packet after a read
    // again is to be checked against them.
    int64_t firstUs_ QEL_GUARDED_BY(mu_) = kNoStamp;
    bool firstKey_ QEL_GUARDED_BY(mu_) = false;
    int64_t lastUs_ QEL_GUARDED_BY(mu_) = kNoStamp;
    bool landing_ QEL_GUARDED_BY(mu_) = false;
    bool exact_ QEL_GUARDED_BY(mu_) = false;
    // Packets were dropped as a start burst; the next packet queued follows a drop.
    bool skipped_ QEL_GUARDED_BY(mu_) = false;
    bool skipNext_ QEL_GUARDED_BY(mu_) = false;
    std::atomic<bool> quit_{false};
    // For an end the input does not report (see kQuietEndUs): this pass's first and largest
    // video stamps, the span an earlier pass reached at its end, when the last packet came,
    // and whether the read was ended for it. The read's thread writes them (a read again's
    // restart too, while the thread waits).
    std::atomic<int64_t> passFirstUs_{kNoStamp}, passLastUs_{kNoStamp}, endSpanUs_{-1};
    std::atomic<int64_t> lastReadAt_{0};
    std::atomic<bool> quietEnd_{false};
    SourceDelivery delivery_ QEL_GUARDED_BY(mu_);
    // The chosen video's last packet on the free clock, the packets of other video streams
    // since, whether a switch was seen (once an open), and its note for the reader.
    int64_t videoFreeAt_ QEL_GUARDED_BY(mu_) = kNoStamp;
    int otherVideo_ QEL_GUARDED_BY(mu_) = 0;
    bool switchSeen_ QEL_GUARDED_BY(mu_) = false;
    std::atomic<bool> switched_{false};
    std::thread thread_;
};
