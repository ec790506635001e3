// Which of the answers a discovery heard it keeps.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device/DiscoveryHoldings.h"

namespace devdiscovery {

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
