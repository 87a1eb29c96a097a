// The one colour conversion between the card's pictures and RGB.
//
// The card delivers BT.601 studio range: Y 16 (black) to 235 (white), U and V 16-240 centred at 128. Every
// conversion of its pictures to RGB (the presenter, the driver's RGB output types, the decompressors,
// snapshots, thumbnails) expands that range to 0-255 with exactly these numbers, so one picture looks the
// same whichever path it took. Treating Y as full range instead leaves black at 16 and white at 235: a
// washed-out picture beside a correct one.
//
// 14-bit fixed point. The luma term and the chroma terms are rounded separately so that the SIMD rows, which
// work on 16-bit lanes with one chroma pair per two pixels, compute exactly the same numbers as the plain
// ones:
//   L = (19077 (Y-16) + 8192) >> 14                  (255 / 219)
//   R = L + (26149 (V-128) + 8192) >> 14             (1.402  x 255 / 224)
//   G = L + (-6419 (U-128) - 13320 (V-128) + 8192) >> 14   (0.34414, 0.71414 x 255 / 224)
//   B = L + (33050 (U-128) + 8192) >> 14             (1.772  x 255 / 224)
// each clamped to 0-255; the result lies within 1 of the exact value.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vistrel::codec::yuv {

inline constexpr int kShift = 14;
inline constexpr int kRound = 1 << (kShift - 1);
inline constexpr int kLuma = 19077;
inline constexpr int kRv = 26149;
inline constexpr int kGu = -6419;
inline constexpr int kGv = -13320;
// Above the 16-bit range of a SIMD multiplier: those rows take it as 2 U + 282 U, which rounds identically
// because 32768 U is a multiple of 1 << 14.
inline constexpr int kBu = 33050;

constexpr int LumaTerm(int y) {
    return (kLuma * (y - 16) + kRound) >> kShift;
}
// u and v already centred (U - 128, V - 128).
constexpr int RedTerm(int v) {
    return (kRv * v + kRound) >> kShift;
}
constexpr int GreenTerm(int u, int v) {
    return (kGu * u + kGv * v + kRound) >> kShift;
}
constexpr int BlueTerm(int u) {
    return (kBu * u + kRound) >> kShift;
}

constexpr uint8_t Clamp255(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb ToRgb(int y, int u, int v) {
    const int l = LumaTerm(y);
    u -= 128;
    v -= 128;
    return {Clamp255(l + RedTerm(v)), Clamp255(l + GreenTerm(u, v)), Clamp255(l + BlueTerm(u))};
}

struct Yuv {
    int y, u, v;
};

// The inverse, for RGB pictures that enter the card's format (RGB files played through the overlay, pictures
// a source hands the virtual card): 0-255 back into the studio range, 16.16 fixed point.
constexpr Yuv FromRgb(int r, int g, int b) {
    return {16 + ((16829 * r + 33039 * g + 6416 * b + 32768) >> 16),
            128 + ((-9714 * r - 19070 * g + 28784 * b + 32768) >> 16),
            128 + ((28784 * r - 24103 * g - 4681 * b + 32768) >> 16)};
}

static_assert(ToRgb(16, 128, 128).r == 0 && ToRgb(235, 128, 128).g == 255);
static_assert(FromRgb(0, 0, 0).y == 16 && FromRgb(255, 255, 255).y == 235 && FromRgb(255, 255, 255).u == 128);

} // namespace vistrel::codec::yuv
