// Scaler-group helpers.
#include <cstring>

#include "sample_comm.h"

namespace {

// Creates, sets up and starts one group; bPcDisplay selects the PC display mode.
HI_S32 startGroup(VPSS_GRP grp, const VPSS_GRP_ATTR_S* attr, HI_S32 s32ChnCnt, bool bPcDisplay) {
    // Set-up runs in a fixed order: create the group, adjust its parameters, configure and enable
    // each channel, then start the group. Each step returns HI_FAILURE at its first error, and the
    // steps already done are not undone.
    HI_S32 s32Ret = HI_MPI_VPSS_CreatGrp(grp, attr);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VPSS_CreateGrp failed with %#x!\n", s32Ret);
        return HI_FAILURE;
    }
    VPSS_GRP_PARAM_S stVpssParam;
    // Parameter set 0 is read, patched and written back, so every field not touched here keeps the
    // value the group was created with.
    s32Ret = HI_MPI_VPSS_GetParam(grp, 0, &stVpssParam);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("failed with %#x!\n", s32Ret);
        return HI_FAILURE;
    }
    stVpssParam.u32MotionThresh = 0;
    // Without bPcDisplay the display mode stays as GetParam reported it; only the motion threshold
    // is forced for every group.
    if (bPcDisplay) stVpssParam.enDisMode = VPSS_DIS_MODE_PC;
    s32Ret = HI_MPI_VPSS_SetParam(grp, 0, &stVpssParam);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("failed with %#x!\n", s32Ret);
        return HI_FAILURE;
    }
    // Channels 0 to s32ChnCnt-1 all get the same attributes; a count of zero or less enables no
    // channel but still starts the group.
    for (HI_S32 c = 0; c < s32ChnCnt; ++c) {
        VPSS_CHN_ATTR_S stChnAttr;
        // Zeroing first leaves every attribute not set below at 0.
        memset(&stChnAttr, 0, sizeof stChnAttr);
        stChnAttr.bSpEn = HI_FALSE;
        stChnAttr.bFrameEn = HI_FALSE;
        // The four border entries are filled even though bFrameEn is off, so switching the border
        // on later already has widths and colours.
        for (int k = 0; k < 4; ++k) {
            stChnAttr.stFrame.u32Width[k] = 2;
            stChnAttr.stFrame.u32Color[k] = 0xFF00;
        }
        s32Ret = HI_MPI_VPSS_SetChnAttr(grp, c, &stChnAttr);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VPSS_SetChnAttr failed with %#x\n", s32Ret);
            return HI_FAILURE;
        }
        s32Ret = HI_MPI_VPSS_EnableChn(grp, c);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VPSS_EnableChn failed with %#x\n", s32Ret);
            return HI_FAILURE;
        }
    }
    // The group is started only after all of its channels are enabled.
    s32Ret = HI_MPI_VPSS_StartGrp(grp);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VPSS_StartGrp failed with %#x\n", s32Ret);
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

}  // namespace

// Groups 0 to 63 are configured one by one: odd-numbered groups get the "ddr1" memory zone and
// even-numbered ones a null zone name. The first failure returns HI_FAILURE and leaves the groups
// before it configured.
HI_S32 SAMPLE_COMM_VPSS_MemConfig(HI_VOID) {
    for (HI_S32 i = 0; i < 64; ++i) {
        MPP_CHN_S stMppChnVpss = {HI_ID_VPSS, i, 0};
        const HI_CHAR* pcMmzName = (i % 2) ? "ddr1" : NULL;
        if (HI_MPI_SYS_SetMemConf(&stMppChnVpss, pcMmzName) != HI_SUCCESS) {
            SAMPLE_PRT("Vpss HI_MPI_SYS_SetMemConf ERR !\n");
            return HI_FAILURE;
        }
    }
    return HI_SUCCESS;
}

// The layout code sets three values. n is the count of layout slots. Slots before split are single
// groups in PC display mode. Slots from split on are each spread over four groups. Slots from
// small on get the reduced size. Example for code 7: slots 0-2 become groups 0-2, and slot 3
// becomes groups 3-6, for 7 groups in all. Code 16 makes groups 0-15, and any unknown code makes
// groups 0-3.
HI_S32 SAMPLE_COMM_VPSS_Start(HI_S32 s32LayoutCode, SIZE_S* pstSize, HI_S32 s32ChnCnt,
                              VPSS_GRP_ATTR_S* pstVpssGrpAttr) {
    // A null size fails before any group is created.
    if (!pstSize) return HI_FAILURE;
    // 888 exceeds any slot index, so "i >= small" and "i == split" never hold, and "i < split"
    // always holds, for a layout that leaves them unset.
    const HI_S32 kNone = 888;
    HI_S32 n = 4, split = kNone, small = kNone;
    switch (s32LayoutCode) {
        case 1:
            n = 1;
            break;
        case 7:
            split = 3;
            break;
        case 8:
            n = 8;
            break;
        case 9:
            n = 9;
            break;
        case 10:
            split = 2;
            break;
        case 13:
            split = 1;
            break;
        case 16:
            split = 0;
            break;
        case kWindowLayout:
            n = kWindowCount;
            break;
        case 25:
            n = 25;
            small = 13;
            break;
        case 30:
            n = 30;
            small = 11;
            break;
        case 32:
            n = 32;
            small = 10;
            break;
        default:
            break;
    }
    VPSS_GRP_ATTR_S stGrpAttr;
    if (!pstVpssGrpAttr) {
        memset(&stGrpAttr, 0, sizeof stGrpAttr);
        stGrpAttr.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        stGrpAttr.bDrEn = HI_FALSE;
        stGrpAttr.bDbEn = HI_FALSE;
        stGrpAttr.bIeEn = HI_TRUE;
        stGrpAttr.bNrEn = HI_TRUE;
        stGrpAttr.bHistEn = HI_FALSE;
        stGrpAttr.enDieMode = VPSS_DIE_MODE_AUTO;
    } else {
        // The caller's attributes are copied, so the size overrides below never change the
        // caller's struct.
        stGrpAttr = *pstVpssGrpAttr;
    }
    stGrpAttr.u32MaxW = pstSize->u32Width;
    stGrpAttr.u32MaxH = pstSize->u32Height;

    for (HI_S32 i = 0; i < n; ++i) {
        // The size is never restored for later slots, so once i reaches small every remaining slot
        // stays 352x288. For code 25, slots 0-12 get the full size and slots 13-24 get 352x288.
        if (i >= small) {
            stGrpAttr.u32MaxW = 352;
            stGrpAttr.u32MaxH = 288;
        }
        // Under the window layout only the windows with a decode channel of their own take
        // full-size pictures; the others are small.
        if (s32LayoutCode == kWindowLayout) {
            bool full = hasChannel(i);
            stGrpAttr.u32MaxW = full ? pstSize->u32Width : 176;
            stGrpAttr.u32MaxH = full ? pstSize->u32Height : 144;
        }
        if (i < split) {
            if (startGroup(i, &stGrpAttr, s32ChnCnt, true) != HI_SUCCESS) return HI_FAILURE;
            continue;
        }
        // From split on, the 720x576 size sticks for all later slots, because nothing resets it.
        if (i == split) {
            stGrpAttr.u32MaxW = 720;
            stGrpAttr.u32MaxH = 576;
        }
        for (HI_S32 m = 0; m < 4; ++m) {
            // Slot i starting at split maps to four consecutive groups. For code 13 (split 1),
            // slot 1 gives groups 1-4, slot 2 gives 5-8 and slot 3 gives 9-12.
            VPSS_GRP grp = (i - split) * 4 + split + m;
            if (startGroup(grp, &stGrpAttr, s32ChnCnt, false) != HI_SUCCESS) return HI_FAILURE;
        }
    }
    return HI_SUCCESS;
}

// Groups 0 to s32GrpCnt-1 are each stopped, have channels 0 to s32ChnCnt-1 disabled, and are
// destroyed. The first failure returns HI_FAILURE and leaves the later groups in place.
HI_S32 SAMPLE_COMM_VPSS_Stop(HI_S32 s32GrpCnt, HI_S32 s32ChnCnt) {
    for (HI_S32 i = 0; i < s32GrpCnt; ++i) {
        HI_S32 s32Ret = HI_MPI_VPSS_StopGrp(i);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("failed with %#x!\n", s32Ret);
            return HI_FAILURE;
        }
        for (HI_S32 c = 0; c < s32ChnCnt; ++c) {
            s32Ret = HI_MPI_VPSS_DisableChn(i, c);
            if (s32Ret != HI_SUCCESS) {
                SAMPLE_PRT("failed with %#x!\n", s32Ret);
                return HI_FAILURE;
            }
        }
        // A group is destroyed only after it is stopped and its channels are disabled.
        s32Ret = HI_MPI_VPSS_DestroyGrp(i);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("failed with %#x!\n", s32Ret);
            return HI_FAILURE;
        }
    }
    return HI_SUCCESS;
}
