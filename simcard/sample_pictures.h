// Pictures of the virtual card (colour bars, a moving box, the frame code) and a natural-looking synthetic
// picture, for the codec's tests, benchmarks, the comparison script and vistrelctl. Header-only; users link
// vistrel_simcard.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "simcard/frame_code.h"
#include "simcard/render.h"

namespace vistrel::test {

inline void PutPixel(std::vector<uint8_t>& pic, int width, int x, int y, uint8_t yv, uint8_t u, uint8_t v) {
    uint8_t* p = pic.data() + (size_t(y) * width + (x & ~1)) * 2;
    p[0] = u;
    p[2] = v;
    p[1 + 2 * (x & 1)] = yv;
}

// The virtual card's studio picture (colour bars, moving box, frame code of frame k), scaled from its full
// frame (525 lines up to 480 lines of height, else 625) to width x height.
inline std::vector<uint8_t> CardFrame(int width, int height, uint32_t k) {
    std::vector<uint8_t> pic(size_t(width) * height * 2);
    simcard::VideoState state;
    state.content = simcard::VideoState::Content::Studio;
    state.is525 = height <= 480;
    simcard::PictureLayout layout = simcard::FullFrame(state);
    layout.width = width;
    layout.height = height;
    simcard::RenderPicture(state, 2 * k, layout, pic.data(), size_t(width) * 2);
    return pic;
}

// The frame number the card drew into a UYVY picture; -1 when it cannot be read.
inline int64_t ReadFrameCode(const uint8_t* uyvy, int width, int height) {
    const auto k =
        simcard::ReadFrameCode({uyvy, width, height, ptrdiff_t(width) * 2, simcard::PixelFormat::UYVY});
    return k ? int64_t(*k) : -1;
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
