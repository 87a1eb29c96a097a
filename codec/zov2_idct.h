// The decoder's inverse DCT, written once over a vector-operations policy: eight 16-bit lanes (SSE2, one
// block) or sixteen (AVX2, two blocks side by side in the two 128-bit lanes).
//
// It is the AAN factorisation in 16-bit fixed point. Inputs are F(u,v) s(u) s(v) / 8 in units of 1/16
// (the dequantisation folds all of that in), so the output is 16 x the sample. Products are high halves
// of 16 x 16-bit multiplications, constants above 1 split into whole parts and a fraction; sums saturate,
// so that a damaged stream gives a wrong picture, never wrapped garbage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace vistrel::vfw {

// A macroblock as the fast path's reading leaves it for the transform: the level bytes of its six blocks
// (Y0 Y1 Y2 Y3 U V) in natural order without the DC (the reading writes only those that are not zero, the
// transform clears again what it reads), the DC levels as coded (`dcs`), which blocks are flat (one value:
// their DC level) and which have nothing beyond group 0 (`low`), and where its 16 UYVY rows go.
struct MacroblockLevels {
    alignas(32) int8_t levels[6][64];
    uint8_t dcs[6];
    unsigned flat, low;
    uint8_t* dst;
    ptrdiff_t stride;
};

} // namespace vistrel::vfw

namespace vistrel::vfw::zov2idct {

constexpr int kSampleShift = 4;

struct Sse2 {
    using V = __m128i;
    static V Add(V a, V b) { return _mm_adds_epi16(a, b); }
    static V Sub(V a, V b) { return _mm_subs_epi16(a, b); }
    static V MulFrac(V a, int16_t c) { return _mm_mulhi_epi16(a, _mm_set1_epi16(c)); }
    static V Lo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V Hi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V Lo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V Hi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    static V Lo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V Hi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
    static V Set1(int16_t c) { return _mm_set1_epi16(c); }
    static V Sra(V a, int n) { return _mm_srai_epi16(a, n); }
    static V PackU8(V a, V b) { return _mm_packus_epi16(a, b); }
};

template <class O>
inline typename O::V Mul1414(typename O::V x) { // 1 + 0.414213562
    return O::Add(x, O::MulFrac(x, 27146));
}
template <class O>
inline typename O::V Mul1847(typename O::V x) { // 2 - 0.152240935
    return O::Sub(O::Add(x, x), O::MulFrac(x, 9977));
}
template <class O>
inline typename O::V Mul1082(typename O::V x) { // 1 + 0.082392200
    return O::Add(x, O::MulFrac(x, 5400));
}
template <class O>
inline typename O::V Mul2613(typename O::V x) { // 2 x (1 + 0.306562965)
    const typename O::V y = O::Add(x, O::MulFrac(x, 20091));
    return O::Add(y, y);
}

template <class O>
inline void Idct8(typename O::V* d) {
    using V = typename O::V;
    V tmp10 = O::Add(d[0], d[4]), tmp11 = O::Sub(d[0], d[4]);
    V tmp13 = O::Add(d[2], d[6]);
    V tmp12 = O::Sub(Mul1414<O>(O::Sub(d[2], d[6])), tmp13);
    const V e0 = O::Add(tmp10, tmp13), e3 = O::Sub(tmp10, tmp13);
    const V e1 = O::Add(tmp11, tmp12), e2 = O::Sub(tmp11, tmp12);
    const V z13 = O::Add(d[5], d[3]), z10 = O::Sub(d[5], d[3]);
    const V z11 = O::Add(d[1], d[7]), z12 = O::Sub(d[1], d[7]);
    const V tmp7 = O::Add(z11, z13);
    tmp11 = Mul1414<O>(O::Sub(z11, z13));
    const V z5 = Mul1847<O>(O::Add(z10, z12));
    tmp10 = O::Sub(Mul1082<O>(z12), z5);
    tmp12 = O::Sub(z5, Mul2613<O>(z10));
    const V tmp6 = O::Sub(tmp12, tmp7);
    const V tmp5 = O::Sub(tmp11, tmp6);
    const V tmp4 = O::Add(tmp10, tmp5);
    d[0] = O::Add(e0, tmp7);
    d[7] = O::Sub(e0, tmp7);
    d[1] = O::Add(e1, tmp6);
    d[6] = O::Sub(e1, tmp6);
    d[2] = O::Add(e2, tmp5);
    d[5] = O::Sub(e2, tmp5);
    d[3] = O::Sub(e3, tmp4);
    d[4] = O::Add(e3, tmp4);
}

// Idct8 for inputs of which only d[0] and d[1] may be non-zero: the same operations less those on zeros
// (x + 0, x - 0 and 0 x c are exact even when saturating), so the outputs are those of Idct8.
template <class O>
inline void Idct8FirstTwo(typename O::V* d) {
    using V = typename O::V;
    const V d0 = d[0], d1 = d[1];
    const V tmp11 = Mul1414<O>(d1);
    const V z5 = Mul1847<O>(d1);
    const V tmp10 = O::Sub(Mul1082<O>(d1), z5);
    const V tmp6 = O::Sub(z5, d1);
    const V tmp5 = O::Sub(tmp11, tmp6);
    const V tmp4 = O::Add(tmp10, tmp5);
    d[0] = O::Add(d0, d1);
    d[7] = O::Sub(d0, d1);
    d[1] = O::Add(d0, tmp6);
    d[6] = O::Sub(d0, tmp6);
    d[2] = O::Add(d0, tmp5);
    d[5] = O::Sub(d0, tmp5);
    d[3] = O::Sub(d0, tmp4);
    d[4] = O::Add(d0, tmp4);
}

// 8 x 8 transpose within each 128-bit lane.
template <class O>
inline void Transpose8(typename O::V* r) {
    using V = typename O::V;
    V t0 = O::Lo16(r[0], r[1]), t1 = O::Hi16(r[0], r[1]);
    V t2 = O::Lo16(r[2], r[3]), t3 = O::Hi16(r[2], r[3]);
    V t4 = O::Lo16(r[4], r[5]), t5 = O::Hi16(r[4], r[5]);
    V t6 = O::Lo16(r[6], r[7]), t7 = O::Hi16(r[6], r[7]);
    V u0 = O::Lo32(t0, t2), u1 = O::Hi32(t0, t2);
    V u2 = O::Lo32(t1, t3), u3 = O::Hi32(t1, t3);
    V u4 = O::Lo32(t4, t6), u5 = O::Hi32(t4, t6);
    V u6 = O::Lo32(t5, t7), u7 = O::Hi32(t5, t7);
    r[0] = O::Lo64(u0, u4);
    r[1] = O::Hi64(u0, u4);
    r[2] = O::Lo64(u1, u5);
    r[3] = O::Hi64(u1, u5);
    r[4] = O::Lo64(u2, u6);
    r[5] = O::Hi64(u2, u6);
    r[6] = O::Lo64(u3, u7);
    r[7] = O::Hi64(u3, u7);
}

// Rows of coefficients (row v over u) in, rows of samples x 16 out (row y over x), in place.
template <class O>
inline void Transform(typename O::V* r) {
    Idct8<O>(r); // vertical: r[y] holds row y over u
    Transpose8<O>(r);
    Idct8<O>(r); // horizontal: r[x] holds column x over y
    Transpose8<O>(r);
    const typename O::V round = O::Set1(1 << (kSampleShift - 1));
    for (int y = 0; y < 8; ++y) r[y] = O::Sra(O::Add(r[y], round), kSampleShift);
}

// coef: natural order [v][u], dequantised; out: 8 rows of 8 samples.
template <class O>
inline void InverseBlock(const int16_t* coef, uint8_t* out) {
    __m128i r[8];
    for (int v = 0; v < 8; ++v) r[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(coef + v * 8));
    Transform<O>(r);
    for (int y = 0; y < 8; y += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * 8), O::PackU8(r[y], r[y + 1]));
}

} // namespace vistrel::vfw::zov2idct
