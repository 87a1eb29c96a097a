// Pictures for the codec's tests and benchmarks, as the virtual card draws them: colour bars, a moving
// element and the frame code (the frame number as a row of large black and white cells), plus a
// natural-looking synthetic picture. Header-only so that bench/ can use it too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vistrel::test {

// Frame code geometry at 704 x 576: 20 cells of 32 x 32 in one row, top at line 32, left at pixel 40;
// cell 0 white, cell 1 black, cells 2-19 bits 0-17 of the frame number; a black strip from line 24 to 72.
// Smaller pictures scale it (horizontally by width / 704, vertically by height / 576, at least 8 lines).
struct FrameCodeGeometry {
    int left, top, cellW, cellH, stripTop, stripBottom;
    static FrameCodeGeometry For(int width, int height) {
        const int h = std::max(8, 32 * height / 576);
        return {40 * width / 704, h, 32 * width / 704, h, 24 * h / 32, 72 * h / 32};
    }
};
constexpr int kFrameCodeCells = 20;

inline void PutPixel(std::vector<uint8_t>& pic, int width, int x, int y, uint8_t yv, uint8_t u, uint8_t v) {
    uint8_t* p = pic.data() + (size_t(y) * width + (x & ~1)) * 2;
    p[0] = u;
    p[2] = v;
    p[1 + 2 * (x & 1)] = yv;
}

// Colour bars, a gradient box moving with k and the frame code of k.
inline std::vector<uint8_t> CardFrame(int width, int height, uint32_t k) {
    std::vector<uint8_t> pic(size_t(width) * height * 2);
    // White, yellow, cyan, green, magenta, red, blue, black (75 % bars), as Y U V.
    static constexpr uint8_t kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                            {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto& b = kBars[x * 8 / width];
            PutPixel(pic, width, x, y, b[0], b[1], b[2]);
        }
    const int box = std::max(16, width / 12);
    const int bx = int(k * 7 % uint32_t(std::max(1, width - box))),
              by = height / 2 + int(k * 3 % uint32_t(std::max(1, height / 2 - box)));
    for (int y = by; y < std::min(height, by + box); ++y)
        for (int x = bx; x < std::min(width, bx + box); ++x)
            PutPixel(pic, width, x, y, uint8_t(40 + (x - bx + y - by) * 180 / (2 * box)), 90, 170);
    const FrameCodeGeometry g = FrameCodeGeometry::For(width, height);
    for (int y = g.stripTop; y < std::min(height, g.stripBottom); ++y)
        for (int x = 0; x < width; ++x) PutPixel(pic, width, x, y, 16, 128, 128);
    for (int c = 0; c < kFrameCodeCells; ++c) {
        const bool white = c == 0 || (c >= 2 && (k >> (c - 2) & 1));
        for (int y = g.top; y < std::min(height, g.top + g.cellH); ++y)
            for (int x = g.left + c * g.cellW; x < std::min(width, g.left + (c + 1) * g.cellW); ++x)
                PutPixel(pic, width, x, y, white ? 235 : 16, 128, 128);
    }
    return pic;
}

// Reads the frame code back; -1 when the two marker cells are not white and black.
inline int64_t ReadFrameCode(const uint8_t* uyvy, int width, int height) {
    const FrameCodeGeometry g = FrameCodeGeometry::For(width, height);
    auto cell = [&](int c) {
        int sum = 0, n = 0;
        const int cx = g.left + c * g.cellW + g.cellW / 2, cy = g.top + g.cellH / 2;
        for (int y = cy - g.cellH / 4; y <= cy + g.cellH / 4; ++y)
            for (int x = cx - g.cellW / 4; x <= cx + g.cellW / 4; ++x) {
                sum += uyvy[(size_t(y) * width + x) * 2 + 1];
                ++n;
            }
        return sum / n > 125;
    };
    if (!cell(0) || cell(1)) return -1;
    int64_t k = 0;
    for (int c = 2; c < kFrameCodeCells; ++c)
        if (cell(c)) k |= int64_t(1) << (c - 2);
    return k;
}

// Smooth shading, texture, edges and a little noise: closer to a camera picture than bars.
inline std::vector<uint8_t> NaturalPicture(int width, int height, uint32_t seed) {
    std::vector<uint8_t> pic(size_t(width) * height * 2);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 3.0);
    const double phase = seed * 0.37;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double l = 110 + 55 * std::sin(x / 41.0 + phase) * std::cos(y / 53.0) +
                       22 * std::sin(x / 6.1 + y / 9.3) * std::sin(y / 17.0 + phase);
            const double dx = x - width * 0.6, dy = y - height * 0.4;
            if (dx * dx + dy * dy < (width * 0.12) * (width * 0.12)) l = 200 + 10 * std::sin(x / 3.0);
            if ((x / 64 + y / 48) % 7 == 0) l *= 0.6;
            l += noise(rng);
            const double u = 128 + 30 * std::sin(x / 97.0 + phase), v = 128 + 25 * std::cos(y / 71.0);
            PutPixel(pic, width, x, y, uint8_t(std::clamp(l, 16.0, 235.0)), uint8_t(u), uint8_t(v));
        }
    return pic;
}

inline std::vector<uint8_t> RandomPicture(int width, int height, uint32_t seed) {
    std::vector<uint8_t> pic(size_t(width) * height * 2);
    std::mt19937 rng(seed);
    for (auto& b : pic) b = uint8_t(rng());
    return pic;
}

// PSNR of the Y samples of two UYVY pictures (99 when equal).
inline double PsnrY(const uint8_t* a, const uint8_t* b, int width, int height) {
    double se = 0;
    const size_t n = size_t(width) * height;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[2 * i + 1]) - double(b[2 * i + 1]);
        se += d * d;
    }
    if (se == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

} // namespace vistrel::test
