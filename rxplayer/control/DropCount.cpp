// The decoder's drop count: the datagrams and texts its command servers drop, once a second.
#include "control/DropCount.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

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

void DropCount::text(uint32_t host, size_t waiting) {
    box::MutexLock g(mu_);
    HostDrops& d = texts_[host];
    ++d.count;
    d.waiting = waiting;
}

std::string DropCount::textsPart() const {
    std::vector<std::pair<long, uint32_t>> byCount;
    long all = 0;
    for (const auto& d : texts_) {
        byCount.push_back({d.second.count, d.first});
        all += d.second.count;
    }
    // The hosts that lost the most are named, the others counted together.
    const size_t named = std::min(byCount.size(), kDropLineHosts);
    std::partial_sort(byCount.begin(), byCount.begin() + named, byCount.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    char t[160];
    snprintf(t, sizeof t, "%ld texts of %zu hosts dropped:", all, byCount.size());
    std::string part = t;
    long rest = all;
    for (size_t i = 0; i < named; ++i) {
        const uint32_t host = byCount[i].second;
        snprintf(t, sizeof t, " %s %ld (%zu wait);", hostText(host).c_str(), byCount[i].first,
                 texts_.at(host).waiting);
        part += t;
        rest -= byCount[i].first;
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
    // Each kind keeps a line of its own, in the form it always had, so that what reads the log
    // by its lines finds them as before.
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
