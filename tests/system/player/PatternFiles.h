// Files of the numbered pattern (ScreenReader.h) made by ffmpeg, for the black-box tests and the
// figures of the player: a stretch of its frames encoded by x264, and a long-GOP source that
// sends pictures that do not decode between good ones.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScreenReader.h"
#include "support/TestNet.h"

namespace screenreader {

// Encodes the pattern at fps into file: frames [first, first + n), with their time stamps
// `back` seconds earlier, by x264 with the options in `more` (before the file name). false,
// with ffmpeg's output in *err, when ffmpeg fails.
inline bool encodePattern(const std::string& file, int fps, int first, int n, double back,
                          const std::vector<std::string>& more, std::string* err) {
    std::string filter = numberedPatternFilter();
    if (first != 0 || back != 0) {
        char shift[64];
        snprintf(shift, sizeof shift, ",select=gte(n\\,%d),setpts=PTS-%.3f/TB", first, back);
        filter += shift;
    }
    std::vector<std::string> args = {"/usr/bin/ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "color=c=black:s=320x240:r=" + std::to_string(fps),
                                     "-vf",
                                     filter,
                                     "-frames:v",
                                     std::to_string(n),
                                     "-fps_mode",
                                     "passthrough",
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(file);
    return qeltest::runCommand(args, err, std::chrono::seconds(300)) == 0;
}

// Joins MPEG-TS files into one, as a recorder that restarts writes them.
inline bool joinFiles(const std::vector<std::string>& parts, const std::string& to) {
    std::ofstream out(to, std::ios::binary);
    for (const std::string& p : parts) {
        std::ifstream in(p, std::ios::binary);
        if (!in) return false;
        out << in.rdbuf();
    }
    return static_cast<bool>(out);
}

// What longGopLoop makes: 25 frames a second, good packets up to kGopBadFrom, pictures that do
// not decode up to kGopGoodAgain (20 s of them), then good packets again for 30 s.
constexpr int kGopFps = 25;
constexpr long kGopBadFrom = 625, kGopGoodAgain = 1125, kGopFrames = 1875;

// The pattern with a key picture every `interval` seconds, joined into dir/loop.ts: 25 s good,
// 20 s of pictures that name parameter sets that never come (every packet a picture, none
// decodes), and good packets again from just after a key picture (their parameter sets in every
// packet, so that an open finds the picture size at once; their next key picture nearly a whole
// interval on). With setsEveryPacket false the good packets carry their parameter sets only with
// their key pictures, as a camera sends them: nothing tells the picture size until the next key
// picture. The file's path; "" with ffmpeg's output in *err on failure.
inline std::string longGopLoop(const std::string& dir, int interval, std::string* err,
                               bool setsEveryPacket = true) {
    std::filesystem::create_directories(dir);
    const int group = interval * kGopFps;
    const std::vector<std::string> gop = {
        "-g",      std::to_string(group), "-sc_threshold", "0", "-bf", "0", "-pix_fmt",
        "yuv420p", "-x264-params"};
    std::vector<std::string> good = gop, bad = gop, again = gop;
    good.push_back("aud=1");
    bad.insert(bad.end(), {"aud=1:sps-id=5", "-bsf:v", "filter_units=remove_types=7-8"});
    // Encoded from the key picture before the good packets come again, that picture left out;
    // the parameter sets kept apart from the pictures and put into every packet, or left in the
    // key pictures.
    if (setsEveryPacket)
        again.insert(again.end(), {"aud=1", "-flags", "+global_header", "-bsf:v",
                                   "noise=drop=lt(n\\,1),dump_extra=freq=all"});
    else
        again.insert(again.end(), {"aud=1", "-bsf:v", "noise=drop=lt(n\\,1)"});
    const long againFrom = kGopGoodAgain - 1;
    const std::string a = dir + "/good1.ts", b = dir + "/bad.ts", c = dir + "/good2.ts";
    if (!encodePattern(a, kGopFps, 0, kGopBadFrom, 0, good, err) ||
        !encodePattern(b, kGopFps, kGopBadFrom, kGopGoodAgain - kGopBadFrom, 0, bad, err) ||
        !encodePattern(c, kGopFps, againFrom, kGopFrames - againFrom, 0, again, err))
        return "";
    const std::string loop = dir + "/loop.ts";
    return joinFiles({a, b, c}, loop) ? loop : "";
}

}  // namespace screenreader
