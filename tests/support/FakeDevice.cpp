// A fake encoder or decoder for black-box tests: it records datagrams and answers as scripted.
#include "support/FakeDevice.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "box/DeviceProtocol.h"

namespace qeltest {

// The object stays not ok, with error_ set and no thread, when the box is down or the bind fails;
// the receive thread starts only after socket_ is bound, since loop reads it.
FakeDevice::FakeDevice(Box& box, Kind kind) : kind_(kind), ip_(box.ip()) {
    if (!box.ok()) {
        error_ = "box " + box.name() + " is not up";
        return;
    }
    // Shared with SO_REUSEADDR so a test may put a second listener on the same box.
    socket_ = box.run([] { return UdpSocket(8888, "", true); });
    if (!socket_.ok()) {
        error_ = "cannot bind UDP 8888 in box " + box.name() + ": " + socket_.error();
        return;
    }
    ok_ = true;
    thread_ = std::thread([this] { loop(); });
}

FakeDevice::~FakeDevice() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The loop checks stop_ between its 50 ms receives, so the join waits until the current
        // receive and any answers it is sending are done.
        stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
}

void FakeDevice::setDiscoveryAnswer(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    discoveryAnswer_ = text;
}

void FakeDevice::setAnswer(const std::string& prefix, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removing the earlier entry first keeps one answer per prefix; a replaced prefix moves to the
    // end, so its answer now goes out after those of other matching prefixes.
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
        if (it->first == prefix) {
            answers_.erase(it);
            break;
        }
    }
    // Several prefixes can match one datagram: with answers for "config qel" and "config qel set",
    // a "config qel set url params" gets both, in the order they were set.
    if (!text.empty()) answers_.emplace_back(prefix, text);
}

void FakeDevice::setResponder(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<Datagram> FakeDevice::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::optional<Datagram> FakeDevice::waitFor(const std::string& text,
                                            std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<Datagram> found;
    // The predicate scans every datagram recorded since the start or the last clear, so one that
    // came before the call is found at once; found stays empty on time-out.
    changed_.wait_for(lock, timeout, [&] {
        for (const Datagram& d : received_) {
            if (d.text.find(text) != std::string::npos) {
                found = d;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool FakeDevice::waitForCount(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

void FakeDevice::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

std::vector<std::string> FakeDevice::answersFor(const Datagram& d) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A responder takes over completely, including discovery, and it runs with mutex_ held.
    if (responder_) return responder_(d);
    std::vector<std::string> out;
    const char* discovery = devproto::wire(kind_ == Kind::Decoder ? devproto::V::GetDecoders
                                                                  : devproto::V::GetEncoders);
    // A discovery request gets only the discovery answer, or nothing when none is set; prefix
    // answers are not consulted for it.
    if (d.text.compare(0, strlen(discovery), discovery) == 0) {
        if (!discoveryAnswer_.empty()) out.push_back(discoveryAnswer_);
        return out;
    }
    for (const auto& a : answers_) {
        if (d.text.compare(0, a.first.size(), a.first) == 0) out.push_back(a.second);
    }
    return out;
}

void FakeDevice::loop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
        }
        std::optional<Datagram> d = socket_.receive(std::chrono::milliseconds(50));
        if (!d) continue;
        // The datagram is recorded and waiters are woken before any of its answers is sent back.
        std::vector<std::string> answers = answersFor(*d);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(*d);
        }
        changed_.notify_all();
        for (const std::string& a : answers) socket_.sendTo(d->fromIp, d->fromPort, a);
    }
}

std::string FakeDevice::decoderDiscoveryAnswer(const std::string& mac, const std::string& name,
                                               int splitCount) {
    char buf[1024];
    snprintf(buf, sizeof buf, QEL_DECODER_DISCOVERY_FORMAT, mac.c_str(), "255.255.255.0",
             "10.77.0.254", 50, 50, 50, 50, 0, 115200, 8, 0, 1, 0, "127.0.0.1", "DEC_V1.0",
             name.c_str(), splitCount);
    return buf;
}

std::string FakeDevice::encoderDiscoveryAnswer(const std::string& mac, const std::string& name) {
    char buf[1024];
    snprintf(buf, sizeof buf, QEL_ENCODER_DISCOVERY_FORMAT, mac.c_str(), "255.255.255.0",
             "10.77.0.254", 30, 0, 24000, 12000, 0, 1, 115200, 8, 0, 1, 0, "127.0.0.1", "ENC_V1.0",
             name.c_str());
    return buf;
}

FakeDevice::Responder crowdAnswers(Box& box, int perRequest) {
    // The socket and the counter sit behind shared pointers, so every copy of the returned
    // function sends from the same socket and the MACs keep counting across requests.
    auto out = std::make_shared<UdpSocket>(box.run([] { return UdpSocket(0); }));
    auto next = std::make_shared<int>(0);
    return [out, next, perRequest](const Datagram& d) {
        // Any other datagram gets no answer at all.
        if (d.text.rfind("config qel get ", 0) != 0) return std::vector<std::string>();
        for (int k = 0; k < perRequest; ++k, ++*next) {
            char reply[160];
            // The counter fills the last two MAC bytes: the 300th reply overall (next = 299) gives
            // 01:2b, and after 65536 replies the MACs repeat.
            snprintf(reply, sizeof reply,
                     "config qel ack get decoders #SUCCEED #02:00:00:00:%02x:%02x #255.255.255.0 "
                     "#10.77.0.254",
                     *next / 256 % 256, *next % 256);
            out->sendTo(d.fromIp, d.fromPort, reply);
            // After every 20th reply of a request it pauses 20 ms.
            if (k % 20 == 19) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The replies already went out from the separate socket, so the loop sends nothing more.
        return std::vector<std::string>();
    };
}

}  // namespace qeltest
