// Small helpers the text port's server, sessions, reply sender and discovery responder share.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace textport {

inline std::string addressText(uint32_t peer) {
    char ip[INET_ADDRSTRLEN] = "?";
    struct in_addr addr;
    addr.s_addr = peer;
    inet_ntop(AF_INET, &addr, ip, sizeof ip);
    return ip;
}

inline long long nowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits up to ms for input on sock: 1 ready (or closed), 0 none.
inline int waitInput(int sock, int ms) {
    struct pollfd pfd = {sock, POLLIN, 0};
    return poll(&pfd, 1, ms) > 0 ? 1 : 0;
}

// Starts a detached thread; stackSize 0 keeps the default stack.
inline bool startThread(void* (*body)(void*), void* arg, size_t stackSize = 0) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize) pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    const bool ok = pthread_create(&thread, &attr, body, arg) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

}  // namespace textport
