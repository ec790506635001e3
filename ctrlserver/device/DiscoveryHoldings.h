// What a discovery remembers of the addresses each MAC has held (see AnswerPicker).
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace devdiscovery {

// One address's holding of one MAC: how long the tables have held the MAC at that address, in
// hours in which a discovery found it there (however many discoveries ran in an hour, so that
// asking again and again does not make a holding longer), the number of the first discovery
// that did (discoveries are numbered in order; 0 stands for "before any counted discovery"),
// and when the last counted one ran (seconds of the clock).
struct Holding {
    long count = 0;
    long first = 0;
    long last = 0;
};

// A holding counts once more when a discovery finds it this long after its last count.
constexpr long kHoldingCountSeconds = 3600;

// The addresses each MAC has held, kept in a small file of its own beside the device files, so
// that a host that took a MAC while its device was away does not keep it once the device is
// back. Bounded: the least held pairs are forgotten first.
class Holdings {
public:
    // Most pairs remembered.
    static constexpr size_t kMost = 4 * 255;

    // The file's text: "seq <next discovery number>", then
    // "<mac>\t<address>\t<count>\t<first>\t<last>" lines. Lines that do not read are skipped.
    void read(const std::string& text);
    std::string text() const;

    // The holding of mac at ip, or null.
    const Holding* find(const std::string& mac, const std::string& ip) const;
    // Whether mac has held any address.
    bool knowsMac(const std::string& mac) const;
    // A pair the tables hold with no holding of its own (tables written before holdings were
    // kept): held once, before any counted discovery.
    void seed(const std::string& mac, const std::string& ip);
    // One discovery, run at now (seconds of the clock), whose result the tables took: each kept
    // pair (MAC, address) counts once more when its last count is an hour old (a clock set back
    // starts the hour again).
    void record(const std::vector<std::pair<std::string, std::string>>& kept, long now);
    size_t size() const { return pairs_.size(); }

private:
    void add(const std::string& macKey, const std::string& ip, const Holding& h);
    void bound(const std::set<std::pair<std::string, std::string>>& keep);

    std::map<std::pair<std::string, std::string>, Holding> pairs_;  // (MAC key, address)
    std::map<std::string, int> macs_;                               // MAC key, pairs of it
    long next_ = 1;
};

}  // namespace devdiscovery
