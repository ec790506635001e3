// The picture an output device puts out: its windows with what their decoders show, cropped,
// scaled and stacked as the output is set up, and the framebuffer on top.
#include <algorithm>

#include "SimInternal.h"

namespace qelsim {
namespace detail {

namespace {

// A binding ends at output channel (dev, chn) only when its destination module is the video output
// and both its device and its channel ids match.
bool isOutput(const MPP_CHN_S& c, int dev, int chn) {
    return c.enModId == HI_ID_VOU && c.s32DevId == dev && c.s32ChnId == chn;
}

// Where output channel (dev, chn) takes its pictures from: a decode channel, directly or
// through a scaler group whose crop then applies.
void findSource(const State& st, int dev, int chn, ScreenWindow* w) {
    // The first binding that ends at this output decides the source. A decoder bound directly
    // returns at once. A scaler group is followed back to the first binding that feeds it from a
    // decoder; if no decoder feeds that group, the search goes on with the later bindings and
    // w->vdec can stay -1.
    for (const Bind& b : st.binds) {
        if (!isOutput(b.dst, dev, chn)) continue;
        if (b.src.enModId == HI_ID_VDEC) {
            w->vdec = b.src.s32ChnId;
            return;
        }
        if (b.src.enModId != HI_ID_VPSS) continue;
        int grp = b.src.s32DevId;
        for (const Bind& in : st.binds) {
            if (in.dst.enModId != HI_ID_VPSS || in.dst.s32DevId != grp ||
                in.src.enModId != HI_ID_VDEC)
                continue;
            w->vdec = in.src.s32ChnId;
            // The group id comes from a binding, so it is range-checked before st.vpss is indexed.
            // The crop applies only when that group exists and has its clip enabled.
            if (grp >= 0 && grp < VPSS_MAX_GRP_NUM && st.vpss[grp].exists &&
                st.vpss[grp].clip.bEnable) {
                w->crop = true;
                w->clip = st.vpss[grp].clip.stClipRect;
            }
            return;
        }
    }
}

// The part [start, start + length) of [0, size), as a half-open range.
void clampRange(int64_t start, int64_t length, int64_t size, int64_t* from, int64_t* to) {
    *from = std::max<int64_t>(0, start);
    *to = std::min<int64_t>(size, start + length);
}

// The colour is packed as 0xRRGGBB, red in the top byte: 0x102030 writes 0x10, 0x20, 0x30 into
// each pixel.
void fill(RgbPicture& pic, uint32_t rgb) {
    for (size_t i = 0; i < pic.rgb.size(); i += 3) {
        pic.rgb[i] = static_cast<uint8_t>(rgb >> 16);
        pic.rgb[i + 1] = static_cast<uint8_t>(rgb >> 8);
        pic.rgb[i + 2] = static_cast<uint8_t>(rgb);
    }
}

// Scales the part src of pic onto the rectangle dst of out (nearest pixel).
void drawScaled(RgbPicture& out, const RgbPicture& pic, const RECT_S& src, const RECT_S& dst) {
    int64_t x0, x1, y0, y1;
    clampRange(dst.s32X, dst.u32Width, out.width, &x0, &x1);
    clampRange(dst.s32Y, dst.u32Height, out.height, &y0, &y1);
    // A zero or off-screen destination width gives an empty range here: start 0 and length 0 give
    // from 0 and to 0. So the divisions below never see dst.u32Width or dst.u32Height at zero.
    if (x0 >= x1 || y0 >= y1 || src.u32Width == 0 || src.u32Height == 0) return;
    // Each destination column's source x is worked out once, so the row loop only copies. It is
    // measured from dst.s32X, not x0, so a window cut off at the left keeps its mapping: src width
    // 1920 onto dst width 960 maps x 10 to src.s32X + 20.
    std::vector<uint32_t> column(static_cast<size_t>(x1 - x0));
    for (int64_t x = x0; x < x1; ++x)
        column[x - x0] = static_cast<uint32_t>(
            src.s32X + (x - dst.s32X) * static_cast<int64_t>(src.u32Width) / dst.u32Width);
    for (int64_t y = y0; y < y1; ++y) {
        int64_t sy =
            src.s32Y + (y - dst.s32Y) * static_cast<int64_t>(src.u32Height) / dst.u32Height;
        // This is the start of source row sy, at 3 bytes a pixel.
        const uint8_t* from = &pic.rgb[static_cast<size_t>(sy) * pic.width * 3];
        uint8_t* to = &out.rgb[(static_cast<size_t>(y) * out.width + x0) * 3];
        for (size_t i = 0; i < column.size(); ++i, to += 3) {
            const uint8_t* p = from + static_cast<size_t>(column[i]) * 3;
            to[0] = p[0];
            to[1] = p[1];
            to[2] = p[2];
        }
    }
}

}  // namespace

ScreenLayout screenLayout(Sim& s, int dev) {
    ScreenLayout l;
    // A device number out of range gives an empty layout: size 0 and not enabled.
    if (dev < 0 || dev >= VO_MAX_DEV_NUM) return l;
    const VoDevice& d = s.st.vo[dev];
    deviceArea(d, &l.width, &l.height);
    l.enabled = d.enabled;
    l.background = d.pubAttr.u32BgColor & 0xFFFFFFu;
    if (d.enabled && d.layerEnabled) {
        for (int c = 0; c < VO_MAX_CHN_NUM; ++c) {
            const VoChannel& ch = d.chn[c];
            // Channels that are disabled, hidden or never given attributes make no window.
            if (!ch.enabled || ch.hidden || !ch.attrSet) continue;
            ScreenWindow w;
            w.chn = c;
            w.priority = ch.attr.u32Priority;
            w.rect = ch.attr.stRect;
            findSource(s.st, dev, c, &w);
            // A window whose source is not an existing decode channel is left out, so
            // composeScreen never asks for a channel that does not exist.
            if (w.vdec < 0 || w.vdec >= VDEC_MAX_CHN_NUM || !s.st.vdec[w.vdec].exists) continue;
            // The channel's display position is copied under the lock, so that composeScreen can
            // look up its picture without the lock.
            w.shownSeq = s.st.vdec[w.vdec].shownSeq;
            w.clearedFrom = s.st.vdec[w.vdec].clearedFrom;
            l.windows.push_back(w);
        }
    }
    // Windows are sorted by ascending priority and drawn in that order, so a higher priority
    // paints over a lower one. The sort is stable, so windows of equal priority stay in channel
    // order.
    std::stable_sort(
        l.windows.begin(), l.windows.end(),
        [](const ScreenWindow& a, const ScreenWindow& b) { return a.priority < b.priority; });
    // The framebuffer is laid on top only for device 0, and only once /dev/fb0 has been opened and
    // its memory exists.
    if (d.enabled && dev == 0 && s.st.fb.opens > 0 && !s.fbMem.empty()) {
        l.osd = true;
        l.fb = copyFbPicture(s);
    }
    return l;
}

RgbPicture composeScreen(const ScreenLayout& l) {
    RgbPicture out;
    out.width = l.width;
    out.height = l.height;
    // The picture starts all black, and a disabled device is returned that way.
    out.rgb.assign(static_cast<size_t>(l.width) * l.height * 3, 0);
    if (!l.enabled) return out;
    fill(out, l.background);
    for (const ScreenWindow& w : l.windows) {
        std::shared_ptr<const RgbPicture> pic = decodedPicture(w.vdec, w.shownSeq, w.clearedFrom);
        if (!pic || pic->width == 0 || pic->height == 0) continue;
        RECT_S src{0, 0, pic->width, pic->height};
        if (w.crop) {
            // A crop reaching past the picture keeps the part that lies on it.
            int64_t x0, x1, y0, y1;
            // A crop is clamped to the picture: x 1800 with width 400 on a 1920-wide picture keeps
            // [1800, 1920), 120 pixels.
            clampRange(w.clip.s32X, w.clip.u32Width, pic->width, &x0, &x1);
            clampRange(w.clip.s32Y, w.clip.u32Height, pic->height, &y0, &y1);
            if (x0 >= x1 || y0 >= y1) continue;
            src = RECT_S{static_cast<HI_S32>(x0), static_cast<HI_S32>(y0),
                         static_cast<HI_U32>(x1 - x0), static_cast<HI_U32>(y1 - y0)};
        }
        drawScaled(out, *pic, src, w.rect);
    }
    // The framebuffer is scaled to the output by nearest pixel. fbPictureRgb leaves a pixel as it
    // is where the framebuffer is transparent, so the video shows through.
    if (l.osd && l.fb.fb.xres > 0 && l.fb.fb.yres > 0) {
        for (uint32_t y = 0; y < out.height; ++y) {
            // With an output 1080 high and yres 720, row 1079 reads framebuffer row 1079 * 720 /
            // 1080 = 719.
            uint32_t fy =
                static_cast<uint32_t>(static_cast<uint64_t>(y) * l.fb.fb.yres / out.height);
            uint8_t* to = &out.rgb[static_cast<size_t>(y) * out.width * 3];
            for (uint32_t x = 0; x < out.width; ++x, to += 3) {
                uint32_t fx =
                    static_cast<uint32_t>(static_cast<uint64_t>(x) * l.fb.fb.xres / out.width);
                fbPictureRgb(l.fb, fx, fy, to);
            }
        }
    }
    return out;
}

}  // namespace detail

using namespace detail;

RgbPicture screen(int dev) {
    Sim& s = sim();
    // fileMu is taken before mu, and the copy's pages are made ready before mu, as copyFbPicture
    // under the lock requires.
    std::lock_guard<std::mutex> files(s.fileMu);
    preparePictureCopy(s);
    ScreenLayout layout;
    {
        std::lock_guard<std::mutex> l(s.mu);
        // The decode model is brought up to now first, so the shown sequence numbers copied into
        // the layout are current.
        advanceDecoders(s, std::chrono::steady_clock::now());
        layout = screenLayout(s, dev);
    }
    // The picture is built after mu is released, so platform calls go on meanwhile.
    return composeScreen(layout);
}

void setDecodedPicture(int chn, const RgbPicture& pic) {
    // A picture whose byte count is not width * height * 3 is ignored.
    if (pic.rgb.size() != static_cast<size_t>(pic.width) * pic.height * 3) return;
    setDecoded(chn, std::make_shared<const RgbPicture>(pic));
}

}  // namespace qelsim
