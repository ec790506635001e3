// The decoder's network identity: addresses and MACs, their checks and the discovery answers.
#include "control/qelGet_ip.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <regex.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "box/Box.h"
#include "box/DeviceProtocol.h"
#include "display/qelStore.h"
#include "control/qelDecode.h"
#include "control/qelDecodeSettings.h"
#include "control/qelStoredView.h"
#include "box/Text.h"

// Only get_IP_MAC writes entries 0 and 1 of these tables, for eth0 and eth1; an interface that is
// not listed keeps its old entry, and readGateway writes only GW_info[0].
box::GuardedText<128> IP_info[2];
box::GuardedText<128> MAC_info[2];
box::GuardedText<128> MASK_info[2];
box::GuardedText<128> GW_info[2];
// Set from the eth0 tables by fillNetParamFromTables, changed field by field by SetNetParam and
// SetMacParam, and read by both discovery formatters.
netPm MyNetParam;
box::Mutex gNetLock;
// After each broadcast it holds the last discovery text sent, with its terminating NUL.
unsigned char buffer_BroadCast[1024];

namespace {

std::string addressText(const struct sockaddr& sa) {
    const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(&sa);
    char buf[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
    return buf;
}

// All three fields are written under one lock, so a reader never sees the MAC of one scan beside
// the IP of another; each copy is bounded to 128 bytes.
void storeEntry(int idx, const std::string& mac, const std::string& mask, const std::string& ip) {
    box::MutexLock g(gNetLock);
    copyText(MAC_info[idx].data(), 128, mac.c_str());
    copyText(MASK_info[idx].data(), 128, mask.c_str());
    copyText(IP_info[idx].data(), 128, ip.c_str());
}

// The gateway of the route table: the first "default" line; for eth0 the first run of digits
// and dots in it.
void readGateway() {
    // Only the first "default" line is read, because of the break below. If that line names
    // another interface, found is still set, so GW_info[0] keeps its old value instead of becoming
    // "No_Gateway".
    FILE* f = box::popen("route");
    if (!f) {
        printf("popen error: %s\n", strerror(errno));
        return;
    }
    char row[512];
    bool found = false;
    while (fgets(row, sizeof row, f)) {
        if (!box::startsWith(row, "default")) continue;
        found = true;
        if (strstr(row, "eth0")) {
            const char* p = row;
            while (*p && !(isdigit(static_cast<unsigned char>(*p)) || *p == '.')) ++p;
            size_t n = 0;
            while (p[n] && (isdigit(static_cast<unsigned char>(p[n])) || p[n] == '.')) ++n;
            std::string gw(p, n);
            box::MutexLock g(gNetLock);
            copyText(GW_info[0].data(), 128, gw.c_str());
        }
        break;
    }
    box::pclose(f);
    // SetNetParam treats "No_Gateway" as no gateway to configure.
    if (!found) {
        box::MutexLock g(gNetLock);
        copyText(GW_info[0].data(), 128, "No_Gateway");
    }
}

}  // namespace

// Returns how many listed interfaces are not loopback, or 0 when the socket or either ioctl fails;
// one SIOCGIFCONF call lists at most 16 interfaces.
unsigned int get_IP_MAC(void) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        fprintf(stderr, "socket failed\n");
        return 0;
    }
    struct ifreq reqs[16];
    struct ifconf ifc;
    memset(reqs, 0, sizeof reqs);
    ifc.ifc_len = sizeof reqs;
    ifc.ifc_req = reqs;
    if (ioctl(fd, SIOCGIFCONF, &ifc) != 0) {
        fprintf(stderr, "ioctl failed\n");
        close(fd);
        return 0;
    }
    // SIOCGIFCONF shrinks ifc_len to the bytes it filled; with a 40-byte ifreq, 80 bytes means 2
    // interfaces.
    int count = ifc.ifc_len / static_cast<int>(sizeof(struct ifreq));
    // With no interface listed there is nothing to query: the tables stay as they were.
    if (count <= 0) {
        close(fd);
        return 0;
    }
    {
        // This ioctl only has to succeed: a failure returns 0 before any table or the gateway is
        // touched.
        struct ifreq last = reqs[count - 1];
        if (ioctl(fd, SIOCGIFADDR, &last) != 0) {
            fprintf(stderr, "ioctl failed\n");
            close(fd);
            return 0;
        }
    }
    unsigned int seen = 0;
    for (int i = 0; i < count; ++i) {
        struct ifreq r = reqs[i];
        std::string ip = addressText(r.ifr_addr);
        // Loopback is neither counted nor stored.
        if (ip == "127.0.0.1") continue;
        ++seen;
        // "empty" stays when an ioctl fails; isOwnAddress never matches that text.
        std::string mac = "empty", mask = "empty";
        // Each query gets a fresh copy of the request, because the address, hardware address and
        // netmask share storage in ifreq and each ioctl overwrites it.
        struct ifreq q = reqs[i];
        if (ioctl(fd, SIOCGIFHWADDR, &q) == 0) {
            const unsigned char* h = reinterpret_cast<const unsigned char*>(q.ifr_hwaddr.sa_data);
            char m[32];
            // The first six bytes become upper-case hex, for example "00:1A:2B:3C:4D:5E".
            snprintf(m, sizeof m, "%02X:%02X:%02X:%02X:%02X:%02X", h[0], h[1], h[2], h[3], h[4],
                     h[5]);
            mac = m;
        } else {
            printf("ioctl error ");
        }
        printf("macTemp = %s \n", mac.c_str());
        q = reqs[i];
        if (ioctl(fd, SIOCGIFNETMASK, &q) == 0)
            mask = addressText(q.ifr_netmask);
        else
            printf("ioctl error ");
        printf("maskTemp = %s \n", mask.c_str());
        // The extra byte terminates a name that fills all IFNAMSIZ bytes.
        char name[IFNAMSIZ + 1] = {0};
        memcpy(name, r.ifr_name, IFNAMSIZ);
        // Other names, such as wlan0, count toward the result but are not stored.
        if (strcmp(name, "eth0") == 0)
            storeEntry(0, mac, mask, ip);
        else if (strcmp(name, "eth1") == 0)
            storeEntry(1, mac, mask, ip);
    }
    close(fd);
    readGateway();
    return seen;
}

// Takes one lock so that all four eth0 fields come from the same state of the tables.
void fillNetParamFromTables() {
    box::MutexLock g(gNetLock);
    copyText(MyNetParam.IP, sizeof MyNetParam.IP, IP_info[0].data());
    copyText(MyNetParam.Mac, sizeof MyNetParam.Mac, MAC_info[0].data());
    copyText(MyNetParam.Gateway, sizeof MyNetParam.Gateway, GW_info[0].data());
    copyText(MyNetParam.Netmask, sizeof MyNetParam.Netmask, MASK_info[0].data());
}

int checkValidIP(const unsigned char* ipText) {
    if (ipText == nullptr) return -1;
    const char* ip = reinterpret_cast<const char*>(ipText);
    size_t len = strlen(ip);
    // Fifteen characters is the longest dotted quad, so the 16-byte copy below always holds the
    // text.
    if (len > 15) return -1;
    int dots = 0;
    for (size_t i = 0; i < len; ++i) {
        if (ip[i] == '.')
            ++dots;
        else if (!isdigit(static_cast<unsigned char>(ip[i])))
            return -1;
    }
    if (dots > 3) return -1;
    char copy[16];
    copyText(copy, sizeof copy, ip);
    int iCnt = 0;
    char* save = nullptr;
    for (char* part = strtok_r(copy, ".", &save); part; part = strtok_r(nullptr, ".", &save)) {
        int iTmp = atoi(part);
        printf("iCnt : %d iTmp: %d \n", iCnt, iTmp);
        if (iTmp > 254) return -1;
        ++iCnt;
    }
    printf("iCnt : %d \n", iCnt);
    return iCnt == 4 ? 0 : -1;
}

// Compiles the pattern as a basic regex (flags 0). Returns 0 on a match, REG_NOMATCH when there is
// none, or regcomp's error code.
int ereg(const char* pattern, const char* subject) {
    regex_t re;
    int rc = regcomp(&re, pattern, 0);
    if (rc != 0) {
        regfree(&re);
        return rc;
    }
    regmatch_t m[10];
    rc = regexec(&re, subject, 10, m, 0);
    regfree(&re);
    return rc;
}

// Returns 0 on a match. The pattern is a hex digit, then five groups of hex digit, colon and hex
// digit, then a hex digit, so it takes "00:1A:2B:3C:4D:5E" and rejects dashes or single-digit
// bytes.
int checkValidMAC(const unsigned char* mac) {
    if (mac == nullptr) return -1;
    return ereg("^[0-9A-Fa-f]\\([0-9A-Fa-f]\\:[0-9A-Fa-f]\\)\\{5\\}[0-9A-Fa-f]$",
                reinterpret_cast<const char*>(mac));
}

// Compacts the text in place, so deleteChar on "00:1A" with ':' leaves "001A". A null pointer is
// returned as it is.
void* deleteChar(char* str, char c) {
    if (str == nullptr) return str;
    char* w = str;
    for (char* r = str; *r; ++r)
        if (*r != c) *w++ = *r;
    *w = 0;
    return str;
}

// The comparison with eth0's MAC is case-sensitive, so "00:1a:..." against a stored "00:1A:..."
// counts as a change.
void SetMacParam(const char* MacAddr) {
    if (MacAddr == nullptr) return;
    {
        box::MutexLock g(gNetLock);
        if (strcmp(MacAddr, MAC_info[0].data()) == 0) return;
        copyText(MyNetParam.Mac, sizeof MyNetParam.Mac, MacAddr);
    }
    char cmd[128];
    snprintf(cmd, sizeof cmd, "ifconfig eth0 hw ether %s", MacAddr);
    if (!storeFile("/mnt/MacConfig", cmd)) return;
    // Takes the interface down, sets the address and brings it back up, pausing after each step.
    // get_IP_MAC then rereads the tables so that MAC_info shows the new address.
    box::system("ifconfig eth0 down");
    usleep(100 * 1000);
    box::system(cmd);
    usleep(100 * 1000);
    box::system("ifconfig eth0 up");
    usleep(500 * 1000);
    get_IP_MAC();
}

// MacAddr is only checked for null. Each changed field is copied into MyNetParam and its command
// is handed to storeFile; this function runs no command itself. A failed store returns before the
// later fields, and gNetLock is held throughout.
void SetNetParam(const char* IPAddr, const char* MacAddr, const char* Netmask,
                 const char* Gateway) {
    if (!IPAddr || !MacAddr || !Netmask || !Gateway) return;
    box::MutexLock g(gNetLock);
    printf("MyNetParam.IP: %s \n", MyNetParam.IP);
    printf("MyNetParam.Mac: %s \n", MyNetParam.Mac);
    printf("MyNetParam.Netmask: %s \n", MyNetParam.Netmask);
    printf("MyNetParam.Gateway: %s \n", MyNetParam.Gateway);
    printf("IPAddr: %s \n", IPAddr);
    printf("MacAddr: %s \n", MacAddr);
    printf("Netmask: %s \n", Netmask);
    printf("Gateway: %s \n", Gateway);
    printf("Len  MyNetParam.IP: %d   IPAddr: %d \n", static_cast<int>(strlen(MyNetParam.IP)),
           static_cast<int>(strlen(IPAddr)));
    if (strcmp(IPAddr, MyNetParam.IP) != 0) {
        copyText(MyNetParam.IP, sizeof MyNetParam.IP, IPAddr);
        std::string cmd = std::string("ifconfig eth0 ") + MyNetParam.IP;
        printf("IP Cmd: %s \n", cmd.c_str());
        if (!storeFile("/mnt/IPConfig", cmd)) return;
    }
    if (strcmp(Netmask, MyNetParam.Netmask) != 0) {
        copyText(MyNetParam.Netmask, sizeof MyNetParam.Netmask, Netmask);
        std::string cmd = std::string("ifconfig eth0 netmask ") + MyNetParam.Netmask;
        if (!storeFile("/mnt/NetmaskConfig", cmd)) return;
        printf("Net Mask Cmd: %s \n", cmd.c_str());
    }
    // A "No_Gateway" gateway ends the call before the comparison, so the stored gateway is kept.
    if (box::startsWith(Gateway, "No_Gateway")) return;
    if (strcmp(Gateway, MyNetParam.Gateway) != 0) {
        copyText(MyNetParam.Gateway, sizeof MyNetParam.Gateway, Gateway);
        std::string cmd = std::string("route add default gw ") + MyNetParam.Gateway;
        storeFile("/mnt/GatewayConfig", cmd);
        printf("GW Cmd: %s \n", cmd.c_str());
    }
}

// Copies MyNetParam under the lock, then formats without it. Returns the length written, at most
// size-1 (1023 for a 1024-byte buffer with a longer text), or 0 when snprintf fails.
int formatDiscovery(char* out, int size) {
    netPm net;
    {
        box::MutexLock g(gNetLock);
        net = MyNetParam;
    }
    // Only stored values: a change under way is not shown before it has landed.
    const StoredSettings s = storedSettings();
    int n = snprintf(out, size, QEL_DECODER_DISCOVERY_FORMAT, net.Mac, net.Netmask, net.Gateway,
                     s.luma, s.contrast, s.hue, s.saturation, s.audio, s.baud, s.dataBits, s.parity,
                     s.stopBits, s.serialEnable, s.destIp, QEL_VERSION_STRING, s.name, s.split);
    return n < 0 ? 0 : (n < size ? n : size - 1);
}

// Formats straight from MyNetParam while holding the lock; the length is clamped the same way as
// in formatDiscovery.
int formatDiscoveryOrg(char* out, int size) {
    box::MutexLock g(gNetLock);
    int n =
        snprintf(out, size, "I'm RARO_Decoder! and My hwaddr is: %s Netmask is: %s Gateway is: %s",
                 MyNetParam.Mac, MyNetParam.Netmask, MyNetParam.Gateway);
    return n < 0 ? 0 : (n < size ? n : size - 1);
}

namespace {

int broadcastText(const char* data, int len) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        fprintf(stderr, "socket error\n");
        return -1;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        printf("set socket error...\n");
        close(fd);
        return -1;
    }
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(devproto::kCommandPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    sendto(fd, data, static_cast<size_t>(len), 0, reinterpret_cast<struct sockaddr*>(&to),
           sizeof to);
    close(fd);
    return 0;
}

}  // namespace

// n is at most 1023, so the n+1 bytes copied, NUL included, fit buffer_BroadCast.
int broadCastSend(void) {
    char t[sizeof buffer_BroadCast];
    int n = formatDiscovery(t, sizeof t);
    memcpy(buffer_BroadCast, t, static_cast<size_t>(n) + 1);
    printf("buffer_BroadCast: %s \n", t);
    return broadcastText(t, n);
}

int broadCastSendOrg(void) {
    char t[sizeof buffer_BroadCast];
    int n = formatDiscoveryOrg(t, sizeof t);
    memcpy(buffer_BroadCast, t, static_cast<size_t>(n) + 1);
    return broadcastText(t, n);
}

// Matches against both eth0 and eth1 under the lock.
bool isOwnAddress(const char* field) {
    if (field == nullptr || field[0] == 0 || strcmp(field, "empty") == 0) return false;
    box::MutexLock g(gNetLock);
    return strcmp(field, IP_info[0].data()) == 0 || strcmp(field, IP_info[1].data()) == 0;
}

// Returns 1 only for '0' through '9'; letters give 0.
int w_isalmun(char cChr) {
    return cChr >= '0' && cChr <= '9' ? 1 : 0;
}

// Ignores its argument and does nothing.
void DbgOut(const char*) {}
