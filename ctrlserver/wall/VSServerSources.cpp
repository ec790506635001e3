// Finding the stream of a source (an encoder or an IP camera) by its address.
#include "wall/VSServerSources.h"

#include "core/ArrayList.h"
#include "core/Device.h"
#include "device/DevServer.h"

// Any type text containing "esource" selects the encoder table, and every other text selects the
// IP-source table. For example, "esource" gives Encoders and "ipsource" gives IpSources.
SourceTables vsSourceTablesOfType(const std::string& type) {
    return type.find("esource") != std::string::npos ? SourceTables::Encoders
                                                     : SourceTables::IpSources;
}

// The encoder table is searched first. "ipsource" comes back only when the address is missing from
// the encoders and present among the IP sources, so an address found in neither table still reads
// as "esource".
const char* vsSourceTypeOf(DevServer& dev, const std::string& address) {
    std::string url, name;
    if (!vsFindSource(dev, address, SourceTables::Encoders, 0, url, name) &&
        vsFindSource(dev, address, SourceTables::IpSources, 0, url, name))
        return "ipsource";
    return "esource";
}

bool vsFindSource(DevServer& dev, const std::string& address, SourceTables tables, int stream,
                  std::string& url, std::string& name) {
    ArrayList<Encoder> list;
    // Encoders are loaded unless only IP sources were asked for, and IP sources unless only
    // encoders were.
    if (tables != SourceTables::IpSources) dev.iGetQelEncoderDevices(list);
    if (tables != SourceTables::Encoders) dev.iGetQelIPSource(list);
    for (ArrayListNode<Encoder>* node = list.head->next; node && node->data; node = node->next) {
        Encoder& e = *node->data;
        if (e.ip != address) continue;
        url = e.getUrl(stream);
        // A source with no name is reported by its address.
        name = e.name.empty() ? e.ip : e.name;
        return true;
    }
    return false;
}
