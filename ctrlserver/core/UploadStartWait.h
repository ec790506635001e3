// The one rule by which the command queues hold an entry back: while an archive test runs
// beside the command thread on the upload area, a new upload's start waits for its end (and its
// connection's later commands with it); everything else goes on.
#pragma once

#include <atomic>
#include <cstring>

class UploadStartWait {
public:
    // The archive test has started beside the command thread, or has ended.
    void archiveTestStarts() { checking = true; }
    void archiveTestEnds() { checking = false; }
    bool archiveTestRuns() const { return checking; }

    // Whether an entry (with or without its "fd|" tag) is an upload start that waits now. Asked
    // under a queue's lock: quick, and takes no lock of its own.
    bool holds(const unsigned char* entry, int size) const {
        static const char kUploadStart[] = "update data start";
        return checking &&
               memmem(entry, static_cast<size_t>(size), kUploadStart, sizeof kUploadStart - 1);
    }

private:
    std::atomic<bool> checking{false};
};
