// The decoder's drop count: the datagrams and texts its command servers drop, once a second.
#include "control/DropCount.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace {

std::string hostText(uint32_t host) {
    in_addr a;
    a.s_addr = host;
    char t[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a, t, sizeof t);
    return t;
}

}  // namespace

void DropCount::datagrams(const char* why, long count) {
    box::MutexLock g(mu_);
    auto it = std::find_if(datagrams_.begin(), datagrams_.end(),
                           [why](const auto& d) { return strcmp(d.first, why) == 0; });
    if (it == datagrams_.end())
        datagrams_.push_back({why, count});
    else
        it->second += count;
}

void DropCount::text(uint32_t host, size_t waiting, size_t sent) {
    box::MutexLock g(mu_);
    HostDrops& d = texts_[host];
    ++d.count;
    d.waiting = waiting;
    d.sent = std::max(d.sent, sent);
}

std::string DropCount::textsPart() const {
    size_t mostSent = 0;
    for (const auto& d : texts_) mostSent = std::max(mostSent, d.second.sent);
    // A host that sent less than half the bytes the host that sent the most did was crowded out
    // by the flood rather than part of it: it is named first, whatever it lost.
    std::vector<std::tuple<bool, long, uint32_t>> byCount;
    long all = 0;
    size_t crowded = 0;
    for (const auto& d : texts_) {
        const bool out = d.second.sent * 2 < mostSent;
        crowded += out ? 1 : 0;
        byCount.push_back({out, d.second.count, d.first});
        all += d.second.count;
    }
    // Those hosts, then the hosts that lost the most, are named; the others counted together.
    const size_t named =
        std::min(byCount.size(), std::max(kDropLineHosts, std::min(crowded, kDropLineCrowded)));
    std::partial_sort(byCount.begin(), byCount.begin() + named, byCount.end(),
                      [](const auto& a, const auto& b) {
                          return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a)
                                                                  : std::get<1>(a) > std::get<1>(b);
                      });
    char t[160];
    snprintf(t, sizeof t, "%ld texts of %zu hosts dropped:", all, byCount.size());
    std::string part = t;
    long rest = all;
    for (size_t i = 0; i < named; ++i) {
        const uint32_t host = std::get<2>(byCount[i]);
        const long lost = std::get<1>(byCount[i]);
        snprintf(t, sizeof t, " %s %ld (%zu wait);", hostText(host).c_str(), lost,
                 texts_.at(host).waiting);
        part += t;
        rest -= lost;
    }
    if (named < byCount.size()) {
        snprintf(t, sizeof t, " %zu other hosts %ld;", byCount.size() - named, rest);
        part += t;
    }
    part.pop_back();
    return part;
}

std::string DropCount::due(std::chrono::steady_clock::time_point now) {
    box::MutexLock g(mu_);
    if ((texts_.empty() && datagrams_.empty()) || now - said_ < std::chrono::seconds(1)) return {};
    // Each kind has a line of its own, so that what reads the log by its lines finds each: the
    // texts' line first, in the form the verb worker's drop line has had since the bound in all
    // ("N texts of H hosts dropped: HOST n (w wait); ..."), then the datagrams' of each reason.
    const std::string head = std::string(service_) + ": ";
    std::string lines;
    if (!texts_.empty()) lines += head + textsPart() + "\n";
    char t[160];
    for (const auto& d : datagrams_) {
        snprintf(t, sizeof t, "%ld datagrams dropped (%s)\n", d.second, d.first);
        lines += head + t;
    }
    texts_.clear();
    datagrams_.clear();
    said_ = now;
    return lines;
}

void DropCount::say() {
    const std::string line = due(std::chrono::steady_clock::now());
    if (!line.empty()) fputs(line.c_str(), stdout);
}

namespace {

box::Mutex gSharedDropsLock;
std::weak_ptr<DropCount> gSharedDrops QEL_GUARDED_BY(gSharedDropsLock);

}  // namespace

std::shared_ptr<DropCount> sharedDropCount() {
    box::MutexLock g(gSharedDropsLock);
    std::shared_ptr<DropCount> d = gSharedDrops.lock();
    if (!d) {
        d = std::make_shared<DropCount>("udp 8888");
        gSharedDrops = d;
    }
    return d;
}
