// One stored family of the wall model: its records and the files that hold them. The model
// registers each family once (VSServer's constructor); its start walks the registered
// families' loadKeys, then their load, and its factory reset their factoryReset, each in the
// order of registration. A family registered is read at start and reset with no further line.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/QelConfig.h"

class VSServer;

// Deletes a store without the save a key/value store's destructor makes: the model writes its
// files only where it means to, and a file the factory reset deleted must stay deleted.
struct QelConfigRelease {
    void operator()(QelConfig* store) const;
};
using ConfStore = std::unique_ptr<QelConfig, QelConfigRelease>;

class WallFamily {
public:
    virtual ~WallFamily() = default;
    // Opens the family's key files and reads what other families' loads need before their
    // own (the grids). Runs for every family before any load.
    virtual void loadKeys() {}
    // Reads the family's files into its records, writing the defaults a first start needs.
    virtual void load() = 0;
    // Deletes or empties every file of the family; its records stay as they are until the
    // next start.
    virtual void factoryReset() = 0;
    // Each store of the family, in the order its files are loaded. A store not opened yet is
    // passed too (empty).
    virtual void forEachStore(const std::function<void(ConfStore&)>& each) = 0;
};

// The factory reset's two ways with a file, through the family's store (opened on file when
// the model has not opened it): the file deleted, or emptied to a key file without keys.
void vsRemoveFile(VSServer& model, ConfStore& store, const std::string& file);
void vsEmptyKeyFile(VSServer& model, ConfStore& store, const std::string& file);
