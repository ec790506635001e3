// Queries over the device tables: heap copies appended to the caller's list, in table order.
#include <cstring>

#include "device/DevServer.h"
#include "device/DevServerText.h"

namespace {

// Summary records holding only the fields each query names.
Device* identity(const Device& d) {
    // Copies only the identity fields into a new Device. Status and version are left out.
    return new Device(d.dtype, d.name, d.hostname, d.ip, d.mac, d.netmask, d.gateway);
}
Device* identityStatus(const Device& d) {
    // The identity fields plus status, as used by the decoder listings.
    return new Device(d.dtype, d.name, d.hostname, d.ip, d.mac, d.netmask, d.gateway, d.status);
}
Device* withVersion(const Device& d) {
    // The identity fields plus version, as used for controllers.
    return new Device(d.dtype, d.name, d.hostname, d.ip, d.mac, d.netmask, d.gateway, d.version);
}
Device* withVersionStatus(const Device& d) {
    // The identity fields plus version and status.
    return new Device(d.dtype, d.name, d.hostname, d.ip, d.mac, d.netmask, d.gateway, d.version,
                      d.status);
}
Device* withVersionExtra(const Device& d, const std::string& extra) {
    // The identity fields plus version, with one more string given by the caller. The IPC listing
    // passes url1 here.
    return new Device(d.dtype, d.name, d.hostname, d.ip, d.mac, d.netmask, d.gateway, d.version,
                      extra);
}

// Returns the first record in table order whose address equals ip, skipping null slots. When two
// records share an address, the later one is never returned.
template <class T>
T* firstWithIp(const std::unique_ptr<T>* table, int count, const char* ip) {
    for (int i = 0; i < count; ++i)
        if (table[i] && table[i]->ip == ip) return table[i].get();
    return nullptr;
}

}  // namespace

// Lists decoders, then encoders, then controllers, in table order. Controllers carry no status.
// The result is the number of records appended.
int DevServer::iGetQelDevices(ArrayList<Device>& list) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    int n = 0;
    for (int i = 0; i < decoderCount; ++i)
        if (decoders[i]) list.add(withVersionStatus(*decoders[i])), ++n;
    for (int i = 0; i < encoderCount; ++i)
        if (encoders[i]) list.add(withVersionStatus(*encoders[i])), ++n;
    for (int i = 0; i < controllerCount; ++i)
        if (controllers[i]) list.add(withVersion(*controllers[i])), ++n;
    return n;
}

// Encoders and IP sources each carry their url1 as the extra string. Controllers are not listed
// here.
int DevServer::iGetQelDevicesIncludeIpc(ArrayList<Device>& list) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    int n = 0;
    for (int i = 0; i < decoderCount; ++i)
        if (decoders[i]) list.add(withVersionStatus(*decoders[i])), ++n;
    for (int i = 0; i < encoderCount; ++i)
        if (encoders[i]) list.add(withVersionExtra(*encoders[i], encoders[i]->url1)), ++n;
    for (int i = 0; i < ipSourceCount; ++i)
        if (ipSources[i]) list.add(withVersionExtra(*ipSources[i], ipSources[i]->url1)), ++n;
    return n;
}

// Lists decoders only, with identity and status but no version.
int DevServer::iGetQelDevicesDecoders(ArrayList<Device>& list) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    int n = 0;
    for (int i = 0; i < decoderCount; ++i)
        if (decoders[i]) list.add(identityStatus(*decoders[i])), ++n;
    return n;
}

int DevServer::iGetQelDevices(ArrayList<Device>& list, const char* ip) {
    if (!ip) return 0;
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    if (strcmp(ip, "255.255.255.255") == 0) {
        int n = 0;
        for (int i = 0; i < decoderCount; ++i)
            if (decoders[i]) list.add(identityStatus(*decoders[i])), ++n;
        for (int i = 0; i < encoderCount; ++i)
            if (encoders[i]) list.add(identity(*encoders[i])), ++n;
        return n;
    }
    if (Decoder* d = firstWithIp(decoders, decoderCount, ip)) {
        list.add(identityStatus(*d));
        return 1;
    }
    if (Encoder* e = firstWithIp(encoders, encoderCount, ip)) {
        list.add(identity(*e));
        return 1;
    }
    return 0;
}

// Works like the single-list overload above, but fills separate typed lists with listCopy copies.
// Here too a decoder match wins over an encoder match.
int DevServer::iGetQelDevices(ArrayList<Decoder>& decoderList, ArrayList<Encoder>& encoderList,
                              const char* ip) {
    if (!ip) return 0;
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    if (strcmp(ip, "255.255.255.255") == 0) {
        int n = 0;
        for (int i = 0; i < decoderCount; ++i)
            if (decoders[i]) decoderList.add(new Decoder(Decoder::listCopy(*decoders[i]))), ++n;
        for (int i = 0; i < encoderCount; ++i)
            if (encoders[i]) encoderList.add(new Encoder(Encoder::listCopy(*encoders[i]))), ++n;
        return n;
    }
    if (Decoder* d = firstWithIp(decoders, decoderCount, ip)) {
        decoderList.add(new Decoder(Decoder::listCopy(*d)));
        return 1;
    }
    if (Encoder* e = firstWithIp(encoders, encoderCount, ip)) {
        encoderList.add(new Encoder(Encoder::listCopy(*e)));
        return 1;
    }
    return 0;
}

// Searches decoders, then encoders, then controllers, using sameMac. It stops at the first match,
// so it returns 0 or 1.
int DevServer::iGetQelDeviceWithMac(ArrayList<Device>& list, const char* mac) {
    if (!mac) return 0;
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    for (int i = 0; i < decoderCount; ++i)
        if (decoders[i] && devtext::sameMac(mac, decoders[i]->mac.c_str())) {
            list.add(identity(*decoders[i]));
            return 1;
        }
    for (int i = 0; i < encoderCount; ++i)
        if (encoders[i] && devtext::sameMac(mac, encoders[i]->mac.c_str())) {
            list.add(identity(*encoders[i]));
            return 1;
        }
    for (int i = 0; i < controllerCount; ++i)
        if (controllers[i] && devtext::sameMac(mac, controllers[i]->mac.c_str())) {
            list.add(identity(*controllers[i]));
            return 1;
        }
    return 0;
}

// Every decoder in the table, appended as listCopy copies.
int DevServer::iGetQelDecoderDevices(ArrayList<Decoder>& list) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    int n = 0;
    for (int i = 0; i < decoderCount; ++i)
        if (decoders[i]) list.add(new Decoder(Decoder::listCopy(*decoders[i]))), ++n;
    return n;
}

// Returns 1 with the first decoder at that address, or 0 when ip is null or no decoder has it.
int DevServer::iGetQelDecoderParamsWithIP(ArrayList<Decoder>& list, const char* ip) {
    if (!ip) return 0;
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    Decoder* d = firstWithIp(decoders, decoderCount, ip);
    if (!d) return 0;
    list.add(new Decoder(Decoder::listCopy(*d)));
    return 1;
}

int DevServer::iGetQelEncoderDevices(ArrayList<Encoder>& list) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    int n = 0;
    for (int i = 0; i < encoderCount; ++i)
        if (encoders[i]) list.add(new Encoder(Encoder::listCopy(*encoders[i]))), ++n;
    return n;
}

// Behaves like the decoder lookup, but searches only the encoder table.
int DevServer::iGetQelEncoderParamsWithIP(ArrayList<Encoder>& list, const char* ip) {
    if (!ip) return 0;
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    Encoder* e = firstWithIp(encoders, encoderCount, ip);
    if (!e) return 0;
    list.add(new Encoder(Encoder::listCopy(*e)));
    return 1;
}

// Copies every IP source in table order, appending them to the caller's list.
int DevServer::iGetQelIPSource(ArrayList<Encoder>& list) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    int n = 0;
    for (int i = 0; i < ipSourceCount; ++i)
        if (ipSources[i]) list.add(new Encoder(Encoder::listCopy(*ipSources[i]))), ++n;
    return n;
}

// Returns 0 for a null address or one longer than 1024 characters, before the lock is taken.
int DevServer::iGetQelIPSourceWithIP(const char* ip, ArrayList<Encoder>& list) {
    if (!ip || strlen(ip) > 1024) return 0;
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    Encoder* e = firstWithIp(ipSources, ipSourceCount, ip);
    if (!e) return 0;
    list.add(new Encoder(Encoder::listCopy(*e)));
    return 1;
}

// Encoders come first, followed by the IP sources, all in one list.
int DevServer::iGetQelEncoderIPSourceDevices(ArrayList<Encoder>& list) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    int n = 0;
    for (int i = 0; i < encoderCount; ++i)
        if (encoders[i]) list.add(new Encoder(Encoder::listCopy(*encoders[i]))), ++n;
    for (int i = 0; i < ipSourceCount; ++i)
        if (ipSources[i]) list.add(new Encoder(Encoder::listCopy(*ipSources[i]))), ++n;
    return n;
}

// The cast makes the copy be built from the controller's Device part.
int DevServer::iGetQelControllerDevices(ArrayList<Controller>& list) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    int n = 0;
    for (int i = 0; i < controllerCount; ++i)
        if (controllers[i])
            list.add(new Controller(static_cast<const Device&>(*controllers[i]))), ++n;
    return n;
}

// Gives the main URL (url0) of the first encoder at that address. It gives an empty string for a
// null ip or when no encoder matches, and IP sources are not searched.
std::string DevServer::iGetQelEncoderUrl(const char* ip) {
    if (!ip) return std::string();
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    Encoder* e = firstWithIp(encoders, encoderCount, ip);
    return e ? e->url0 : std::string();
}
