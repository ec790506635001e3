// The sim folder: the state snapshot, the framebuffer picture and the input files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "SimInternal.h"
#include "box/Box.h"

namespace qelsim {
namespace detail {

namespace {

std::string jsonString(const std::string& in) {
    std::string out = "\"";
    for (unsigned char c : in) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Spelled out as JSON literals because streaming a bool with << would print 1 or 0.
const char* b(bool v) {
    return v ? "true" : "false";
}

// The position is printed signed and the size unsigned, matching the field types; x -5, y 0, w
// 720, h 576 gives {"x":-5,"y":0,"w":720,"h":576}.
std::string rectJson(const RECT_S& r) {
    return fmtArgs("{\"x\":%d,\"y\":%d,\"w\":%u,\"h\":%u}", r.s32X, r.s32Y, r.u32Width,
                   r.u32Height);
}

// Module, device and channel as a three-number array; the module enum is cast so it prints as a
// number.
std::string chnJson(const MPP_CHN_S& c) {
    return fmtArgs("[%d,%d,%d]", static_cast<int>(c.enModId), c.s32DevId, c.s32ChnId);
}

// The decode channels that exist, one object each.
void vdecItems(std::ostringstream& o, const State& st) {
    // The separator goes before every object but the first, so no comma trails; the caller writes
    // the brackets.
    bool first = true;
    for (int i = 0; i < VDEC_MAX_CHN_NUM; ++i) {
        const VdecChannel& c = st.vdec[i];
        if (!c.exists) continue;
        // The mode comes from the H.264 attributes only when the type is PT_H264; any other type
        // reads the JPEG attributes.
        o << (first ? "" : ",\n") << "{\"chn\":" << i << ",\"type\":" << c.attr.enType
          << ",\"width\":" << c.attr.u32PicWidth << ",\"height\":" << c.attr.u32PicHeight
          << ",\"bufSize\":" << c.attr.u32BufSize << ",\"mode\":"
          << (c.attr.enType == PT_H264 ? c.attr.stVdecAttrH264.enMode
                                       : c.attr.stVdecAttrJpeg.enMode)
          << ",\"receiving\":" << b(c.receiving) << ",\"streams\":" << c.streams
          << ",\"bytes\":" << c.bytes << ",\"lastPts\":" << c.lastPts
          << ",\"leftPics\":" << c.leftPics << ",\"leftStreamFrames\":" << c.leftStreamFrames
          << ",\"creations\":" << c.creations << ",\"queued\":" << c.queued
          << ",\"shown\":" << c.shown << ",\"shownPts\":" << c.shownPts
          << ",\"dropped\":" << c.dropped << ",\"stalled\":" << b(c.stalled) << "}";
        first = false;
    }
}

// The scaler groups that exist, one object each.
void vpssItems(std::ostringstream& o, const State& st) {
    bool first = true;
    for (int i = 0; i < VPSS_MAX_GRP_NUM; ++i) {
        const VpssGroup& g = st.vpss[i];
        if (!g.exists) continue;
        o << (first ? "" : ",\n") << "{\"grp\":" << i << ",\"started\":" << b(g.started)
          << ",\"maxW\":" << g.attr.u32MaxW << ",\"maxH\":" << g.attr.u32MaxH
          << ",\"disMode\":" << g.param.enDisMode << ",\"clip\":{\"enable\":" << b(g.clip.bEnable)
          << ",\"rect\":" << rectJson(g.clip.stClipRect) << "},\"chnEnabled\":[";
        // Every channel slot of the group is listed, enabled or not, so an entry's index is its
        // channel number.
        for (int c = 0; c < VPSS_MAX_CHN_NUM; ++c) o << (c ? "," : "") << b(g.chnEnabled[c]);
        o << "]}";
        first = false;
    }
}

// Every output device with its layer, colour settings and each channel set up, enabled or cleared.
void voItems(std::ostringstream& o, const State& st) {
    // Every device is written, enabled or not, so the array index equals the device number.
    for (int d = 0; d < VO_MAX_DEV_NUM; ++d) {
        const VoDevice& v = st.vo[d];
        o << (d ? ",\n" : "") << "{\"dev\":" << d << ",\"enabled\":" << b(v.enabled)
          << ",\"intfType\":" << v.pubAttr.enIntfType << ",\"intfSync\":" << v.pubAttr.enIntfSync
          << ",\"dispBufLen\":" << v.dispBufLen << ",\"layerEnabled\":" << b(v.layerEnabled)
          << ",\"layer\":{\"w\":" << v.layerAttr.stImageSize.u32Width
          << ",\"h\":" << v.layerAttr.stImageSize.u32Height
          << ",\"frameRate\":" << v.layerAttr.u32DispFrmRt
          << "},\"csc\":{\"luma\":" << v.csc.u32Luma << ",\"contrast\":" << v.csc.u32Contrast
          << ",\"hue\":" << v.csc.u32Hue << ",\"saturation\":" << v.csc.u32Satuature
          << "},\"toleration\":" << v.toleration << ",\"chns\":[";
        bool firstChn = true;
        for (int c = 0; c < VO_MAX_CHN_NUM; ++c) {
            const VoChannel& ch = v.chn[c];
            // A channel is left out only when it never had attributes set, is not enabled and was
            // never cleared.
            if (!ch.attrSet && !ch.enabled && ch.clears == 0) continue;
            o << (firstChn ? "" : ",\n ") << "{\"chn\":" << c << ",\"enabled\":" << b(ch.enabled)
              << ",\"hidden\":" << b(ch.hidden) << ",\"priority\":" << ch.attr.u32Priority
              << ",\"rect\":" << rectJson(ch.attr.stRect) << ",\"pts\":" << ch.pts
              << ",\"bufUsed\":" << ch.bufUsed << ",\"clears\":" << ch.clears << "}";
            firstChn = false;
        }
        o << "]}";
    }
}

// Brings the decode channels up to the present before reading them, so their counters match the
// time the JSON is built; each caller in this file holds s.mu.
std::string buildJson(Sim& s) {
    advanceDecoders(s, std::chrono::steady_clock::now());
    const State& st = s.st;
    std::ostringstream o;
    // The current pts is the base plus the microseconds since the base was set: a base of 1000000
    // read 2.5 s later gives 3500000.
    uint64_t curPts =
        st.ptsBase + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - s.ptsBaseAt)
                                               .count());
    o << "{\n\"sys\":{\"inited\":" << b(st.sysInited) << ",\"vbInited\":" << b(st.vbInited)
      << ",\"alignWidth\":" << st.sysConf.u32AlignWidth
      << ",\"maxPoolCnt\":" << st.vbConf.u32MaxPoolCnt << ",\"ptsBaseSet\":" << b(st.ptsBaseSet)
      << ",\"ptsBase\":" << st.ptsBase << ",\"curPts\":" << curPts
      << ",\"mmzBlocks\":" << st.mmzBlocks << "},\n\"binds\":[";
    for (size_t i = 0; i < st.binds.size(); ++i)
        o << (i ? "," : "") << "{\"src\":" << chnJson(st.binds[i].src)
          << ",\"dst\":" << chnJson(st.binds[i].dst) << "}";
    o << "],\n\"memConf\":{";
    bool first = true;
    // Keys and values both go through jsonString, in the map's iteration order.
    for (const auto& m : st.memConf) {
        o << (first ? "" : ",") << jsonString(m.first) << ":" << jsonString(m.second);
        first = false;
    }
    o << "},\n\"vdec\":[";
    vdecItems(o, st);
    o << "],\n\"vpss\":[";
    vpssItems(o, st);
    o << "],\n\"vo\":[";
    voItems(o, st);
    o << "],\n\"pip\":{\"boundDev\":" << st.pip.boundDev << ",\"enabled\":" << b(st.pip.enabled)
      << "},\n\"ao\":[";
    for (int d = 0; d < AO_DEV_MAX_NUM; ++d) {
        const AoDevice& a = st.ao[d];
        // The rate reads 0 until attributes are set; the other attribute fields are printed
        // whatever their state.
        o << (d ? "," : "") << "{\"dev\":" << d << ",\"enabled\":" << b(a.enabled)
          << ",\"rate\":" << (a.attrSet ? a.attr.enSamplerate : 0)
          << ",\"ptNumPerFrm\":" << a.attr.u32PtNumPerFrm << ",\"workmode\":" << a.attr.enWorkmode
          << ",\"chnEnabled\":[" << b(a.chnEnabled[0]) << "," << b(a.chnEnabled[1])
          << "],\"resample\":[" << b(a.resample[0]) << "," << b(a.resample[1]) << "]}";
    }
    o << "],\n\"adec\":[";
    first = true;
    for (int i = 0; i < ADEC_MAX_CHN_NUM; ++i) {
        const AdecChannel& c = st.adec[i];
        // Only decode channels that exist are listed, as in vdecItems.
        if (!c.exists) continue;
        o << (first ? "" : ",") << "{\"chn\":" << i << ",\"type\":" << c.type
          << ",\"mode\":" << c.mode << ",\"streams\":" << c.streams << ",\"bytes\":" << c.bytes
          << "}";
        first = false;
    }
    const Hdmi& h = st.hdmi;
    o << "],\n\"hdmi\":{\"inited\":" << b(h.inited) << ",\"opened\":" << b(h.opened)
      << ",\"started\":" << b(h.started) << ",\"enableHdmi\":" << b(h.attr.bEnableHdmi)
      << ",\"enableVideo\":" << b(h.attr.bEnableVideo)
      << ",\"enableAudio\":" << b(h.attr.bEnableAudio) << ",\"videoFmt\":" << h.attr.enVideoFmt
      << ",\"vidOutMode\":" << h.attr.enVidOutMode << ",\"starts\":" << h.starts
      << ",\"sinkConnected\":" << b(h.sinkConnected) << ",\"edid126\":" << int(h.edid126) << "},\n";
    const Framebuffer& fb = st.fb;
    o << "\"tde\":{\"open\":" << b(st.tdeOpen) << ",\"jobs\":" << st.tdeJobsDone
      << ",\"cancelled\":" << st.tdeJobsCancelled << "},\n\"fb\":{\"open\":" << b(fb.opens > 0)
      << ",\"xres\":" << fb.xres << ",\"yres\":" << fb.yres << ",\"xoffset\":" << fb.xoffset
      << ",\"yoffset\":" << fb.yoffset << ",\"bitsPerPixel\":" << fb.bitsPerPixel
      << ",\"pans\":" << fb.pans << ",\"generation\":" << fb.generation << "},\n";
    // The LED counts as lit when group 7 pin 1 reads 0; the four links are the raw levels of group
    // 10 pins 0 to 3.
    auto pin = [&s](int g, int p) { return gpioLevel(s, g, p); };
    o << "\"gpio\":{\"ledLit\":" << b(pin(7, 1) == 0) << ",\"keyPressed\":" << b(st.keyPressed)
      << ",\"links\":[" << pin(10, 0) << "," << pin(10, 1) << "," << pin(10, 2) << "," << pin(10, 3)
      << "]},\n\"watchdog\":{\"open\":" << b(st.watchdogOpen) << ",\"feeds\":" << st.watchdogFeeds
      << "},\n\"codec\":[";
    // Only the last 200 codec requests are written, and codecRequests still gives the full count:
    // with 250 logged, entries 50 to 249 are written.
    size_t from = st.codec.size() > 200 ? st.codec.size() - 200 : 0;
    for (size_t i = from; i < st.codec.size(); ++i)
        o << (i == from ? "" : ",") << "{\"device\":" << jsonString(st.codec[i].device)
          << ",\"request\":" << st.codec[i].request << ",\"words\":[" << st.codec[i].word[0] << ","
          << st.codec[i].word[1] << "]}";
    o << "],\n\"codecRequests\":" << st.codec.size() << ",\n\"clock\":{\"sets\":" << st.clock.sets
      << ",\"sec\":" << st.clock.sec << ",\"usec\":" << st.clock.usec
      << "},\n\"calls\":" << s.callLog.size() << "\n}\n";
    return o.str();
}

// Writes a ".tmp" file beside the target and renames it over the target, so a reader sees either
// the old file or the whole new one. On any failure the temporary file is removed and false is
// returned.
bool writeAtomically(const std::string& path, const std::string& data) {
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose is checked as well as fwrite, since buffered bytes may only reach the file when it is
    // closed.
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// The visible area of the framebuffer as a binary PPM; transparent pixels (where the video
// shows through) are black.
std::string buildPpm(const FbPicture& pic) {
    const Framebuffer& fb = pic.fb;
    std::string out = fmtArgs("P6\n%u %u\n255\n", fb.xres, fb.yres);
    // Sized once and filled in place: a 1080p picture is six million bytes.
    size_t at = out.size();
    // One zero-filled block follows the header, so every pixel that fbPictureRgb declines
    // (transparent, outside the copy or of an unsupported depth) stays black; 1920×1080 takes
    // 6220800 bytes.
    out.resize(at + static_cast<size_t>(fb.xres) * fb.yres * 3, '\0');
    uint8_t* rgb = reinterpret_cast<uint8_t*>(&out[at]);
    for (uint32_t y = 0; y < fb.yres; ++y)
        for (uint32_t x = 0; x < fb.xres; ++x, rgb += 3) fbPictureRgb(pic, x, y, rgb);
    return out;
}

// What one snapshot writes, taken under the lock.
struct Snapshot {
    // Built under s.mu; when withPicture is set, picture's rows point into s.snapPixels and stay
    // valid only until the next copy.
    std::string json;
    bool withPicture = false;
    FbPicture picture;
};

// Clears dirty first, then adds a picture only when the framebuffer is open, has memory and its
// generation differs from the one fb.ppm was last written from.
Snapshot takeSnapshotLocked(Sim& s) {
    Snapshot snap;
    s.dirty = false;
    snap.json = buildJson(s);
    if (s.st.fb.opens > 0 && s.st.fb.generation != s.ppmGeneration && !s.fbMem.empty()) {
        snap.withPicture = true;
        snap.picture = copyFbPicture(s);
    }
    return snap;
}

// Writes a snapshot's files, without the state lock (s.fileMu held by the caller).
bool writeSnapshotFiles(Sim& s, const std::string& dir, const Snapshot& snap) {
    // The result reflects state.json alone; a failed picture write only leaves ppmGeneration as it
    // was, so the picture is tried again with the next snapshot.
    bool ok = writeAtomically(dir + "/state.json", snap.json);
    if (snap.withPicture && writeAtomically(dir + "/fb.ppm", buildPpm(snap.picture))) {
        // The state lock is taken again just to record which generation fb.ppm now holds.
        std::lock_guard<std::mutex> l(s.mu);
        s.ppmGeneration = snap.picture.fb.generation;
    }
    return ok;
}

// Size and modification time of a file, "" when it is missing.
std::string fileStamp(const std::string& path) {
    // Joins the modification time (seconds and nanoseconds) and the size with dots, so a change to
    // either gives a new stamp.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "";
    return fmtArgs("%lld.%ld.%lld", static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                   static_cast<long long>(st.st_size));
}

// Reads at most 4096 bytes; the rest of a longer file is ignored, and a file that cannot be opened
// gives "".
std::string readSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    char buf[4096];
    in.read(buf, sizeof buf);
    text.assign(buf, static_cast<size_t>(in.gcount()));
    return text;
}

// Each of the three files is read again only when its stamp changes. A file that disappears gets
// the stamp "" and is applied as empty text: key released, sink disconnected, no failures. Any
// change sets dirty.
void readInputsLocked(Sim& s, const std::string& dir) {
    if (dir.empty()) return;
    const char* names[3] = {"key", "hdmi", "fail"};
    for (int i = 0; i < 3; ++i) {
        std::string path = dir + "/" + names[i];
        std::string stamp = fileStamp(path);
        if (stamp == s.inputStamp[i]) continue;
        s.inputStamp[i] = stamp;
        std::string text = stamp.empty() ? "" : readSmallFile(path);
        std::istringstream in(text);
        if (i == 0) {
            std::string v;
            in >> v;
            // The key counts as pressed only when the first word is exactly "1".
            s.st.keyPressed = v == "1";
            applyInputsToGpio(s);
        } else if (i == 1) {
            std::string key;
            long long value;
            Hdmi& h = s.st.hdmi;
            // Reset before parsing, so a file without "connected" means disconnected, while
            // edid126 and edidValid keep their old values when absent. Parsing stops at the first
            // pair that is not a word followed by an integer.
            h.sinkConnected = false;
            while (in >> key >> value) {
                if (key == "connected") h.sinkConnected = value != 0;
                if (key == "edid126") h.edid126 = static_cast<uint8_t>(value);
                if (key == "edidValid") h.edidValid = value != 0;
            }
        } else {
            // The whole failure table is replaced. Each line holds a name, a code and an optional
            // count, and lines whose name starts with '#' are skipped; "open -1 3" stores {-1, 3}
            // under "open".
            s.fileFails.clear();
            std::string line;
            while (std::getline(in, line)) {
                std::istringstream words(line);
                std::string name, code;
                int count = -1;
                if (!(words >> name >> code) || name[0] == '#') continue;
                // A failed extraction stores 0 in count, which would drop the line as count 0, so
                // a missing count is set back to -1.
                if (!(words >> count)) count = -1;
                // Cleared so that only an out-of-range error from this strtoll is seen.
                errno = 0;
                char* end = nullptr;
                // Base 0 accepts hex ("0x10") and octal ("010") codes; trailing characters reject
                // the line.
                long long v = strtoll(code.c_str(), &end, 0);
                if (errno || !end || *end || count == 0) continue;
                s.fileFails[name] = Failure{static_cast<int32_t>(v), count};
            }
        }
        s.dirty = true;
    }
}

// Header followed by the RGB bytes exactly as stored, row after row.
std::string ppmOf(const RgbPicture& pic) {
    std::string out = fmtArgs("P6\n%u %u\n255\n", pic.width, pic.height);
    out.append(reinterpret_cast<const char*>(pic.rgb.data()), pic.rgb.size());
    return out;
}

// The output's picture is written at most this often, and only when it changed.
constexpr std::chrono::milliseconds kScreenInterval{500};

// Runs a pass every 50 ms; a paused watcher skips whole passes. fileMu is held for the whole pass,
// so its files and s.snapPixels are never used at the same time as by writeSnapshot.
void watch(Sim* s, std::string dir) {
    // Both times start a second back, so neither the first snapshot nor the first screen is held
    // back by its interval.
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    auto lastScreen = last;
    // Hash of the last screen.ppm written; an identical screen is not written again unless a
    // snapshot was asked for.
    size_t screenHash = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (s->watcherPaused) continue;
        // A pass that runs out of memory is given up; the next one tries again.
        try {
            std::lock_guard<std::mutex> files(s->fileMu);
            // Done before taking s.mu so that the page faults of the buffer fall outside the lock.
            preparePictureCopy(*s);
            auto now = std::chrono::steady_clock::now();
            std::string request = dir + "/snap";
            // A "snap" file in the folder asks for a snapshot and a screen at once, whatever the
            // intervals.
            bool asked = access(request.c_str(), F_OK) == 0;
            bool take = false;
            bool screenDue = decodingOn() && (asked || now - lastScreen >= kScreenInterval);
            Snapshot snap;
            ScreenLayout layout;
            {
                std::lock_guard<std::mutex> l(s->mu);
                readInputsLocked(*s, dir);
                // Without a request, a snapshot is taken only when state is dirty, and at most
                // every 100 ms.
                take = asked || (s->dirty && now - last >= std::chrono::milliseconds(100));
                // Both may copy the framebuffer to s->snapPixels: the same bytes, taken under
                // this one hold of the lock.
                if (take) snap = takeSnapshotLocked(*s);
                // Only the layout is taken under the lock; the screen is composed from it after
                // release.
                if (screenDue) layout = screenLayout(*s, 0);
            }
            if (take) {
                writeSnapshotFiles(*s, dir, snap);
                last = now;
            }
            // At once: a request made while the screen is built below would go unanswered.
            if (asked) unlink(request.c_str());
            if (screenDue) {
                std::string ppm = ppmOf(composeScreen(layout));
                size_t hash = std::hash<std::string>{}(ppm);
                // screenHash moves only when the write succeeds, so a failed write is tried again
                // on the next due pass.
                if ((hash != screenHash || asked) && writeAtomically(dir + "/screen.ppm", ppm))
                    screenHash = hash;
                // Advances even when nothing was written, so an unchanged screen is hashed once
                // per interval.
                lastScreen = now;
            }
        } catch (...) {
        }
    }
}

}  // namespace

// Grows the copy buffer to the full framebuffer size once, then touches as many bytes as the last
// copy used.
void preparePictureCopy(Sim& s) {
    if (s.snapPixels.size() < kFbMemSize) s.snapPixels.assign(kFbMemSize);
    // As much as the last picture took: the copy under the lock then takes no page fault.
    s.snapPixels.touch(s.snapLen);
}

// Reads s.st.fb and s.fbMem, so it is called under s.mu, as takeSnapshotLocked does.
FbPicture copyFbPicture(Sim& s) {
    FbPicture pic;
    pic.fb = s.st.fb;
    const Framebuffer& fb = pic.fb;
    // Only the visible rows are copied, clipped to the memory: line length 7680, yoffset 1080 and
    // yres 1080 give bytes 8294400 to 16588800. An empty range or one larger than the buffer
    // copies nothing, and every pixel then reads as transparent.
    uint64_t first = static_cast<uint64_t>(fb.yoffset) * fb.lineLength;
    uint64_t end = std::min<uint64_t>(s.fbMem.size(),
                                      static_cast<uint64_t>(fb.yoffset + fb.yres) * fb.lineLength);
    pic.firstByte = first;
    pic.len = first < end && end - first <= s.snapPixels.size() ? end - first : 0;
    memcpy(s.snapPixels.data(), s.fbMem.data() + first, pic.len);
    s.snapLen = pic.len;
    pic.rows = s.snapPixels.data();
    return pic;
}

// Returns false, leaving rgb untouched, for pixels outside the visible area or the copy, for
// depths other than 16 and 32 bits, and for transparent pixels.
bool fbPictureRgb(const FbPicture& pic, uint32_t x, uint32_t y, uint8_t rgb[3]) {
    const Framebuffer& fb = pic.fb;
    uint32_t bpp = fb.bitsPerPixel / 8;
    if (x >= fb.xres || y >= fb.yres || (bpp != 2 && bpp != 4)) return false;
    // The offset is taken relative to the first copied byte, since the copy starts at row yoffset.
    uint64_t off = static_cast<uint64_t>(y + fb.yoffset) * fb.lineLength +
                   static_cast<uint64_t>(x + fb.xoffset) * bpp - pic.firstByte;
    if (off + bpp > pic.len) return false;
    if (bpp == 2) {
        uint16_t p;
        memcpy(&p, pic.rows + off, 2);
        // 16-bit pixels count as opaque only when the top bit is set; each 5-bit channel is scaled
        // to 0..255, so 31 gives 255 and 16 gives 131.
        if (!(p & 0x8000)) return false;
        rgb[0] = static_cast<uint8_t>(((p >> 10) & 31) * 255 / 31);
        rgb[1] = static_cast<uint8_t>(((p >> 5) & 31) * 255 / 31);
        rgb[2] = static_cast<uint8_t>((p & 31) * 255 / 31);
        return true;
    }
    uint32_t p;
    memcpy(&p, pic.rows + off, 4);
    // 32-bit pixels are opaque when the top byte is non-zero; the lower three bytes are red, green
    // and blue.
    if (!(p >> 24)) return false;
    rgb[0] = static_cast<uint8_t>(p >> 16);
    rgb[1] = static_cast<uint8_t>(p >> 8);
    rgb[2] = static_cast<uint8_t>(p);
    return true;
}

void startWatcher(Sim& s) {
    // Only the first call goes on, even when that call found no sim folder.
    if (s.watcherStarted.exchange(true)) return;
    std::string dir = simDir();
    if (dir.empty()) return;
    // Inputs are applied once before the thread starts, so their state holds from the first call.
    readInputsLocked(s, dir);
    std::thread(watch, &s, dir).detach();
}

}  // namespace detail

using namespace detail;

// "" when the box has no root; otherwise /sim is created under the box and its path returned.
std::string simDir() {
    if (box::root().empty()) return "";
    box::makeDirs("/sim");
    return box::path("/sim");
}

// Builds the JSON under the state lock without writing files; buildJson still advances the
// decoders.
std::string snapshotJson() {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    return buildJson(s);
}

// Takes its steps in the watcher's order: file lock, buffer prepared, snapshot under the state
// lock, files written outside it. Returns false when there is no sim folder or state.json could
// not be written.
bool writeSnapshot() {
    Sim& s = sim();
    std::string dir = simDir();
    if (dir.empty()) return false;
    std::lock_guard<std::mutex> files(s.fileMu);
    preparePictureCopy(s);
    Snapshot snap;
    {
        std::lock_guard<std::mutex> l(s.mu);
        snap = takeSnapshotLocked(s);
    }
    return writeSnapshotFiles(s, dir, snap);
}

// With no sim folder the path is "" and nothing is read.
void readInputs() {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    readInputsLocked(s, simDir());
}

void pauseWatcher(bool paused) {
    // The watcher checks this at each pass, so a pass already under way still finishes.
    sim().watcherPaused = paused;
}

}  // namespace qelsim
