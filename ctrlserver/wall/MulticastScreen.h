// The multicast screen: the one source every decoder is given by the multicast command, and
// its key file (/mnt/qelconfMulticast.ini: the url and its name, in that order).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/WallRecords.h"
#include "wall/WallFamily.h"

class MulticastScreen : public WallFamily {
public:
    explicit MulticastScreen(VSServer& model) : model_(model) {}

    // Opens the file and reads the record; a missing file or key reads empty. Writes nothing.
    void load() override;
    // Deletes the file.
    void factoryReset() override;
    void forEachStore(const std::function<void(ConfStore&)>& each) override;

    // Rebuilds the file from the record, written once (into the command's transaction): the
    // save's result, 0 without a store.
    int write();
    // The record takes url and name (it must exist), and the file is rewritten.
    void set(const std::string& url, const std::string& name);
    // set with no source.
    void clear() { set("", ""); }

    // "config set multicast url params" window type source stream: one source on every
    // decoder (wall cells, unicast slots, then every other decoder; MulticastScreenUrl.cpp).
    bool cmdMulticastSetUrl(char* cmd, unsigned flag);
    bool cmdMulticastSetUrl(char* cmd, size_t keywordLength, unsigned flag);  // as cmdVSSetWin

    ConfStore store;                    // qelconfMulticast.ini
    std::unique_ptr<Multicast> record;  // null until the first load

private:
    VSServer& model_;
};
