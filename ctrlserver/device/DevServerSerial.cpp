// Serial settings of the devices: reading them from the tables, finding the device that leads
// serial by network, and setting them with the pairing of the other devices.
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/DevServer.h"
#include "device/DevServerText.h"

namespace {

// Target address that stands for every device: a stored bynetip equal to it is reported as connect
// "ALL", and a requested target containing "all" is replaced by it.
const char* const kAll = "255.255.255.255";
// Longest token of a serial request (addresses and small numbers in practice).
const size_t kMaxSerialToken = 127;

// Copies only the serial and by-net fields, so out's name, hostname, ip and connect keep whatever
// the caller put there.
void copySerial(const Device& d, DevSerParam& out) {
    out.dtype = d.dtype;
    out.baud = d.baud;
    out.parity = d.parity;
    out.stopbits = d.stopbits;
    out.databits = d.databits;
    out.bynetswitch = d.bynetswitch;
    out.bynetmode = d.bynetmode;
    out.bynetip = d.bynetip;
}

// A blank goes in only once s is non-empty, so leading empty parts vanish ({"", "a"} gives "a")
// while later ones leave double blanks ({"a", "", "b"} gives "a  b").
std::string joinBlank(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string& p : parts) {
        if (!s.empty()) s += ' ';
        s += p;
    }
    return s;
}

// Whether baud, data bits, parity and stop bits (t1 to t4) are settings a serial port can take:
// a positive rate up to the fastest UARTs', 5 to 8 data bits, parity 0 (none), 1 (odd) or 2
// (even), 1 or 2 stop bits.
bool serialInRange(const std::vector<std::string>& t) {
    // Needs at least five tokens; toInt reads a missing or non-numeric token as 0, so an empty
    // baud fails the baud > 0 test.
    const int baud = devtext::toInt(t[1]), bits = devtext::toInt(t[2]),
              parity = devtext::toInt(t[3]), stop = devtext::toInt(t[4]);
    return baud > 0 && baud <= 4000000 && bits >= 5 && bits <= 8 && parity >= 0 && parity <= 2 &&
           stop >= 1 && stop <= 2;
}

}  // namespace

// Only QEL_KIND_ALL is served; the device is looked up by the first token, decoders before
// encoders, so an address held by both resolves to the decoder.
bool DevServer::blQelGetDevSerialParams(int kind, char* text, DevSerParam& out) {
    std::vector<std::string> t = devtext::splitBlanks(text ? text : "", 1);
    std::string ip = t.empty() ? "" : t[0];
    if (kind != QEL_KIND_ALL) return false;

    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    const Device* dev = nullptr;
    for (int i = 0; i < decoderCount && !dev; ++i)
        if (decoders[i] && decoders[i]->ip == ip) dev = decoders[i].get();
    for (int i = 0; i < encoderCount && !dev; ++i)
        if (encoders[i] && encoders[i]->ip == ip) dev = encoders[i].get();
    if (!dev) return false;

    out.name = dev->name;
    out.hostname = dev->hostname;
    copySerial(*dev, out);
    // Otherwise connect is the name of the device whose address equals bynetip, or empty when none
    // does (for example after a pairing was dissolved and bynetip cleared).
    if (dev->bynetip == kAll) {
        out.connect = "ALL";
    } else {
        const Device* peer = nullptr;
        for (int i = 0; i < decoderCount && !peer; ++i)
            if (decoders[i] && decoders[i]->ip == dev->bynetip) peer = decoders[i].get();
        for (int i = 0; i < encoderCount && !peer; ++i)
            if (encoders[i] && encoders[i]->ip == dev->bynetip) peer = encoders[i].get();
        out.connect = peer ? peer->name : "";
    }
    out.ip = ip;
    return true;
}

// The first device with switch 1 and mode 0 is the one pairSerialPeers made the source (its peers
// get mode 1); decoders are searched first, then decoder 0 is taken as a fallback.
bool DevServer::blQelGetDevSerialByNetParams(DevSerParam& out) {
    out.ip.clear();
    out.bynetip.clear();
    out.dtype = out.baud = out.parity = out.stopbits = out.databits = 0;
    out.bynetswitch = out.bynetmode = 0;

    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    const Device* src = nullptr;
    for (int i = 0; i < decoderCount && !src; ++i)
        if (decoders[i] && decoders[i]->bynetswitch == 1 && decoders[i]->bynetmode == 0)
            src = decoders[i].get();
    for (int i = 0; i < encoderCount && !src; ++i)
        if (encoders[i] && encoders[i]->bynetswitch == 1 && encoders[i]->bynetmode == 0)
            src = encoders[i].get();
    if (!src && decoderCount > 0) src = decoders[0].get();
    // With no device found (or a null decoder 0), out stays cleared and the result is still true.
    if (!src) return true;
    out.ip = src->ip;
    copySerial(*src, out);
    return true;
}

// One command text and the address it goes to, gathered under tableMutex and sent only after the
// lock is released.
struct DevServer::SerialSend {
    std::string text;
    std::string ip;
};

void DevServer::dissolveSerialPairings(const std::vector<std::string>& t,
                                       std::vector<SerialSend>& sends) {
    const std::string& t0 = t[0];
    const std::string& t7 = t[7];
    auto dissolve = [&](Device* d) {
        if (!d) return;
        // For a specific target, a device is left alone when its switch is off or it is bound to
        // neither address.
        if (t7 != kAll && (d->bynetswitch == 0 || (d->bynetip != t0 && d->bynetip != t7))) return;
        d->bynetswitch = 0;
        d->bynetmode = 0;
        d->bynetip.clear();
        sends.push_back(
            {joinBlank({devproto::verb(devproto::V::SetSerialByNet).sent, d->ip, "0", "0", kAll}),
             d->ip});
    };
    for (int i = 0; i < decoderCount; ++i) dissolve(decoders[i].get());
    for (int i = 0; i < encoderCount; ++i) dissolve(encoders[i].get());
}

// Makes dev the source (mode 0, bound to t[7]) with the requested settings, then walks the peers
// matching t[7] (all of them for kAll): with t[5] == 1 each copies the settings and is bound to
// dev as mode 1; otherwise only peers bound to t[0] are released back to kAll.
void DevServer::pairSerialPeers(Device* dev, bool devIsDecoder, const std::vector<std::string>& t,
                                std::vector<SerialSend>& sends) {
    const std::string& t0 = t[0];
    const std::string& t7 = t[7];
    const int on = devtext::toInt(t[5]);
    dev->baud = devtext::toInt(t[1]);
    dev->databits = devtext::toInt(t[2]);
    dev->parity = devtext::toInt(t[3]);
    dev->stopbits = devtext::toInt(t[4]);
    dev->bynetswitch = on;
    dev->bynetmode = 0;
    dev->bynetip = t7;

    auto updatePeer = [&](Device* p) {
        if (!p || p == dev) return;
        if (t7 != kAll && p->ip != t7) return;
        // Any t[5] other than 1 is an unpairing, so a value such as 2 takes the else branch too.
        if (on == 1) {
            p->bynetip = t0;
            p->bynetmode = 1;
            p->bynetswitch = on;
            p->baud = devtext::toInt(t[1]);
            p->databits = devtext::toInt(t[2]);
            p->parity = devtext::toInt(t[3]);
            p->stopbits = devtext::toInt(t[4]);
            sends.push_back({joinBlank({devproto::verb(devproto::V::SetSerialParams).sent, p->ip,
                                        t[1], t[2], t[3], t[4], t[5], t[5], t0}),
                             p->ip});
        } else if (p->bynetip == t0) {
            p->bynetip = kAll;
            p->bynetmode = 0;
            // The released peer takes the requested switch value, which is not 1 here.
            p->bynetswitch = on;
            sends.push_back({joinBlank({devproto::verb(devproto::V::SetSerialByNet).sent, p->ip,
                                        t[5], t[5], t0}),
                             p->ip});
        }
    };
    // Both walks run under the tableMutex held by blQelSetDevSerialParams; they are not to be
    // called elsewhere.
    auto walkDecoders = [&]() QEL_REQUIRES(tableMutex) {
        for (int i = 0; i < decoderCount; ++i) updatePeer(decoders[i].get());
    };
    auto walkEncoders = [&]() QEL_REQUIRES(tableMutex) {
        for (int i = 0; i < encoderCount; ++i) updatePeer(encoders[i].get());
    };
    // Devices of dev's own kind are queued before the other kind, so their texts are sent first.
    if (devIsDecoder) {
        walkDecoders();
        walkEncoders();
    } else {
        walkEncoders();
        walkDecoders();
    }
}

// Reads "<address> <baud> <data bits> <parity> <stop bits> <switch> <t6> <target>", queues texts
// under the lock, sends them after it, then saves both tables; changed reports whether anything
// was sent.
bool DevServer::blQelSetDevSerialParams(int kind, char* text, DevSerParam& out, int& changed) {
    changed = 0;
    std::vector<std::string> t = devtext::splitBlanks(text ? text : "", 8);
    for (const std::string& s : t)
        if (s.size() > kMaxSerialToken) return false;
    // Fewer than eight tokens are padded with empty strings, so the t[1] to t[7] reads below stay
    // in range.
    t.resize(8);
    // A device cannot be paired with itself; an empty request also stops here, as both addresses
    // are empty.
    if (t[0] == t[7]) return false;
    if (t[7].find("all") != std::string::npos) t[7] = kAll;
    const std::string& t0 = t[0];
    const std::string& t7 = t[7];
    const int on = devtext::toInt(t[5]);

    std::vector<SerialSend> sends;
    {
        box::LockGuard<box::RecursiveMutex> lock(tableMutex);
        Device* dev = nullptr;
        bool devIsDecoder = false;
        for (int i = 0; i < decoderCount && !dev; ++i)
            if (decoders[i] && decoders[i]->ip == t0) dev = decoders[i].get(), devIsDecoder = true;
        for (int i = 0; i < encoderCount && !dev; ++i)
            if (encoders[i] && encoders[i]->ip == t0) dev = encoders[i].get();
        // out holds the device's stored settings even when the range check below refuses the
        // request.
        if (dev) copySerial(*dev, out);
        if (!serialInRange(t)) return false;
        if (dev) {
            // An identical request succeeds with changed 0: nothing is sent and nothing saved.
            if (dev->bynetswitch == on && dev->bynetip == t7 && dev->baud == devtext::toInt(t[1]) &&
                dev->parity == devtext::toInt(t[3]) && dev->stopbits == devtext::toInt(t[4]) &&
                dev->databits == devtext::toInt(t[2]))
                return true;
        }

        // The controller kind changes the tables and the peers only, nothing on the device.
        if (kind != QEL_KIND_CONTROLLER) {
            // Earlier pairings go first.
            if (on == 1) dissolveSerialPairings(t, sends);
            // The device's own text comes after any dissolve texts and is queued even when t[0] is
            // in neither table.
            sends.push_back({joinBlank({devproto::verb(devproto::V::SetSerialParams).sent, t[0],
                                        t[1], t[2], t[3], t[4], t[5], t[6], t[7]}),
                             t0});
        }
        // Tables change only for a known device; an unknown address still gets its text.
        if (dev) pairSerialPeers(dev, devIsDecoder, t, sends);
    }

    // The sends pause 5 ms each; the tables are not held meanwhile.
    for (SerialSend& p : sends) {
        // cmdQelDevInternal takes writable char*, so terminated copies are made of each text and
        // address.
        std::vector<char> text(p.text.begin(), p.text.end());
        text.push_back('\0');
        std::vector<char> ip(p.ip.begin(), p.ip.end());
        ip.push_back('\0');
        cmdQelDevInternal(text.data(), ip.data());
        // Set for every text handed over, whatever the device does with it.
        changed = 1;
    }
    blNewSaveQelDeviceToConfig(QEL_KIND_DECODER);
    blNewSaveQelDeviceToConfig(QEL_KIND_ENCODER);
    return true;
}
