// The device list export: the network identity of every decoder and encoder as CSV under the web
// server's document directory.
#include <string>

#include "box/Box.h"
#include "device/DevServer.h"
#include "device/DevServerText.h"

bool DevServer::blSaveQelDeviceToCsvConfig() {
    std::string text = devtext::csvLine("MAC", "IP", "NAME", "NETMASK", "GATEWAY");
    {
        box::LockGuard<box::RecursiveMutex> lock(tableMutex);
        for (int i = 0; i < decoderCount; ++i) {
            const Decoder* d = decoders[i].get();
            if (d) text += devtext::csvLine(d->mac, d->ip, d->name, d->netmask, d->gateway);
        }
        for (int i = 0; i < encoderCount; ++i) {
            const Encoder* e = encoders[i].get();
            if (e) text += devtext::csvLine(e->mac, e->ip, e->name, e->netmask, e->gateway);
        }
    }
    // Written beside and renamed, so a download never sees half a list.
    return box::saveFile("/var/www/qeldevNet.csv", text);
}
