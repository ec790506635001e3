// The answer to a controller discovery (UDP 8886): peers broadcast "config qel get controllers"
// and every controller answers with its own address, which it learns from a broadcast to itself.
#pragma once

#include <atomic>
#include <string>

#include "box/ThreadSafety.h"
#include "live/UsageEnvironment.hh"

class ControllerDiscovery {
public:
    static const int kPort = 8886;
    static const int kProbeWaitMs = 2000;

    // Answers while running is not 0, on the thread run starts.
    ControllerDiscovery(UsageEnvironment& env, const std::atomic<int>& running);

    // Learns the own address at start (see GetIPSelf).
    void learnOwnAddress();
    // The controller's own address, learnt from a broadcast to itself; "" when nothing came
    // back within kProbeWaitMs.
    std::string GetIPSelf();
    // The own address the discovery answer carries: learnt again first when it is not known
    // or is no longer an address of this machine.
    std::string currentAddress();
    // The discovery answer carrying ip.
    static std::string discoveryAnswer(const std::string& ip);

    // Thread body; arg is the ControllerDiscovery.
    static void* NetProcessThreadUDP(void* arg);

private:
    UsageEnvironment& env;
    const std::atomic<int>& running;
    box::Mutex ownIPMutex;  // the discovery thread may learn the address again
    std::string ownIP QEL_GUARDED_BY(ownIPMutex);
};
