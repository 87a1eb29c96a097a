// The decoder's inverse transform for two blocks at once (compiled for AVX2, used when the processor has it).
#include "platform/vfw/zov2_idct.h"

namespace vistrel::vfw {

namespace {
// The operations that zov2idct::Transform is given for sixteen 16-bit values: two lanes of eight,
// one block in each. The unpacks below work within a lane, so the two blocks never mix.
struct Avx2 {
    using V = __m256i;
    // Saturating: a sum beyond 32767 stays at 32767 instead of wrapping to a negative sample.
    static V Add(V a, V b) { return _mm256_adds_epi16(a, b); }
    static V Sub(V a, V b) { return _mm256_subs_epi16(a, b); }
    // Keeps the high half of the product, a * c / 65536 rounded down: 1000 with c = 16384 gives
    // 250.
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
} // namespace

// Both coefficient blocks must be 16-byte aligned, because the loads are aligned ones; the outputs
// may stand at any address.
void InverseBlockPairAvx2(const int16_t* a, const int16_t* b, uint8_t* outA, uint8_t* outB) {
    __m256i r[8];
    for (int v = 0; v < 8; ++v)
        r[v] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(a + v * 8))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(b + v * 8)), 1);
    zov2idct::Transform<Avx2>(r);
    for (int y = 0; y < 8; y += 2) {
        // Packing also clamps to 0-255, so the transform may leave values outside the range of a
        // sample.
        const __m256i packed = _mm256_packus_epi16(r[y], r[y + 1]); // lane 0: a's rows, lane 1: b's
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outA + y * 8), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outB + y * 8), _mm256_extracti128_si256(packed, 1));
    }
}

} // namespace vistrel::vfw
