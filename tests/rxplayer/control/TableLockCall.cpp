// Compiled only, never linked: the decoder's name and a window URL copied through a pointer, as
// the verbs copy them. The lock analysis must accept both copies with their locks held
// (QEL_HOLD_TABLE_LOCKS) and refuse each without.
#include "control/qelDecode.h"
#include "control/qelDecodeSettings.h"

void copyName(char* out, size_t size) {
#ifdef QEL_HOLD_TABLE_LOCKS
    box::MutexLock g(gTextLock);
#endif
    copyText(out, size, decoder_Name.data());
}

void storeUrl(int slot, const char* url) {
#ifdef QEL_HOLD_TABLE_LOCKS
    box::MutexLock g(gWinLock);
#endif
    copyText(param[slot].data(), QEL_URL_SIZE, url);
}
