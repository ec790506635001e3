// Reading the decoder's screen back in black-box tests: the stand-in's sim/screen.ppm, the
// rectangle of a window in it, and a test pattern made by ffmpeg whose frame number and
// corners can be read off the screen wherever a window shows it.
#pragma once

#include <json/json.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "SimControl.h"

namespace screenreader {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The rectangle of output channel chn of device 0 in the stand-in's snapshot; empty when the
// channel is not enabled.
inline Rect outputRect(const Json::Value& snapshot, int chn) {
    for (const Json::Value& c : snapshot["vo"][0]["chns"])
        if (c["chn"].asInt() == chn && c["enabled"].asBool())
            return Rect{c["rect"]["x"].asInt(), c["rect"]["y"].asInt(), c["rect"]["w"].asInt(),
                        c["rect"]["h"].asInt()};
    return Rect{};
}

// A binary PPM as written by the stand-in ("P6\nW H\n255\n" and the pixels).
inline bool readPpm(const std::string& path, qelsim::RgbPicture* pic) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    if (!(in >> magic >> pic->width >> pic->height >> max) || magic != "P6" || max != 255)
        return false;
    in.get();
    pic->rgb.resize(static_cast<size_t>(pic->width) * pic->height * 3);
    in.read(reinterpret_cast<char*>(pic->rgb.data()),
            static_cast<std::streamsize>(pic->rgb.size()));
    return static_cast<size_t>(in.gcount()) == pic->rgb.size();
}

// When the file was last written, on the wall clock; the epoch when it is missing.
inline std::chrono::system_clock::time_point writtenAt(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::chrono::system_clock::time_point{};
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// The numbered pattern: 320 x 240, black, a white square in each corner, and the frame
// number's 16 bits (lowest first) as 20-pixel cells across two bands: white for a set bit in
// the upper band (rows 80-119), the other way round in the lower one (rows 120-159), so that a
// picture half decoded or from another source does not read as a number.
constexpr int kPatternW = 320, kPatternH = 240;
constexpr int kBits = 16, kCell = 20, kCorner = 24;

// ffmpeg's video filter that draws the pattern over a black 320 x 240 source
// ("color=c=black:s=320x240:r=RATE").
inline std::string numberedPatternFilter() {
    std::string f = "format=yuv420p";
    auto box = [&](int x, int y, int w, int h, const std::string& when) {
        f += ",drawbox=x=" + std::to_string(x) + ":y=" + std::to_string(y) +
             ":w=" + std::to_string(w) + ":h=" + std::to_string(h) + ":color=white:t=fill";
        if (!when.empty()) f += ":enable='" + when + "'";
    };
    for (int k = 0; k < kBits; ++k) {
        std::string bit = "mod(floor(n/pow(2\\," + std::to_string(k) + "))\\,2)";
        box(k * kCell, 80, kCell, 40, bit);
        box(k * kCell, 120, kCell, 40, "1-" + bit);
    }
    for (int x : {0, kPatternW - kCorner})
        for (int y : {0, kPatternH - kCorner}) box(x, y, kCorner, kCorner, "");
    return f;
}

// The frame number that window rectangle r of the screen shows, or -1 when it shows no whole
// numbered picture.
inline long readFrameNumber(const qelsim::RgbPicture& pic, const Rect& r) {
    if (r.w <= 0 || r.h <= 0) return -1;
    auto bright = [&](int px, int py) {
        uint32_t rgb = pic.pixel(static_cast<uint32_t>(r.x + px * r.w / kPatternW),
                                 static_cast<uint32_t>(r.y + py * r.h / kPatternH));
        return ((rgb >> 8) & 0xFF) > 128;
    };
    const int c = kCorner / 2;
    if (!bright(c, c) || !bright(kPatternW - c, c) || !bright(c, kPatternH - c) ||
        !bright(kPatternW - c, kPatternH - c) || bright(kPatternW / 2, 200) || bright(60, 30))
        return -1;
    long n = 0;
    for (int k = 0; k < kBits; ++k) {
        bool set = bright(k * kCell + kCell / 2, 100);
        if (set == bright(k * kCell + kCell / 2, 140)) return -1;
        if (set) n |= 1L << k;
    }
    return n;
}

// ffmpeg's arguments that send the pattern live, at fps frames a second with a key picture
// every second, as MPEG-TS over UDP to each destination ("IP:PORT"), printing its progress
// ("frame=N") on standard output every 0.1 s.
inline std::vector<std::string> liveSourceArgs(int fps, const std::vector<std::string>& to) {
    std::string out;
    for (const std::string& d : to)
        out += (out.empty() ? "" : "|") + std::string("[f=mpegts]udp://") + d + "?pkt_size=1316";
    return {"-hide_banner",
            "-loglevel",
            "error",
            "-re",
            "-f",
            "lavfi",
            "-i",
            "color=c=black:s=320x240:r=" + std::to_string(fps),
            "-vf",
            numberedPatternFilter(),
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-tune",
            "zerolatency",
            "-bf",
            "0",
            "-g",
            std::to_string(fps),
            "-pix_fmt",
            "yuv420p",
            "-stats_period",
            "0.1",
            "-progress",
            "pipe:1",
            "-map",
            "0:v",
            "-f",
            "tee",
            out};
}

// The wall-clock time of the live source's frame 0, from its first progress line (progress)
// seen at the moment seen.
inline std::chrono::system_clock::time_point sourceOrigin(
    const std::string& progress, std::chrono::system_clock::time_point seen, int fps) {
    size_t at = progress.find("frame=");
    long first = at == std::string::npos ? 0 : atol(progress.c_str() + at + 6);
    return seen - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                      std::chrono::duration<double>(static_cast<double>(first) / fps));
}

// How far behind its source a picture of frame n, seen at the moment at, is, in seconds.
inline double secondsBehind(std::chrono::system_clock::time_point origin,
                            std::chrono::system_clock::time_point at, long n, int fps) {
    return std::chrono::duration<double>(at - origin).count() - static_cast<double>(n) / fps;
}

// The newest picture of the screen file at path: the frame number window rectangle r shows
// (-1 for none) and when the picture was written.
inline long shownFrame(const std::string& path, const Rect& r,
                       std::chrono::system_clock::time_point* at) {
    qelsim::RgbPicture pic;
    std::chrono::system_clock::time_point before = writtenAt(path);
    if (!readPpm(path, &pic)) return -1;
    *at = writtenAt(path);
    if (*at != before) return -1;  // rewritten while read
    return readFrameNumber(pic, r);
}

}  // namespace screenreader
