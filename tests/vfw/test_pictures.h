// Pictures for the AVI and codec tests: UYVY frames carrying a number as a row of black and white
// cells (the same idea as the virtual card's frame code, scaled to small pictures), and a reader for it
// on a plane of luma.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vistrel::test {

constexpr int kCodeCells = 20; // cell 0 white, cell 1 black, cells 2..19 bits 0..17

inline int CodeCell(int width) {
    return width / (kCodeCells + 2);
}

// A UYVY picture: a gradient background (so that compression and conversion have something to do)
// with the code of k in a band at the top.
inline std::vector<uint8_t> CodedUyvy(int width, int height, uint32_t k) {
    std::vector<uint8_t> p(size_t(width) * height * 2);
    const int cell = CodeCell(width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 2) {
            uint8_t* px = &p[(size_t(y) * width + x) * 2];
            uint8_t luma = uint8_t(40 + (x * 150 / width + y * 40 / height + k) % 180);
            px[0] = uint8_t(128 + (x % 64) - 32);
            px[2] = uint8_t(128 + (y % 64) - 32);
            px[1] = px[3] = luma;
            if (y >= cell / 2 && y < cell * 2 + cell / 2) {
                px[0] = px[2] = 128;
                px[1] = px[3] = 16;
                int c = (x - cell) / cell;
                if (x >= cell && y >= cell && y < 2 * cell && c < kCodeCells) {
                    bool white = c == 0 || (c >= 2 && ((k >> (c - 2)) & 1));
                    px[1] = px[3] = white ? 235 : 16;
                }
            }
        }
    }
    return p;
}

// Reads the code from a luma plane (rows top-down, `stride` bytes apart); -1 when the marker cells
// are not there.
inline int64_t ReadCode(const uint8_t* luma, int width, int stride, int pixelStep = 1) {
    const int cell = CodeCell(width);
    auto sample = [&](int c) {
        int cx = cell + c * cell + cell / 2, cy = cell + cell / 2;
        return luma[std::ptrdiff_t(cy) * stride + std::ptrdiff_t(cx) * pixelStep];
    };
    if (sample(0) < 160 || sample(1) > 96) return -1;
    int64_t k = 0;
    for (int c = 2; c < kCodeCells; ++c)
        if (sample(c) >= 128) k |= int64_t(1) << (c - 2);
    return k;
}

} // namespace vistrel::test
