// The order in which queued device texts leave. A decoder takes one text every `gap` (it needs
// that long between two), so texts to one decoder leave at most one per gap, in the order they
// were queued; texts to different decoders do not wait for each other. A broadcast text reaches
// every decoder: it leaves only after every text queued before it, a gap after the last text
// that left, and every text queued after it waits a gap behind it.
//
// The gap counts from the moment a text has left (sent), not from the moment it was taken, so
// that time spent sending never shortens the gap on the wire. Texts of other roads (sent by
// their own callers, not taken from here) count too: hold keeps back what such a text would
// wait behind, due says when it may leave, sent counts it.
//
// Pure: the caller says what time it is. Not thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>

class DevSendPlan {
public:
    using Time = std::chrono::steady_clock::time_point;

    explicit DevSendPlan(std::chrono::microseconds gap) : gap_(gap) {}

    // Adds a text for target (a dotted address; "255.255.255.255" for every decoder).
    void add(const std::string& target, std::string text);
    // Takes out the oldest text that may leave at now and counts it as sent at now, until sent
    // says when it left. False when none may; next then holds the earliest time one may
    // (Time::max() for an empty plan, or when what is left waits for a release).
    bool take(Time now, std::string& target, std::string& text, Time& next);
    // Counts a text to target as having left at left.
    void sent(const std::string& target, Time left);
    // The earliest time a text to target may leave, by what has left so far.
    Time due(const std::string& target) const;
    // While a text of another road to target waits for its turn: the texts it would otherwise
    // wait behind (those to target and broadcasts; every text for a broadcast) are not taken.
    void hold(const std::string& target);
    void release(const std::string& target);
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }

private:
    struct Item {
        std::string target;
        std::string text;
    };
    // The earliest time a text may follow one sent at last.
    Time after(Time last) const { return last == Time::min() ? Time::min() : last + gap_; }
    void forgetIdle(Time now);

    std::chrono::microseconds gap_;
    std::deque<Item> items_;
    std::unordered_map<std::string, Time> lastSent_;  // per target
    Time lastBroadcast_ = Time::min();
    Time lastAny_ = Time::min();
    std::multiset<std::string> held_;  // targets of texts of other roads waiting for their turn
    int heldAll_ = 0;                  // of those, broadcasts
};
