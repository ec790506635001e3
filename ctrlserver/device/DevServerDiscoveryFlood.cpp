// What a discovery that an address flooded, or whose answers the kernel dropped, keeps of the
// tables: a flooder's address keeps the record the tables hold for it, and the devices the tables
// hold stay as they are, since what the flood cost cannot be told apart from a device gone.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "box/Box.h"
#include "device/DevServer.h"
#include "device/DevServerText.h"

// For each address that flooded a pass, puts back the record the tables hold there, in address
// order, and notes it in storedKept so that restoreStoredRecords gives it back once the tables are
// rebuilt from found.
void DevServer::keepFloodedRecords(const std::set<std::string>& flooders,
                                   const std::map<std::string, std::string>& tableMacs,
                                   std::vector<Device>& found,
                                   std::map<std::string, std::unique_ptr<Device>>& storedKept) {
    for (const std::string& ip : flooders) {
        // A host answering hundreds of times from one address may be forging it: the device
        // the tables hold there keeps its record, unless its MAC answered from elsewhere.
        std::unique_ptr<Device> stored;
        auto table = tableMacs.find(ip);
        // The table's MAC for this address already stands in found through an answer taken from
        // some address, so the stored record is not added beside it.
        const bool moved = table != tableMacs.end() &&
                           std::any_of(found.begin(), found.end(), [&](const Device& d) {
                               return devtext::macKey(d.mac) == devtext::macKey(table->second);
                           });
        // A found list already at the cap takes no stored record; the decoder table is searched
        // before the encoder table.
        if (table != tableMacs.end() && !moved && found.size() < QEL_MAX_DEVICES) {
            stored = storedRecord(ip, table->second, false);
            if (!stored) stored = storedRecord(ip, table->second, true);
        }
        envir() << "discovery: " << QEL_MAX_DEVICES << " answers from " << ip.c_str()
                << " in one pass: none of its answers taken"
                << (stored ? ", the record the tables hold there kept\n" : "\n");
        if (!stored) continue;
        // The record goes ahead of the first device whose address key is greater: with found keys
        // 5 and 9 and this key 7, it lands between them.
        const uint32_t key = devtext::addressKey(ip.c_str());
        auto at = std::find_if(found.begin(), found.end(), [&](const Device& d) {
            return devtext::addressKey(d.ip.c_str()) > key;
        });
        found.insert(at, *stored);
        storedKept[ip] = std::move(stored);
    }
}

// settleDiscovery calls this when a flood or a drop was seen. Each table device that no answer
// matched by both address and MAC gets its stored record back. The list is then brought back to
// the cap by dropping devices the tables do not hold.
void DevServer::keepKnownRecords(int flags, const std::map<std::string, std::string>& tableMacs,
                                 std::vector<Device>& found,
                                 std::map<std::string, std::unique_ptr<Device>>& storedKept) {
    for (const auto& t : tableMacs) {
        const std::string& ip = t.first;
        const std::string key = devtext::macKey(t.second);
        std::unique_ptr<Device> stored;
        // Only a type the flags search for is looked up, so a table device of a type not asked for
        // is not put back.
        if (flags & kFindDecoders) stored = storedRecord(ip, t.second, false);
        if (!stored && (flags & kFindEncoders)) stored = storedRecord(ip, t.second, true);
        if (!stored) continue;
        const bool answered = std::any_of(found.begin(), found.end(), [&](const Device& d) {
            return d.ip == ip && devtext::macKey(d.mac) == key;
        });
        // An answer with the same address and the same MAC already carries the device, so nothing
        // is refused on its account.
        if (answered) continue;
        // Answers that would take its address or its MAC are refused.
        for (auto it = found.begin(); it != found.end();) {
            // Entries that share neither the address nor the MAC stay in place.
            if (it->ip != ip && devtext::macKey(it->mac) != key) {
                ++it;
                continue;
            }
            envir() << "discovery: " << it->ip.c_str() << " claims "
                    << (it->ip == ip ? "the address" : "the MAC") << " of " << ip.c_str() << " ("
                    << t.second.c_str() << ") while a flood hid it: refused\n";
            // A refused entry's stored record goes too, so restoreStoredRecords does not apply it
            // to a table entry at that address.
            storedKept.erase(it->ip);
            it = found.erase(it);
        }
        envir() << "discovery: " << ip.c_str() << " (" << t.second.c_str()
                << ") unheard in a flooded discovery: its record kept\n";
        const uint32_t at = devtext::addressKey(ip.c_str());
        auto pos = std::find_if(found.begin(), found.end(), [&](const Device& d) {
            return devtext::addressKey(d.ip.c_str()) > at;
        });
        found.insert(pos, *stored);
        storedKept[ip] = std::move(stored);
    }
    // The known devices first, as the cap of any discovery keeps them.
    while (found.size() > static_cast<size_t>(QEL_MAX_DEVICES)) {
        // The search runs from the back, so the last device that is not in the tables goes first.
        // Once every device left has a table address, the loop stops.
        auto drop = std::find_if(found.rbegin(), found.rend(),
                                 [&](const Device& d) { return tableMacs.count(d.ip) == 0; });
        if (drop == found.rend()) break;
        storedKept.erase(drop->ip);
        // std::next(drop).base() is the forward iterator to the element that drop points at.
        found.erase(std::next(drop).base());
    }
}

// Returns a copy of the table entry with this address and MAC, from the encoder or decoder table
// as asked, or null when none matches. The copy outlives the tables being cleared and rebuilt.
std::unique_ptr<Device> DevServer::storedRecord(const std::string& ip, const std::string& mac,
                                                bool encoder) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    const std::string key = devtext::macKey(mac);
    if (encoder) {
        for (int i = 0; i < encoderCount; ++i)
            if (encoders[i] && encoders[i]->ip == ip && devtext::macKey(encoders[i]->mac) == key)
                return std::make_unique<Encoder>(*encoders[i]);
    } else {
        for (int i = 0; i < decoderCount; ++i)
            if (decoders[i] && decoders[i]->ip == ip && devtext::macKey(decoders[i]->mac) == key)
                return std::make_unique<Decoder>(*decoders[i]);
    }
    return nullptr;
}

void DevServer::restoreStoredRecords(const std::map<std::string, std::unique_ptr<Device>>& kept) {
    if (kept.empty()) return;
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    for (int i = 0; i < decoderCount; ++i) {
        auto it = decoders[i] ? kept.find(decoders[i]->ip) : kept.end();
        // The type check keeps a stored encoder from being cast onto a decoder at the same
        // address, and the reverse.
        if (it == kept.end() || it->second->dtype != DTYPE_DECODER) continue;
        *decoders[i] = static_cast<const Decoder&>(*it->second);
        // The copy carries the index of its old slot, so the index is reset to the slot it now
        // fills.
        decoders[i]->index = i;
    }
    for (int i = 0; i < encoderCount; ++i) {
        auto it = encoders[i] ? kept.find(encoders[i]->ip) : kept.end();
        if (it == kept.end() || it->second->dtype != DTYPE_ENCODER) continue;
        *encoders[i] = static_cast<const Encoder&>(*it->second);
        encoders[i]->index = i;
    }
}
