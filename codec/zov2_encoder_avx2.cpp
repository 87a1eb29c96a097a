// AVX2 macroblock kernel: two blocks side by side in the two 128-bit lanes (Y0|Y1, Y2|Y3, U|V), each lane
// running exactly the SSE2 kernel's operations.
#include <immintrin.h>

#include "codec/zov2_encoder_internal.h"
#include "codec/zov2_fdct.h"

namespace vistrel::codec {

namespace {

// Turns one macroblock into quantised levels, two blocks per pass. MacroblockAvx2 takes the rows
// in pairs, splits luma from chroma, scales the samples by 16 and calls TransformPair three times.
// That runs the shared Fdct8 through Avx2Ops twice with Transpose8 in between, multiplies by the
// table and packs the results to bytes. The register arrays are overwritten on the way, so each
// set serves one call.
struct Avx2Ops {
    static __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
    static __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
    static __m256i Dbl(__m256i a) { return _mm256_add_epi16(a, a); }
    static __m256i MulHi(__m256i a, int16_t c) { return _mm256_mulhi_epi16(a, _mm256_set1_epi16(c)); }
};

// Interleaves by 16, 32 and then 64 bits. These unpacks never cross the 128-bit boundary, so each
// lane transposes its own 8 x 8 block.
inline void Transpose8(__m256i* r) {
    __m256i t0 = _mm256_unpacklo_epi16(r[0], r[1]), t1 = _mm256_unpackhi_epi16(r[0], r[1]);
    __m256i t2 = _mm256_unpacklo_epi16(r[2], r[3]), t3 = _mm256_unpackhi_epi16(r[2], r[3]);
    __m256i t4 = _mm256_unpacklo_epi16(r[4], r[5]), t5 = _mm256_unpackhi_epi16(r[4], r[5]);
    __m256i t6 = _mm256_unpacklo_epi16(r[6], r[7]), t7 = _mm256_unpackhi_epi16(r[6], r[7]);
    __m256i u0 = _mm256_unpacklo_epi32(t0, t2), u1 = _mm256_unpackhi_epi32(t0, t2);
    __m256i u2 = _mm256_unpacklo_epi32(t1, t3), u3 = _mm256_unpackhi_epi32(t1, t3);
    __m256i u4 = _mm256_unpacklo_epi32(t4, t6), u5 = _mm256_unpackhi_epi32(t4, t6);
    __m256i u6 = _mm256_unpacklo_epi32(t5, t7), u7 = _mm256_unpackhi_epi32(t5, t7);
    r[0] = _mm256_unpacklo_epi64(u0, u4);
    r[1] = _mm256_unpackhi_epi64(u0, u4);
    r[2] = _mm256_unpacklo_epi64(u1, u5);
    r[3] = _mm256_unpackhi_epi64(u1, u5);
    r[4] = _mm256_unpacklo_epi64(u2, u6);
    r[5] = _mm256_unpackhi_epi64(u2, u6);
    r[6] = _mm256_unpacklo_epi64(u3, u7);
    r[7] = _mm256_unpackhi_epi64(u3, u7);
}

inline void TransformPair(__m256i* r, const QuantTables& t, BlockLevels& lo, BlockLevels& hi) {
    fdct::Fdct8<Avx2Ops>(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
    const __m256i round = _mm256_set1_epi16(fdct::kPassRound);
    for (int i = 0; i < 8; ++i) r[i] = _mm256_srai_epi16(_mm256_add_epi16(r[i], round), fdct::kPassShift);
    Transpose8(r);
    fdct::Fdct8<Avx2Ops>(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
    for (int u = 0; u < 8; ++u) {
        // After the second pass register u runs over the vertical frequencies, hence the
        // transposed table; both lanes get the same eight multipliers.
        const __m256i q =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.rT + u * 8)));
        // Rounds the product to the nearest level: 1000 x 100 has high half 1 and bit 15 of the
        // low half set, giving 2 for 1.53.
        r[u] =
            _mm256_add_epi16(_mm256_mulhi_epi16(r[u], q), _mm256_srli_epi16(_mm256_mullo_epi16(r[u], q), 15));
    }
    // Words 0 and 8 open the two lanes. They must be read before the packing below, which would
    // clamp a DC of 200 to 127.
    lo.dc = static_cast<int16_t>(_mm256_extract_epi16(r[0], 0));
    hi.dc = static_cast<int16_t>(_mm256_extract_epi16(r[0], 8));
    for (int up = 0; up < 4; ++up) {
        const __m256i a = _mm256_unpacklo_epi32(r[2 * up], r[2 * up + 1]);
        const __m256i b = _mm256_unpackhi_epi32(r[2 * up], r[2 * up + 1]);
        const __m256i packed = _mm256_packs_epi16(a, b);
        _mm_store_si128(reinterpret_cast<__m128i*>(lo.sq + up * 4), _mm256_castsi256_si128(packed));
        // The pack also stays within lanes, so the upper half belongs wholly to the second block.
        _mm_store_si128(reinterpret_cast<__m128i*>(hi.sq + up * 4), _mm256_extracti128_si256(packed, 1));
    }
}

} // namespace

void MacroblockAvx2(const uint8_t* p, ptrdiff_t stride, const QuantTables& t, BlockLevels* out) {
    __m256i y[2][8], uv[8];
    const __m256i yMask = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
    const __m256i cMask = _mm256_set1_epi16(0x00FF);
    const __m256i lowWord = _mm256_set1_epi32(0xFFFF);
    for (int r = 0; r < 16; r += 2) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + r * stride));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + (r + 1) * stride));
        y[r / 8][r % 8] = _mm256_srli_epi16(_mm256_and_si256(a, yMask), 4);
        y[r / 8][r % 8 + 1] = _mm256_srli_epi16(_mm256_and_si256(b, yMask), 4);
        // Averages the chroma of two rows, rounding down: 101 and 104 give 102.
        const __m256i c =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_and_si256(a, cMask), _mm256_and_si256(b, cMask)), 1);
        // lane 0: U0..U3 V0..V3, lane 1: U4..U7 V4..V7 -> lane 0 the U row, lane 1 the V row.
        const __m256i packed = _mm256_packs_epi32(_mm256_and_si256(c, lowWord), _mm256_srli_epi32(c, 16));
        // Takes the 64-bit quarters in the order 0, 2, 1, 3, because the pack left U and V halves
        // in both lanes.
        uv[r / 2] = _mm256_slli_epi16(_mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)), 4);
    }
    TransformPair(y[0], t, out[0], out[1]);
    TransformPair(y[1], t, out[2], out[3]);
    TransformPair(uv, t, out[4], out[5]);
}

} // namespace vistrel::codec
