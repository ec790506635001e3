// The factory reset's two ways with a family's file: deleted, or emptied to a key file
// without keys (each named from the model's file table).
#include "wall/VSServer.h"
#include "wall/WallFamily.h"

namespace {

// The store of a model file, or, should the model not have opened one, a passing store of
// the same file.
QelConfig& storeOf(VSServer& m, ConfStore& store, const std::string& file, int mode) {
    if (!store) m.openStore(store, file, mode);
    return *store;
}

}  // namespace

void vsRemoveFile(VSServer& m, ConfStore& store, const std::string& file) {
    storeOf(m, store, file, QelConfig::MODE_BLOCK).Remove();
}

void vsEmptyKeyFile(VSServer& m, ConfStore& store, const std::string& file) {
    QelConfig& conf = storeOf(m, store, file, QelConfig::MODE_KEYVALUE);
    conf.Erase();
    conf.Save();
}
