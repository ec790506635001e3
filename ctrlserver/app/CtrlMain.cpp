// Command-line options, program directory and signal handling of ctrlserver.
#include "app/CtrlMain.h"

#include <fcntl.h>
#include <getopt.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The write end of the pipe that wakes the stopping thread; -1 until it runs.
std::atomic<int> stopWakeFd{-1};

}  // namespace

bool parseCtrlOptions(int argc, char** argv, CtrlOptions& out) {
    opterr = 0;  // the parser's own messages are off; we print ours
    optind = 1;
    int c;
    while ((c = getopt(argc, argv, "c:sf:g:")) != -1) {
        switch (c) {
            case 'c':
                out.clientPort = static_cast<uint16_t>(strtoul(optarg, nullptr, 10));
                break;
            case 's':
            case 'f':
            case 'g':
                break;
            default: {
                // The current option argument: the word that held the bad option.
                const char* word = (optind > 0 && optind <= argc) ? argv[optind - 1] : "";
                printf("unknown command %s \n", word ? word : "");
                printf("init param failed \n");
                fflush(stdout);
                return false;
            }
        }
    }
    return true;
}

std::string programDirectoryOf(const std::string& programPath) {
    size_t slash = programPath.rfind('/');
    return slash == std::string::npos ? programPath : programPath.substr(0, slash);
}

void sighandler(int) {
    // Only async-signal-safe calls: the signal may have interrupted a thread inside printf,
    // whose stream lock would then never be released.
    static const char line[] = "sighandler exit(0)! \n";
    ssize_t written = write(STDOUT_FILENO, line, sizeof line - 1);
    (void)written;  // nothing is left to do about a failed write
    const int wake = stopWakeFd.load();
    if (wake >= 0 && write(wake, "s", 1) == 1) return;
    sleep(1);
    _exit(0);
}

bool startOrderlyStop(std::function<void()> beforeExit) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    try {
        std::thread([fds, beforeExit] {
            // The stop runs here, never inside a handler on this thread.
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            char byte;
            while (read(fds[0], &byte, 1) < 0 && errno == EINTR) {
            }
            const auto signalled = std::chrono::steady_clock::now();
            if (beforeExit) beforeExit();
            std::this_thread::sleep_until(signalled + std::chrono::seconds(1));
            _exit(0);
        }).detach();
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    stopWakeFd = fds[1];
    return true;
}
