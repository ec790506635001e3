// Discovery of encoders and decoders by broadcast, and the rebuilding of the encoder, decoder
// and controller tables from the device table or from the files.
//
// Any host on the network can answer a discovery, so the answers are taken with care: only an
// answer keeps a pass open, and every pass ends by its share of a fixed deadline; one device is
// taken per source address; a MAC claimed from two addresses stays with the address the stored
// tables give it; and a pass flooded from one address leaves the stored tables as they are.
#include "device/DevServerDiscovery.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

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

const int kReceiveBuffer = 100000;

const char* const kEncodersRequest = "config qel get encoders";
const char* const kDecodersRequest = "config qel get decoders";
const char* const kEncodersAck = "config qel ack get encoders";
const char* const kDecodersAck = "config qel ack get decoders";

// A Device from one discovery reply received from ip.
Device* deviceFromReply(const char* datagram, bool encoder, const std::string& ip) {
    std::vector<std::string> f = devtext::discoveryFields(datagram, encoder);
    Device* d = new Device;
    d->dtype = encoder ? DTYPE_ENCODER : DTYPE_DECODER;
    for (int i = 5; i < devtext::kDiscoveryFields; ++i) d->params[i] = f[i];
    // The name is shown in the browser and written to the files and the export.
    std::string& name = d->params[encoder ? 18 : 17];
    name = devtext::withoutControlBytes(name);
    d->ip = ip;
    d->mac = f[2];
    d->netmask = f[3];
    d->gateway = f[4];
    d->hostname = devtext::discoveryHostname(d->mac, encoder);
    d->name = name;
    d->version = encoder ? f[17] : f[16];
    d->status = encoder ? 1 : devtext::toInt(f[18]);
    d->bynetmode = 0;
    return d;
}

bool sameMac(const std::string& a, const std::string& b) {
    return a == b || devtext::sameMac(a.c_str(), b.c_str());
}

// The devices found so far, in address order: at most one per source address and one per MAC.
class FoundList {
public:
    FoundList(UsageEnvironment& env, std::vector<std::pair<std::string, std::string>> stored)
        : env_(env), stored_(std::move(stored)) {}
    ~FoundList() {
        for (Device* d : list_) delete d;
    }
    FoundList(const FoundList&) = delete;
    FoundList& operator=(const FoundList&) = delete;

    size_t size() const { return list_.size(); }
    const std::vector<Device*>& devices() const { return list_; }

    // Takes d (owned from here on) or refuses it.
    void offer(Device* d) {
        const Device* fromSame = find([&](const Device* x) { return x->ip == d->ip; });
        if (fromSame) {
            // A device answers every request; another MAC from the same address is refused.
            if (!sameMac(fromSame->mac, d->mac)) ++refusedFrom_[d->ip];
            delete d;
            return;
        }
        Device* claimed = find([&](const Device* x) { return sameMac(x->mac, d->mac); });
        if (claimed) {
            // Every decoder hears every other decoder's MAC, so the claim is settled by the
            // address the stored tables give that MAC, else the first answer keeps it.
            const bool named = storedAddress(d->mac) == d->ip;
            Device* kept = named ? d : claimed;
            Device* refused = named ? claimed : d;
            env_ << "discovery: " << refused->ip.c_str() << " claims MAC " << refused->mac.c_str()
                 << " of " << kept->ip.c_str() << ": refused\n";
            if (named) list_.erase(std::find(list_.begin(), list_.end(), claimed));
            delete refused;
            if (!named) return;
        }
        const uint32_t key = devtext::addressKey(d->ip.c_str());
        size_t at = list_.size();
        while (at > 0 && devtext::addressKey(list_[at - 1]->ip.c_str()) > key) --at;
        list_.insert(list_.begin() + at, d);
    }

    // Writes one line per address whose answers with other MACs were refused.
    void logRefusals() {
        for (const auto& r : refusedFrom_)
            env_ << "discovery: " << r.second << " answers from " << r.first.c_str()
                 << " with another MAC refused (one device per address)\n";
    }

private:
    template <class F>
    Device* find(F match) const {
        for (Device* x : list_)
            if (match(x)) return x;
        return nullptr;
    }
    std::string storedAddress(const std::string& mac) const {
        for (const auto& s : stored_)
            if (sameMac(s.first, mac)) return s.second;
        return std::string();
    }

    UsageEnvironment& env_;
    std::vector<std::pair<std::string, std::string>> stored_;  // MAC, address
    std::vector<Device*> list_;
    std::map<std::string, int> refusedFrom_;
};

long msSince(std::chrono::steady_clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
            .count());
}

}  // namespace

int DevServer::iFindQelDevices(int flags, ArrayList<Device>& found, unsigned int /*arg*/) {
    char buf[devtext::kMaxDatagram + 1] = {0};

    int fd = devsock::openUdp(true);
    if (fd < 0) {
        envir() << "create socket error!";
        return 0;
    }
    int rcv = kReceiveBuffer;
    printf("ORG rcv_size: %d \n", rcv);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    devsock::pauseMs(100);
    int granted = 0;
    socklen_t len = sizeof granted;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &len);
    printf("rcv_size: %d \n", granted);
    fflush(stdout);
    if (!devsock::bindAnyAddress(fd, QEL_DEV_ACK_PORT)) {
        envir() << "iFindQelDevices bind error! \n";
        close(fd);
        return 0;
    }
    envir() << "iFindQelDevices bind OK! \n";

    std::vector<std::pair<std::string, std::string>> stored;
    {
        box::LockGuard<box::RecursiveMutex> lock(tableMutex);
        for (int i = 0; i < decoderCount; ++i)
            if (decoders[i]) stored.emplace_back(decoders[i]->mac, decoders[i]->ip);
        for (int i = 0; i < encoderCount; ++i)
            if (encoders[i]) stored.emplace_back(encoders[i]->mac, encoders[i]->ip);
    }
    FoundList list(envir(), std::move(stored));
    const size_t cap = static_cast<size_t>(QEL_MAX_DEVICES);
    std::string flooder;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 4; ++pass) {
        bool encoderPass = pass % 2 == 0;
        if (encoderPass && (flags & kFindEncoders))
            devsock::sendText(fd, "255.255.255.255", QEL_DEV_CMD_PORT, kEncodersRequest,
                              strlen(kEncodersRequest));
        if (!encoderPass && (flags & kFindDecoders))
            devsock::sendText(fd, "255.255.255.255", QEL_DEV_CMD_PORT, kDecodersRequest,
                              strlen(kDecodersRequest));
        std::map<std::string, int> answersFrom;
        auto lastAnswer = std::chrono::steady_clock::now();
        for (;;) {
            const int wait = devdiscovery::passWaitMs(pass, msSince(start), msSince(lastAnswer));
            if (wait == 0 || !devsock::waitReadable(fd, wait)) break;
            if (list.size() >= cap) break;
            std::string from;
            if (devsock::receiveText(fd, buf, sizeof buf, nullptr, &from) <= 0) continue;
            const bool encoder = (flags & kFindEncoders) && strstr(buf, kEncodersAck);
            const bool decoder = (flags & kFindDecoders) && strstr(buf, kDecodersAck);
            if (!encoder && !decoder) continue;
            lastAnswer = std::chrono::steady_clock::now();
            if (++answersFrom[from] == QEL_MAX_DEVICES) flooder = from;
            if (encoder) {
                envir() << "ENCODERS recv buf is: " << buf << "\n";
                list.offer(deviceFromReply(buf, true, from));
            }
            if (decoder && list.size() < cap) {
                envir() << "DECODERS recv buf is: " << buf << "\n";
                list.offer(deviceFromReply(buf, false, from));
            }
        }
    }
    close(fd);
    list.logRefusals();

    int count = static_cast<int>(list.size());
    for (Device* d : list.devices()) found.add(new Device(*d));
    if (count == 0) return 0;
    if (!flooder.empty()) {
        // Answers that crowd one address's flood out of the receive buffer are lost unseen, so
        // this result cannot stand for the network.
        envir() << "discovery: " << QEL_MAX_DEVICES << " answers from " << flooder.c_str()
                << " in one pass: the device tables are kept\n";
        return count;
    }

    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    clearTable(devices, deviceCount);
    for (int i = 0; i < count; ++i)
        devices[i] = std::make_unique<Device>(Device::entryCopy(*list.devices()[i], i));
    deviceCount = count;
    blBuildQelDevices(0);
    blSaveQelDeviceToConfig(QEL_KIND_ALL);
    blSaveQelDeviceToCsvConfig();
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
            if (d->dtype == DTYPE_DECODER && decoderCount < QEL_MAX_DEVICES) {
                auto r = std::make_unique<Decoder>(*d);
                r->index = decoderCount;
                r->luma = devtext::toInt(p[5]);
                r->contrast = devtext::toInt(p[6]);
                r->hue = devtext::toInt(p[7]);
                r->saturation = devtext::toInt(p[8]);
                r->audiooutput = devtext::toInt(p[9]);
                r->baud = devtext::toInt(p[10]);
                r->databits = devtext::toInt(p[11]);
                r->parity = devtext::toInt(p[12]);
                r->stopbits = devtext::toInt(p[13]);
                r->bynetswitch = devtext::toInt(p[14]);
                r->bynetmode = 0;
                r->bynetip = p[15];
                r->version = p[16];
                r->name = p[17];
                r->status = devtext::toInt(p[18]);
                decoders[decoderCount++] = std::move(r);
            } else if (d->dtype == DTYPE_ENCODER && encoderCount < QEL_MAX_DEVICES) {
                auto r = std::make_unique<Encoder>(*d);
                r->index = encoderCount;
                r->url0 = "rtsp://" + r->ip + "/stream1?multicast";
                r->url1 = "rtsp://" + r->ip + "/stream1s";
                r->channel = 2;
                r->fps = devtext::toInt(p[5]);
                r->ratecontrol = devtext::toInt(p[6]);
                r->vbrbitrate = p[7] == "24000" ? 0 : 1;
                r->cbrbitrate = p[8] == "12000" ? 0 : 1;
                r->audiofrom = devtext::toInt(p[9]);
                r->audioto = devtext::toInt(p[10]);
                r->baud = devtext::toInt(p[11]);
                r->databits = devtext::toInt(p[12]);
                r->parity = devtext::toInt(p[13]);
                r->stopbits = devtext::toInt(p[14]);
                r->bynetswitch = devtext::toInt(p[15]);
                r->bynetmode = 0;
                r->bynetip = p[16];
                r->version = p[17];
                r->name = p[18];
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
