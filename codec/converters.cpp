#include "codec/converters.h"

#include "codec/yuv_rgb.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <immintrin.h>
#define VISTREL_HAVE_SSE2 1
#endif

namespace vistrel::codec {

namespace {

using yuv::Clamp255;

std::atomic<bool> useSimd{true};

} // namespace

void ConvertRowScalar(int type, const uint8_t* src, int pixels, uint8_t* dst) {
    for (int x = 0; x < pixels; x += 2, src += 4) {
        const int u = src[0] - 128, v = src[2] - 128;
        const int y[2] = {src[1], src[3]};
        const int r = yuv::RedTerm(v), g = yuv::GreenTerm(u, v), b = yuv::BlueTerm(u);
        for (int i = 0; i < 2; ++i) {
            switch (type) {
            case kOutputY8:
                *dst++ = static_cast<uint8_t>(y[i] >> 2);
                break;
            case kOutputRgb555: {
                const int l = yuv::LumaTerm(y[i]);
                const uint16_t px = static_cast<uint16_t>(
                    (Clamp255(l + r) >> 3) << 10 | (Clamp255(l + g) >> 3) << 5 | (Clamp255(l + b) >> 3));
                std::memcpy(dst, &px, 2);
                dst += 2;
                break;
            }
            case kOutputBgr24: {
                const int l = yuv::LumaTerm(y[i]);
                *dst++ = Clamp255(l + b);
                *dst++ = Clamp255(l + g);
                *dst++ = Clamp255(l + r);
                break;
            }
            }
        }
    }
}

void ConvertRowXrgb32Scalar(const uint8_t* src, int pixels, uint8_t* dst) {
    for (int x = 0; x < pixels; x += 2, src += 4) {
        for (int i = 0; i < 2; ++i, dst += 4) {
            const yuv::Rgb c = yuv::ToRgb(src[1 + 2 * i], src[0], src[2]);
            dst[0] = c.b;
            dst[1] = c.g;
            dst[2] = c.r;
            dst[3] = 0;
        }
    }
}

#ifdef VISTREL_HAVE_SSE2
namespace {

// 8 pixels: B, G, R of each as 16-bit lanes, clamped to 0-255; the numbers of yuv_rgb.h exactly.
inline void Rgb8(const uint8_t* src, __m128i& b, __m128i& g, __m128i& r) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i uv = _mm_sub_epi16(_mm_and_si128(px, _mm_set1_epi16(0xFF)), _mm_set1_epi16(128));
    const __m128i round = _mm_set1_epi32(yuv::kRound);
    // Luma per pixel: (Y-16, 1) pairs against (kLuma, kRound).
    const __m128i c = _mm_sub_epi16(_mm_srli_epi16(px, 8), _mm_set1_epi16(16));
    const __m128i lumaCoef = _mm_set1_epi32(int32_t(uint32_t(yuv::kLuma) | uint32_t(yuv::kRound) << 16));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i lumaLo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, one), lumaCoef), yuv::kShift);
    const __m128i lumaHi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, one), lumaCoef), yuv::kShift);
    const __m128i luma = _mm_packs_epi32(lumaLo, lumaHi);
    // Chroma per pair, widened to one per pixel.
    auto spread = [](__m128i t) {
        const __m128i t16 = _mm_packs_epi32(t, t); // pairs 0-3 twice
        return _mm_unpacklo_epi16(t16, t16);
    };
    auto term = [&](int cu, int cv) {
        const __m128i k = _mm_set1_epi32(int32_t(uint32_t(uint16_t(cu)) | uint32_t(uint16_t(cv)) << 16));
        return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(uv, k), round), yuv::kShift);
    };
    const __m128i u32 = _mm_srai_epi32(_mm_slli_epi32(uv, 16), 16);
    const __m128i blue = _mm_add_epi32(term(yuv::kBu - 32768, 0), _mm_slli_epi32(u32, 1));
    const __m128i zero = _mm_setzero_si128();
    auto clamp = [&](__m128i v) { return _mm_unpacklo_epi8(_mm_packus_epi16(v, v), zero); };
    r = clamp(_mm_adds_epi16(luma, spread(term(0, yuv::kRv))));
    g = clamp(_mm_adds_epi16(luma, spread(term(yuv::kGu, yuv::kGv))));
    b = clamp(_mm_adds_epi16(luma, spread(blue)));
}

} // namespace

void ConvertRowSse2(int type, const uint8_t* src, int pixels, uint8_t* dst) {
    int x = 0;
    switch (type) {
    case kOutputY8:
        for (; x + 16 <= pixels; x += 16, src += 32, dst += 16) {
            const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), 10);
            const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), 10);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(a, b));
        }
        break;
    case kOutputRgb555:
        for (; x + 8 <= pixels; x += 8, src += 16, dst += 16) {
            __m128i b, g, r;
            Rgb8(src, b, g, r);
            const __m128i px = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 10),
                                                         _mm_slli_epi16(_mm_srli_epi16(g, 3), 5)),
                                            _mm_srli_epi16(b, 3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), px);
        }
        break;
    case kOutputBgr24:
        // The last 8 pixels go through the plain rows: each group writes 8 bytes for 6.
        for (; x + 16 <= pixels; x += 8, src += 16) {
            __m128i b, g, r;
            Rgb8(src, b, g, r);
            const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
            const __m128i lo = _mm_unpacklo_epi16(bg, r), hi = _mm_unpackhi_epi16(bg, r); // B G R 0
            alignas(16) uint64_t q[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(q), lo);
            _mm_store_si128(reinterpret_cast<__m128i*>(q + 2), hi);
            for (int i = 0; i < 4; ++i) {
                const uint64_t six = (q[i] & 0xFFFFFFu) | ((q[i] >> 8) & 0xFFFFFF000000u);
                std::memcpy(dst, &six, 8);
                dst += 6;
            }
        }
        break;
    }
    if (x < pixels) ConvertRowScalar(type, src, pixels - x, dst);
}
namespace {

// Sixteen pixels at a time, eight in each 128-bit half. The terms of yuv_rgb.h are taken as rounding high
// multiplies: (2 a k + 2^14) >> 15 is (a k + 2^13) >> 14 exactly, and 2 a stays within 16 bits for every
// luma and chroma value. Blue's 33050 U is 2 U + 282 U (32768 U divides by 2^14 exactly); green's two
// products are summed before rounding, so it keeps the 32-bit multiply-add.
#define VISTREL_AVX2 __attribute__((target("avx2")))

// B, G, R, 0 of 16 pixels: pixels 0-3 and 8-11 in `lo`, 4-7 and 12-15 in `hi` (a 128-bit half each).
struct Xrgb16 {
    __m256i lo, hi;
};

VISTREL_AVX2 inline Xrgb16 ConvertXrgb16(const uint8_t* src) {
    const __m256i kLumaK = _mm256_set1_epi16(int16_t(yuv::kLuma)),
                  kRedK = _mm256_set1_epi16(int16_t(yuv::kRv)),
                  kBlueK = _mm256_set1_epi16(int16_t(yuv::kBu - 32768));
    const __m256i kGreen =
        _mm256_set1_epi32(int32_t(uint32_t(uint16_t(yuv::kGu)) | uint32_t(uint16_t(yuv::kGv)) << 16));
    // U (bytes 0, 1 of each pair) and V (bytes 2, 3) into both pixels of the pair; the upper half of a
    // green pair's 32-bit sum likewise.
    const __m256i dupU = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4,
                                          5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
    const __m256i dupV = _mm256_add_epi8(dupU, _mm256_set1_epi8(2));
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i uv =
        _mm256_sub_epi16(_mm256_and_si256(px, _mm256_set1_epi16(0xFF)), _mm256_set1_epi16(128));
    const __m256i c = _mm256_sub_epi16(_mm256_srli_epi16(px, 8), _mm256_set1_epi16(16));
    const __m256i luma = _mm256_mulhrs_epi16(_mm256_add_epi16(c, c), kLumaK);
    const __m256i uv2 = _mm256_add_epi16(uv, uv);
    const __m256i u2 = _mm256_shuffle_epi8(uv2, dupU), v2 = _mm256_shuffle_epi8(uv2, dupV);
    const __m256i red = _mm256_mulhrs_epi16(v2, kRedK);
    const __m256i blue = _mm256_add_epi16(u2, _mm256_mulhrs_epi16(u2, kBlueK));
    // (sum + 2^13) << 2 holds the rounded term in its upper 16 bits.
    const __m256i green = _mm256_shuffle_epi8(
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_madd_epi16(uv, kGreen), _mm256_set1_epi32(yuv::kRound)),
                          16 - yuv::kShift),
        dupV);
    const __m256i r = _mm256_adds_epi16(luma, red), g = _mm256_adds_epi16(luma, green),
                  b = _mm256_adds_epi16(luma, blue);
    // Clamped to bytes: B0-7 R0-7 and G0-7 0 per half, then B G pairs and R 0 pairs, then pixels.
    const __m256i br = _mm256_packus_epi16(b, r), g0 = _mm256_packus_epi16(g, _mm256_setzero_si256());
    const __m256i bg = _mm256_unpacklo_epi8(br, g0), r0 = _mm256_unpackhi_epi8(br, g0);
    return {_mm256_unpacklo_epi16(bg, r0), _mm256_unpackhi_epi16(bg, r0)};
}

template <bool kStream>
VISTREL_AVX2 int Xrgb32Avx2(const uint8_t* src, int pixels, uint8_t* dst) {
    int x = 0;
    for (; x + 16 <= pixels; x += 16, src += 32, dst += 64) {
        const Xrgb16 p = ConvertXrgb16(src);
        const __m256i first = _mm256_permute2x128_si256(p.lo, p.hi, 0x20),
                      second = _mm256_permute2x128_si256(p.lo, p.hi, 0x31);
        if constexpr (kStream) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), first);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 32), second);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), first);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), second);
        }
    }
    return x;
}

// The 24-bit type: each four pixels' B, G, R packed into 12 bytes of a 16-byte store that the next store
// overwrites from its 13th byte on, so at least two pixels must follow the last group.
VISTREL_AVX2 int Bgr24Avx2(const uint8_t* src, int pixels, uint8_t* dst) {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                                          5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 18 <= pixels; x += 16, src += 32, dst += 48) {
        const Xrgb16 p = ConvertXrgb16(src);
        const __m256i lo = _mm256_shuffle_epi8(p.lo, pack), hi = _mm256_shuffle_epi8(p.hi, pack);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(lo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 12), _mm256_castsi256_si128(hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 24), _mm256_extracti128_si256(lo, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 36), _mm256_extracti128_si256(hi, 1));
    }
    return x;
}
#undef VISTREL_AVX2

const bool kAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

} // namespace

void ConvertRowXrgb32Stream(const uint8_t* src, int pixels, uint8_t* dst) {
    // The streaming stores want 32-byte boundaries: the pairs before the first one go the plain way. A row
    // that starts on an odd pixel cannot reach one by whole pairs.
    const uintptr_t at = reinterpret_cast<uintptr_t>(dst);
    const int lead = int((32 - at % 32) % 32) / 4;
    if (!kAvx2 || at % 4 || lead % 2 || pixels < lead + 16) return ConvertRowXrgb32(src, pixels, dst);
    ConvertRowXrgb32Scalar(src, lead, dst);
    const int x = lead + Xrgb32Avx2<true>(src + 2 * lead, pixels - lead, dst + 4 * lead);
    if (x < pixels) ConvertRowXrgb32(src + 2 * x, pixels - x, dst + 4 * x);
}

void StreamFence() {
    _mm_sfence();
}

void ConvertRowAvx2(int type, const uint8_t* src, int pixels, uint8_t* dst) {
    const int x = kAvx2 && type == kOutputBgr24 ? Bgr24Avx2(src, pixels, dst) : 0;
    ConvertRowSse2(type, src + 2 * x, pixels - x, dst + 3 * x);
}

void ConvertRowXrgb32(const uint8_t* src, int pixels, uint8_t* dst) {
    int x = kAvx2 ? Xrgb32Avx2<false>(src, pixels, dst) : 0;
    src += 2 * x;
    dst += 4 * x;
    for (; x + 8 <= pixels; x += 8, src += 16, dst += 32) {
        __m128i b, g, r;
        Rgb8(src, b, g, r);
        const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(bg, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi16(bg, r));
    }
    if (x < pixels) ConvertRowXrgb32Scalar(src, pixels - x, dst);
}
#else
void ConvertRowSse2(int type, const uint8_t* src, int pixels, uint8_t* dst) {
    ConvertRowScalar(type, src, pixels, dst);
}
void ConvertRowAvx2(int type, const uint8_t* src, int pixels, uint8_t* dst) {
    ConvertRowScalar(type, src, pixels, dst);
}
void ConvertRowXrgb32(const uint8_t* src, int pixels, uint8_t* dst) {
    ConvertRowXrgb32Scalar(src, pixels, dst);
}
void ConvertRowXrgb32Stream(const uint8_t* src, int pixels, uint8_t* dst) {
    ConvertRowXrgb32Scalar(src, pixels, dst);
}
void StreamFence() {}
#endif

void SetConvertersUseSimd(bool on) {
    useSimd = on;
}
bool ConvertersUseSimd() {
    return useSimd;
}

size_t ConvertedSize(int type, int width, int height) {
    if (width <= 0 || height <= 0 || width % 2 || width > 4096 || height > 4096) return 0;
    static constexpr size_t kBytesPerPixel[4] = {1, 2, 3, 2};
    if (type < 0 || type > 3) return 0;
    return size_t(width) * size_t(height) * kBytesPerPixel[type];
}

size_t ConvertPicture(int type, const uint8_t* uyvy, ptrdiff_t stride, int width, int height, uint8_t* out,
                      size_t capacity) {
    const size_t size = ConvertedSize(type, width, height);
    if (!size || !uyvy || !out || capacity < size || stride < ptrdiff_t(width) * 2) return 0;
    if (type == kOutputUyvy) {
        for (int y = 0; y < height; ++y)
            std::memcpy(out + size_t(y) * width * 2, uyvy + y * stride, size_t(width) * 2);
        return size;
    }
    const size_t rowBytes = size / size_t(height);
    const bool simd = useSimd;
    for (int y = 0; y < height; ++y) {
        uint8_t* dst = out + size_t(height - 1 - y) * rowBytes;
        if (simd)
            ConvertRowAvx2(type, uyvy + y * stride, width, dst);
        else
            ConvertRowScalar(type, uyvy + y * stride, width, dst);
    }
    return size;
}

} // namespace vistrel::codec
