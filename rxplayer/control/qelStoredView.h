// What the questions answered without gVerbLock ("get decoders", "get url params") read of the
// values the verbs change: only what is stored. A verb changes its values in memory under
// gVerbLock before its store has landed (and puts them back when the store fails); while it
// does, the questions read a copy taken before the change began, so that no one is ever shown a
// value the decoder did not store. Once the change has landed (or been put back), they read the
// values themselves again.
#pragma once

#include <string>

#include "control/qelDecode.h"
#include "display/qelWinPara.h"

// The settings the discovery answer carries.
struct StoredSettings {
    int luma, contrast, hue, saturation, audio;
    int baud, dataBits, parity, stopBits, serialEnable;
    int split;
    char destIp[32];
    char name[QEL_NAME_SIZE];
};

// From the first call on, until the matching endStoredChange, the questions read the values as
// they are now. Calls nest; only the outermost takes the copy and ends it. Made by the thread
// that holds gVerbLock, before it changes a value the questions read.
void beginStoredChange() QEL_REQUIRES(gVerbLock);
void endStoredChange() QEL_REQUIRES(gVerbLock);

// The two in one scope.
class StoredChangeScope {
public:
    StoredChangeScope() QEL_REQUIRES(gVerbLock) { beginStoredChange(); }
    ~StoredChangeScope() QEL_REQUIRES(gVerbLock) { endStoredChange(); }
    StoredChangeScope(const StoredChangeScope&) = delete;
    StoredChangeScope& operator=(const StoredChangeScope&) = delete;
};

// The stored settings and the stored URL of a slot (0..QEL_SLOTS-1), for the questions.
StoredSettings storedSettings();
std::string storedUrl(int slot);
