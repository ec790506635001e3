// The decoder's store files under /mnt. A file is written whole (beside, then renamed, synced),
// so a crash leaves its old content or its new one. A verb that changes several files opens a
// StoreChange: while it is open, the writes of its thread are only staged, and its commit lands
// them all or none (box/StoreTxn.h), so a crash leaves every file of the change old or every
// one new.
#pragma once

#include <string>

#include "box/StoreTxn.h"

// Writes text as the file at boxPath, or stages it in the calling thread's open change; false
// when it could not be written.
bool storeFile(const std::string& boxPath, const std::string& text);

// A change of several store files, open on the thread that made it until it is committed or
// dropped. A change made while the thread has one open joins it: its commit lands everything
// staged so far (for a step that must have its files stored before it shows anything).
class StoreChange {
public:
    StoreChange();
    // What was not committed is dropped.
    ~StoreChange();
    StoreChange(const StoreChange&) = delete;
    StoreChange& operator=(const StoreChange&) = delete;

    // Lands every file staged so far; false, with no file changed, when one cannot be written.
    bool commit();
    // The writes staged in the change so far (box/StoreTxn.h, StoreTxn::stagings).
    size_t stagings() const { return txn_->stagings(); }
    // The transaction the change stages in, for a change that removes files too.
    StoreTxn& txn() { return *txn_; }

private:
    StoreTxn own_;
    StoreTxn* txn_;  // own_, or the open change this one joined
};

// At start, before any store is read: finishes a change a crash cut short after it was decided,
// drops one cut before. The temporary files left in /mnt are the settings sweep's to remove.
void recoverStoreAtStart();
