// The pace of a source's pictures: what its delivery tells, and when each packet is due.
#include "SourcePace.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

SourceKind sourceKind(const char* url, const InputFacts& in) {
    if (in.playlist) return in.ends ? SourceKind::File : SourceKind::Segments;
    // An RTSP session that gives its duration (a range with an end) plays a recording.
    for (const char* scheme : {"rtsp:", "rtsps:"})
        if (strncasecmp(url, scheme, strlen(scheme)) == 0 && in.ends) return SourceKind::File;
    for (const char* scheme : kLiveSchemes)
        if (strncasecmp(url, scheme, strlen(scheme)) == 0 && url[strlen(scheme)] == ':')
            return SourceKind::Live;
    const bool local = strstr(url, "://") == nullptr || strncasecmp(url, "file:", 5) == 0;
    if (local) return in.seekable ? SourceKind::File : SourceKind::Unknown;
    return in.length || in.seekable ? SourceKind::Recording : SourceKind::Unknown;
}

int64_t SourceDelivery::videoArrived(int64_t us, bool decodeOrder, int64_t at, int64_t free) {
    if (us == kNoStamp) {
        // No stamps (raw H.264): one picture step after the last.
        us = started_ ? last_ - offset_ + step_ : 0;
    } else if (started_) {
        const int64_t onLine = us + offset_;
        const int64_t back = decodeOrder ? 0 : kReorderUs;
        // A step back of any size (two recordings joined, a loop) or a jump forward: the
        // stamps go on one picture after the last, so that nothing is taken for late or far.
        // A live source's jump that keeps the stamps behind their arrival as the source's
        // newest were is the time the source went on without us (a live playlist's segments
        // that expired in a stall): the stamps stay as they are, as far behind as they are.
        const bool ahead = !live_ || leads_.empty() || onLine - at > leads_.front().lead + kJumpUs;
        if (onLine < last_ - back || (onLine > last_ + kJumpUs && ahead))
            offset_ = last_ + step_ - us;
    }
    const int64_t line = us + offset_;
    if (started_ && line > last_ && line - last_ <= 1000000) step_ = line - last_;
    // The first stamp is the line's start, below zero too (a recording that crosses the
    // stamps' wrap starts there).
    if (!started_) {
        first_ = last_ = line;
        firstAt_ = at;
    }
    started_ = true;
    last_ = std::max(last_, line);
    if (!inRun_) {
        // A run starts: how far behind the newest picture's time it starts is what the source
        // delivers at once, with its lateness (a segment, a block; a picture and its jitter).
        // A run right after one that brought its stamps more than twice as fast as they play
        // is the same catch-up (a backlog fetched a segment at a time): one span, not one per
        // segment, each as far behind as the backlog was.
        inRun_ = true;
        const bool catchingUp = joinHold_ == 0 && runs_ > 0 && (at - runAt_) * 2 < line - runLine_;
        runAt_ = at;
        runLine_ = line;
        const int64_t behind = leads_.empty() ? 0 : leads_.front().lead - (line - at);
        if (!catchingUp) noteSpan(std::max<int64_t>(0, behind));
    }
    if (kind_ == SourceKind::Segments && at - firstAt_ < kCheckUs && runs_ <= kJoinSegments) {
        // The join: a live playlist gives the segments it lists first at once; one of them is
        // the span it delivers at once, until its next segments have shown what that is.
        joinHold_ = std::max(joinHold_, (line - first_) / kJoinSegments);
    }
    noteLead(at, line - at);
    noteDelivery(free, line);
    return line;
}

void SourceDelivery::packetArrived(int64_t free, int64_t waited) {
    // A packet the read waited for ends the run before it.
    if (waited >= kRunGapUs || (lastArrival_ != 0 && free - lastArrival_ >= kRunGapUs))
        inRun_ = false;
    lastArrival_ = free;
}

void SourceDelivery::noteSpan(int64_t span) {
    spans_.push_back(span);
    if (spans_.size() > 8) spans_.pop_front();
    if (++runs_ > kJoinSegments) joinHold_ = 0;
    // The span the source delivers at once: the second longest of its recent runs' (a source
    // whose segments come late now and then is held for that; a backlog, once, is not a span).
    // A run more than twice as far behind as most of them (and half a second) is a stall's
    // backlog, however many stalls came lately: it is not what the source delivers at once.
    std::vector<int64_t> s(spans_.begin(), spans_.end());
    std::sort(s.begin(), s.end());
    const int64_t most = s[s.size() / 2];
    s.erase(std::upper_bound(s.begin(), s.end(), 2 * most + kStallUs), s.end());
    span_ = s[s.size() >= 2 ? s.size() - 2 : 0];
}

void SourceDelivery::noteLead(int64_t at, int64_t lead) {
    while (!leads_.empty() && leads_.back().lead <= lead) leads_.pop_back();
    leads_.push_back({at, lead});
    while (leads_.front().at < at - kLeadWindowUs) leads_.pop_front();
}

void SourceDelivery::noteDelivery(int64_t free, int64_t line) {
    const int64_t lead = line - free;
    if (freeLead_ == INT64_MIN) firstFreeLead_ = lead;
    freeLead_ = std::max(freeLead_, lead);
    if (live_ || file_) return;
    if (freeLead_ - firstFreeLead_ > kLongestBurstUs) {
        file_ = true;
        return;
    }
    if (kind_ == SourceKind::Recording) {
        noteRecording(free, lead);
        return;
    }
    // The lead now against the lead kCheckUs of free time ago (a note every 100 ms).
    if (checks_.empty() || free - checks_.back().at >= 100000) checks_.push_back({free, freeLead_});
    while (checks_.size() >= 2 && checks_[1].at <= free - kCheckUs) checks_.pop_front();
    const Lead& then = checks_.front();
    if (free - then.at < kCheckUs) return;
    // Stamps that kept ahead of the free clock are a file's (or a burst still coming); a lead
    // that stood still over a check is a live source's.
    live_ = freeLead_ - then.lead < (free - then.at) / 2;
}

void SourceDelivery::noteRecording(int64_t free, int64_t lead) {
    if (paces_.empty() || free - paces_.back().at >= 100000) {
        paces_.push_back({free, lead});
    } else {
        paces_.back().lead = std::max(paces_.back().lead, lead);
    }
    // Told once, a kSteadyUs after its first kStartUs: its largest lead over its last kStartUs
    // against its largest over its first (a start burst comes within it). A delivery that keeps
    // to its pace from its start is a camera's; one that ran ahead (a server faster than the
    // recording) or fell behind is a recording's, and stays one whatever comes later.
    const int64_t from = paces_.front().at;
    if (free - from < kStartUs + kSteadyUs) return;
    int64_t start = INT64_MIN, now = INT64_MIN;
    for (const Lead& p : paces_) {
        if (p.at < from + kStartUs) start = std::max(start, p.lead);
        if (p.at >= free - kStartUs) now = std::max(now, p.lead);
    }
    live_ = std::abs(now - start) <= kSteadyUs * kPacePercent / 100;
    file_ = !live_;
    paces_.clear();
}

Delivery SourceDelivery::now() const {
    Delivery d;
    d.live = live_ && !leads_.empty();
    d.file = file_;
    d.maxLead = leads_.empty() ? 0 : leads_.front().lead;
    d.hold = std::max(kMinHoldUs, std::max(span_, joinHold_) + step_);
    return d;
}

void SourceDelivery::restart() {
    // A live playlist ends only once its list ends: it is then a playlist that ends.
    *this = SourceDelivery(step_, kind_ == SourceKind::Segments ? SourceKind::File : kind_);
}

void SourceDelivery::declareRecording() {
    kind_ = SourceKind::File;
    live_ = false;
    file_ = true;
}

int64_t SourcePace::due(int64_t us, int64_t now, const Delivery& d) {
    if (!started_) {
        started_ = true;
        lead_ = anchor_ = us - now;
        lastUs_ = us;
        askedUs_ = kNoStamp;
    }
    if (d.live) {
        // One delivery span behind the newest arrival: older pictures are a backlog.
        const int64_t live = d.maxLead - d.hold;
        lead_ = std::max(lead_, live);
        // A source that falls behind (its stamps slower than the clock) is followed.
        lead_ = std::min(lead_, std::max(live, us - now));
        anchor_ = lead_;
        lastUs_ = us;
        askedUs_ = kNoStamp;
        return us - lead_;
    }
    // A file's packet asked for again after the wait for it (which a busy machine lengthens)
    // keeps its time: only a packet late when it came to be fed is late.
    if (us == askedUs_) return askedAt_;
    // A file on its anchored clock: after a late picture the clock is made up a little with
    // each picture's step, so that the pass takes its own time and no picture is lost.
    if (us > lastUs_ && lead_ < anchor_)
        lead_ = std::min(anchor_, lead_ + (us - lastUs_) * kMakeUpPercent / 100);
    lastUs_ = std::max(lastUs_, us);
    int64_t at = us - lead_;
    if (at < now) {
        lead_ = us - now;
        // A server that stalled long: the pictures after it come at their pace, from now.
        if (anchor_ - lead_ > kMakeUpUs) anchor_ = lead_;
        at = now;
    }
    askedUs_ = us;
    askedAt_ = at;
    return at;
}
