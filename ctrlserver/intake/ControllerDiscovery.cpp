// The answer to a controller discovery (UDP 8886), and the own address it carries.
#include "intake/ControllerDiscovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "box/Log.h"
#include "core/CommandQueue.h"
#include "intake/TextPortTools.h"
#include "live/GroupsockHelper.hh"

namespace {

const char* const strDevGetControllers = "config qel get controllers";
const char* const strAckDevGetControllers = "config qel ack get controllers";
const char* const kProbeText = "get local ip";
// Kept as the peers expect: controllers answer a discovery on both of these ports.
const portNumBits kAnswerPorts[] = {8887, 8885};

using textport::waitInput;

// True when ip is the address of one of this machine's interfaces that is up.
bool isLocalAddress(const std::string& ip) {
    if (ip.empty()) return false;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return true;  // cannot tell: keep what we know
    bool found = false;
    char text[INET_ADDRSTRLEN];
    for (struct ifaddrs* a = list; a && !found; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
        const auto* in = reinterpret_cast<const struct sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) && ip == text) found = true;
    }
    freeifaddrs(list);
    return found;
}

}  // namespace

ControllerDiscovery::ControllerDiscovery(UsageEnvironment& e, const std::atomic<int>& run)
    : env(e), running(run) {}

void ControllerDiscovery::learnOwnAddress() {
    box::MutexLock lock(ownIPMutex);
    ownIP = GetIPSelf();
    if (ownIP.empty())
        box::logLine("NetServer", "own address not known yet: learnt again at the next discovery");
}

std::string ControllerDiscovery::GetIPSelf() {
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        env << "create socket error!";
        return "";
    }
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(kPort);
    if (bind(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        env << "bind error!";
        close(sock);
        return "";
    }
    struct in_addr everyone;
    everyone.s_addr = htonl(INADDR_BROADCAST);
    writeSocket(env, sock, everyone, htons(kPort),
                reinterpret_cast<unsigned char*>(const_cast<char*>(kProbeText)),
                static_cast<unsigned>(strlen(kProbeText)));

    // Our own broadcast normally comes straight back; without a network nothing does, and the
    // controller goes on without knowing its address.
    std::string ip;
    struct pollfd pfd = {sock, POLLIN, 0};
    if (poll(&pfd, 1, kProbeWaitMs) > 0) {
        std::vector<unsigned char> buf(QEL_MAX_ENTRY);
        struct sockaddr_in from;
        memset(&from, 0, sizeof from);
        socklen_t fromLen = sizeof from;
        recvfrom(sock, buf.data(), buf.size(), 0, reinterpret_cast<struct sockaddr*>(&from),
                 &fromLen);
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        ip = text;
    }
    close(sock);
    return ip;
}

std::string ControllerDiscovery::discoveryAnswer(const std::string& ip) {
    return std::string(strAckDevGetControllers) + " &SUCCEED" + " &" + ip;
}

void* ControllerDiscovery::NetProcessThreadUDP(void* arg) {
    ControllerDiscovery* self = static_cast<ControllerDiscovery*>(arg);
    if (!self) return nullptr;
    UsageEnvironment& env = self->env;
    const int sock = setupDatagramSocket(env, Port(kPort));
    if (sock < 0) return nullptr;
    makeSocketNonBlocking(sock);
    // One byte more than any datagram, so the text always ends in a NUL.
    std::vector<unsigned char> buf(QEL_MAX_ENTRY + 1);
    while (self->running) {
        usleep(10 * 1000);
        memset(buf.data(), 0, buf.size());
        if (!waitInput(sock, 100)) continue;
        struct sockaddr_in from;
        memset(&from, 0, sizeof from);
        if (readSocket(env, sock, buf.data(), QEL_MAX_ENTRY, from) < 0) continue;
        if (strcmp(reinterpret_cast<const char*>(buf.data()), strDevGetControllers) != 0) continue;
        const std::string answer = discoveryAnswer(self->currentAddress());
        for (portNumBits port : kAnswerPorts) {
            writeSocket(env, sock, from.sin_addr, htons(port), 255,
                        reinterpret_cast<unsigned char*>(const_cast<char*>(answer.data())),
                        static_cast<unsigned>(answer.size()));
        }
    }
    close(sock);
    return nullptr;
}

std::string ControllerDiscovery::currentAddress() {
    box::MutexLock lock(ownIPMutex);
    // A box that started before its link was up, or whose address changed since, learns it
    // again before it answers.
    if (!isLocalAddress(ownIP)) {
        std::string learnt = GetIPSelf();
        if (!learnt.empty() && learnt != "0.0.0.0") ownIP = learnt;
    }
    return ownIP;
}
