// Device lookup by alias, host name or address, over fresh copies of the device tables. The
// comparison is exact (length and bytes; case matters, nothing trimmed); the first list
// searched wins over the second, an earlier record over a later one.
#include <algorithm>
#include <cstring>
#include <string>

#include "device/DevServer.h"
#include "wall/VSServer.h"

namespace {

// Whether a record's address is compared with the key as well as its alias and host name; only the
// IP-named lookups pass Yes.
enum class ByAddress { No, Yes };

template <class T>
const Device* findDevice(ArrayList<T>& list, const std::string& key, ByAddress byAddress) {
    // The walk starts at head->next, passing over the list's head node, and stops at the end or at
    // the first node without data. The first record matching on any compared field is returned.
    for (ArrayListNode<T>* node = list.head->next; node && node->data; node = node->next) {
        const Device& d = *node->data;
        if (d.name == key || d.hostname == key) return &d;
        if (byAddress == ByAddress::Yes && d.ip == key) return &d;
    }
    return nullptr;
}

// Copies value into a caller's buffer of VS_LOOKUP_TEXT_SIZE bytes, cut to fit.
void copyOut(char* out, const std::string& value) {
    // A null buffer is skipped, so a caller may pass null for a field it does not need.
    if (!out) return;
    // Example: with VS_LOOKUP_TEXT_SIZE of 16, a 20-character value copies 15 bytes and out[15]
    // ends it.
    const size_t n = std::min(value.size(), static_cast<size_t>(VS_LOOKUP_TEXT_SIZE - 1));
    memcpy(out, value.data(), n);
    out[n] = '\0';
}

// Keep is used for IP-source matches, so the caller's version buffer is left as it was.
enum class Version { Write, Keep };

void copyMatch(const Device& d, char* ip, char* alias, char* mac, char* version, int& kind,
               Version v) {
    copyOut(ip, d.ip);
    copyOut(alias, d.name);
    copyOut(mac, d.mac);
    if (v == Version::Write) copyOut(version, d.version);
    // kind is set for every match, whichever buffers were null.
    kind = d.dtype;
}

// Searches list first, then (when ipSources) the IP sources, whose version is not copied.
template <class T>
int lookup(DevServer& dev, int (DevServer::*fetch)(ArrayList<T>&), bool ipSources, const char* key,
           ByAddress byAddress, char* ip, char* alias, char* mac, char* version, int& kind) {
    // A null key returns 0 with no buffer or kind written.
    if (!key) return 0;
    const std::string text(key);
    {
        // The first table lives only in this block, and findDevice's pointer refers into it, so
        // the fields are copied before the block ends and the list is destroyed.
        ArrayList<T> list;
        (dev.*fetch)(list);
        if (const Device* d = findDevice(list, text, byAddress)) {
            copyMatch(*d, ip, alias, mac, version, kind, Version::Write);
            return 1;
        }
    }
    // Only the encoder and all-device lookups go on to the IP sources.
    if (!ipSources) return 0;
    ArrayList<Encoder> sources;
    dev.iGetQelIPSource(sources);
    if (const Device* d = findDevice(sources, text, byAddress)) {
        copyMatch(*d, ip, alias, mac, version, kind, Version::Keep);
        return 1;
    }
    return 0;
}

}  // namespace

int DeviceLinks::blGetDeviceInfoByUsingAliasHostNameRX(const char* key, char* ip, char* alias,
                                                       char* mac, char* version, int& kind) {
    // Searches the decoder table alone, by alias or host name.
    return lookup<Decoder>(model_.devServer, &DevServer::iGetQelDecoderDevices, false, key,
                           ByAddress::No, ip, alias, mac, version, kind);
}

int DeviceLinks::blGetDeviceInfoByUsingAliasHostNameIPRX(const char* key, char* ip, char* alias,
                                                         char* mac, char* version, int& kind) {
    // The same decoder search, with the address compared as well.
    return lookup<Decoder>(model_.devServer, &DevServer::iGetQelDecoderDevices, false, key,
                           ByAddress::Yes, ip, alias, mac, version, kind);
}

int DeviceLinks::blGetDeviceInfoByUsingAliasHostNameTX(const char* key, char* ip, char* alias,
                                                       char* mac, char* version, int& kind) {
    // Encoders first, then the IP sources, by alias or host name.
    return lookup<Encoder>(model_.devServer, &DevServer::iGetQelEncoderDevices, true, key,
                           ByAddress::No, ip, alias, mac, version, kind);
}

int DeviceLinks::blGetDeviceInfoByUsingAliasHostName(const char* key, char* ip, char* alias,
                                                     char* mac, char* version, int& kind) {
    // All devices first, then the IP sources.
    return lookup<Device>(model_.devServer, &DevServer::iGetQelDevices, true, key, ByAddress::No,
                          ip, alias, mac, version, kind);
}

int DeviceLinks::blGetDeviceInfoByUsingAliasHostNameIP(const char* key, char* ip, char* alias,
                                                       char* mac, char* version, int& kind) {
    return lookup<Device>(model_.devServer, &DevServer::iGetQelDevices, true, key, ByAddress::Yes,
                          ip, alias, mac, version, kind);
}
