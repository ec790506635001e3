// The stand-in's record of the calls made to it: newest calls, names and failed calls.
#include "SimCallLog.h"

#include <cstdio>

namespace qelsim {
namespace detail {

// Ring, name list and failure list all hold `capacity` entries up front. Reserving argument room
// lets `add` usually assign without allocating.
CallLog::CallLog(size_t capacity, size_t argsRoom)
    : capacity_(capacity), ring_(capacity), names_(capacity), failures_(capacity) {
    for (Call& c : ring_) c.args.reserve(argsRoom);
}

// Interns names to dense ids that index `nameTexts_`. The last id is cached so a run of the same
// call skips the map lookup.
uint32_t CallLog::idOf(std::string_view name) {
    if (lastId_ != UINT32_MAX && nameTexts_[lastId_] == name) return lastId_;
    auto it = ids_.find(name);
    if (it != ids_.end()) return lastId_ = it->second;
    uint32_t id = static_cast<uint32_t>(nameTexts_.size());
    nameTexts_.emplace_back(name);
    ids_.emplace(std::string(name), id);
    return lastId_ = id;
}

// Once full, the ring overwrites its oldest entry: with capacity 3, a fourth add takes slot 0 and
// moves `first_` to 1. The names list instead stops at capacity and keeps the earliest names.
void CallLog::add(std::string_view name, std::string_view args) {
    if (capacity_ == 0) return;
    uint32_t id = idOf(name);
    Call* slot;
    if (count_ < capacity_) {
        slot = &ring_[(first_ + count_) % capacity_];
        ++count_;
    } else {
        slot = &ring_[first_];
        first_ = (first_ + 1) % capacity_;
    }
    slot->name = id;
    slot->args.assign(args.data(), args.size());
    if (nameCount_ < capacity_) names_[nameCount_++] = id;
}

// Failures past capacity are not recorded.
void CallLog::addFailure(std::string_view name, int32_t code) {
    if (failureCount_ < capacity_) failures_[failureCount_++] = Failure{idOf(name), code};
}

// Only the counters are reset; interned names and reserved argument buffers are kept for reuse.
void CallLog::clear() {
    first_ = count_ = 0;
    nameCount_ = 0;
    failureCount_ = 0;
}

std::vector<std::string> CallLog::calls() const {
    std::vector<std::string> out;
    out.reserve(count_);
    for (size_t i = 0; i < count_; ++i) {
        const Call& c = ring_[(first_ + i) % capacity_];
        out.push_back(nameTexts_[c.name] + "(" + c.args + ")");
    }
    return out;
}

std::vector<std::string> CallLog::names() const {
    std::vector<std::string> out;
    out.reserve(nameCount_);
    for (size_t i = 0; i < nameCount_; ++i) out.push_back(nameTexts_[names_[i]]);
    return out;
}

// `%#x` prints `=0x16` for code 0x16 but `=0` for 0, since the prefix is left off for zero.
// Negative codes print as their unsigned bit pattern.
std::vector<std::string> CallLog::failures() const {
    std::vector<std::string> out;
    out.reserve(failureCount_);
    for (size_t i = 0; i < failureCount_; ++i) {
        char code[16];
        snprintf(code, sizeof code, "=%#x", static_cast<unsigned>(failures_[i].code));
        out.push_back(nameTexts_[failures_[i].name] + code);
    }
    return out;
}

}  // namespace detail
}  // namespace qelsim
