// The rules of a discovery: its time (four passes, each ending after a quiet spell without an
// answer or at its share of the discovery's deadline, whichever comes first), which answers it
// keeps, and what it remembers of the addresses each MAC has held.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace devdiscovery {

// A pass ends when this long goes by without an answer.
constexpr int kPassQuietMs = 2500;
// Pass n (from 0) ends at the latest (n + 1) times this long after the discovery began, so a
// whole discovery ends within four shares even while answers keep coming.
constexpr int kPassShareMs = 3000;
// A discovery asked this soon after one with the same flags ended is answered from that one.
constexpr int kShareAfterMs = 10000;

// How long pass `pass` may still wait for a datagram, given the milliseconds since the discovery
// began and since the pass began or last took an answer; 0 ends the pass.
int passWaitMs(int pass, long sinceStartMs, long sinceAnswerMs);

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

// Chooses what a discovery keeps of the answers it heard. Any host can answer a discovery and
// can forge its source address, so:
// - one device per address: the answer whose MAC has held that address longest wins over other
//   answers from it (ties: the MAC the tables hold for the address, then the first answer), so
//   a host that answered for a decoder while it was away does not keep its address;
// - one address per MAC: the address that has held the MAC longest keeps it (ties: the one
//   that held it first, then the first answer), so a device moved to a new address, its old
//   one silent, moves;
// - at most `cap` devices: those that have held their address longest first, then the tables'
//   own, then MACs held elsewhere, then arrival order, so that hosts heard in a discovery or
//   two never push out a device held for hours.
// Answers from one address with one MAC that disagree (a forger's beside the device's own) are
// marked, so that the caller keeps what it stores rather than the first to arrive.
class AnswerPicker {
public:
    struct Candidate {
        std::string ip;
        std::string mac;
        std::string key;           // macKey(mac)
        size_t order = 0;          // arrival
        std::string payload;       // the caller's: what it needs to build the device
        bool disagreeing = false;  // another answer from ip with this MAC had another payload
    };

    // Addresses answering with a MAC nobody has held, beyond which such new addresses are not
    // heard (an answer from a further address with a known MAC still is).
    static constexpr size_t kMostNewAddresses = 1024;

    // tableMacs: the MAC the tables hold for each address. held must outlive the picker.
    AnswerPicker(const std::map<std::string, std::string>& tableMacs, const Holdings& held);

    // One answer from ip carrying mac.
    void offer(const std::string& ip, const std::string& mac, std::string payload);
    // No answer from ip is taken in this discovery (it flooded a pass): those heard are
    // forgotten, later ones are not heard.
    void leaveOut(const std::string& ip);
    // The kept answers in address order (equal addresses in arrival order), at most cap; log
    // receives one line for each refusal.
    std::vector<const Candidate*> finish(size_t cap, std::vector<std::string>& log) const;

private:
    // The answers from one address with one MAC: the first of them, and how many came.
    struct MacAnswers {
        Candidate first;
        int answers = 0;
    };
    // The answers from one address, by MAC key: every MAC that has held the address or that the
    // tables hold there, and the first other MAC (which alone of those could win).
    struct Slot {
        std::map<std::string, MacAnswers> macs;
        bool newMacKept = false;
        int answers = 0;
    };
    // How many hours mac (a key) has held ip.
    long heldHours(const std::string& key, const std::string& ip) const;
    bool tableHolds(const std::string& key, const std::string& ip) const;
    const MacAnswers& chosen(const std::string& ip, const Slot& slot) const;

    std::map<std::string, std::string> tableKeys_;  // address, MAC key
    const Holdings& held_;
    std::map<std::string, Slot> slots_;
    std::set<std::string> leftOut_;
    size_t order_ = 0;
    size_t newAddresses_ = 0;
    size_t unheard_ = 0;
};

}  // namespace devdiscovery
