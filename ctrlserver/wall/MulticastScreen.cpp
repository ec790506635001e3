// The multicast screen's record and file.
#include "wall/MulticastScreen.h"

#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/WallFiles.h"

// Each load replaces the record, dropping any earlier one.
void MulticastScreen::load() {
    model_.openStore(store, VS_FILE_MULTICAST, QelConfig::MODE_KEYVALUE);
    record.reset(new Multicast());
    record->winUrl = vsReadKeyText(model_.envir(), *store, VS_KEY_URL, VS_KEY_URL_MAX);
    record->winUrlName = vsReadKeyText(model_.envir(), *store, VS_KEY_URL_NAME, VS_KEY_NAME_MAX);
}

// Only the file goes; the record keeps its url and name.
void MulticastScreen::factoryReset() {
    vsRemoveFile(model_, store, VS_FILE_MULTICAST);
}

void MulticastScreen::forEachStore(const std::function<void(ConfStore&)>& each) {
    each(store);
}

// Dereferences record, so load must have run first.
int MulticastScreen::write() {
    return vsRebuildKeyFile(store, [&](QelConfig& conf) {
        vsWriteMulticastKeys(conf, record->winUrl, record->winUrlName);
    });
}

void MulticastScreen::set(const std::string& url, const std::string& name) {
    record->winUrl = url;
    record->winUrlName = name;
    // The result of the rewrite is dropped, so a failed write leaves the record changed.
    write();
}
