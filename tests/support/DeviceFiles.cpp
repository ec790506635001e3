/*
 * Writes and reads the controller's device files as JSON: a "config" array of objects that each
 * hold one key, with the count first and then each device's keys under a numbered prefix.
 * storedValue reads any such file back by key.
 */
#include "support/DeviceFiles.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace qeltest {

bool writeDeviceFile(const std::string& path, const std::string& kind,
                     const std::vector<SeedDevice>& devices) {
    Json::Value keys(Json::arrayValue);
    auto add = [&keys](const std::string& key, const Json::Value& value) {
        Json::Value entry(Json::objectValue);
        entry[key] = value;
        keys.append(entry);
    };
    add(kind + "_count", static_cast<int>(devices.size()));
    for (size_t i = 0; i < devices.size(); ++i) {
        char prefix[32];
        // The index has at least two digits, so the third decoder gets "decoder02_" and its
        // address is stored under "decoder02_ip".
        snprintf(prefix, sizeof prefix, "%s%02d_", kind.c_str(), static_cast<int>(i));
        const std::string p = prefix;
        const SeedDevice& d = devices[i];
        add(p + "ip", d.ip);
        add(p + "name", d.name);
        add(p + "hostname", d.hostname);
        add(p + "mac", d.mac);
        add(p + "version", d.version);
        for (const auto& kv : d.extra) add(p + kv.first, kv.second);
    }
    Json::Value root(Json::objectValue);
    root["config"] = keys;
    std::ofstream out(path, std::ios::trunc);
    out << root.toStyledString();
    return out.good();
}

Json::Value storedValue(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    Json::Value doc, v;
    if (!Json::Reader().parse(ss.str(), doc) || !doc.isObject()) return v;
    // Every entry is scanned and a later one with the same key overwrites an earlier one; a
    // missing "config" gives nothing to scan, so the result stays null.
    for (const Json::Value& e : doc["config"])
        if (e.isObject() && e.isMember(key)) v = e[key];
    return v;
}

}  // namespace qeltest
