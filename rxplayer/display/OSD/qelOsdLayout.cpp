// On-screen display arithmetic: window rectangles, frame lines and checked .bits resources.
#include "display/OSD/qelOsdLayout.h"

#include <cstdio>
#include <cstring>

#include "box/Box.h"

namespace qelosd {

namespace {

// Layout modes (SAMPLE_VO_MODE_E) that change how 2, 3 and 4 windows are arranged.
enum {
    // gridOf compares voMode only against these values; for 2, 3 or 4 windows, any other mode
    // keeps the default 2x2 arrangement.
    kMode4x1 = 11,
    kMode1x4 = 12,
    kMode1x2 = 13,
    kMode2x1 = 14,
    kMode1x3 = 15,
    kMode3x1 = 16,
};

// cols x rows of a split and the first cell split into quarters (4 = none).
struct Grid {
    int cols;
    int rows;
    int splitFrom;
};

// false for a count without a layout.
bool gridOf(int count, int voMode, Grid* g) {
    *g = {2, 2, 4};
    // g starts as a 2x2 grid with no quartered cell, so counts 2 to 4 under any other mode fall
    // back to 2x2. Counts 7, 10, 13 and 16 keep 2x2 but quarter every cell from splitFrom on: 7 is
    // 3 whole cells plus 4 quarters, 10 is 2 + 8, 13 is 1 + 12, and 16 is 0 + 16.
    switch (count) {
        case 1:
            *g = {1, 1, 4};
            return true;
        case 2:
            if (voMode == kMode1x2) *g = {2, 1, 4};
            if (voMode == kMode2x1) *g = {1, 2, 4};
            return true;
        case 3:
            if (voMode == kMode1x3) *g = {3, 1, 4};
            if (voMode == kMode3x1) *g = {1, 3, 4};
            return true;
        case 4:
            if (voMode == kMode1x4) *g = {4, 1, 4};
            if (voMode == kMode4x1) *g = {1, 4, 4};
            return true;
        case 7:
            g->splitFrom = 3;
            return true;
        // When splitFrom is at or above the cell count, nothing is quartered; only the 2x2 grids
        // ever quarter a cell.
        case 8:
            *g = {4, 2, 8};
            return true;
        case 9:
            *g = {3, 3, 9};
            return true;
        case 10:
            g->splitFrom = 2;
            return true;
        case 13:
            g->splitFrom = 1;
            return true;
        case 16:
            g->splitFrom = 0;
            return true;
        case 25:
            *g = {5, 5, 25};
            return true;
        case 30:
            *g = {6, 5, 30};
            return true;
        case 32:
            *g = {8, 4, 32};
            return true;
        default:
            return false;
    }
}

// Assembles the value byte by byte as little-endian, so the result does not depend on the host's
// byte order.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Cell sizes are truncated, so for example 1920 / 3 gives 640. Whole cells keep their own index in
// out, and the quarters of cell i take n = (i - splitFrom) * 4 + splitFrom + j. For count 7
// (splitFrom 3), cells 0 to 2 fill out[0..2] and cell 3 fills out[3..6]. Returns -1 without
// writing anything for a count that has no layout.
int layoutRects(int count, int voMode, int w, int h, Position out[32]) {
    Grid g;
    if (count < 1 || count > 32 || !gridOf(count, voMode, &g)) return -1;
    int cw = w / g.cols;
    int ch = h / g.rows;
    int cells = g.cols * g.rows;
    for (int i = 0; i < cells; ++i) {
        if (i < g.splitFrom) {
            out[i] = {cw * (i % g.cols), ch * (i / g.cols), cw, ch};
            continue;
        }
        for (int j = 0; j < 4; ++j) {
            int n = (i - g.splitFrom) * 4 + g.splitFrom + j;
            // This check keeps every write inside the 32 entries of out.
            if (n >= 32) break;
            // The row uses i / 2, which equals i / cols here because only 2x2 grids reach this
            // line. For 1920x1080 with 16 windows, i=0 and j=3 give a 480x270 rectangle at (480,
            // 270).
            out[n] = {cw * (i % g.cols) + (j % 2) * (cw / 2), ch * (i / 2) + (j / 2) * (ch / 2),
                      cw / 2, ch / 2};
        }
    }
    return 0;
}

// A single window gets no lines. Every other count gets the four border lines first.
std::vector<Position> frameLines(int count, int voMode, int w, int h) {
    std::vector<Position> lines;
    if (count == 1) return lines;
    lines.push_back({0, 0, 1, h});
    lines.push_back({w - 1, 0, 1, h});
    lines.push_back({0, 0, w, 1});
    lines.push_back({0, h - 1, w, 1});

    Grid g;
    bool known = count >= 1 && count <= 32 && gridOf(count, voMode, &g);
    if (known && !(g.cols == 2 && g.rows == 2)) {
        // The positions are rounded down to even numbers; a 3x3 grid on 1920x1080 gets vertical
        // lines at 640 and 1280 and horizontal lines at 360 and 720.
        for (int k = 1; k < g.cols; ++k) lines.push_back({(k * w / g.cols) & ~1, 0, 1, h});
        for (int k = 1; k < g.rows; ++k) lines.push_back({0, (k * h / g.rows) & ~1, w, 1});
        return lines;
    }
    // A count without a layout (5, for example) is drawn as a plain 2x2 grid: the border and the
    // central cross only.
    int splitFrom = known ? g.splitFrom : 4;
    for (int q = splitFrom; q < 4; ++q) {
        // This draws the cross inside each quartered cell, one pixel before its middle. For count
        // 7 on 1920x1080, cell 3 gets a vertical line at x=1439 from y=540, 540 high, and a
        // horizontal line at y=809 from x=960, 960 wide.
        lines.push_back({(w / 2) * (q % 2) + w / 4 - 1, (q / 2) * (h / 2), 1, h / 2});
        lines.push_back({(w / 2) * (q % 2), (q / 2) * (h / 2) + h / 4 - 1, w / 2, 1});
    }
    lines.push_back({w / 2 - 1, 0, 1, h});
    lines.push_back({0, h / 2 - 1, w, 1});
    return lines;
}

// Width, height and stride are read at byte offsets 4, 8 and 12; bytes 0 to 3 are not read. The
// stride must cover 2 bytes per pixel of width (width 20 needs at least 40), and height * stride
// must fit in the bytes after the header. Both products are computed in 64 bits so they cannot
// wrap, and the earlier size check keeps the subtraction from underflowing.
int parseBits(const uint8_t* data, size_t size, BitsImage* out) {
    if (data == nullptr || size < kBitsHeaderSize) return -1;
    BitsImage img;
    img.width = le32(data + 4);
    img.height = le32(data + 8);
    img.stride = le32(data + 12);
    if (img.width == 0 || img.height == 0) return -1;
    if (uint64_t(img.stride) < uint64_t(img.width) * 2) return -1;
    if (uint64_t(img.height) * img.stride > size - kBitsHeaderSize) return -1;
    *out = img;
    return 0;
}

int loadBits(const char* boxPath, uint8_t* dst, size_t capacity, BitsImage* out) {
    if (boxPath == nullptr || dst == nullptr) return -1;
    FILE* f = fopen(box::path(boxPath).c_str(), "rb");
    if (f == nullptr) return -1;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    // Resources are small; anything beyond the largest picture the layer can take is refused.
    const size_t kMaxFile = 16u << 20;
    // The file is read in 4 KiB chunks, and reading stops once more than kMaxFile bytes are held.
    // A file of exactly kMaxFile bytes is still taken.
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() <= kMaxFile)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    BitsImage img;
    if (bytes.size() > kMaxFile || parseBits(bytes.data(), bytes.size(), &img) != 0) return -1;
    uint64_t pixels = uint64_t(img.height) * img.stride;
    if (pixels > capacity) return -1;
    // Only the pixel rows are copied, without the header, and only after the capacity check, so
    // dst holds at least height * stride bytes. out is written only on success.
    memcpy(dst, bytes.data() + kBitsHeaderSize, pixels);
    *out = img;
    return 0;
}

}  // namespace qelosd
