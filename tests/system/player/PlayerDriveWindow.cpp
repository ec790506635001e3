// The window, sync and loss commands of rxplayer_playerdrive, and its watch tick.
#include "PlayerDriveWindow.h"

#include <time.h>

#include <cstdarg>

#include <chrono>
#include <cstdio>

#include "DecodeState.h"
#include "hi_platform.h"

namespace {

// The URL "show" last gave each slot; empty for none. Only the main thread uses it.
std::string shownUrl[kWindowCount];
// The split last asked for, starting at 0; each split command hands it with the new one to
// qelCheckWhetherNeedSetSplit and then replaces it.
int currentSplit = 0;

long long msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t0)
        .count();
}

// Microseconds since an unspecified start on the monotonic clock, e.g. 3 s and 500000 ns give
// 3000500; the sub-microsecond part is dropped.
long long monotonicUs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[1200];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf cuts any output longer than 1199 characters and still terminates it.
    return buf;
}

}  // namespace

// Tries each pattern in turn; the first whose fields all parse writes the reply and returns true,
// and false leaves the caller to answer "unknown".
bool handleWindowCommand(const char* line, std::string* reply) {
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
    char url[1024];
    auto t0 = std::chrono::steady_clock::now();
    if (sscanf(line, "show %d %1023s %d", &a, url, &b) == 3) {
        int rc = qelShow(a, url, b);
        // The URL is kept whatever qelShow returned, so watchTick can show it again later.
        if (a >= 0 && a < kWindowCount) shownUrl[a] = url;
        *reply = format("show %d %d %lld", a, rc, msSince(t0));
        return true;
    }
    if (sscanf(line, "qstop %d", &a) == 1) {
        int rc = qelStop(a);
        *reply = format("qstop %d %d %lld", a, rc, msSince(t0));
        return true;
    }
    if (sscanf(line, "clip %d %d %d %d %d %d %d", &a, &b, &c, &d, &e, &f, &g) == 7) {
        *reply = format("clip %d %d", a, qelClipWin(a, b, c, d, e, f, g));
        return true;
    }
    if (sscanf(line, "split %d %d", &a, &b) == 2) {
        int rc = 0;
        // The split parameters are set only when that check returns 1, yet the new split is
        // remembered either way.
        if (qelCheckWhetherNeedSetSplit(currentSplit, a) == 1) rc = qelSetSplitPara(a, b);
        currentSplit = a;
        *reply = format("split %d %d", a, rc);
        return true;
    }
    if (sscanf(line, "sync %d %d %d", &a, &b, &c) == 3) {
        int rc = qelSetSync(a, b, c);
        // The adjustment is read after qelSetSync; 0 for a slot out of range or without state.
        int adjust = a >= 0 && a < kWindowCount && vsm[a] ? vsm[a]->iSyncAdjust.load() : 0;
        *reply = format("sync %d %d %d", a, rc, adjust);
        return true;
    }
    if (sscanf(line, "syncmode %d", &a) == 1) {
        *reply = format("syncmode %d %d", a, qelSetSyncClose(a));
        return true;
    }
    if (sscanf(line, "syncoffset %d %d", &a, &b) == 2) {
        *reply = format("syncoffset %d %d", a, qelSetSyncOffset(a, b));
        return true;
    }
    if (sscanf(line, "disp %d", &a) == 1) {
        HI_U64 vo = 0, cur = 0;
        HI_MPI_VO_GetChnPts(0, a, &vo);
        HI_MPI_SYS_GetCurPts(&cur);
        *reply = format("disp %d %llu %llu %lld", a, static_cast<unsigned long long>(vo),
                        static_cast<unsigned long long>(cur), monotonicUs());
        return true;
    }
    return false;
}

void watchTick() {
    qelDetectVideoActive();
    for (int s = 0; s < kWindowCount; s++) {
        if (shownUrl[s].empty() || vsm[s] == nullptr || !isActiveSlot(s) || vsm[s]->is_Exist == 1)
            continue;
        // Slots shown before, active and with is_Exist not 1 get the same URL shown again in mode
        // 2; if that fails, a JPEG goes to the slot's reader display index.
        if (qelShow(s, shownUrl[s].c_str(), 2) != 0) qel_DecodeJpg(readerDisplayIndex(s));
    }
}
