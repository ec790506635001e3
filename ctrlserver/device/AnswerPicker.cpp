// Which of the answers a discovery heard it keeps.
#include "device/AnswerPicker.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "device/DevServerText.h"

namespace devdiscovery {

// Keys each table MAC with devtext::macKey, the same form offer gives every answer's MAC, so that
// tableHolds compares like with like. Only the reference to held is kept, not a copy.
AnswerPicker::AnswerPicker(const std::map<std::string, std::string>& tableMacs,
                           const Holdings& held)
    : held_(held) {
    for (const auto& t : tableMacs) tableKeys_[t.first] = devtext::macKey(t.second);
}

// A MAC that never held ip gets 0, so in every comparison below it ranks below any MAC that held
// ip for a count of at least 1.
long AnswerPicker::heldHours(const std::string& key, const std::string& ip) const {
    const Holding* h = held_.find(key, ip);
    return h ? h->count : 0;
}

// False when the tables hold nothing for ip as well as when they hold another MAC there.
bool AnswerPicker::tableHolds(const std::string& key, const std::string& ip) const {
    auto table = tableKeys_.find(ip);
    return table != tableKeys_.end() && table->second == key;
}

// Both steps are needed: the set makes offer ignore later answers from ip, and erasing the slot
// drops those already taken, so finish reports nothing for ip.
void AnswerPicker::leaveOut(const std::string& ip) {
    leftOut_.insert(ip);
    slots_.erase(ip);
}

void AnswerPicker::offer(const std::string& ip, const std::string& mac, std::string payload) {
    if (leftOut_.count(ip)) return;
    Candidate c;
    c.ip = ip;
    c.mac = mac;
    c.key = devtext::macKey(mac);
    c.order = order_++;
    c.payload = std::move(payload);
    // Worked out once: it decides both whether a new slot counts against the new-address bound and
    // whether this MAC may win the slot without having held it.
    const bool tableMac = tableHolds(c.key, ip);
    auto it = slots_.find(ip);
    if (it == slots_.end()) {
        // Only a new slot whose MAC neither the tables nor the holdings know uses up the bound.
        // For example, after 1024 such addresses, a 1025th with an unknown MAC only raises
        // unheard_, while a further address answering with a known MAC still gets a slot.
        if (!tableMac && !held_.knowsMac(c.key)) {
            if (newAddresses_ >= kMostNewAddresses) {
                ++unheard_;
                return;
            }
            ++newAddresses_;
        }
        it = slots_.emplace(ip, Slot()).first;
    }
    Slot& s = it->second;
    // Counts every answer that reaches the slot, including those refused below, so finish can
    // report the refused ones as the slot's count minus the chosen MAC's count.
    ++s.answers;
    auto m = s.macs.find(c.key);
    if (m != s.macs.end()) {
        // A repeated MAC keeps its first answer. Later payloads are compared only with that first
        // one, and a difference only sets the flag.
        ++m->second.answers;
        if (c.payload != m->second.first.payload) m->second.first.disagreeing = true;
        return;
    }
    // A MAC that has never held the address can win it only as the first such answer.
    const bool heldHere = tableMac || held_.find(c.key, ip) != nullptr;
    // At most one MAC that never held ip gets an entry per slot. A new slot always takes its first
    // answer's MAC, so no slot is ever left empty.
    if (!heldHere) {
        if (s.newMacKept) return;
        s.newMacKept = true;
    }
    MacAnswers& a = s.macs[c.key];
    a.answers = 1;
    a.first = std::move(c);
}

// Every slot holds at least one MAC (see offer), so best is set by the first pass and is never
// null on return.
const AnswerPicker::MacAnswers& AnswerPicker::chosen(const std::string& ip,
                                                     const Slot& slot) const {
    const MacAnswers* best = nullptr;
    for (const auto& m : slot.macs) {
        const MacAnswers& a = m.second;
        if (best) {
            const long ha = heldHours(a.first.key, ip), hb = heldHours(best->first.key, ip);
            const bool ta = tableHolds(a.first.key, ip), tb = tableHolds(best->first.key, ip);
            // Candidate a is skipped when it has fewer held hours. On equal hours it is skipped
            // when only the best MAC is the table's, and on a tie there when it arrived later. For
            // example, hours 5 against 3 keeps the 5; hours 0 and 0, neither the table's, keeps
            // the earlier arrival.
            if (ha != hb ? ha < hb : ta != tb ? tb : a.first.order > best->first.order) continue;
        }
        best = &a;
    }
    return *best;
}

std::vector<const AnswerPicker::Candidate*> AnswerPicker::finish(
    size_t cap, std::vector<std::string>& log) const {
    auto line = [&log](const std::string& text) { log.push_back("discovery: " + text); };
    std::vector<const Candidate*> chosen;
    for (const auto& s : slots_) {
        const MacAnswers& a = this->chosen(s.first, s.second);
        chosen.push_back(&a.first);
        // The chosen MAC's own repeats are not refusals. For example, 4 answers at an address, 3
        // of them with the chosen MAC, log 1 refused.
        const int refused = s.second.answers - a.answers;
        if (refused > 0)
            line(std::to_string(refused) + " answers from " + s.first +
                 " with another MAC refused (one device per address)");
    }
    if (unheard_ > 0)
        line(std::to_string(unheard_) + " answers from further new addresses not heard");
    // Arrival order makes the first claimant of each MAC the one kept on insertion below, and
    // gives the refusal lines in arrival order.
    std::sort(chosen.begin(), chosen.end(),
              [](const Candidate* a, const Candidate* b) { return a->order < b->order; });

    // One address per MAC: the longest holder, then the first holder, then the first answer.
    auto held = [this](const Candidate* c) {
        const Holding* h = held_.find(c->key, c->ip);
        // With count 0 and first LONG_MAX, an unheld candidate loses to any holder on count, and
        // two unheld ones fall through to arrival order.
        return h ? *h : Holding{0, LONG_MAX};
    };
    auto before = [&held](const Candidate* a, const Candidate* b) {
        const Holding ha = held(a), hb = held(b);
        if (ha.count != hb.count) return ha.count > hb.count;
        if (ha.first != hb.first) return ha.first < hb.first;
        return a->order < b->order;
    };
    std::map<std::string, const Candidate*> byMac;
    for (const Candidate* c : chosen) {
        // A reference into the map, so that assigning kept fills the MAC's entry in place.
        const Candidate*& kept = byMac[c->key];
        if (!kept) {
            kept = c;
            continue;
        }
        const Candidate* refused = c;
        // After the swap, kept is the winner left in the map and refused is the loser named in the
        // log.
        if (before(c, kept)) std::swap(refused, kept);
        line(refused->ip + " claims MAC " + refused->mac + " of " + kept->ip + ": refused");
    }

    // At the cap: the devices that have held their address longest first, then the tables'
    // own, then MACs held elsewhere (moved devices), then new ones in arrival order.
    std::vector<const Candidate*> kept;
    for (const auto& m : byMac) kept.push_back(m.second);
    // The order sets who survives the cap. Every comparison step is decided from the candidates'
    // own data, and stable_sort keeps arrival order among full ties.
    std::stable_sort(kept.begin(), kept.end(), [this](const Candidate* a, const Candidate* b) {
        const long ha = heldHours(a->key, a->ip), hb = heldHours(b->key, b->ip);
        if (ha != hb) return ha > hb;
        const bool ta = tableHolds(a->key, a->ip), tb = tableHolds(b->key, b->ip);
        if (ta != tb) return ta;
        const bool ka = held_.knowsMac(a->key), kb = held_.knowsMac(b->key);
        if (ka != kb) return ka;
        return a->order < b->order;
    });
    if (kept.size() > cap) {
        line(std::to_string(kept.size() - cap) + " devices beyond the " + std::to_string(cap) +
             " kept dropped");
        // Drops the lowest-ranked candidates. For example, 300 kept with a cap of 255 logs 45 and
        // keeps the first 255 in the order above.
        kept.resize(cap);
    }
    // Re-sorts the survivors by numeric address key for the caller. Ties on the key, as between
    // texts with the same key, fall back to arrival.
    std::sort(kept.begin(), kept.end(), [](const Candidate* a, const Candidate* b) {
        const uint32_t ka = devtext::addressKey(a->ip.c_str());
        const uint32_t kb = devtext::addressKey(b->ip.c_str());
        return ka != kb ? ka < kb : a->order < b->order;
    });
    return kept;
}

}  // namespace devdiscovery
