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
    std::unordered_set<std::string> waiting;  // targets whose oldest text was looked at
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        Time due;
        if (it->target == kBroadcast) {
            // Nothing passes a broadcast, and it passes nothing.
            if (it != items_.begin()) break;
            due = after(lastAny_);
        } else {
            if (!waiting.insert(it->target).second) continue;
            auto last = lastSent_.find(it->target);
            due = std::max(after(lastBroadcast_),
                           last == lastSent_.end() ? Time::min() : after(last->second));
        }
        if (due <= now) {
            target = std::move(it->target);
            text = std::move(it->text);
            items_.erase(it);
            if (target == kBroadcast)
                lastBroadcast_ = now;
            else
                lastSent_[target] = now;
            lastAny_ = now;
            forgetIdle(now);
            return true;
        }
        next = std::min(next, due);
        if (it->target == kBroadcast) break;
    }
    return false;
}

void DevSendPlan::forgetIdle(Time now) {
    if (lastSent_.size() <= kRememberedTargets) return;
    for (auto it = lastSent_.begin(); it != lastSent_.end();)
        it = after(it->second) <= now ? lastSent_.erase(it) : std::next(it);
}
