// The text port's listener in a network of its own with only loopback up.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "intake/NetServer.h"
#include "live/BasicUsageEnvironment.hh"
#include "support/Clients.h"
#include "support/NoNetwork.h"

using namespace std::chrono_literals;

namespace {

bool loopbackUp() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, "lo", sizeof ifr.ifr_name - 1);
    // The flags are read first, so the write-back changes only IFF_UP and keeps every other flag
    // as it was.
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return ok;
}

// How many of the next client-thread starts refusingStart is to fail.
std::atomic<int> gThreadsToRefuse{0};
bool (*gRealStart)(void* (*)(void*), void*) = nullptr;

// fetch_sub returns the value from before the decrement. With a count of 2, the first call sees 2
// and the second sees 1, so both are refused. The third call sees 0 (the counter drops to -1) and
// goes on to the real start function.
bool refusingStart(void* (*body)(void*), void* arg) {
    if (gThreadsToRefuse.fetch_sub(1) > 0) return false;
    return gRealStart(body, arg);
}

// Polls the queue every 10 ms until DelNode returns 1, then returns the first node.size bytes of
// the entry. Returns an empty string if nothing arrives within the time given.
std::string takeEntry(CommandQueue& q, std::chrono::milliseconds within) {
    std::vector<unsigned char> buf(QEL_MAX_ENTRY);
    CommandQueueNode node{buf.data(), 0, nullptr, QEL_MAX_ENTRY};
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        if (q.DelNode(node) == 1)
            return std::string(reinterpret_cast<char*>(buf.data()), node.size);
        std::this_thread::sleep_for(10ms);
    }
    return "";
}

// Runs in a child process of its own: the server's threads are never stopped, and the process
// must not run its exit-time clean-up under them.
void listenerServesOnAfterFailedClientThreads() {
    bool ok = qeltest::isolateFromNetwork() && loopbackUp();
    // The hook is swapped before the server is created, so every client thread it starts passes
    // through refusingStart.
    gRealStart = NetServer::startClientThread;
    NetServer::startClientThread = refusingStart;
    gThreadsToRefuse = 2;

    TaskScheduler* scheduler = BasicTaskScheduler::createNew();
    UsageEnvironment* env = BasicUsageEnvironment::createNew(*scheduler);
    NetServer* server = NetServer::createNew(*env, Port(0), 0);

    // Each of the two clients refused a thread must find its connection closed by the server
    // within 2 s.
    for (int i = 0; ok && i < 2; ++i) {
        qeltest::TcpClient refused;
        ok = refused.connect("127.0.0.1", NetServer::kPort, 3s) &&
             refused.receiveUntilClosed(2s).has_value();
        if (!ok) fprintf(stderr, "client %d without a thread was not closed\n", i);
    }
    qeltest::TcpClient served;
    // The third client gets a real thread, so its command must reach the command queue.
    ok = ok && served.connect("127.0.0.1", NetServer::kPort, 3s) && served.send("config after;");
    const std::string entry = ok ? takeEntry(*server->cmdQueue(), 2s) : "";
    // Only the command text is matched; the entry may carry other text before the '|'.
    if (entry.find("|config after") == std::string::npos) {
        fprintf(stderr, "the next client was not served: [%s]\n", entry.c_str());
        ok = false;
    }
    if (ok) fprintf(stderr, "the port serves on\n");
    fflush(nullptr);
    // _exit skips the exit-time clean-up under the running server threads. stdio is flushed first
    // because _exit does not flush it.
    _exit(ok ? 0 : 1);
}

TEST(TextPortListener, AClientWithoutAThreadIsClosedAndThePortServesOn) {
    // EXPECT_EXIT runs the body in a child process and checks for exit code 0 and the stderr
    // message.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(listenerServesOnAfterFailedClientThreads(), ::testing::ExitedWithCode(0),
                "the port serves on");
}

// A client whose commands pile up is read no further until the command thread has worked
// them off; then the rest comes, in order and complete.
void clientWithABacklogWaits() {
    bool ok = qeltest::isolateFromNetwork() && loopbackUp();
    TaskScheduler* scheduler = BasicTaskScheduler::createNew();
    UsageEnvironment* env = BasicUsageEnvironment::createNew(*scheduler);
    NetServer* server = NetServer::createNew(*env, Port(0), 0);
    const int commands = 400;
    std::string all;
    // Each command is "config <i>", 500 'p' and a ';'. The 400 commands, about 200 KB, are far
    // more than kMaxWaitingCommands.
    for (int i = 0; i < commands; ++i)
        all += "config " + std::to_string(i) + std::string(500, 'p') + ";";
    qeltest::TcpClient flood;
    ok = ok && flood.connect("127.0.0.1", NetServer::kPort, 3s) && flood.send(all);
    // Gives the server half a second to read all it is willing to read.
    std::this_thread::sleep_for(500ms);
    const int waiting = server->cmdQueue()->QueueLength();
    // The queue must hold at least kMaxWaitingCommands and fewer than all 400 commands, which
    // shows that reading paused.
    if (waiting >= commands || waiting < kMaxWaitingCommands) {
        fprintf(stderr, "%d of %d commands queued at once\n", waiting, commands);
        ok = false;
    }
    // Draining the queue lets reading resume. Each entry must end with the matching command, in
    // sending order.
    for (int i = 0; ok && i < commands; ++i) {
        const std::string entry = takeEntry(*server->cmdQueue(), 2s);
        const std::string want = "config " + std::to_string(i) + std::string(500, 'p');
        if (entry.size() < want.size() ||
            entry.compare(entry.size() - want.size(), want.size(), want) != 0) {
            fprintf(stderr, "command %d missing: [%.40s]\n", i, entry.c_str());
            ok = false;
        }
    }
    if (ok) fprintf(stderr, "all commands came in order\n");
    fflush(nullptr);
    _exit(ok ? 0 : 1);
}

TEST(TextPortListener, AClientWithABacklogIsReadAsItDrains) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(clientWithABacklogWaits(), ::testing::ExitedWithCode(0),
                "waiting, not read until they are served(.|\n)*all commands came in order");
}

}  // namespace
