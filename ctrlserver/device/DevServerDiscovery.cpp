// Discovery of encoders and decoders by broadcast, and the rebuilding of the encoder, decoder
// and controller tables from the device table or from the files.
//
// Any host on the network can answer a discovery, so the answers are taken with care: only an
// answer keeps a pass open, and every pass ends by its share of a fixed deadline; the answers are
// chosen only once every pass has ended (AnswerPicker.cpp, with what each MAC has held in
// DiscoveryHoldings.cpp), so that neither the first answers nor the cap decide; and an address
// that floods a pass is left out of the discovery, so that the other addresses' answers are still
// taken (what such a discovery keeps of the tables: DevServerDiscoveryFlood.cpp).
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
