// The connections of a front end whose client has gone while commands of theirs still wait or
// run: their questions are not run, and one line per connection counts the replies given up.
#include "intake/Departures.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <vector>

#include "box/Log.h"
#include "intake/ClientOutput.h"

void Departures::depart(CommandQueue& queue, int fd, unsigned long serial, uint32_t peer,
                        std::weak_ptr<const void> owner) {
    {
        box::MutexLock lock(mutex);
        if (connections.count(serial)) return;
        Gone& g = connections[serial];
        g.fd = fd;
        g.peer = peer;
        g.owner = std::move(owner);
        ++count;
    }
    // Marked first, so that what the connection's reader queues from now on is looked at too.
    size_t bytes = 0;
    const int dropped = queue.DropQuestionsFrom(fd, serial, &bytes);
    ClientOutput::released(bytes);
    box::MutexLock lock(mutex);
    connections[serial].questions += static_cast<unsigned long>(dropped);
}

bool Departures::gone(unsigned long serial) {
    if (count == 0) return false;
    box::MutexLock lock(mutex);
    return connections.count(serial) > 0;
}

bool Departures::leaveOut(unsigned long serial, const char* command, int len) {
    if (!gone(serial) ||
        !CommandQueue::IsQuestion(reinterpret_cast<const unsigned char*>(command), len))
        return false;
    box::MutexLock lock(mutex);
    auto it = connections.find(serial);
    if (it != connections.end()) ++it->second.questions;
    return true;
}

bool Departures::dropReply(unsigned long serial) {
    if (count == 0) return false;
    box::MutexLock lock(mutex);
    auto it = connections.find(serial);
    if (it == connections.end()) return false;
    ++it->second.replies;
    return true;
}

void Departures::repliesTaken() {
    if (count == 0) return;
    box::MutexLock lock(mutex);
    emptyAt = sweeps;
}

void Departures::sweep(CommandQueue& queue) {
    if (count == 0) return;
    std::vector<Gone> done;
    {
        box::MutexLock lock(mutex);
        ++sweeps;
        for (auto it = connections.begin(); it != connections.end();) {
            Gone& g = it->second;
            // Served in an earlier sweep, and the reply queue was empty since: its last reply
            // has been counted.
            if (g.servedAt != 0 && g.servedAt <= emptyAt) {
                done.push_back(g);
                it = connections.erase(it);
                --count;
                continue;
            }
            if (g.servedAt == 0 && g.owner.expired() && !queue.Unserved(g.fd, it->first))
                g.servedAt = sweeps;
            ++it;
        }
    }
    for (const Gone& g : done) report(g);
}

void Departures::report(const Gone& g) const {
    if (g.questions + g.replies == 0) return;
    char ip[INET_ADDRSTRLEN] = "?";
    struct in_addr addr;
    addr.s_addr = g.peer;
    inet_ntop(AF_INET, &addr, ip, sizeof ip);
    box::logLine(port,
                 "socket %d of %s has gone: %lu replies dropped, %lu of them questions not run",
                 g.fd, ip, g.questions + g.replies, g.questions);
}
