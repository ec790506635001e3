// The order in which queued device texts leave: one per gap to each decoder, in queue order.
#include "device/DevSendPlan.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {

const char kBroadcast[] = "255.255.255.255";
// Targets remembered before the idle ones are forgotten.
const size_t kRememberedTargets = 1024;

}  // namespace

void DevSendPlan::add(const std::string& target, std::string text) {
    items_.push_back(Item{target, std::move(text)});
}

bool DevSendPlan::take(Time now, std::string& target, std::string& text, Time& next) {
    next = Time::max();
    // A broadcast of another road waits for its turn: nothing passes it.
    if (heldAll_ > 0) return false;
    std::unordered_set<std::string> waiting;  // targets whose oldest text was looked at
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        Time at;
        if (it->target == kBroadcast) {
            // Nothing passes a broadcast, and it passes nothing; nor a text of another road.
            if (it != items_.begin() || !held_.empty()) break;
            at = due(it->target);
        } else {
            if (!waiting.insert(it->target).second || held_.count(it->target)) continue;
            at = due(it->target);
        }
        if (at <= now) {
            target = std::move(it->target);
            text = std::move(it->text);
            items_.erase(it);
            sent(target, now);
            forgetIdle(now);
            return true;
        }
        next = std::min(next, at);
        if (it->target == kBroadcast) break;
    }
    return false;
}

void DevSendPlan::sent(const std::string& target, Time left) {
    Time& last = target == kBroadcast ? lastBroadcast_ : lastSent_[target];
    last = std::max(last, left);
    lastAny_ = std::max(lastAny_, left);
}

DevSendPlan::Time DevSendPlan::due(const std::string& target) const {
    if (target == kBroadcast) return after(lastAny_);
    auto last = lastSent_.find(target);
    return std::max(after(lastBroadcast_),
                    last == lastSent_.end() ? Time::min() : after(last->second));
}

void DevSendPlan::hold(const std::string& target) {
    if (target == kBroadcast)
        ++heldAll_;
    else
        held_.insert(target);
}

void DevSendPlan::release(const std::string& target) {
    if (target == kBroadcast) {
        if (heldAll_ > 0) --heldAll_;
        return;
    }
    auto it = held_.find(target);
    if (it != held_.end()) held_.erase(it);
}

void DevSendPlan::forgetIdle(Time now) {
    if (lastSent_.size() <= kRememberedTargets) return;
    for (auto it = lastSent_.begin(); it != lastSent_.end();)
        it = after(it->second) <= now ? lastSent_.erase(it) : std::next(it);
}
