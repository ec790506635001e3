// The pace of a source's pictures: every video packet goes to its channel at its stamps' pace,
// on a clock anchored to the source's arrival, whatever the source is. The channel shows the
// newest picture due, so a packet fed early or in a burst is a picture lost.
//
// The reading side notes each packet as it arrives (SourceDelivery): its stamps, made one
// running line (a step back or a jump starts no new clock; a jump that keeps them as far behind
// their arrival as before, the segments a live playlist dropped in a stall, is kept as the
// time that went by), and how the source delivers: how far its stamps run ahead of their
// arrival, the stamp span it delivers at once (a block or a segment), and whether it is live or
// a file. What the input says of itself at each open decides first, never what an earlier
// open found: a camera protocol (RTSP, RTSPS, RTP, UDP, SRT, RTMP, RTMPS) and a playlist that
// does not end are live; a local file, a playlist that ends, an RTSP session that gives its
// duration and a server that honours a range request (answers it with the range asked for) are
// files from their first packet. A recording that gives only its length (HTTP with a
// Content-Length, or ranges its server says it takes without a range request answered yet) is a
// file unless its delivery keeps to its own pace from its first seconds (within kPacePercent of 1x
// over kSteadyUs after its first kStartUs, which may bring a start burst, as a camera that gives
// itself a length does): then it is live. It is told once, and a later stretch of delivery at 1x
// turns no file live. Any other source (an endless HTTP body) is a file until its delivery shows it
// live: on the clock of the time the read-ahead was free to read (time it was held full by its
// reader does not count), the stamps of a live source stop running ahead once its start burst is
// in, while a file's keep running ahead of that clock as fast as it is read. A source whose stamps
// ran further ahead than any start burst, or that ended, is a file. Read again from its start after
// its end, a source is what its open declared, told by its delivery afresh where that was: a camera
// or a relay that restarts is live again (a live playlist that ended has ended its list: a playlist
// that ends).
//
// The feeding side (SourcePace) holds each packet until it is due:
// - a file, from its first packet on, at 1x on a clock anchored at its first packet; a packet
//   that is late (a busy machine, a slow read) goes at once, and the pictures after it go a
//   little faster until the clock is made up, so a pass takes its own time; a server that
//   stalls longer than kMakeUpUs moves the clock (every picture is shown);
// - a live source one delivery span behind its newest arrival: a source that always arrives a
//   segment at a time is shown a segment behind with every picture, and what is older than
//   that (a backlog after a stall, also one fetched a segment at a time, which counts as one
//   delivery, and never as the span, however many stalls came lately; the burst a server sends
//   first, the segments a playlist lists at the join) goes at once, so the channel skips it.
//   Until the delivery shows it live, an HTTP source is paced as a file; once it does, its
//   backlog is skipped.
#pragma once

#include <cstdint>
#include <deque>

// Stamps and arrivals in microseconds; a packet without a stamp passes kNoStamp.
constexpr int64_t kNoStamp = INT64_MIN;

// What the input tells of itself before any packet.
enum class SourceKind {
    Unknown,    // by its delivery
    Live,       // a camera protocol or a playlist that does not end
    Segments,   // a live playlist: live, joined some segments back
    File,       // a local file, a playlist that ends, a recording that declares itself one
    Recording,  // its server gives its length: a file unless it comes at 1x from its start
};

// What an input's open found out about it.
struct InputFacts {
    bool playlist = false;  // an HLS playlist
    bool ends = false;      // a playlist that ends (it gives its duration)
    bool seekable = false;  // its reads can go back (a local file, HTTP with ranges)
    bool length = false;    // it gives its length (a Content-Length) or its duration
};

// The URL schemes of the camera protocols, whose sources are live (README and the comment at
// the top name the same; a test ties them).
constexpr const char* kLiveSchemes[] = {"rtsp", "rtsps", "rtp", "udp", "srt", "rtmp", "rtmps"};

// What the input says of itself: a camera protocol or a playlist that does not end is live; a
// local file that can go back, a playlist that ends or an RTSP session with a duration is a
// file; a recording gives its length or its duration (one whose server is then found to honour
// a range request is declared a file: SourceDelivery::declareRecording); any other is told by
// its delivery.
SourceKind sourceKind(const char* url, const InputFacts& in);

// What the feeding side needs of a source's delivery.
struct Delivery {
    bool live = false;
    bool file = false;    // known a file (else a file only until found live)
    int64_t maxLead = 0;  // the largest stamp less arrival of the recent packets
    int64_t hold = 0;     // the stamp span the source delivers at once
};

class SourceDelivery {
public:
    // stepUs: the picture step for packets without stamps (from the stream's frame rate).
    explicit SourceDelivery(int64_t stepUs, SourceKind kind = SourceKind::Unknown)
        : step_(stepUs > 0 ? stepUs : 40000),
          kind_(kind),
          live_(kind == SourceKind::Live || kind == SourceKind::Segments),
          file_(kind == SourceKind::File) {}
    // A video packet with stamp us (decode stamp when it has one; decodeOrder false for a
    // presentation stamp, which may run back a little between reordered pictures) that arrived
    // at `at`, `free` on the clock of the time the read-ahead was free to read: its stamp on
    // the running line.
    int64_t videoArrived(int64_t us, bool decodeOrder, int64_t at, int64_t free);
    int64_t videoArrived(int64_t us, bool decodeOrder, int64_t at) {
        return videoArrived(us, decodeOrder, at, at);
    }
    // Any packet arrived after a wait of `waited` for it (0 when it was there), `free` on the
    // read-ahead's free clock.
    void packetArrived(int64_t free, int64_t waited);
    // The input ended: a source not found live is a file.
    void ended() {
        if (!live_) file_ = true;
    }
    Delivery now() const;
    bool knownFile() const { return file_; }
    // Neither found live nor known a file yet.
    bool undecided() const { return !live_ && !file_; }
    // The stamps start afresh: the input is read again from its start after its end, and is
    // what its open declared, its delivery told afresh where that tells it.
    void restart();
    // Its server honoured a range request (told after the open): a file from now on, whatever
    // its delivery showed.
    void declareRecording();

    static constexpr int64_t kMinHoldUs = 40000;        // arrival jitter a live source is given
    static constexpr int64_t kRunGapUs = 8000;          // packets closer than this came together
    static constexpr int64_t kLeadWindowUs = 30000000;  // how long a lead counts
    static constexpr int64_t kJumpUs = 5000000;         // a forward jump of the stamps
    static constexpr int64_t kReorderUs = 500000;       // presentation stamps out of order
    static constexpr int64_t kCheckUs = 2000000;        // how long a delivery is watched
    static constexpr int64_t kStallUs = 500000;         // a run that far beyond most: a stall
    // Stamps ahead of the free clock by more than this are a file's: a live source's start
    // burst is shorter.
    static constexpr int64_t kLongestBurstUs = 60000000;
    // A live playlist is joined this many segments before its newest.
    static constexpr int kJoinSegments = 3;
    // A recording whose largest stamp less free time over its last kStartUs is within this many
    // parts per 100 of kSteadyUs of its largest over its first kStartUs (its start burst), a
    // kSteadyUs after them, comes at its own pace from its start (a camera): live. Any other
    // (ahead, or behind) is a file, for good.
    static constexpr int64_t kStartUs = 1000000;
    static constexpr int64_t kSteadyUs = 5000000;
    static constexpr int64_t kPacePercent = 5;

private:
    struct Lead {
        int64_t at, lead;
    };
    void noteLead(int64_t at, int64_t lead);
    void noteDelivery(int64_t free, int64_t line);
    void noteRecording(int64_t free, int64_t lead);
    void noteSpan(int64_t span);

    int64_t step_;
    SourceKind kind_;
    bool started_ = false;
    int64_t offset_ = 0, last_ = 0, first_ = 0;  // the running line
    std::deque<Lead> leads_;                     // decreasing leads, the window's largest first
    // Packets arriving together form a run; how far behind the newest picture's time each of
    // the last eight runs started.
    bool inRun_ = false;
    int64_t lastArrival_ = 0;
    std::deque<int64_t> spans_;
    int64_t span_ = 0;                 // the second longest of spans_
    int64_t runAt_ = 0, runLine_ = 0;  // when the last run started, and its first stamp
    int runs_ = 0;
    // A live playlist's: a third of what came at its join, until three runs have come after.
    int64_t joinHold_ = 0, firstAt_ = 0;
    // Live or file: fixed by the input, else by the delivery: the largest stamp less free
    // time so far, at a checkpoint and now.
    bool live_, file_;
    std::deque<Lead> checks_;
    int64_t freeLead_ = INT64_MIN, firstFreeLead_ = 0;
    // A recording's, until it is told: its stamp less free time, the largest of each 100 ms of
    // free time.
    std::deque<Lead> paces_;
};

class SourcePace {
public:
    // When the packet whose running stamp is us goes to the channel, now being `now`; a time
    // not after now means at once.
    int64_t due(int64_t us, int64_t now, const Delivery& d);
    void restart() { started_ = false; }

    // A file's packet later than this (a server that stalled) moves its clock for good.
    static constexpr int64_t kMakeUpUs = 1000000;
    // A file's pictures after a late one go this much faster (in parts per 100) until the
    // clock is made up.
    static constexpr int64_t kMakeUpPercent = 10;

private:
    bool started_ = false;
    int64_t lead_ = 0;    // the clock: a packet is due at its stamp less this
    int64_t anchor_ = 0;  // a file's clock, which lead_ returns to after a late packet
    int64_t lastUs_ = 0;
    int64_t askedUs_ = kNoStamp, askedAt_ = 0;  // the packet last asked for, and its time
};
