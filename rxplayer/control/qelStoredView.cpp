// The copy of the stored values the questions read while a change is being made.
#include "control/qelStoredView.h"

#include <cstring>

#include "control/qelDecodeSettings.h"

namespace {

// Taken after gVerbLock (by the verbs) and before gTextLock and gWinLock, which it holds while
// it reads the values themselves: a question reads either the copy or values no change is
// under way on.
box::Mutex gViewLock;
int gDepth QEL_GUARDED_BY(gVerbLock) = 0;
bool gCopied QEL_GUARDED_BY(gViewLock) = false;
StoredSettings gSettings QEL_GUARDED_BY(gViewLock);
box::GuardedText<QEL_URL_SIZE> gUrls[QEL_SLOTS] QEL_GUARDED_BY(gViewLock);

StoredSettings liveSettings() {
    StoredSettings s;
    s.luma = Luma;
    s.contrast = Contrast;
    s.hue = Hue;
    s.saturation = Satuature;
    s.audio = AudioOutput;
    s.baud = Serial_BaudRate;
    s.dataBits = Serial_DataBits;
    s.parity = Serial_Parity;
    s.stopBits = Serial_StopBits;
    s.serialEnable = Serial_Enable;
    s.split = iSplit_Num;
    box::MutexLock g(gTextLock);
    copyText(s.destIp, sizeof s.destIp, Serial_DestIP.data());
    copyText(s.name, sizeof s.name, decoder_Name.data());
    return s;
}

}  // namespace

void beginStoredChange() {
    if (gDepth++ > 0) return;
    box::MutexLock v(gViewLock);
    gSettings = liveSettings();
    {
        box::MutexLock g(gWinLock);
        for (int i = 0; i < QEL_SLOTS; ++i) memcpy(gUrls[i].data(), param[i].data(), QEL_URL_SIZE);
    }
    gCopied = true;
}

void endStoredChange() {
    if (gDepth == 0 || --gDepth > 0) return;
    box::MutexLock v(gViewLock);
    gCopied = false;
}

StoredSettings storedSettings() {
    box::MutexLock v(gViewLock);
    return gCopied ? gSettings : liveSettings();
}

std::string storedUrl(int slot) {
    if (slot < 0 || slot >= QEL_SLOTS) return std::string();
    box::MutexLock v(gViewLock);
    if (gCopied) return std::string(gUrls[slot].data(), strnlen(gUrls[slot].data(), QEL_URL_SIZE));
    box::MutexLock g(gWinLock);
    return std::string(param[slot].data(), strnlen(param[slot].data(), QEL_URL_SIZE));
}
