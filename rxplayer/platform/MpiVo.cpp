// Video output devices, their video layer, the picture-in-picture layer and the channels.
#include "SimInternal.h"

using namespace qelsim;
using namespace qelsim::detail;

namespace {

// Simulates the video output side of the platform API on the shared state s.st: each call checks
// its device or channel number, then its pointer and the state it needs, and only then stores
// attributes or flags, returning the platform's error codes otherwise. A device takes its public
// attributes before it is enabled, must be enabled before its video layer takes attributes, and
// needs its layer enabled before any channel can be enabled; it cannot be disabled while its layer
// is on. The timing table gives each output's picture size and rate: deviceArea bounds layer and
// channel rectangles by it, and deviceFrameInterval paces the decode model's shown frames by it.
// Clearing a channel's buffer reaches back into the feeding decoders through clearPictures.
bool badDev(VO_DEV d) {
    return d < 0 || d >= VO_MAX_DEV_NUM;
}
bool badChn(VO_CHN c) {
    return c < 0 || c >= VO_MAX_CHN_NUM;
}

// One output timing: the active picture width and height in pixels and its refresh rate.
struct Timing {
    uint32_t w, h;
    uint32_t rate;  // pictures a second the output shows (fields for the interlaced ones)
};

// Active picture size and refresh of a timing; false for USER and unknown timings.
bool timing(VO_INTF_SYNC_E sync, Timing* t) {
    // Indexed by the sync enum's numeric value, so the entries must keep the enum's order from
    // zero; inserting or removing one shifts every later timing.
    static const Timing table[] = {
        {720, 576, 25},   {720, 480, 30},  {1920, 1080, 24}, {1920, 1080, 25}, {1920, 1080, 30},
        {1280, 720, 50},  {1280, 720, 60}, {1920, 1080, 50}, {1920, 1080, 60}, {1920, 1080, 50},
        {1920, 1080, 60}, {720, 576, 50},  {720, 480, 60},   {800, 600, 60},   {1024, 768, 60},
        {1280, 1024, 60}, {1366, 768, 60}, {1440, 900, 60},  {1280, 800, 60},
    };
    // A negative value or one past the table's end is not looked up, and falls through to the one
    // timing kept outside the table.
    int i = static_cast<int>(sync);
    if (i >= 0 && i < static_cast<int>(sizeof table / sizeof table[0])) {
        *t = table[i];
        return true;
    }
    // Checked only after the table, so it is reached only when its value lies outside the table's
    // index range.
    if (sync == VO_OUTPUT_2560x1600_60) {
        *t = Timing{2560, 1600, 60};
        return true;
    }
    return false;
}

// Leaves w and h untouched when the timing is unknown, so callers must not read them on false.
bool timingSize(VO_INTF_SYNC_E sync, uint32_t* w, uint32_t* h) {
    Timing t{};
    if (!timing(sync, &t)) return false;
    *w = t.w;
    *h = t.h;
    return true;
}

// Returns 0 on success, so callers can write if (HI_S32 r = checkLayerAttr(...)) return r. The
// display rectangle must be non-empty and lie inside the given area; the sums are taken in 64 bits
// so that a large x plus width cannot wrap round and pass. Image size 1 to 4096 each way, rate 1
// to 240, and only the two semi-planar formats are accepted.
HI_S32 checkLayerAttr(const VO_VIDEO_LAYER_ATTR_S* a, uint32_t areaW, uint32_t areaH) {
    if (!a) return HI_ERR_VO_NULL_PTR;
    const RECT_S& r = a->stDispRect;
    if (r.s32X < 0 || r.s32Y < 0 || r.u32Width == 0 || r.u32Height == 0 ||
        static_cast<uint64_t>(r.s32X) + r.u32Width > areaW ||
        static_cast<uint64_t>(r.s32Y) + r.u32Height > areaH || a->stImageSize.u32Width == 0 ||
        a->stImageSize.u32Height == 0 || a->stImageSize.u32Width > 4096 ||
        a->stImageSize.u32Height > 4096 || a->u32DispFrmRt == 0 || a->u32DispFrmRt > 240 ||
        (a->enPixFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_420 &&
         a->enPixFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_422))
        return HI_ERR_VO_ILLEGAL_PARAM;
    return HI_SUCCESS;
}

}  // namespace

// Falls back to 2560x1600 when the public attributes are unset or the sync is USER or unknown, so
// rectangles are then checked against that area.
void qelsim::detail::deviceArea(const VoDevice& d, uint32_t* w, uint32_t* h) {
    if (!d.pubAttrSet || !timingSize(d.pubAttr.enIntfSync, w, h)) {
        *w = 2560;
        *h = 1600;
    }
}

// Integer division: a 60 rate gives 16666 us, 25 gives 40000 us. An unset device or a USER timing
// gives kVdecUntimedInterval, and pictureInterval takes the shortest of these over every output a
// decode channel feeds.
std::chrono::microseconds qelsim::detail::deviceFrameInterval(const VoDevice& d) {
    Timing t{};
    if (!d.pubAttrSet || !timing(d.pubAttr.enIntfSync, &t)) return kVdecUntimedInterval;
    return std::chrono::microseconds(1000000 / t.rate);
}

HI_S32 HI_MPI_VO_Enable(VO_DEV VoDev) {
    QELSIM_ENTER("%d", VoDev);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    // Enabling needs the public attributes first; without them the call reports not configured.
    if (!s.st.vo[VoDev].pubAttrSet) return HI_ERR_VO_NOT_CONFIG;
    s.st.vo[VoDev].enabled = true;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_Disable(VO_DEV VoDev) {
    QELSIM_ENTER("%d", VoDev);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    // Refused while the video layer is on; an unconfigured device can still be disabled.
    if (s.st.vo[VoDev].layerEnabled) return HI_ERR_VO_NOT_PERM;
    s.st.vo[VoDev].enabled = false;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetPubAttr(VO_DEV VoDev, const VO_PUB_ATTR_S* pstPubAttr) {
    QELSIM_ENTER("%d,intf=%#x,sync=%d", VoDev, pstPubAttr ? pstPubAttr->enIntfType : 0u,
                 pstPubAttr ? static_cast<int>(pstPubAttr->enIntfSync) : -1);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (!pstPubAttr) return HI_ERR_VO_NULL_PTR;
    VoDevice& d = s.st.vo[VoDev];
    // Attributes can change only while the device is off.
    if (d.enabled) return HI_ERR_VO_NOT_PERM;
    uint32_t w, h;
    // The interface type must be a non-zero mask within the low six bits; a USER sync is accepted
    // without a table entry, and w and h serve only this check.
    if ((pstPubAttr->enIntfType & ~0x3Fu) != 0 || pstPubAttr->enIntfType == 0 ||
        (pstPubAttr->enIntfSync != VO_OUTPUT_USER && !timingSize(pstPubAttr->enIntfSync, &w, &h)))
        return HI_ERR_VO_ILLEGAL_PARAM;
    d.pubAttr = *pstPubAttr;
    d.pubAttrSet = true;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetPubAttr(VO_DEV VoDev, VO_PUB_ATTR_S* pstPubAttr) {
    QELSIM_ENTER("%d", VoDev);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (!pstPubAttr) return HI_ERR_VO_NULL_PTR;
    if (!s.st.vo[VoDev].pubAttrSet) return HI_ERR_VO_NOT_CONFIG;
    *pstPubAttr = s.st.vo[VoDev].pubAttr;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetDispBufLen(VO_DEV VoDev, HI_U32 u32BufLen) {
    QELSIM_ENTER("%d,%u", VoDev, u32BufLen);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    // Like the public attributes, the buffer length is fixed only while the device is off.
    if (s.st.vo[VoDev].enabled) return HI_ERR_VO_NOT_PERM;
    if (u32BufLen < VO_MIN_DISP_BUF || u32BufLen > VO_MAX_DISP_BUF) return HI_ERR_VO_ILLEGAL_PARAM;
    s.st.vo[VoDev].dispBufLen = u32BufLen;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetDispBufLen(VO_DEV VoDev, HI_U32* pu32BufLen) {
    QELSIM_ENTER("%d", VoDev);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (!pu32BufLen) return HI_ERR_VO_NULL_PTR;
    *pu32BufLen = s.st.vo[VoDev].dispBufLen ? s.st.vo[VoDev].dispBufLen : VO_MIN_DISP_BUF;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetDevCSC(VO_DEV VoDev, const VO_CSC_S* pstDevCSC) {
    QELSIM_ENTER("%d,%u,%u,%u,%u", VoDev, pstDevCSC ? pstDevCSC->u32Luma : 0u,
                 pstDevCSC ? pstDevCSC->u32Contrast : 0u, pstDevCSC ? pstDevCSC->u32Hue : 0u,
                 pstDevCSC ? pstDevCSC->u32Satuature : 0u);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (!pstDevCSC) return HI_ERR_VO_NULL_PTR;
    // All four values must lie in 0 to 100; nothing is stored when any one is out of range. The
    // getter below returns the stored value even if none was ever set.
    if (pstDevCSC->u32Luma > 100 || pstDevCSC->u32Contrast > 100 || pstDevCSC->u32Hue > 100 ||
        pstDevCSC->u32Satuature > 100)
        return HI_ERR_VO_ILLEGAL_PARAM;
    s.st.vo[VoDev].csc = *pstDevCSC;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetDevCSC(VO_DEV VoDev, VO_CSC_S* pstDevCSC) {
    QELSIM_ENTER("%d", VoDev);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (!pstDevCSC) return HI_ERR_VO_NULL_PTR;
    *pstDevCSC = s.st.vo[VoDev].csc;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetPlayToleration(VO_DEV VoDev, HI_U32 u32Toleration) {
    QELSIM_ENTER("%d,%u", VoDev, u32Toleration);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    // The getter returns whatever value was last stored, zero-initialised or not, with no check
    // that one was set.
    if (u32Toleration > VO_MAX_TOLERATION) return HI_ERR_VO_ILLEGAL_PARAM;
    s.st.vo[VoDev].toleration = u32Toleration;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetPlayToleration(VO_DEV VoDev, HI_U32* pu32Toleration) {
    QELSIM_ENTER("%d", VoDev);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (!pu32Toleration) return HI_ERR_VO_NULL_PTR;
    *pu32Toleration = s.st.vo[VoDev].toleration;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetVideoLayerAttr(VO_DEV VoDev, const VO_VIDEO_LAYER_ATTR_S* pstLayerAttr) {
    QELSIM_ENTER("%d,%ux%u,%u", VoDev, pstLayerAttr ? pstLayerAttr->stDispRect.u32Width : 0u,
                 pstLayerAttr ? pstLayerAttr->stDispRect.u32Height : 0u,
                 pstLayerAttr ? pstLayerAttr->u32DispFrmRt : 0u);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    VoDevice& d = s.st.vo[VoDev];
    // Needs the device on and its layer off, and is checked against the device area as it is now.
    if (!d.enabled || d.layerEnabled) return HI_ERR_VO_NOT_PERM;
    uint32_t w, h;
    deviceArea(d, &w, &h);
    if (HI_S32 r = checkLayerAttr(pstLayerAttr, w, h)) return r;
    d.layerAttr = *pstLayerAttr;
    d.layerAttrSet = true;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetVideoLayerAttr(VO_DEV VoDev, VO_VIDEO_LAYER_ATTR_S* pstLayerAttr) {
    QELSIM_ENTER("%d", VoDev);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (!pstLayerAttr) return HI_ERR_VO_NULL_PTR;
    if (!s.st.vo[VoDev].layerAttrSet) return HI_ERR_VO_NOT_CONFIG;
    *pstLayerAttr = s.st.vo[VoDev].layerAttr;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_EnableVideoLayer(VO_DEV VoDev) {
    QELSIM_ENTER("%d", VoDev);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    VoDevice& d = s.st.vo[VoDev];
    if (!d.enabled) return HI_ERR_VO_NOT_PERM;
    if (!d.layerAttrSet) return HI_ERR_VO_NOT_CONFIG;
    // The layer's attributes must be set before it goes on.
    d.layerEnabled = true;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_DisableVideoLayer(VO_DEV VoDev) {
    QELSIM_ENTER("%d", VoDev);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    // No state check: enabled channels keep their enabled flag when the layer goes off.
    s.st.vo[VoDev].layerEnabled = false;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_PipLayerBindDev(VO_DEV VoDev) {
    QELSIM_ENTER("%d", VoDev);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    // Binding is allowed only while the picture-in-picture layer is off; binding again replaces
    // the bound device without an unbind.
    if (s.st.pip.enabled) return HI_ERR_VO_NOT_PERM;
    s.st.pip.boundDev = VoDev;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_PipLayerUnBindDev(VO_DEV VoDev) {
    QELSIM_ENTER("%d", VoDev);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    // Only the device currently bound can be unbound.
    if (s.st.pip.enabled || s.st.pip.boundDev != VoDev) return HI_ERR_VO_NOT_PERM;
    s.st.pip.boundDev = -1;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetPipLayerAttr(const VO_VIDEO_LAYER_ATTR_S* pstLayerAttr) {
    QELSIM_ENTER("%ux%u", pstLayerAttr ? pstLayerAttr->stDispRect.u32Width : 0u,
                 pstLayerAttr ? pstLayerAttr->stDispRect.u32Height : 0u);
    PipLayer& p = s.st.pip;
    // Needs a bound device and the layer off; the rectangle is checked against the bound device's
    // area.
    if (p.boundDev < 0 || p.enabled) return HI_ERR_VO_NOT_PERM;
    uint32_t w, h;
    deviceArea(s.st.vo[p.boundDev], &w, &h);
    if (HI_S32 r = checkLayerAttr(pstLayerAttr, w, h)) return r;
    p.attr = *pstLayerAttr;
    p.attrSet = true;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetPipLayerAttr(VO_VIDEO_LAYER_ATTR_S* pstLayerAttr) {
    QELSIM_ENTER("%s", "");
    if (!pstLayerAttr) return HI_ERR_VO_NULL_PTR;
    if (!s.st.pip.attrSet) return HI_ERR_VO_NOT_CONFIG;
    *pstLayerAttr = s.st.pip.attr;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_EnablePipLayer(HI_VOID) {
    QELSIM_ENTER("%s", "");
    // Needs a bound device and attributes; the disable below has no checks at all.
    if (s.st.pip.boundDev < 0) return HI_ERR_VO_NOT_PERM;
    if (!s.st.pip.attrSet) return HI_ERR_VO_NOT_CONFIG;
    s.st.pip.enabled = true;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_DisablePipLayer(HI_VOID) {
    QELSIM_ENTER("%s", "");
    s.st.pip.enabled = false;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetChnAttr(VO_DEV VoDev, VO_CHN VoChn, const VO_CHN_ATTR_S* pstChnAttr) {
    QELSIM_ENTER("%d,%d,prio=%u,%d,%d,%u,%u", VoDev, VoChn,
                 pstChnAttr ? pstChnAttr->u32Priority : 0u,
                 pstChnAttr ? pstChnAttr->stRect.s32X : 0, pstChnAttr ? pstChnAttr->stRect.s32Y : 0,
                 pstChnAttr ? pstChnAttr->stRect.u32Width : 0u,
                 pstChnAttr ? pstChnAttr->stRect.u32Height : 0u);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (badChn(VoChn)) return HI_ERR_VO_INVALID_CHNID;
    if (!pstChnAttr) return HI_ERR_VO_NULL_PTR;
    uint32_t w, h;
    // Channel attributes can be set whatever the device's state, against its area now.
    deviceArea(s.st.vo[VoDev], &w, &h);
    const RECT_S& r = pstChnAttr->stRect;
    // The output works on even positions and sizes.
    if (r.s32X < 0 || r.s32Y < 0 || (r.s32X & 1) || (r.s32Y & 1) || r.u32Width < 2 ||
        r.u32Height < 2 || (r.u32Width & 1) || (r.u32Height & 1) ||
        static_cast<uint64_t>(r.s32X) + r.u32Width > w ||
        static_cast<uint64_t>(r.s32Y) + r.u32Height > h || pstChnAttr->u32Priority > 31)
        return HI_ERR_VO_ILLEGAL_PARAM;
    VoChannel& c = s.st.vo[VoDev].chn[VoChn];
    c.attr = *pstChnAttr;
    c.attrSet = true;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetChnAttr(VO_DEV VoDev, VO_CHN VoChn, VO_CHN_ATTR_S* pstChnAttr) {
    QELSIM_ENTER("%d,%d", VoDev, VoChn);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (badChn(VoChn)) return HI_ERR_VO_INVALID_CHNID;
    if (!pstChnAttr) return HI_ERR_VO_NULL_PTR;
    if (!s.st.vo[VoDev].chn[VoChn].attrSet) return HI_ERR_VO_NOT_CONFIG;
    *pstChnAttr = s.st.vo[VoDev].chn[VoChn].attr;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_EnableChn(VO_DEV VoDev, VO_CHN VoChn) {
    QELSIM_ENTER("%d,%d", VoDev, VoChn);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (badChn(VoChn)) return HI_ERR_VO_INVALID_CHNID;
    VoDevice& d = s.st.vo[VoDev];
    // Needs the layer on and attributes set; enabling also clears any hide.
    if (!d.layerEnabled) return HI_ERR_VO_NOT_PERM;
    if (!d.chn[VoChn].attrSet) return HI_ERR_VO_NOT_CONFIG;
    d.chn[VoChn].enabled = true;
    d.chn[VoChn].hidden = false;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_DisableChn(VO_DEV VoDev, VO_CHN VoChn) {
    QELSIM_ENTER("%d,%d", VoDev, VoChn);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (badChn(VoChn)) return HI_ERR_VO_INVALID_CHNID;
    // No state check; disabling also clears the hide, so a later enable shows the channel.
    s.st.vo[VoDev].chn[VoChn].enabled = false;
    s.st.vo[VoDev].chn[VoChn].hidden = false;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_ChnHide(VO_DEV VoDev, VO_CHN VoChn) {
    QELSIM_ENTER("%d,%d", VoDev, VoChn);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (badChn(VoChn)) return HI_ERR_VO_INVALID_CHNID;
    // Hide and show both need the channel enabled.
    if (!s.st.vo[VoDev].chn[VoChn].enabled) return HI_ERR_VO_NOT_PERM;
    s.st.vo[VoDev].chn[VoChn].hidden = true;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_ChnShow(VO_DEV VoDev, VO_CHN VoChn) {
    QELSIM_ENTER("%d,%d", VoDev, VoChn);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (badChn(VoChn)) return HI_ERR_VO_INVALID_CHNID;
    if (!s.st.vo[VoDev].chn[VoChn].enabled) return HI_ERR_VO_NOT_PERM;
    s.st.vo[VoDev].chn[VoChn].hidden = false;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_ClearChnBuffer(VO_DEV VoDev, VO_CHN VoChn, HI_BOOL bClrAll) {
    QELSIM_ENTER("%d,%d,%d", VoDev, VoChn, static_cast<int>(bClrAll));
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (badChn(VoChn)) return HI_ERR_VO_INVALID_CHNID;
    VoChannel& c = s.st.vo[VoDev].chn[VoChn];
    // Every clear is counted, and clear-alls apart; only exactly HI_TRUE counts as all for
    // clearPictures.
    c.clears++;
    if (bClrAll) c.clearAlls++;
    // clearPictures removes the unstamped frames of every decoder feeding this channel, and its
    // counter sync sets bufUsed for all their outputs to the stamped frames left; this channel is
    // then set to 0 after it, so it reads empty even with stamped frames still queued.
    clearPictures(s, c, bClrAll == HI_TRUE);
    c.bufUsed = 0;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetChnPts(VO_DEV VoDev, VO_CHN VoChn, HI_U64* pu64ChnPts) {
    QELSIM_ENTER("%d,%d", VoDev, VoChn);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (badChn(VoChn)) return HI_ERR_VO_INVALID_CHNID;
    if (!pu64ChnPts) return HI_ERR_VO_NULL_PTR;
    *pu64ChnPts = s.st.vo[VoDev].chn[VoChn].pts;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_QueryChnStat(VO_DEV VoDev, VO_CHN VoChn, VO_QUERY_STATUS_S* pstStatus) {
    QELSIM_ENTER("%d,%d", VoDev, VoChn);
    if (badDev(VoDev)) return HI_ERR_VO_INVALID_DEVID;
    if (badChn(VoChn)) return HI_ERR_VO_INVALID_CHNID;
    if (!pstStatus) return HI_ERR_VO_NULL_PTR;
    // Only this field is written; bufUsed is the feeding decoder's queued count capped at
    // kVoChnBufFrames, or 0 after a clear.
    pstStatus->u32ChnBufUsed = s.st.vo[VoDev].chn[VoChn].bufUsed;
    return HI_SUCCESS;
}
