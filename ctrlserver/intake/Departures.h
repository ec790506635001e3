// The connections of a front end whose client has gone while commands of theirs still wait or
// run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "box/ThreadSafety.h"
#include "core/CommandQueue.h"

// A client has gone once no reply can reach it any more: its socket was reset or failed, a
// reply could not be written to it, or the controller ended the connection. Its questions
// (commands whose only effect is their reply, CommandQueue::IsQuestion) are not run: those
// waiting are dropped at once, and those still read from its socket are not queued. What
// changes state still runs, in its order. The replies given up (the questions', and those of
// the commands that ran) are counted, and one log line per connection gives the count once the
// last of its commands has been served. Shared by the threads of one front end.
class Departures {
public:
    // port: how the log lines name the front end ("Text port").
    explicit Departures(const char* port) : port(port) {}
    Departures(const Departures&) = delete;
    Departures& operator=(const Departures&) = delete;

    // The client of connection serial (socket fd, address peer in network order) has gone: its
    // waiting questions are dropped from queue. owner is the connection's own object: nothing
    // more is read from the connection once it is gone. Later calls for the same connection
    // change nothing.
    void depart(CommandQueue& queue, int fd, unsigned long serial, uint32_t peer,
                std::weak_ptr<const void> owner);
    bool gone(unsigned long serial);
    // Whether a command read from connection serial is left out: a question of a client that
    // has gone (counted).
    bool leaveOut(unsigned long serial, const char* command, int len);
    // Whether a reply for connection serial is given up, its client gone (counted).
    bool dropReply(unsigned long serial);
    // The reply thread found its reply queue empty: every reply queued before now was taken.
    void repliesTaken();
    // Logs and forgets each gone connection that nothing is read from any more, none of whose
    // commands waits or runs (queue: its front end's command queue), and all of whose replies
    // have been taken since. The reply thread calls it on every pass.
    void sweep(CommandQueue& queue);

private:
    struct Gone {
        int fd = -1;
        uint32_t peer = 0;
        std::weak_ptr<const void> owner;
        unsigned long questions = 0;  // questions not run
        unsigned long replies = 0;    // replies of commands that ran, given up
        unsigned long servedAt = 0;   // the sweep that found it served; 0 while it is not
    };
    void report(const Gone& g) const;

    const char* const port;
    std::atomic<size_t> count{0};  // connections held below, read without the lock
    box::Mutex mutex;
    std::map<unsigned long, Gone> connections QEL_GUARDED_BY(mutex);
    unsigned long sweeps QEL_GUARDED_BY(mutex) = 0;
    unsigned long emptyAt QEL_GUARDED_BY(mutex) = 0;  // the last sweep before the queue was empty
};
