// The network and serial verbs of the device protocol, and the MAC commands of the TCP server.
#include <arpa/inet.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "box/Box.h"
#include "control/qelDecode.h"
#include "control/qelDecodeServer.h"
#include "control/qelDecodeSettings.h"
#include "control/qelGet_ip.h"
#include "control/qelSerial.h"
#include "display/qelStore.h"
#include "display/qel_misc.h"

namespace {

// Four numbers 0-255 joined by dots, nothing else.
bool dottedQuad(const char* s) {
    int parts = 0;
    while (true) {
        size_t digits = 0;
        int v = 0;
        while (digits < 4 && isdigit(static_cast<unsigned char>(s[digits])))
            v = v * 10 + (s[digits++] - '0');
        if (digits == 0 || digits > 3 || v > 255) return false;
        s += digits;
        if (++parts == 4) return *s == 0;
        if (*s++ != '.') return false;
    }
}

bool emptyOrDottedQuad(const char* s) {
    return s[0] == 0 || dottedQuad(s);
}

// A dotted quad as a host-order word; false when the text is none.
bool quadValue(const char* s, uint32_t* v) {
    in_addr a;
    if (!dottedQuad(s) || inet_pton(AF_INET, s, &a) != 1) return false;
    *v = ntohl(a.s_addr);
    return true;
}

// An address the box can still be reached at once it has it: its last part is neither 0 nor
// 255 and, under the netmask (when one is known), the mask is a run of ones that leaves room
// for hosts and the address is neither the network's own nor its broadcast address.
bool reachableAddress(const char* ip, const char* mask) {
    uint32_t a, m;
    if (!quadValue(ip, &a)) return false;
    if ((a & 0xFF) == 0 || (a & 0xFF) == 0xFF) return false;
    if (!quadValue(mask, &m)) return true;
    uint32_t host = ~m;
    if ((host & (host + 1)) != 0 || host <= 1) return false;
    return (a & host) != 0 && (a & host) != host;
}

// A MAC target matches the interface's MAC as exact text, never an unknown one.
bool macMatches(int iface, const char* mac) {
    if (mac[0] == 0 || strcmp(mac, "empty") == 0) return false;
    box::MutexLock g(gNetLock);
    return strcmp(mac, MAC_info[iface].data()) == 0;
}

struct NetFields {
    const char* mac;
    const char* ip;
    const char* mask;
    const char* gw;    // "" or "No_Gateway": no route command
    const char* name;  // nullptr: the command carries no name
};

// Applies a new address (and netmask and gateway when given) to one interface: the network
// scripts, the start-up files and the name (when given) are stored first, as one change, then
// verb is answered and the commands run; the box restarts when the address changed. When the
// change cannot be stored nothing runs, every file and value stays as it was and the answer is
// " #FAILED ".
void applyNet(int iface, const NetFields& f, devproto::V verb, ReplySink& out)
    QEL_REQUIRES(gVerbLock) {
    const char* dev = iface == 0 ? "eth0" : "eth1";
    char cmd[128];
    if (f.mask[0])
        snprintf(cmd, sizeof cmd, "ifconfig %s %s netmask %s", dev, f.ip, f.mask);
    else
        snprintf(cmd, sizeof cmd, "ifconfig %s %s", dev, f.ip);
    const bool gateway = f.gw[0] != 0 && strcmp(f.gw, "No_Gateway") != 0;
    char route[128];
    snprintf(route, sizeof route, "route add default gw %s", f.gw);

    netPm before;
    char nameBefore[QEL_NAME_SIZE];
    {
        box::MutexLock g(gNetLock);
        before = MyNetParam;
    }
    {
        box::MutexLock g(gTextLock);
        copyText(nameBefore, sizeof nameBefore, decoder_Name.data());
    }
    const bool newScripts[2] = {access(box::path("/mnt/ifconfig.sh").c_str(), F_OK) != 0,
                                access(box::path("/mnt/gateway.sh").c_str(), F_OK) != 0};
    bool stored;
    {
        StoreChange change;
        iWriteTofile(cmd, 1);
        if (gateway) iWrite_GW(route, 0);
        if (f.name && f.name[0]) setDecoderName(f.name);
        if (iface == 0) {
            // The start-up files describe eth0; an empty netmask or gateway keeps the stored one.
            const std::string mask = f.mask[0] ? f.mask : before.Netmask;
            SetNetParam(f.ip, f.mac, mask.c_str(), gateway ? f.gw : "No_Gateway");
        }
        stored = change.commit();
    }
    if (!stored) {
        {
            box::MutexLock g(gNetLock);
            MyNetParam = before;
        }
        {
            box::MutexLock g(gTextLock);
            copyText(decoder_Name.data(), sizeof decoder_Name, nameBefore);
        }
        out.ack(verb, false);
        return;
    }
    if (newScripts[0]) box::system("chmod 777 /mnt/ifconfig.sh");
    if (gateway && newScripts[1]) box::system("chmod 777 /mnt/gateway.sh");

    bool reboot;
    {
        box::MutexLock g(gNetLock);
        if (f.mask[0]) copyText(MASK_info[iface].data(), 128, f.mask);
    }
    box::system(cmd);
    {
        box::MutexLock g(gNetLock);
        reboot = strcmp(f.ip, IP_info[iface].data()) != 0;
        copyText(IP_info[iface].data(), 128, f.ip);
    }
    if (gateway) {
        box::system(route);
        box::MutexLock g(gNetLock);
        copyText(GW_info[iface].data(), 128, f.gw);
    }
    out.ack(verb);
    if (iface == 0)
        flg_eth0 = static_cast<signed char>(255);
    else
        flg_eth1 = static_cast<signed char>(255);
    iDisplayCurInfoIP = 1;
    ledPositioning();
    if (reboot) {
        usleep(500 * 1000);
        box::system("reboot");
    }
}

void netVerb(const NetFields& f, devproto::V verb, ReplySink& out) QEL_REQUIRES(gVerbLock) {
    if (f.ip[0] == 0 || checkValidIP(reinterpret_cast<const unsigned char*>(f.ip)) != 0) return;
    // Whatever is not an address is never put into a shell command.
    if (!emptyOrDottedQuad(f.mask)) return;
    if (strcmp(f.gw, "No_Gateway") != 0 && !emptyOrDottedQuad(f.gw)) return;
    // A name the discovery answer cannot carry refuses the whole command, before anything runs.
    char name[QEL_NAME_SIZE];
    if (f.name && f.name[0] && !decoderNameOf(f.name, name, sizeof name)) {
        printf("name refused: %s\n", f.name);
        return;
    }
    // Each interface on its own: the MAC names the one to change.
    for (int iface = 0; iface < 2; ++iface) {
        if (!macMatches(iface, f.mac)) continue;
        std::string mask = f.mask;
        if (mask.empty()) {
            box::MutexLock g(gNetLock);
            mask = MASK_info[iface].data();
        }
        // The box would come back where nobody can reach it: change nothing.
        if (!reachableAddress(f.ip, mask.c_str())) {
            printf("address %s netmask %s refused: no host can have it\n", f.ip, mask.c_str());
            continue;
        }
        applyNet(iface, f, verb, out);
    }
}

// The serial destination: an address, or the broadcast address written out; the change mark
// is set when it changed.
void serialDestination(const char* dest) {
    if (dest[0] == 0) return;
    if (strcmp(dest, "255.255.255.255") != 0 &&
        checkValidIP(reinterpret_cast<const unsigned char*>(dest)) != 0)
        return;
    box::MutexLock g(gTextLock);
    if (strcmp(dest, Serial_DestIP.data()) == 0) return;
    copyText(Serial_DestIP.data(), sizeof Serial_DestIP, dest);
    iSerial_changed = 1;
}

// The serial settings as a command found them, put back when its change cannot be stored.
struct SerialSnapshot {
    int values[5];
    char dest[sizeof Serial_DestIP];
    int changed;
};

std::atomic<int>* const kSerialValues[5] = {&Serial_BaudRate, &Serial_DataBits, &Serial_Parity,
                                            &Serial_StopBits, &Serial_Enable};

SerialSnapshot serialSnapshot() {
    SerialSnapshot s;
    for (int i = 0; i < 5; ++i) s.values[i] = *kSerialValues[i];
    {
        box::MutexLock g(gTextLock);
        copyText(s.dest, sizeof s.dest, Serial_DestIP.data());
    }
    s.changed = iSerial_changed;
    return s;
}

// A changed serial setting is written, then the bridge is asked to reopen the port; false, with
// the settings of before put back, when the file cannot be written.
bool saveSerialWhenChanged(const SerialSnapshot& before) QEL_REQUIRES(gVerbLock) {
    if (iSerial_changed != 1) return true;
    puts("saveSerialConfig ");
    if (saveSettingsFile(settingsfiles::kSerial) == 0) {
        iSerial_changed = 2;
        return true;
    }
    for (int i = 0; i < 5; ++i) *kSerialValues[i] = before.values[i];
    {
        box::MutexLock g(gTextLock);
        copyText(Serial_DestIP.data(), sizeof Serial_DestIP, before.dest);
    }
    iSerial_changed = before.changed;
    return false;
}

// The payload of a hex send: at most 64 bytes and the line end.
const int kHexMax = 64;

// Reads the blank-separated tokens of data as bytes; -1 when a token holds no hex digit.
int hexBytes(const char* data, unsigned char* bytes) {
    char copy[QEL_DATAGRAM_MAX + 1];
    copyText(copy, sizeof copy, data);
    int n = 0;
    char* save = nullptr;
    for (char* t = strtok_r(copy, " ", &save); t && n < kHexMax;
         t = strtok_r(nullptr, " ", &save)) {
        unsigned int b;
        if (sscanf(t, "%02x", &b) != 1) return -1;
        bytes[n++] = static_cast<unsigned char>(b);
    }
    return n;
}

}  // namespace

void cmdNetParams(char** str, ReplySink& out, const VerbLockHeld&) {
    netVerb({str[1], str[2], str[3], str[4], nullptr}, devproto::V::SetNetParams, out);
}

void cmdNetAndNameParams(char** str, ReplySink& out, const VerbLockHeld&) {
    netVerb({str[1], str[2], str[3], str[4], str[5]}, devproto::V::SetNetAndNameParams, out);
}

void cmdSerialByNet(char** str, ReplySink& out, const VerbLockHeld&) {
    const SerialSnapshot before = serialSnapshot();
    serialDestination(str[4]);
    int enable;
    if (fieldInt(str[2], &enable) && enable != Serial_Enable) {
        Serial_Enable = enable;
        iSerial_changed = 1;
    }
    out.ack(devproto::V::SetSerialByNet, saveSerialWhenChanged(before));
}

void cmdSerialParams(char** str, ReplySink& out, const VerbLockHeld&) {
    const SerialSnapshot before = serialSnapshot();
    serialDestination(str[8]);
    std::atomic<int>* const* settings = kSerialValues;
    // The values are stored as given; the bridge maps unknown ones when it opens the port. A
    // field without a number keeps its setting.
    int v[5];
    bool changed = false;
    for (int i = 0; i < 5; ++i) {
        v[i] = *settings[i];
        if (fieldInt(str[2 + i], &v[i]) && v[i] != *settings[i]) changed = true;
    }
    if (changed) {
        for (int i = 0; i < 5; ++i) *settings[i] = v[i];
        iSerial_changed = 1;
    }
    out.ack(devproto::V::SetSerialParams, saveSerialWhenChanged(before));
}

void cmdSerialSend(char** str, ReplySink& out) {
    // Queued for the port writer: a payload the queue cannot take is answered " #FAILED ".
    bool queued = true;
    bool lineEnd = strcmp(str[3], "1") == 0;
    if (strcmp(str[2], "str") == 0) {
        char data[QEL_DATAGRAM_MAX + 3];
        int n = snprintf(data, sizeof data, "%s%s", str[4], lineEnd ? "\n\r" : "");
        queued = serialWrite(data, static_cast<size_t>(n)) >= 0;
    } else if (strcmp(str[2], "hex") == 0) {
        unsigned char bytes[kHexMax + 2];
        int n = hexBytes(str[4], bytes);
        if (n >= 0) {
            if (lineEnd) {
                bytes[n++] = 10;
                bytes[n++] = 13;
            }
            if (n > 0) queued = serialWrite(bytes, static_cast<size_t>(n)) >= 0;
        }
    }
    out.ack(devproto::V::SetSerialSend, queued);
}

bool cleanNewMac(char* mac) {
    deleteChar(mac, ' ');
    return mac[0] != 0 && checkValidMAC(reinterpret_cast<const unsigned char*>(mac)) == 0;
}

void changeMac(const char* mac) {
    {
        box::MutexLock g(gNetLock);
        if (strcmp(mac, MAC_info[0].data()) == 0) return;
    }
    flg_eth0 = static_cast<signed char>(255);
    SetMacParam(mac);
}

void cmdGetMac(char**, ReplySink& out) {
    char t[64];
    {
        box::MutexLock g(gNetLock);
        snprintf(t, sizeof t, " %s ", MyNetParam.Mac);
    }
    out.reply(t);
}

void cmdSetMac(char** str, ReplySink& out, const VerbLockHeld&) {
    if (!cleanNewMac(str[1])) {
        out.reply(devproto::kFailed);
        return;
    }
    out.reply(devproto::kSucceed);
    changeMac(str[1]);
}
