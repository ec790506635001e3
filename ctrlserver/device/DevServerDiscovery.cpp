// Discovery of encoders and decoders by broadcast, and the rebuilding of the encoder, decoder
// and controller tables from the device table or from the files.
//
// Any host on the network can answer a discovery, so the answers are taken with care: only an
// answer keeps a pass open, and every pass ends by its share of a fixed deadline; the answers are
// chosen only once every pass has ended (AnswerPicker), so that neither the first answers nor
// the cap decide; and an address that floods a pass is left out of the discovery, so that the
// other addresses' answers are still taken.
#include "device/DevServerDiscovery.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <vector>

#include "box/Box.h"
#include "box/Datagram.h"
#include "box/DeviceProtocol.h"
#include "device/DevServer.h"
#include "device/DevServerSocket.h"
#include "device/DevServerText.h"

namespace devdiscovery {

int passWaitMs(int pass, long sinceStartMs, long sinceAnswerMs) {
    const long quiet = kPassQuietMs - sinceAnswerMs;
    const long share = static_cast<long>(pass + 1) * kPassShareMs - sinceStartMs;
    const long wait = std::min(quiet, share);
    return wait > 0 ? static_cast<int>(wait) : 0;
}

namespace {

// Longest MAC text a holding keeps (a key is 17 characters; a MAC whose numbers are too large to
// be one still reads).
const size_t kMostMacText = 64;

bool readCount(const std::string& s, long& out) {
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = strtol(s.c_str(), nullptr, 10);
    return true;
}

}  // namespace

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
        if (f.size() != 5 || f[0].empty() || f[0].size() > kMostMacText ||
            devtext::addressKey(f[1].c_str()) == 0 || !readCount(f[2], h.count) ||
            !readCount(f[3], h.first) || !readCount(f[4], h.last) || h.count == 0)
            continue;
        if (pairs_.size() >= kMost) break;
        add(devtext::macKey(f[0]), f[1], h);
    }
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

void Holdings::seed(const std::string& mac, const std::string& ip) {
    if (mac.size() > kMostMacText || devtext::addressKey(ip.c_str()) == 0) return;
    const std::string key = devtext::macKey(mac);
    if (pairs_.count({key, ip}) == 0) add(key, ip, Holding{1, 0, 0});
}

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
    for (size_t i = 0; i < order.size() && pairs_.size() > kMost; ++i) {
        auto m = macs_.find(order[i]->first.first);
        if (m != macs_.end() && --m->second == 0) macs_.erase(m);
        pairs_.erase(order[i]);
    }
}

AnswerPicker::AnswerPicker(const std::map<std::string, std::string>& tableMacs,
                           const Holdings& held)
    : held_(held) {
    for (const auto& t : tableMacs) tableKeys_[t.first] = devtext::macKey(t.second);
}

long AnswerPicker::heldHours(const std::string& key, const std::string& ip) const {
    const Holding* h = held_.find(key, ip);
    return h ? h->count : 0;
}

bool AnswerPicker::tableHolds(const std::string& key, const std::string& ip) const {
    auto table = tableKeys_.find(ip);
    return table != tableKeys_.end() && table->second == key;
}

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
    const bool tableMac = tableHolds(c.key, ip);
    auto it = slots_.find(ip);
    if (it == slots_.end()) {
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
    ++s.answers;
    auto m = s.macs.find(c.key);
    if (m != s.macs.end()) {
        ++m->second.answers;
        if (c.payload != m->second.first.payload) m->second.first.disagreeing = true;
        return;
    }
    // A MAC that has never held the address can win it only as the first such answer.
    const bool heldHere = tableMac || held_.find(c.key, ip) != nullptr;
    if (!heldHere) {
        if (s.newMacKept) return;
        s.newMacKept = true;
    }
    MacAnswers& a = s.macs[c.key];
    a.answers = 1;
    a.first = std::move(c);
}

const AnswerPicker::MacAnswers& AnswerPicker::chosen(const std::string& ip,
                                                     const Slot& slot) const {
    const MacAnswers* best = nullptr;
    for (const auto& m : slot.macs) {
        const MacAnswers& a = m.second;
        if (best) {
            const long ha = heldHours(a.first.key, ip), hb = heldHours(best->first.key, ip);
            const bool ta = tableHolds(a.first.key, ip), tb = tableHolds(best->first.key, ip);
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
        const int refused = s.second.answers - a.answers;
        if (refused > 0)
            line(std::to_string(refused) + " answers from " + s.first +
                 " with another MAC refused (one device per address)");
    }
    if (unheard_ > 0)
        line(std::to_string(unheard_) + " answers from further new addresses not heard");
    std::sort(chosen.begin(), chosen.end(),
              [](const Candidate* a, const Candidate* b) { return a->order < b->order; });

    // One address per MAC: the longest holder, then the first holder, then the first answer.
    auto held = [this](const Candidate* c) {
        const Holding* h = held_.find(c->key, c->ip);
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
        const Candidate*& kept = byMac[c->key];
        if (!kept) {
            kept = c;
            continue;
        }
        const Candidate* refused = c;
        if (before(c, kept)) std::swap(refused, kept);
        line(refused->ip + " claims MAC " + refused->mac + " of " + kept->ip + ": refused");
    }

    // At the cap: the devices that have held their address longest first, then the tables'
    // own, then MACs held elsewhere (moved devices), then new ones in arrival order.
    std::vector<const Candidate*> kept;
    for (const auto& m : byMac) kept.push_back(m.second);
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
        kept.resize(cap);
    }
    std::sort(kept.begin(), kept.end(), [](const Candidate* a, const Candidate* b) {
        const uint32_t ka = devtext::addressKey(a->ip.c_str());
        const uint32_t kb = devtext::addressKey(b->ip.c_str());
        return ka != kb ? ka < kb : a->order < b->order;
    });
    return kept;
}

}  // namespace devdiscovery

namespace {

// A whole pass of answers from QEL_MAX_DEVICES devices, each charged by the kernel with its
// datagram (at most kMaxDatagram bytes) and about as much again of its own bookkeeping, with
// room to spare for the bursts of hosts that answer many times.
const int kReceiveBuffer = 4 * QEL_MAX_DEVICES * 2 * (static_cast<int>(devtext::kMaxDatagram) + 1);
// The holdings file is small (at most Holdings::kMost lines); a larger one is not read.
const size_t kMostHoldingsBytes = 256 * 1024;

const char* const kEncodersRequest = devproto::wire(devproto::V::GetEncoders);
const char* const kDecodersRequest = devproto::wire(devproto::V::GetDecoders);
const char* const kEncodersAck = devproto::verb(devproto::V::GetEncoders).ack;
const char* const kDecodersAck = devproto::verb(devproto::V::GetDecoders).ack;

// A Device from one discovery reply received from ip.
Device* deviceFromReply(const char* datagram, bool encoder, const std::string& ip) {
    std::vector<std::string> f = devtext::discoveryFields(datagram, encoder);
    Device* d = new Device;
    d->dtype = encoder ? DTYPE_ENCODER : DTYPE_DECODER;
    for (size_t i = devproto::field::FirstParam; i < f.size(); ++i) d->params[i] = f[i];
    // The name is shown in the browser and written to the files and the export.
    std::string& name = d->params[devproto::nameField(encoder)];
    name = devtext::withoutControlBytes(name);
    d->ip = ip;
    d->mac = f[devproto::field::Mac];
    d->netmask = f[devproto::field::Netmask];
    d->gateway = f[devproto::field::Gateway];
    d->hostname = devtext::discoveryHostname(d->mac, encoder);
    d->name = name;
    d->version = f[devproto::versionField(encoder)];
    d->status = encoder ? 1 : devtext::toInt(f[devproto::decoderfield::SplitCount]);
    d->bynetmode = 0;
    return d;
}

// The MAC field of a reply.
std::string replyMac(const char* datagram) {
    std::vector<std::string> f = devtext::splitHashFields(datagram, devproto::field::Mac + 1);
    return f.size() > devproto::field::Mac ? devtext::trimTrailingBlanks(f[devproto::field::Mac])
                                           : std::string();
}

long msSince(std::chrono::steady_clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
            .count());
}

// The holdings file's text ("" when missing, unreadable or too large to be one).
std::string readHoldings() {
    std::string text;
    int fd = open(box::path(QEL_HELD_FILE).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<size_t>(st.st_size) <= kMostHoldingsBytes) {
        char chunk[4096];
        ssize_t n;
        while (text.size() <= kMostHoldingsBytes &&
               ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0) text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return text.size() <= kMostHoldingsBytes ? text : std::string();
}

}  // namespace

void DevServer::writeHoldings(const std::string* text) {
    struct stat st;
    if (!text && lstat(box::path(QEL_HELD_FILE).c_str(), &st) != 0 && errno == ENOENT) return;
    // Lands with the command's other files when it has a transaction open, else at once.
    StoreTxn own;
    StoreTxn* txn = writes.forCaller();
    if (!txn) txn = &own;
    if (text)
        txn->stage(QEL_HELD_FILE, *text);
    else
        txn->stageRemove(QEL_HELD_FILE);
    if (txn == &own) own.commit();
}

void DevServer::forgetDiscovery() {
    std::lock_guard<std::mutex> lock(discoveryMutex);
    discoveryKept = false;
    discoveryFound.clear();
}

int DevServer::iFindQelDevices(int flags, ArrayList<Device>& found, unsigned int /*arg*/) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(discoveryMutex);
    for (;;) {
        if (discoveryRunning) {
            // Asked while one runs: its answer is this one's too.
            const unsigned long round = discoveryRound;
            discoveryDone.wait(lock, [&] { return discoveryRound != round; });
            if (discoveryKept && discoveryFlags == flags) break;
            continue;
        }
        if (discoveryKept && discoveryFlags == flags &&
            Clock::now() - discoveryEnded < std::chrono::milliseconds(devdiscovery::kShareAfterMs))
            break;
        discoveryRunning = true;
        lock.unlock();
        std::vector<Device> result;
        const int count = findQelDevicesNow(flags, result);
        lock.lock();
        discoveryRunning = false;
        ++discoveryRound;
        discoveryKept = true;
        discoveryFlags = flags;
        discoveryCount = count;
        discoveryFound = std::move(result);
        discoveryEnded = Clock::now();
        discoveryDone.notify_all();
        for (const Device& d : discoveryFound) found.add(new Device(d));
        return count;
    }
    envir() << "discovery: answered from the one that ended "
            << static_cast<int>(msSince(discoveryEnded)) << " ms ago (" << discoveryCount
            << " devices)\n";
    for (const Device& d : discoveryFound) found.add(new Device(d));
    return discoveryCount;
}

int DevServer::openDiscoverySocket() {
    int fd = devsock::openUdp(true);
    if (fd < 0) {
        envir() << "create socket error!";
        return -1;
    }
    int rcv = kReceiveBuffer;
    printf("ORG rcv_size: %d \n", rcv);
    // The controller runs as root: its buffer need not stay within the system's default limit.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &rcv, sizeof rcv) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    if (!box::countDatagramDrops(fd)) envir() << "discovery: the socket cannot count its drops\n";
    devsock::pauseMs(100);
    int granted = 0;
    socklen_t len = sizeof granted;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &len);
    printf("rcv_size: %d \n", granted);
    fflush(stdout);
    if (!devsock::bindAnyAddress(fd, QEL_DEV_ACK_PORT)) {
        envir() << "iFindQelDevices bind error! \n";
        close(fd);
        return -1;
    }
    envir() << "iFindQelDevices bind OK! \n";
    return fd;
}

void DevServer::seedFromTables(std::map<std::string, std::string>& tableMacs,
                               devdiscovery::Holdings& holdings) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    auto take = [&](const Device* d) {
        if (!d) return;
        tableMacs.emplace(d->ip, d->mac);
        holdings.seed(d->mac, d->ip);
    };
    for (int i = 0; i < decoderCount; ++i) take(decoders[i].get());
    for (int i = 0; i < encoderCount; ++i) take(encoders[i].get());
}

std::set<std::string> DevServer::hearDiscoveryAnswers(int fd, int flags,
                                                      devdiscovery::AnswerPicker& picker,
                                                      unsigned long& dropped) {
    char buf[devtext::kMaxDatagram + 1] = {0};
    std::set<std::string> flooders;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 4; ++pass) {
        bool encoderPass = pass % 2 == 0;
        if (encoderPass && (flags & kFindEncoders))
            sendInTurn(kBroadcastTarget, [&] {
                devsock::sendText(fd, kBroadcastTarget, QEL_DEV_CMD_PORT, kEncodersRequest,
                                  strlen(kEncodersRequest));
            });
        if (!encoderPass && (flags & kFindDecoders))
            sendInTurn(kBroadcastTarget, [&] {
                devsock::sendText(fd, kBroadcastTarget, QEL_DEV_CMD_PORT, kDecodersRequest,
                                  strlen(kDecodersRequest));
            });
        std::map<std::string, int> answersFrom;
        auto lastAnswer = std::chrono::steady_clock::now();
        for (;;) {
            // The pass runs to its end whatever the count: the cap is applied to the whole
            // discovery's answers, known devices first.
            const int wait = devdiscovery::passWaitMs(pass, msSince(start), msSince(lastAnswer));
            if (wait == 0 || !devsock::waitReadable(fd, wait)) break;
            std::string from;
            if (devsock::receiveTextCounting(fd, buf, sizeof buf, nullptr, &from, &dropped) <= 0)
                continue;
            const bool encoder = (flags & kFindEncoders) && strstr(buf, kEncodersAck);
            const bool decoder = (flags & kFindDecoders) && strstr(buf, kDecodersAck);
            if (!encoder && !decoder) continue;
            lastAnswer = std::chrono::steady_clock::now();
            if (++answersFrom[from] == QEL_MAX_DEVICES) {
                flooders.insert(from);
                picker.leaveOut(from);
            }
            if (encoder) {
                envir() << "ENCODERS recv buf is: " << buf << "\n";
                picker.offer(from, replyMac(buf), std::string("E") + buf);
            }
            if (decoder) {
                envir() << "DECODERS recv buf is: " << buf << "\n";
                picker.offer(from, replyMac(buf), std::string("D") + buf);
            }
        }
    }
    return flooders;
}

void DevServer::takeKeptAnswers(
    const std::vector<const devdiscovery::AnswerPicker::Candidate*>& kept,
    std::vector<Device>& found, std::map<std::string, std::unique_ptr<Device>>& storedKept) {
    // Answers from one address with one MAC that disagree: the record the tables hold for the
    // pair is kept as it is (an answer equal to it would give it again), so that a forger's
    // answer ahead of the device's own never rewrites it; a pair the tables do not hold is not
    // taken this time.
    for (const auto* c : kept) {
        if (c->disagreeing) {
            std::unique_ptr<Device> stored = storedRecord(c->ip, c->mac, c->payload[0] == 'E');
            envir() << "discovery: answers from " << c->ip.c_str() << " with MAC " << c->mac.c_str()
                    << " disagree: " << (stored ? "its stored record kept\n" : "not taken\n");
            if (!stored) continue;
            found.push_back(*stored);
            storedKept[c->ip] = std::move(stored);
            continue;
        }
        std::unique_ptr<Device> d(
            deviceFromReply(c->payload.c_str() + 1, c->payload[0] == 'E', c->ip));
        found.push_back(*d);
    }
}

void DevServer::adoptDiscovery(const std::vector<Device>& found,
                               const std::map<std::string, std::unique_ptr<Device>>& storedKept,
                               devdiscovery::Holdings& holdings) {
    const int count = static_cast<int>(found.size());
    std::vector<std::pair<std::string, std::string>> pairs;
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    clearTable(devices, deviceCount);
    for (int i = 0; i < count; ++i) {
        devices[i] = std::make_unique<Device>(Device::entryCopy(found[i], i));
        pairs.emplace_back(found[i].mac, found[i].ip);
    }
    deviceCount = count;
    blBuildQelDevices(0);
    restoreStoredRecords(storedKept);
    blSaveQelDeviceToConfig(QEL_KIND_ALL);
    blSaveQelDeviceToCsvConfig();
    holdings.record(pairs, static_cast<long>(time(nullptr)));
    const std::string text = holdings.text();
    writeHoldings(&text);
}

int DevServer::findQelDevicesNow(int flags, std::vector<Device>& found) {
    const int fd = openDiscoverySocket();
    if (fd < 0) return 0;

    std::map<std::string, std::string> tableMacs;  // address, MAC
    devdiscovery::Holdings holdings;
    holdings.read(readHoldings());
    seedFromTables(tableMacs, holdings);
    devdiscovery::AnswerPicker picker(tableMacs, holdings);
    unsigned long dropped = 0;
    const std::set<std::string> flooders = hearDiscoveryAnswers(fd, flags, picker, dropped);
    dropped = std::max(dropped, devsock::droppedSoFar(fd));
    close(fd);
    return settleDiscovery(flags, picker, flooders, dropped, tableMacs, holdings, found);
}

int DevServer::settleDiscovery(int flags, const devdiscovery::AnswerPicker& picker,
                               const std::set<std::string>& flooders, unsigned long dropped,
                               const std::map<std::string, std::string>& tableMacs,
                               devdiscovery::Holdings& holdings, std::vector<Device>& found) {
    if (dropped > 0)
        envir() << "discovery: the socket dropped " << static_cast<int>(dropped)
                << " answers (its buffer was full)\n";
    std::vector<std::string> log;
    const auto kept = picker.finish(static_cast<size_t>(QEL_MAX_DEVICES), log);
    for (const std::string& l : log) envir() << l.c_str() << "\n";

    std::map<std::string, std::unique_ptr<Device>> storedKept;  // address, the stored record
    takeKeptAnswers(kept, found, storedKept);
    keepFloodedRecords(flooders, tableMacs, found, storedKept);
    // What a flood cost this discovery cannot be told apart from a device gone: the devices
    // the tables hold stay as they are.
    if (!flooders.empty() || dropped > 0) keepKnownRecords(flags, tableMacs, found, storedKept);
    const int count = static_cast<int>(found.size());
    if (count == 0) return 0;
    // What the reply lists is what the tables keep.
    adoptDiscovery(found, storedKept, holdings);
    return count;
}

void DevServer::keepFloodedRecords(const std::set<std::string>& flooders,
                                   const std::map<std::string, std::string>& tableMacs,
                                   std::vector<Device>& found,
                                   std::map<std::string, std::unique_ptr<Device>>& storedKept) {
    for (const std::string& ip : flooders) {
        // A host answering hundreds of times from one address may be forging it: the device
        // the tables hold there keeps its record, unless its MAC answered from elsewhere.
        std::unique_ptr<Device> stored;
        auto table = tableMacs.find(ip);
        const bool moved = table != tableMacs.end() &&
                           std::any_of(found.begin(), found.end(), [&](const Device& d) {
                               return devtext::macKey(d.mac) == devtext::macKey(table->second);
                           });
        if (table != tableMacs.end() && !moved && found.size() < QEL_MAX_DEVICES) {
            stored = storedRecord(ip, table->second, false);
            if (!stored) stored = storedRecord(ip, table->second, true);
        }
        envir() << "discovery: " << QEL_MAX_DEVICES << " answers from " << ip.c_str()
                << " in one pass: none of its answers taken"
                << (stored ? ", the record the tables hold there kept\n" : "\n");
        if (!stored) continue;
        const uint32_t key = devtext::addressKey(ip.c_str());
        auto at = std::find_if(found.begin(), found.end(), [&](const Device& d) {
            return devtext::addressKey(d.ip.c_str()) > key;
        });
        found.insert(at, *stored);
        storedKept[ip] = std::move(stored);
    }
}

void DevServer::keepKnownRecords(int flags, const std::map<std::string, std::string>& tableMacs,
                                 std::vector<Device>& found,
                                 std::map<std::string, std::unique_ptr<Device>>& storedKept) {
    for (const auto& t : tableMacs) {
        const std::string& ip = t.first;
        const std::string key = devtext::macKey(t.second);
        std::unique_ptr<Device> stored;
        if (flags & kFindDecoders) stored = storedRecord(ip, t.second, false);
        if (!stored && (flags & kFindEncoders)) stored = storedRecord(ip, t.second, true);
        if (!stored) continue;
        const bool answered = std::any_of(found.begin(), found.end(), [&](const Device& d) {
            return d.ip == ip && devtext::macKey(d.mac) == key;
        });
        if (answered) continue;
        // Answers that would take its address or its MAC are refused.
        for (auto it = found.begin(); it != found.end();) {
            if (it->ip != ip && devtext::macKey(it->mac) != key) {
                ++it;
                continue;
            }
            envir() << "discovery: " << it->ip.c_str() << " claims "
                    << (it->ip == ip ? "the address" : "the MAC") << " of " << ip.c_str() << " ("
                    << t.second.c_str() << ") while a flood hid it: refused\n";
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
        auto drop = std::find_if(found.rbegin(), found.rend(),
                                 [&](const Device& d) { return tableMacs.count(d.ip) == 0; });
        if (drop == found.rend()) break;
        storedKept.erase(drop->ip);
        found.erase(std::next(drop).base());
    }
}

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
        if (it == kept.end() || it->second->dtype != DTYPE_DECODER) continue;
        *decoders[i] = static_cast<const Decoder&>(*it->second);
        decoders[i]->index = i;
    }
    for (int i = 0; i < encoderCount; ++i) {
        auto it = encoders[i] ? kept.find(encoders[i]->ip) : kept.end();
        if (it == kept.end() || it->second->dtype != DTYPE_ENCODER) continue;
        *encoders[i] = static_cast<const Encoder&>(*it->second);
        encoders[i]->index = i;
    }
}

bool DevServer::blBuildQelDevices(unsigned int fromFiles) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    clearTable(encoders, encoderCount);
    clearTable(decoders, decoderCount);
    clearTable(controllers, controllerCount);

    if (fromFiles == 0) {
        for (int i = 0; i < deviceCount; ++i) {
            const Device* d = devices[i].get();
            if (!d) continue;
            const std::string* p = d->params;
            namespace dfield = devproto::decoderfield;
            namespace efield = devproto::encoderfield;
            if (d->dtype == DTYPE_DECODER && decoderCount < QEL_MAX_DEVICES) {
                auto r = std::make_unique<Decoder>(*d);
                r->index = decoderCount;
                r->luma = devtext::toInt(p[dfield::Luma]);
                r->contrast = devtext::toInt(p[dfield::Contrast]);
                r->hue = devtext::toInt(p[dfield::Hue]);
                r->saturation = devtext::toInt(p[dfield::Saturation]);
                r->audiooutput = devtext::toInt(p[dfield::AudioOutput]);
                r->baud = devtext::toInt(p[dfield::Baud]);
                r->databits = devtext::toInt(p[dfield::DataBits]);
                r->parity = devtext::toInt(p[dfield::Parity]);
                r->stopbits = devtext::toInt(p[dfield::StopBits]);
                r->bynetswitch = devtext::toInt(p[dfield::ByNetSwitch]);
                r->bynetmode = 0;
                r->bynetip = p[dfield::ByNetIp];
                r->version = p[dfield::Version];
                r->name = p[dfield::Name];
                r->status = devtext::toInt(p[dfield::SplitCount]);
                decoders[decoderCount++] = std::move(r);
            } else if (d->dtype == DTYPE_ENCODER && encoderCount < QEL_MAX_DEVICES) {
                auto r = std::make_unique<Encoder>(*d);
                r->index = encoderCount;
                r->url0 = "rtsp://" + r->ip + "/stream1?multicast";
                r->url1 = "rtsp://" + r->ip + "/stream1s";
                r->channel = 2;
                r->fps = devtext::toInt(p[efield::Fps]);
                r->ratecontrol = devtext::toInt(p[efield::RateControl]);
                r->vbrbitrate = p[efield::VbrBitrate] == "24000" ? 0 : 1;
                r->cbrbitrate = p[efield::CbrBitrate] == "12000" ? 0 : 1;
                r->audiofrom = devtext::toInt(p[efield::AudioFrom]);
                r->audioto = devtext::toInt(p[efield::AudioTo]);
                r->baud = devtext::toInt(p[efield::Baud]);
                r->databits = devtext::toInt(p[efield::DataBits]);
                r->parity = devtext::toInt(p[efield::Parity]);
                r->stopbits = devtext::toInt(p[efield::StopBits]);
                r->bynetswitch = devtext::toInt(p[efield::ByNetSwitch]);
                r->bynetmode = 0;
                r->bynetip = p[efield::ByNetIp];
                r->version = p[efield::Version];
                r->name = p[efield::Name];
                encoders[encoderCount++] = std::move(r);
            } else if (d->dtype == DTYPE_CONTROLLER && controllerCount < QEL_MAX_DEVICES) {
                auto r = std::make_unique<Controller>(*d);
                r->index = controllerCount;
                controllers[controllerCount++] = std::move(r);
            }
        }
    } else if (!blGetQelDeviceFromConfig()) {
        return false;
    }
    return blGetQelEncoderFromConfig();
}
