// The pace of a source's pictures: every video packet goes to its channel at its stamps' pace,
// on a clock anchored to the source's arrival, whatever the source is. The channel shows the
// newest picture due, so a packet fed early or in a burst is a picture lost.
//
// The reading side notes each packet as it arrives (SourceDelivery): its stamps, made one
// running line (a step back or a jump starts no new clock), and how the source delivers: how far
// its stamps run ahead of their arrival, the stamp span it delivers at once (a block or a
// segment), and whether it is live (its stamps do not run ahead of the wall clock) or a file
// (they do, or its packets fill the read-ahead). The feeding side (SourcePace) holds each packet
// until it is due:
// - a file, from its first packet on, at 1x; a late packet moves the clock, so nothing is lost;
// - a live source one delivery span behind its newest arrival: a source that always arrives a
//   segment at a time is shown a segment behind with every picture, and what is older than
//   that (a backlog after a stall, the burst a server sends first) goes at once, so the channel
//   skips it.
#pragma once

#include <cstdint>
#include <deque>

// Stamps and arrivals in microseconds; a packet without a stamp passes kNoStamp.
constexpr int64_t kNoStamp = INT64_MIN;

// What the feeding side needs of a source's delivery.
struct Delivery {
    bool live = false;
    int64_t maxLead = 0;  // the largest stamp less arrival of the recent packets
    int64_t hold = 0;     // the stamp span the source delivers at once
};

class SourceDelivery {
public:
    // stepUs: the picture step for packets without stamps (from the stream's frame rate).
    explicit SourceDelivery(int64_t stepUs) : step_(stepUs > 0 ? stepUs : 40000) {}
    // A video packet with stamp us (decode stamp when it has one; decodeOrder false for a
    // presentation stamp, which may run back a little between reordered pictures) that arrived
    // at `at`: its stamp on the running line.
    int64_t videoArrived(int64_t us, bool decodeOrder, int64_t at);
    // Any packet arrived at `at` after a wait of `waited` for it (0 when it was there).
    void packetArrived(int64_t at, int64_t waited);
    // The read-ahead was full: the source gives more than it is shown, as a file does. A source
    // found live stays live: a backlog after a long stall fills the read-ahead too.
    void filled() {
        if (!live_) file_ = true;
    }
    Delivery now() const;
    // The stamps start afresh (a file read again from its start).
    void restart();

    static constexpr int64_t kMinHoldUs = 40000;        // arrival jitter a live source is given
    static constexpr int64_t kRunGapUs = 8000;          // packets closer than this came together
    static constexpr int64_t kLeadWindowUs = 30000000;  // how long a lead counts
    static constexpr int64_t kJumpUs = 5000000;         // a forward jump of the stamps
    static constexpr int64_t kReorderUs = 500000;       // presentation stamps out of order

private:
    struct Lead {
        int64_t at, lead;
    };
    void noteLead(int64_t at, int64_t lead);
    void endRun();

    int64_t step_;
    bool started_ = false;
    int64_t offset_ = 0, last_ = 0;
    std::deque<Lead> leads_;  // decreasing leads, the window's largest first
    // Packets arriving together form a run; how far behind the newest picture's time each of
    // the last eight runs started.
    bool inRun_ = false;
    int64_t lastArrival_ = 0;
    std::deque<int64_t> spans_;
    // Live or file, by behaviour: the lead at a checkpoint and when.
    bool live_ = false, file_ = false, checkpoint_ = false;
    int64_t checkAt_ = 0, checkLead_ = 0;
};

class SourcePace {
public:
    // When the packet whose running stamp is us goes to the channel, now being `now`; a time
    // not after now means at once.
    int64_t due(int64_t us, int64_t now, const Delivery& d);
    void restart() { started_ = false; }

private:
    bool started_ = false;
    int64_t lead_ = 0;  // the clock: a packet is due at its stamp less this
};
