// The replies of one connection that its socket has not taken yet.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

// Replies leave in the order they are given. The writer never waits for a slow client: what the
// socket does not take at once is kept here and written when the socket has room again (the
// owner watches it for that and calls flush). A client that lets more than the bound pile up
// does not read its replies and is to be cut off. Not locked: one thread at a time, or the
// owner's lock; only the counts the bound of all connections reads are shared.
//
// What all connections of both command ports keep together is bounded too (kMaxKeptInAll):
// past it the connections keeping the most are marked (markHeaviest), and a marked connection's
// next send or flush fails as past its own bound, so its owner cuts it off by its usual path.
// Each owner looks for marks on every pass of its reply thread.
class ClientOutput {
public:
    // Unsent reply bytes past which a client is cut off.
    static constexpr size_t kDefaultBound = 1024 * 1024;
    // Unsent reply bytes all connections together may keep.
    static constexpr size_t kMaxKeptInAll = 32 * 1024 * 1024;

    enum Result {
        kSent,     // nothing is kept
        kPending,  // bytes are kept: flush once the socket has room
        kFailed,   // the socket failed, or the bound was passed: the connection is to end
    };

    explicit ClientOutput(size_t bound = kDefaultBound);
    ~ClientOutput();
    ClientOutput(const ClientOutput&) = delete;
    ClientOutput& operator=(const ClientOutput&) = delete;

    // Writes data after whatever is kept, as far as the (non-blocking) socket fd takes it now,
    // and keeps the rest.
    Result send(int fd, const char* data, size_t len);
    // Writes what is kept, as far as the socket takes it now.
    Result flush(int fd);

    size_t pending() const { return bytes; }
    // Whether the last kFailed came from a bound (the client stopped reading) rather than
    // from the socket.
    bool overBound() const { return pastBound; }
    // Whether that bound was the one of all connections together.
    bool overBoundOfAll() const { return pastBoundOfAll; }
    // The unsent bytes given up when the bound was passed.
    size_t droppedBytes() const { return dropped; }
    // Marked by markHeaviest and not yet failed: the next send or flush fails.
    bool cutWanted() const { return marked; }

    // Unsent reply bytes of all connections together.
    static size_t keptInAll() { return keptAll; }
    // Connections marked and not yet cut off by their owners.
    static size_t cutsWanted() { return marks; }
    // Which of the connections keeping these byte counts are to be cut off so that the rest
    // keep no more than bound together: the ones keeping the most first. Their indexes, in the
    // order picked; none while the total is within the bound.
    static std::vector<size_t> pickToCut(const std::vector<size_t>& kept, size_t bound);
    // Marks the connections pickToCut chooses among all that are not marked yet; the count.
    static size_t markHeaviest(size_t bound = kMaxKeptInAll);
    // Gives the heap's free memory back to the system once connections have been let go with
    // replies unsent (cut off or gone), at most once per kTrimGapMs: an attack that piled up
    // replies leaves nothing behind. The reply threads call it on every pass.
    // It trims too once what the front ends hold (unsent replies and waiting commands) has
    // fallen by kTrimAfterFall from the most they held since the last trim (a backlog worked
    // off), or to nothing from kTrimWhenDrained (a flood over).
    static void trimAfterCuts();
    static constexpr int kTrimGapMs = 500;
    static constexpr size_t kTrimAfterFall = 4 * 1024 * 1024;
    static constexpr size_t kTrimWhenDrained = 256 * 1024;
    // Memory of n bytes let go elsewhere in bulk (the commands of clients that have gone),
    // given back by the next trimAfterCuts.
    static void released(size_t n);

private:
    // Writes as much of data as the socket takes: the count written, or -1 when it failed.
    static long writeSome(int fd, const char* data, size_t len);
    // Sets the unsent count, and the count of all connections with it.
    void setBytes(size_t n);
    // Gives up everything kept: the connection is past a bound.
    void giveUp(bool ofAll);

    size_t bound;
    std::deque<std::string> kept;  // oldest first; the first one partly written
    size_t frontOffset = 0;        // bytes of kept.front() already written
    std::atomic<size_t> bytes{0};  // unsent bytes in kept
    bool failed = false;
    bool pastBound = false;
    bool pastBoundOfAll = false;
    size_t dropped = 0;
    std::atomic<bool> marked{false};

    static std::atomic<size_t> keptAll;
    static std::atomic<size_t> marks;
};
