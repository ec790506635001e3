// What a discovery remembers of the addresses each MAC has held, and the text of its file.
#include "device/DiscoveryHoldings.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "device/DevServerText.h"

namespace devdiscovery {

namespace {

// Longest MAC text a holding keeps (a key is 17 characters; a MAC whose numbers are too large to
// be one still reads).
const size_t kMostMacText = 64;

// Accepts only 1 to 18 decimal digits, so no sign, space or negative value gets through and the
// value stays below 10^18; "007" reads as 7.
bool readCount(const std::string& s, long& out) {
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = strtol(s.c_str(), nullptr, 10);
    return true;
}

}  // namespace

// Replaces everything held with what text gives, starting again from next_ 1. A repeated (MAC key,
// address) line keeps the first one read, because add never overwrites a pair.
void Holdings::read(const std::string& text) {
    pairs_.clear();
    macs_.clear();
    next_ = 1;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        long v = 0;
        if (line.compare(0, 4, "seq ") == 0) {
            if (readCount(line.substr(4), v) && v > 0) next_ = v;
            continue;
        }
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string part; std::getline(fields, part, '\t');) f.push_back(part);
        Holding h;
        // A pair line needs exactly five tab-separated fields: a MAC, an address that addressKey
        // accepts, and three counts, of which the first must be above 0. Any other line is
        // skipped.
        if (f.size() != 5 || f[0].empty() || f[0].size() > kMostMacText ||
            devtext::addressKey(f[1].c_str()) == 0 || !readCount(f[2], h.count) ||
            !readCount(f[3], h.first) || !readCount(f[4], h.last) || h.count == 0)
            continue;
        // Stops reading, rather than skipping, once kMost pairs are held, so the rest of the file
        // is dropped.
        if (pairs_.size() >= kMost) break;
        add(devtext::macKey(f[0]), f[1], h);
    }
    // Keeps next_ past every stored first. With "seq 3" and a pair first found in discovery 7,
    // next_ becomes 8.
    for (const auto& p : pairs_) next_ = std::max(next_, p.second.first + 1);
}

std::string Holdings::text() const {
    std::string out = "seq " + std::to_string(next_) + "\n";
    for (const auto& p : pairs_)
        out += p.first.first + "\t" + p.first.second + "\t" + std::to_string(p.second.count) +
               "\t" + std::to_string(p.second.first) + "\t" + std::to_string(p.second.last) + "\n";
    return out;
}

const Holding* Holdings::find(const std::string& mac, const std::string& ip) const {
    auto it = pairs_.find({devtext::macKey(mac), ip});
    return it == pairs_.end() ? nullptr : &it->second;
}

bool Holdings::knowsMac(const std::string& mac) const {
    return macs_.count(devtext::macKey(mac)) != 0;
}

// A pair already held is left as it is. The seeded last of 0 lets the first record after it count
// at once: with now 5000, 5000 − 0 ≥ 3600 takes count to 2.
void Holdings::seed(const std::string& mac, const std::string& ip) {
    if (mac.size() > kMostMacText || devtext::addressKey(ip.c_str()) == 0) return;
    const std::string key = devtext::macKey(mac);
    if (pairs_.count({key, ip}) == 0) add(key, ip, Holding{1, 0, 0});
}

// Worked case, with last 1000: now 4600 counts once more; now 4000 leaves the pair as it is; now
// 500 sets last to 500 without counting. A new pair starts at count 1, with first set to next_.
// next_ rises once per call, even when nothing is kept. Kept pairs go to bound as keep, so no pair
// of this discovery is forgotten.
void Holdings::record(const std::vector<std::pair<std::string, std::string>>& kept, long now) {
    std::set<std::pair<std::string, std::string>> keep;
    for (const auto& k : kept) {
        if (k.first.size() > kMostMacText || devtext::addressKey(k.second.c_str()) == 0) continue;
        const std::pair<std::string, std::string> pair{devtext::macKey(k.first), k.second};
        auto it = pairs_.find(pair);
        if (it == pairs_.end()) {
            add(pair.first, pair.second, Holding{1, next_, now});
        } else if (now < it->second.last) {
            it->second.last = now;
        } else if (now - it->second.last >= kHoldingCountSeconds) {
            ++it->second.count;
            it->second.last = now;
        }
        keep.insert(pair);
    }
    ++next_;
    bound(keep);
}

// macs_ counts the pairs of each MAC key and rises only when emplace adds a new pair, which keeps
// knowsMac in step with pairs_.
void Holdings::add(const std::string& macKey, const std::string& ip, const Holding& h) {
    if (pairs_.emplace(std::make_pair(macKey, ip), h).second) ++macs_[macKey];
}

void Holdings::bound(const std::set<std::pair<std::string, std::string>>& keep) {
    if (pairs_.size() <= kMost) return;
    // Forgotten first: the pairs held the fewest times, and of those the newest, so that a crowd
    // of new answers cannot push out what a device away for a while has held.
    std::vector<std::map<std::pair<std::string, std::string>, Holding>::iterator> order;
    for (auto it = pairs_.begin(); it != pairs_.end(); ++it)
        if (keep.count(it->first) == 0) order.push_back(it);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (a->second.count != b->second.count) return a->second.count < b->second.count;
        return a->second.first > b->second.first;
    });
    // Stops at kMost or when the candidates run out. When the kept pairs alone exceed kMost, size
    // stays above it. Erasing one map iterator leaves the others in order valid.
    for (size_t i = 0; i < order.size() && pairs_.size() > kMost; ++i) {
        auto m = macs_.find(order[i]->first.first);
        if (m != macs_.end() && --m->second == 0) macs_.erase(m);
        pairs_.erase(order[i]);
    }
}

}  // namespace devdiscovery
