// The wall as a picture: each decoder's screen drawn in its cell, with the bezels as gaps.
#include "WallPicture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace demo {

namespace {

const uint8_t kBezel[3] = {40, 40, 40};

// Skips blanks and comment lines between the header fields of a PPM.
bool header(std::istream& in, int& value) {
    while (true) {
        int c = in.peek();
        if (c == '#') {
            std::string skip;
            std::getline(in, skip);
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            in.get();
        } else {
            break;
        }
    }
    return static_cast<bool>(in >> value);
}

}  // namespace

// Returns false unless the file starts with "P6", has width and height in 1..8192 and a maxval of
// exactly 255, so each sample is one byte and a pixel is three. A file shorter than width*height*3
// bytes of pixels also gives false, with out already sized and zero-filled.
bool readPpm(const std::string& path, Picture& out) {
    std::ifstream in(path, std::ios::binary);
    char magic[2];
    if (!in.read(magic, 2) || magic[0] != 'P' || magic[1] != '6') return false;
    int w = 0, h = 0, maxval = 0;
    if (!header(in, w) || !header(in, h) || !header(in, maxval)) return false;
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192 || maxval != 255) return false;
    // The single whitespace byte after maxval is consumed so the pixel read starts on the first
    // sample.
    in.get();  // the one blank after maxval
    out.width = w;
    out.height = h;
    out.rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.rgb.data()), out.rgb.size()));
}

bool readPng(const std::string& path, Picture& out) {
    std::ifstream in(path, std::ios::binary);
    // The whole file is read into memory; a missing or empty file yields an empty string and
    // false.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    if (bytes.empty() || !codec) return false;
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* k) { av_packet_free(&k); });
    if (!ctx || !frame || !packet || avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
    packet->data = reinterpret_cast<uint8_t*>(bytes.data());
    packet->size = static_cast<int>(bytes.size());
    // Exactly one packet is sent and one frame received; a decoded frame in any pixel format other
    // than RGB24 is refused.
    if (avcodec_send_packet(ctx.get(), packet.get()) < 0 ||
        avcodec_receive_frame(ctx.get(), frame.get()) < 0 || frame->format != AV_PIX_FMT_RGB24)
        return false;
    out.width = frame->width;
    out.height = frame->height;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    // Rows are copied one by one because the frame's linesize may exceed width*3 by padding.
    for (int y = 0; y < out.height; ++y)
        memcpy(out.rgb.data() + static_cast<size_t>(y) * out.width * 3,
               frame->data[0] + static_cast<size_t>(y) * frame->linesize[0],
               static_cast<size_t>(out.width) * 3);
    return true;
}

// why is written on every failure path without a null check, so callers must pass a valid string.
bool writePng(const Picture& p, const std::string& path, std::string* why) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) {
        *why = "no PNG encoder in libavcodec";
        return false;
    }
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* k) { av_packet_free(&k); });
    if (!ctx || !frame || !packet) {
        *why = "out of memory";
        return false;
    }
    ctx->width = p.width;
    ctx->height = p.height;
    ctx->pix_fmt = AV_PIX_FMT_RGB24;
    ctx->time_base = AVRational{1, 25};
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        *why = "PNG encoder did not open";
        return false;
    }
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = p.width;
    frame->height = p.height;
    // av_frame_get_buffer may pad each row, so the copy below goes row by row using linesize
    // rather than one block.
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        *why = "no frame buffer";
        return false;
    }
    for (int y = 0; y < p.height; ++y)
        memcpy(frame->data[0] + static_cast<size_t>(y) * frame->linesize[0],
               p.rgb.data() + static_cast<size_t>(y) * p.width * 3,
               static_cast<size_t>(p.width) * 3);
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 ||
        avcodec_receive_packet(ctx.get(), packet.get()) < 0) {
        *why = "PNG encoding failed";
        return false;
    }
    // The PNG goes to path + ".tmp" first and is renamed over path afterwards, so path is only
    // replaced by a fully written file.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(packet->data), packet->size);
        // The stream state is checked after the write, which catches both a failed open and a
        // short write.
        if (!f) {
            *why = "cannot write " + tmp;
            return false;
        }
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        *why = "cannot rename " + tmp;
        return false;
    }
    return true;
}

int gapWidth(const WallLayout& wall) {
    return 8 * wall.horCut;
}

int gapHeight(const WallLayout& wall) {
    return 8 * wall.verCut;
}

Picture composeWall(const WallLayout& wall, std::string* note) {
    const int cw = kCellWidth, ch = kCellHeight;
    const int gx = gapWidth(wall), gy = gapHeight(wall);
    Picture out;
    // Zero rows or columns, or a negative cut count giving a negative gap, return an empty picture
    // with " (no wall)" appended to note.
    if (wall.rows < 1 || wall.columns < 1 || gx < 0 || gy < 0) {
        if (note) *note += " (no wall)";
        return out;
    }
    // With 2 columns and horCut 1, gx is 8 and the width is 2*cw + 8: one bezel gap between the
    // two cells, none at the edges.
    out.width = wall.columns * cw + (wall.columns - 1) * gx;
    out.height = wall.rows * ch + (wall.rows - 1) * gy;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    // Every pixel starts as bezel grey; the cells painted below leave only the gaps in that
    // colour.
    for (size_t i = 0; i < out.rgb.size(); i += 3) memcpy(&out.rgb[i], kBezel, 3);
    for (int cell = 0; cell < wall.rows * wall.columns; ++cell) {
        // Cells run row by row: with 3 columns, cell 4 is column 1, row 1, so x0 = cw + gx and y0
        // = ch + gy.
        const int x0 = (cell % wall.columns) * (cw + gx), y0 = (cell / wall.columns) * (ch + gy);
        Picture s;
        const std::string file =
            cell < static_cast<int>(wall.screens.size()) ? wall.screens[cell] : std::string();
        // A cell beyond the screens list, with an empty name, or whose PPM fails to read is drawn
        // black, and note says which case applied.
        const bool have = !file.empty() && readPpm(file, s);
        if (!have && note)
            *note += file.empty()
                         ? " (cell " + std::to_string(cell) + " is free)"
                         : " (no screen from the decoder in cell " + std::to_string(cell) + ")";
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                uint8_t* d = &out.rgb[(static_cast<size_t>(y0 + y) * out.width + x0 + x) * 3];
                if (!have) {
                    memset(d, 0, 3);
                    continue;
                }
                // Nearest pixel of the screen at twice the position (screens of any size).
                const int sx = x * s.width / cw, sy = y * s.height / ch;
                // Since x < cw and y < ch, sx stays below s.width and sy below s.height, so the
                // index never leaves the screen's pixels.
                memcpy(d, &s.rgb[(static_cast<size_t>(sy) * s.width + sx) * 3], 3);
            }
    }
    return out;
}

bool writeWallPicture(const WallLayout& wall, const std::vector<std::string>& paths,
                      std::string* note) {
    std::string why;
    Picture picture = composeWall(wall, note);
    // An empty picture means composeWall found no wall; its note has already been appended.
    if (picture.rgb.empty()) return false;
    for (const std::string& path : paths)
        if (!writePng(picture, path, &why)) {
            if (note) *note = why;
            return false;
        }
    return true;
}

}  // namespace demo
