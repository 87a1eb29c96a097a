/*
 * Turns overlay pictures and screen memory into 32-bit pixels, row by row. UyvyToRgb32 uses the
 * SSE2 row function or the plain one, as decided at compile time. The SSE2 row hands its last
 * pixels to the plain row, so both must round alike or a seam would show at the right edge.
 * ScreenToRgb32 stands apart: it takes a straight copy, a palette lookup or the channel masks,
 * where MaskShift and Channel widen narrow channels to 8 bits. No state is kept between calls.
 */
#include "platform/ddraw/convert.h"

#include "codec/yuv_rgb.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vistrel::ddraw {

namespace {

// The program's one studio-range conversion (codec/yuv_rgb.h), so the live picture matches snapshots,
// captures and playback.
inline uint32_t Pixel(int y, int u, int v) {
    const codec::yuv::Rgb c = codec::yuv::ToRgb(y, u, v);
    return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

void RowPlain(const uint8_t* s, uint32_t* d, int width) {
    // Bytes come as U, Y0, V, Y1, so two neighbouring pixels share one U and one V.
    for (int x = 0; x + 1 < width; x += 2, s += 4) {
        d[x] = Pixel(s[1], s[0], s[2]);
        d[x + 1] = Pixel(s[3], s[0], s[2]);
    }
    // After the loop s points at the last, half-used pair, so the odd pixel takes that pair's
    // first luma; the source must hold at least its first three bytes.
    if (width & 1) d[width - 1] = Pixel(s[1], s[0], s[2]);
}

#if defined(__SSE2__)
void RowSse2(const uint8_t* s, uint32_t* d, int width) {
    namespace yuv = codec::yuv;
    const __m128i round = _mm_set1_epi32(yuv::kRound);
    const __m128i one = _mm_set1_epi16(1);
    // _mm_madd_epi16 multiplies and adds in pairs: (c, 1) times (kLuma, kRound) gives c * kLuma +
    // kRound, so the rounding needs no add of its own.
    const __m128i lumaCoef = _mm_set1_epi32(int32_t(uint32_t(yuv::kLuma) | uint32_t(yuv::kRound) << 16));
    auto pairCoef = [](int cu, int cv) {
        return _mm_set1_epi32(int32_t(uint32_t(uint16_t(cu)) | uint32_t(uint16_t(cv)) << 16));
    };
    const __m128i coefR = pairCoef(0, yuv::kRv), coefG = pairCoef(yuv::kGu, yuv::kGv);
    const __m128i coefB = pairCoef(yuv::kBu - 32768, 0); // + 2 U below: the multiplier exceeds 16 bits
    const __m128i alpha = _mm_set1_epi8(char(0xFF));
    int x = 0;
    for (; x + 8 <= width; x += 8, s += 16, d += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        // The low byte of each 16-bit lane is chroma, U and V in turn, and the high byte is luma;
        // both lose their offset before the multiplications.
        const __m128i uv = _mm_sub_epi16(_mm_and_si128(p, _mm_set1_epi16(0xFF)), _mm_set1_epi16(128));
        const __m128i c = _mm_sub_epi16(_mm_srli_epi16(p, 8), _mm_set1_epi16(16));
        const __m128i luma = _mm_packs_epi32(
            _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, one), lumaCoef), yuv::kShift),
            _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, one), lumaCoef), yuv::kShift));
        // One chroma term per pair, then one per pixel.
        auto term = [&](__m128i coef) {
            return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(uv, coef), round), yuv::kShift);
        };
        // Doubles the chroma of a pair for its two pixels: a, b, c, d become a, a, b, b, c, c, d,
        // d.
        auto spread = [](__m128i t) {
            const __m128i t16 = _mm_packs_epi32(t, t);
            return _mm_unpacklo_epi16(t16, t16);
        };
        // U is the low half of each 32-bit lane; shifting up and back drops V and extends the
        // sign.
        const __m128i u32 = _mm_srai_epi32(_mm_slli_epi32(uv, 16), 16);
        auto channel = [&](__m128i t) {
            const __m128i v = _mm_adds_epi16(luma, spread(t));
            return _mm_packus_epi16(v, v); // 8 bytes, clamped to 0..255
        };
        const __m128i r8 = channel(term(coefR)), g8 = channel(term(coefG));
        // Adding 2 U after the shift equals adding 32768 U before it, which holds for a kShift of
        // 14; another scale in the conversion header needs another correction here.
        const __m128i b8 = channel(_mm_add_epi32(term(coefB), _mm_slli_epi32(u32, 1)));
        // Bytes end up as B, G, R, 0xFF in memory, which a little-endian processor reads as
        // 0xFFRRGGBB.
        const __m128i bg = _mm_unpacklo_epi8(b8, g8);
        const __m128i ra = _mm_unpacklo_epi8(r8, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4), _mm_unpackhi_epi16(bg, ra));
    }
    // Steps of eight leave the rest starting on a whole pair, as RowPlain expects.
    if (x < width) RowPlain(s, d, width - x);
}
#endif

} // namespace

void UyvyToRgb32Plain(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int width, int height) {
    for (int y = 0; y < height; ++y)
        RowPlain(src + size_t(y) * srcPitch, reinterpret_cast<uint32_t*>(dst + size_t(y) * dstPitch), width);
}

bool UyvyToRgb32UsesSimd() {
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

void UyvyToRgb32(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int width, int height) {
#if defined(__SSE2__)
    for (int y = 0; y < height; ++y)
        RowSse2(src + size_t(y) * srcPitch, reinterpret_cast<uint32_t*>(dst + size_t(y) * dstPitch), width);
#else
    UyvyToRgb32Plain(src, srcPitch, dst, dstPitch, width, height);
#endif
}

namespace {

int MaskShift(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Widens a channel of `mask` to 8 bits, repeating its top bits into the low ones.
uint32_t Channel(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    const int shift = MaskShift(mask);
    const uint32_t m = mask >> shift;
    int bits = 0;
    while ((m >> bits) & 1) ++bits;
    uint32_t c = (v & mask) >> shift;
    if (bits >= 8) return c >> (bits - 8);
    uint32_t out = 0;
    // Repeats c until at least 8 bits are filled, then drops the surplus: a 5-bit 16 becomes
    // 1000010000 (528), and 528 >> 2 is 132. A nonzero mask makes bits at least 1, so the loop
    // ends.
    for (int have = 0; have < 8; have += bits) out = (out << bits) | c;
    const int total = ((8 + bits - 1) / bits) * bits;
    return out >> (total - 8);
}

} // namespace

void ScreenToRgb32(const uint8_t* src, int srcPitch, const PixelFormat& format, uint8_t* dst, int dstPitch,
                   int width, int height, const uint8_t* palette) {
    const int bpp = BytesPerPixel(format);
    const bool plain32 =
        bpp == 4 && format.rMask == 0xFF0000 && format.gMask == 0xFF00 && format.bMask == 0xFF;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + ptrdiff_t(y) * srcPitch;
        auto* d = reinterpret_cast<uint32_t*>(dst + ptrdiff_t(y) * dstPitch);
        for (int x = 0; x < width; ++x) {
            uint32_t v = 0;
            if (plain32) {
                std::memcpy(&v, s + 4 * x, 4);
                d[x] = v | 0xFF000000u;
                continue;
            }
            if ((format.flags & kPfPaletteIndexed8) && palette) {
                const uint8_t* q = palette + 4 * s[x];
                d[x] = 0xFF000000u | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
                continue;
            }
            if (format.flags & kPfPaletteIndexed8) {
                // The default palette: 3 bits red, 3 green, 2 blue.
                const uint8_t i = s[x];
                // Index 0x49 holds red 2, green 2 and blue 1, which gives 72, 72 and 85.
                d[x] = 0xFF000000u | uint32_t(((i >> 5) & 7) * 255 / 7) << 16 |
                       uint32_t(((i >> 2) & 7) * 255 / 7) << 8 | uint32_t((i & 3) * 255 / 3);
                continue;
            }
            // Copies just the pixel's own bytes, so a 24-bit pixel at the end of a row does not
            // read past it.
            std::memcpy(&v, s + ptrdiff_t(x) * bpp, size_t(std::min(bpp, 4)));
            d[x] = 0xFF000000u | Channel(v, format.rMask) << 16 | Channel(v, format.gMask) << 8 |
                   Channel(v, format.bMask);
        }
    }
}

} // namespace vistrel::ddraw
