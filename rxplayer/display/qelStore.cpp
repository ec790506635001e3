// The decoder's store files: single writes and changes of several files.
#include "display/qelStore.h"

#include <unistd.h>

#include <cstdlib>

#include "box/Box.h"

namespace {

// The change open on a thread, the one that bound it.
TxnBinding gOpenChange;

// Test hook of PC builds: QEL_TEST_STORE_DELAY_MS makes every store that long, as a slow flash.
void slowStoreForTests() {
#ifndef QEL_BOX_TARGET
    static const int ms = [] {
        const char* v = getenv("QEL_TEST_STORE_DELAY_MS");
        return v ? atoi(v) : 0;
    }();
    if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
#endif
}

}  // namespace

bool storeFile(const std::string& boxPath, const std::string& text) {
    if (StoreTxn* txn = gOpenChange.forCaller()) {
        txn->stage(boxPath, text);
        return true;
    }
    slowStoreForTests();
    return box::saveFile(boxPath, text);
}

StoreChange::StoreChange() : txn_(gOpenChange.forCaller()) {
    if (txn_ == nullptr) {
        txn_ = &own_;
        gOpenChange.bind(&own_);
    }
}

StoreChange::~StoreChange() {
    gOpenChange.unbind(&own_);
}

bool StoreChange::commit() {
    if (txn_->empty()) return true;
    slowStoreForTests();
    return txn_->commit();
}

void recoverStoreAtStart() {
    // Only the commit list: the settings' own sweep removes (and names) the temporary files
    // left in /mnt once the list's are renamed or dropped.
    StoreTxn::recoverAtStart({});
}
