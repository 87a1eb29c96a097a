// The decoder's inverse transform for two blocks at once (compiled for AVX2, used when the processor has it).
#include "codec/zov2_decoder.h"
#include "codec/zov2_idct.h"

namespace vistrel::vfw {

namespace {
struct Avx2 {
    using V = __m256i;
    static V Add(V a, V b) { return _mm256_adds_epi16(a, b); }
    static V Sub(V a, V b) { return _mm256_subs_epi16(a, b); }
    static V MulFrac(V a, int16_t c) { return _mm256_mulhi_epi16(a, _mm256_set1_epi16(c)); }
    static V Lo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V Hi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V Lo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V Hi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V Lo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V Hi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
    static V Set1(int16_t c) { return _mm256_set1_epi16(c); }
    static V Sra(V a, int n) { return _mm256_srai_epi16(a, n); }
};
// The multipliers as vectors in memory: the compiler makes broadcasts of vector constants, which compete
// with the transposes for the shuffle unit, while a multiplication can take its operand from memory.
struct Avx2MemoryConstants : Avx2 {
    alignas(32) static constexpr int16_t kFractions[4][16] = {
        {27146, 27146, 27146, 27146, 27146, 27146, 27146, 27146, 27146, 27146, 27146, 27146, 27146, 27146,
         27146, 27146},
        {9977, 9977, 9977, 9977, 9977, 9977, 9977, 9977, 9977, 9977, 9977, 9977, 9977, 9977, 9977, 9977},
        {5400, 5400, 5400, 5400, 5400, 5400, 5400, 5400, 5400, 5400, 5400, 5400, 5400, 5400, 5400, 5400},
        {20091, 20091, 20091, 20091, 20091, 20091, 20091, 20091, 20091, 20091, 20091, 20091, 20091, 20091,
         20091, 20091},
    };
    static V MulFrac(V a, int16_t c) {
        const int k = c == 27146 ? 0 : c == 9977 ? 1 : c == 5400 ? 2 : 3;
        const int16_t* row = kFractions[k];
        __asm__("" : "+r"(row)); // else the compiler sees the value and makes a broadcast of it again
        return _mm256_mulhi_epi16(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(row)));
    }
};

} // namespace

void InverseBlockPairAvx2(const int16_t* a, const int16_t* b, uint8_t* outA, uint8_t* outB) {
    __m256i r[8];
    for (int v = 0; v < 8; ++v)
        r[v] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(a + v * 8))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(b + v * 8)), 1);
    zov2idct::Transform<Avx2>(r);
    for (int y = 0; y < 8; y += 2) {
        const __m256i packed = _mm256_packus_epi16(r[y], r[y + 1]); // lane 0: a's rows, lane 1: b's
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outA + y * 8), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outB + y * 8), _mm256_extracti128_si256(packed, 1));
    }
}

namespace {
// One row of both blocks (lane 0 the first block's, lane 1 the second's, 16-bit levels) dequantised as
// the plain dequantisation does it (see DequantRow): (x + 32) >> 6 is a rounding multiply by 512.
inline __m256i DequantiseRow(__m256i levels, const DequantRow& dq) {
    const auto load = [](const int16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); };
    const __m256i fine = _mm256_add_epi16(_mm256_mullo_epi16(levels, load(dq.low)),
                                          _mm256_sign_epi16(load(dq.negBias), levels));
    return _mm256_add_epi16(_mm256_mullo_epi16(levels, load(dq.high)),
                            _mm256_mulhrs_epi16(fine, _mm256_set1_epi16(512)));
}

// Rows 2k and 2k + 1 of a pair of blocks' level bytes (natural order, DC apart) for k < chunks,
// sign-extended and dequantised, which it clears; r[v] holds row v of the first block in lane 0, of the
// second in lane 1.
[[gnu::always_inline]] inline void LoadLevels(MacroblockLevels& mb, int b, const DequantRow* dq, int chunks,
                                              __m256i* r) {
    int8_t* first = mb.levels[b];
    int8_t* second = mb.levels[b + 1];
#pragma GCC unroll 4
    for (int k = 0; k < chunks; ++k) {
        __m128i* pa = reinterpret_cast<__m128i*>(first + k * 16);
        __m128i* pb = reinterpret_cast<__m128i*>(second + k * 16);
        const __m256i x =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(pa)), _mm_load_si128(pb), 1);
        _mm_store_si128(pa, _mm_setzero_si128());
        _mm_store_si128(pb, _mm_setzero_si128());
        r[2 * k] = DequantiseRow(_mm256_srai_epi16(_mm256_unpacklo_epi8(x, x), 8), dq[2 * k]);
        r[2 * k + 1] = DequantiseRow(_mm256_srai_epi16(_mm256_unpackhi_epi8(x, x), 8), dq[2 * k + 1]);
    }
    // The DC: (level d + 32) >> 6 as for the others (it has no bias and is never negative).
    const int high = dq[0].high[0], low = dq[0].low[0];
    const int dcA = mb.dcs[b] * high + ((mb.dcs[b] * low + 32) >> 6);
    const int dcB = mb.dcs[b + 1] * high + ((mb.dcs[b + 1] * low + 32) >> 6);
    const __m256i dc =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_cvtsi32_si128(dcA)), _mm_cvtsi32_si128(dcB), 1);
    r[0] = _mm256_blend_epi16(r[0], dc, 1);
}

// The transform's output (r[x]: column x over y, 16 x the samples) to bytes: rows[k] holds rows 2k and
// 2k + 1 of the first block in lane 0, of the second in lane 1. The samples are packed to bytes before the
// last transpose (packing saturates each value alone, so the order does not matter).
[[gnu::always_inline]] inline void ColumnsToRows(__m256i* r, __m256i* rows) {
    const __m256i round = _mm256_set1_epi16(1 << (zov2idct::kSampleShift - 1));
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x)
        r[x] = _mm256_srai_epi16(_mm256_adds_epi16(r[x], round), zov2idct::kSampleShift);
    const __m256i p0 = _mm256_packus_epi16(r[0], r[1]), p1 = _mm256_packus_epi16(r[2], r[3]);
    const __m256i p2 = _mm256_packus_epi16(r[4], r[5]), p3 = _mm256_packus_epi16(r[6], r[7]);
    // Columns (0 1), (2 3), (4 5), (6 7) -> rows (0 1), (2 3), (4 5), (6 7).
    const __m256i t0 = _mm256_unpacklo_epi8(p0, p1), t1 = _mm256_unpackhi_epi8(p0, p1); // 0 2, 1 3
    const __m256i t2 = _mm256_unpacklo_epi8(p2, p3), t3 = _mm256_unpackhi_epi8(p2, p3); // 4 6, 5 7
    const __m256i s0 = _mm256_unpacklo_epi8(t0, t1), s1 = _mm256_unpackhi_epi8(t0, t1); // 0-3: y 0-3, 4-7
    const __m256i s2 = _mm256_unpacklo_epi8(t2, t3), s3 = _mm256_unpackhi_epi8(t2, t3); // 4-7: y 0-3, 4-7
    rows[0] = _mm256_unpacklo_epi32(s0, s2);
    rows[1] = _mm256_unpackhi_epi32(s0, s2);
    rows[2] = _mm256_unpacklo_epi32(s1, s3);
    rows[3] = _mm256_unpackhi_epi32(s1, s3);
}

// Whether a pair's transform is done in one go (InverseSimplePair): both blocks flat, or both with nothing
// beyond group 0.
inline bool SimplePair(const MacroblockLevels& mb, int b) {
    return (mb.flat >> b & 3) == 3 || (mb.low >> b & 3) == 3;
}

// The samples of such a pair (see ColumnsToRows): a pair of flat blocks is its DC levels; blocks whose
// levels all lie in the first two rows and columns (as most chroma blocks) skip the operations on zeros.
[[gnu::always_inline]] inline void InverseSimplePair(MacroblockLevels& mb, int b, const DequantRow* dq,
                                                     __m256i* rows) {
    if ((mb.flat >> b & 3) == 3) {
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi8(char(mb.dcs[b]))),
                                                  _mm_set1_epi8(char(mb.dcs[b + 1])), 1);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) rows[k] = v;
        return;
    }
    __m256i r[8];
    LoadLevels(mb, b, dq, 1, r);
    zov2idct::Idct8FirstTwo<Avx2MemoryConstants>(r);
    // Only columns 0 and 1 are non-zero: the first two rows of the transpose.
    const __m256i t0 = _mm256_unpacklo_epi16(r[0], r[1]), t2 = _mm256_unpacklo_epi16(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi16(r[4], r[5]), t6 = _mm256_unpacklo_epi16(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi32(t0, t2), u4 = _mm256_unpacklo_epi32(t4, t6);
    r[0] = _mm256_unpacklo_epi64(u0, u4);
    r[1] = _mm256_unpackhi_epi64(u0, u4);
    zov2idct::Idct8FirstTwo<Avx2MemoryConstants>(r);
    ColumnsToRows(r, rows);
}

// The first half of the full transform of a pair: dequantisation, the vertical pass and the transpose.
[[gnu::always_inline]] inline void InverseFirstHalf(MacroblockLevels& mb, int b, const DequantRow* dq,
                                                    __m256i* r) {
    LoadLevels(mb, b, dq, 4, r);
    zov2idct::Idct8<Avx2MemoryConstants>(r);
    zov2idct::Transpose8<Avx2>(r);
}

// The rest: the horizontal pass and the samples as bytes.
[[gnu::always_inline]] inline void InverseSecondHalf(__m256i* r, __m256i* rows) {
    zov2idct::Idct8<Avx2MemoryConstants>(r);
    ColumnsToRows(r, rows);
}

} // namespace

// The chroma blocks of a macroblock to U and V bytes interleaved as UYVY has them: 32 bytes k hold chroma
// rows 2k and 2k + 1 (16 bytes each).
void InverseChromaAvx2(MacroblockLevels& mb, const DequantRow* dq, uint8_t* uv) {
    __m256i rows[4];
    if (SimplePair(mb, 4)) {
        InverseSimplePair(mb, 4, dq, rows);
    } else {
        __m256i r[8];
        InverseFirstHalf(mb, 4, dq, r);
        InverseSecondHalf(r, rows);
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const __m256i x = _mm256_permute4x64_epi64(rows[k], 0xD8); // U 2k, V 2k | U 2k+1, V 2k+1
        _mm256_store_si256(reinterpret_cast<__m256i*>(uv + 32 * k),
                           _mm256_unpacklo_epi8(x, _mm256_bsrli_epi128(x, 8)));
    }
}

// The luma blocks of one half (0: Y0 Y1, rows 0-7; 1: Y2 Y3, rows 8-15) to UYVY rows with the chroma of
// InverseChromaAvx2, in two steps that the caller may place apart: the first leaves its results in `state`
// (256 bytes, 32-aligned), the second writes the rows. The samples go from the transform to the picture
// without a stop in memory.
void InverseLumaFirstAvx2(MacroblockLevels& mb, int half, const DequantRow* dq, int16_t* state) {
    __m256i* st = reinterpret_cast<__m256i*>(state);
    __m256i r[8];
    if (SimplePair(mb, 2 * half)) {
        InverseSimplePair(mb, 2 * half, dq, r);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) _mm256_store_si256(st + k, r[k]);
        return;
    }
    InverseFirstHalf(mb, 2 * half, dq, r);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) _mm256_store_si256(st + k, r[k]);
}

void InverseLumaSecondAvx2(const MacroblockLevels& mb, int half, const int16_t* state, const uint8_t* uv) {
    const __m256i* st = reinterpret_cast<const __m256i*>(state);
    __m256i rows[4];
    if (SimplePair(mb, 2 * half)) {
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) rows[k] = _mm256_load_si256(st + k);
    } else {
        __m256i r[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) r[k] = _mm256_load_si256(st + k);
        InverseSecondHalf(r, rows);
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        // Luma rows 2k and 2k + 1 of this half in the two lanes; both take chroma row 4 half + k.
        const __m256i y = _mm256_permute4x64_epi64(rows[k], 0xD8);
        const __m256i chroma = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(uv + 16 * (4 * half + k))));
        const __m256i lo = _mm256_unpacklo_epi8(chroma, y), hi = _mm256_unpackhi_epi8(chroma, y);
        uint8_t* row = mb.dst + (8 * half + 2 * k) * mb.stride;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + mb.stride),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
    }
}

} // namespace vistrel::vfw
