// SSE2 macroblock kernel: one block per pass, the same 16-bit operations as the scalar reference.
#include <emmintrin.h>

#include "codec/zov2_encoder_internal.h"
#include "codec/zov2_fdct.h"

namespace vistrel::codec {

namespace {

// Turns one macroblock into quantised levels, a block at a time. MacroblockSse2 sorts the pixels
// into four luma arrays and one each for U and V, then passes them in turn to TransformBlock,
// which applies Fdct8 through Sse2Ops, transposes, applies it again, quantises and packs. Any
// change to the arithmetic here has to be made in the other kernels too, or their levels stop
// matching.
struct Sse2Ops {
    static __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
    static __m128i Dbl(__m128i a) { return _mm_add_epi16(a, a); }
    static __m128i MulHi(__m128i a, int16_t c) { return _mm_mulhi_epi16(a, _mm_set1_epi16(c)); }
};

// After the first two rounds u0 holds columns 0 and 1 of rows 0-3 and u4 the same of rows 4-7;
// joining their low halves gives column 0 complete.
inline void Transpose8(__m128i* r) {
    __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i t4 = _mm_unpacklo_epi16(r[4], r[5]), t5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i t6 = _mm_unpacklo_epi16(r[6], r[7]), t7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
    __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
    r[0] = _mm_unpacklo_epi64(u0, u4);
    r[1] = _mm_unpackhi_epi64(u0, u4);
    r[2] = _mm_unpacklo_epi64(u1, u5);
    r[3] = _mm_unpackhi_epi64(u1, u5);
    r[4] = _mm_unpacklo_epi64(u2, u6);
    r[5] = _mm_unpackhi_epi64(u2, u6);
    r[6] = _mm_unpacklo_epi64(u3, u7);
    r[7] = _mm_unpackhi_epi64(u3, u7);
}

// r: the block's rows (samples x 16). Vertical pass on the rows, round, transpose, horizontal pass:
// register u then holds frequencies (u, 0..7).
inline void TransformBlock(__m128i* r, const QuantTables& t, BlockLevels& out) {
    fdct::Fdct8<Sse2Ops>(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
    const __m128i round = _mm_set1_epi16(fdct::kPassRound);
    // The shift is arithmetic, so halves go upwards: 12 becomes 2, -12 becomes -1.
    for (int i = 0; i < 8; ++i) r[i] = _mm_srai_epi16(_mm_add_epi16(r[i], round), fdct::kPassShift);
    Transpose8(r);
    fdct::Fdct8<Sse2Ops>(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
    for (int u = 0; u < 8; ++u) {
        // The aligned load relies on the table's 32-byte alignment; steps of eight words keep
        // every address a multiple of 16.
        const __m128i q = _mm_load_si128(reinterpret_cast<const __m128i*>(t.rT + u * 8));
        // (x * r + 32768) >> 16 = high half + bit 15 of the low half.
        r[u] = _mm_add_epi16(_mm_mulhi_epi16(r[u], q), _mm_srli_epi16(_mm_mullo_epi16(r[u], q), 15));
    }
    // Taken while still 16 bits wide, since the pack below saturates at 127 and a DC can reach
    // 255.
    out.dc = static_cast<int16_t>(_mm_cvtsi128_si32(r[0]));
    for (int up = 0; up < 4; ++up) {
        const __m128i a = _mm_unpacklo_epi32(r[2 * up], r[2 * up + 1]); // groups (2up, 0), (2up, 2)
        const __m128i b = _mm_unpackhi_epi32(r[2 * up], r[2 * up + 1]); // groups (2up, 4), (2up, 6)
        // Each 32-bit word becomes one 2 x 2 square: for up = 1, word 4 holds (2,0), (2,1), (3,0),
        // (3,1).
        _mm_store_si128(reinterpret_cast<__m128i*>(out.sq + up * 4), _mm_packs_epi16(a, b));
    }
}

} // namespace

void MacroblockSse2(const uint8_t* p, ptrdiff_t stride, const QuantTables& t, BlockLevels* out) {
    __m128i y[4][8];
    __m128i u[8], v[8];
    const __m128i yMask = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
    const __m128i cMask = _mm_set1_epi16(0x00FF);
    const __m128i lowWord = _mm_set1_epi32(0xFFFF);
    for (int r = 0; r < 16; r += 2) {
        const __m128i* rowA = reinterpret_cast<const __m128i*>(p + r * stride);
        const __m128i* rowB = reinterpret_cast<const __m128i*>(p + (r + 1) * stride);
        const __m128i a0 = _mm_loadu_si128(rowA), a1 = _mm_loadu_si128(rowA + 1);
        const __m128i b0 = _mm_loadu_si128(rowB), b1 = _mm_loadu_si128(rowB + 1);
        // Row pair r = 10 goes to blocks 2 and 3, rows 2 and 3.
        const int blk = (r / 8) * 2, row = r % 8;
        // Luma is the high byte of each 16-bit word, so masking and shifting right by 4 leaves the
        // sample times 16.
        y[blk][row] = _mm_srli_epi16(_mm_and_si128(a0, yMask), 4);
        y[blk + 1][row] = _mm_srli_epi16(_mm_and_si128(a1, yMask), 4);
        y[blk][row + 1] = _mm_srli_epi16(_mm_and_si128(b0, yMask), 4);
        y[blk + 1][row + 1] = _mm_srli_epi16(_mm_and_si128(b1, yMask), 4);
        const __m128i c0 =
            _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(a0, cMask), _mm_and_si128(b0, cMask)), 1);
        const __m128i c1 =
            _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(a1, cMask), _mm_and_si128(b1, cMask)), 1);
        // The mask clears V from the upper half of each 32-bit unit. Otherwise the signed pack
        // would see U = 100, V = 128 as a huge number and saturate it to 32767.
        u[r / 2] = _mm_slli_epi16(_mm_packs_epi32(_mm_and_si128(c0, lowWord), _mm_and_si128(c1, lowWord)), 4);
        v[r / 2] = _mm_slli_epi16(_mm_packs_epi32(_mm_srli_epi32(c0, 16), _mm_srli_epi32(c1, 16)), 4);
    }
    for (int i = 0; i < 4; ++i) TransformBlock(y[i], t, out[i]);
    TransformBlock(u, t, out[4]);
    TransformBlock(v, t, out[5]);
}

} // namespace vistrel::codec
