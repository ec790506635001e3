// The pace of a source's pictures: what its delivery tells, and when each packet is due.
#include "SourcePace.h"

#include <algorithm>
#include <vector>

int64_t SourceDelivery::videoArrived(int64_t us, bool decodeOrder, int64_t at) {
    if (us == kNoStamp) {
        // No stamps (raw H.264): one picture step after the last.
        us = started_ ? last_ - offset_ + step_ : 0;
    } else if (started_) {
        const int64_t onLine = us + offset_;
        const int64_t back = decodeOrder ? 0 : kReorderUs;
        // A step back of any size (two recordings joined, a loop) or a jump forward: the
        // stamps go on one picture after the last, so that nothing is taken for late or far.
        if (onLine < last_ - back || onLine > last_ + kJumpUs) {
            offset_ = last_ + step_ - us;
            leads_.clear();
            checkpoint_ = false;
        }
    }
    const int64_t line = us + offset_;
    if (started_ && line > last_ && line - last_ <= 1000000) step_ = line - last_;
    started_ = true;
    last_ = std::max(last_, line);
    if (!inRun_) {
        // A run starts: how far behind the newest picture's time it starts is what the source
        // delivers at once, with its lateness (a segment, a block; a picture and its jitter).
        inRun_ = true;
        const int64_t behind = leads_.empty() ? 0 : leads_.front().lead - (line - at);
        spans_.push_back(std::max<int64_t>(0, behind));
        if (spans_.size() > 8) spans_.pop_front();
    }
    noteLead(at, line - at);
    return line;
}

void SourceDelivery::packetArrived(int64_t at, int64_t waited) {
    // A packet the read waited for ends the run before it.
    if (waited >= kRunGapUs || (lastArrival_ != 0 && at - lastArrival_ >= kRunGapUs)) endRun();
    lastArrival_ = at;
}

void SourceDelivery::endRun() {
    inRun_ = false;
}

void SourceDelivery::noteLead(int64_t at, int64_t lead) {
    while (!leads_.empty() && leads_.back().lead <= lead) leads_.pop_back();
    leads_.push_back({at, lead});
    while (leads_.front().at < at - kLeadWindowUs) leads_.pop_front();
    if (file_) return;
    // Stamps that kept ahead of the wall clock over two seconds are a file's; a lead that
    // stood still (a start burst past) is a live source's.
    if (!checkpoint_) {
        checkpoint_ = true;
        checkAt_ = at;
        checkLead_ = leads_.front().lead;
        return;
    }
    if (at - checkAt_ < 2000000) return;
    const int64_t grew = leads_.front().lead - checkLead_;
    live_ = grew < (at - checkAt_) / 2;
    checkAt_ = at;
    checkLead_ = leads_.front().lead;
}

Delivery SourceDelivery::now() const {
    Delivery d;
    d.live = live_ && !leads_.empty();
    d.maxLead = leads_.empty() ? 0 : leads_.front().lead;
    // The span the source delivers at once: the second longest of its recent runs' (a source
    // whose segments come late now and then is held for that; a backlog, once, is not a span).
    std::vector<int64_t> s(spans_.begin(), spans_.end());
    std::sort(s.begin(), s.end());
    const int64_t span = s.empty() ? 0 : s[s.size() >= 2 ? s.size() - 2 : 0];
    d.hold = std::max(kMinHoldUs, span + step_);
    return d;
}

void SourceDelivery::restart() {
    *this = SourceDelivery(step_);
}

int64_t SourcePace::due(int64_t us, int64_t now, const Delivery& d) {
    if (!started_) {
        started_ = true;
        lead_ = us - now;
    }
    if (d.live) {
        // One delivery span behind the newest arrival: older pictures are a backlog.
        const int64_t live = d.maxLead - d.hold;
        lead_ = std::max(lead_, live);
        // A source that falls behind (its stamps slower than the clock) is followed.
        lead_ = std::min(lead_, std::max(live, us - now));
    }
    int64_t at = us - lead_;
    if (at < now && !d.live) {
        // A file's packet that is late (a slow read, a server that stalled) moves the clock:
        // every picture of a file is shown.
        lead_ = us - now;
        at = now;
    }
    return at;
}
