// The coder's 8-point forward DCT, written once over a vector-operations policy so that the scalar
// reference and the SSE2 / AVX2 variants run the same 16-bit operations in the same order and therefore
// produce the same levels bit for bit.
//
// It is the AAN factorisation: the outputs carry the factors s(k) that the quantiser multipliers take
// out again. Every product is the high half of a 16 x 16-bit signed multiplication (what pmulhw gives);
// constants of 0.5 or more take the input doubled first, 1.306... is 1 + 0.306....
// The picture samples enter multiplied by 16. After the first (vertical) pass the values are rounded
// down by 3 bits, so that the second (horizontal) pass ends at 2 x the AAN outputs: 16 F(u,v) s(u) s(v),
// DC = 2 x the sum of the 64 samples. No intermediate leaves the 16-bit range for samples 0-255.
#pragma once

#include <cstdint>

namespace vistrel::codec::fdct {

// Multipliers, Q16 unless noted.
constexpr int16_t kC0707x2 = 23170; // 0.707106781 in Q15 (applied to the doubled input)
constexpr int16_t kC0541x2 = 17734; // 0.541196100 in Q15 (applied to the doubled input)
constexpr int16_t kC0382 = 25080;   // 0.382683433
constexpr int16_t kC0306 = 20091;   // 1.306562965 - 1

// Ops must provide: V Add(V, V), Sub(V, V), MulHi(V, int16_t constant), Dbl(V). All wrap like the
// 16-bit vector instructions.
template <class Ops, class V>
inline void Fdct8(V& d0, V& d1, V& d2, V& d3, V& d4, V& d5, V& d6, V& d7) {
    V tmp0 = Ops::Add(d0, d7), tmp7 = Ops::Sub(d0, d7);
    V tmp1 = Ops::Add(d1, d6), tmp6 = Ops::Sub(d1, d6);
    V tmp2 = Ops::Add(d2, d5), tmp5 = Ops::Sub(d2, d5);
    V tmp3 = Ops::Add(d3, d4), tmp4 = Ops::Sub(d3, d4);

    // Even part.
    V tmp10 = Ops::Add(tmp0, tmp3), tmp13 = Ops::Sub(tmp0, tmp3);
    V tmp11 = Ops::Add(tmp1, tmp2), tmp12 = Ops::Sub(tmp1, tmp2);
    d0 = Ops::Add(tmp10, tmp11);
    d4 = Ops::Sub(tmp10, tmp11);
    V z1 = Ops::MulHi(Ops::Dbl(Ops::Add(tmp12, tmp13)), kC0707x2);
    d2 = Ops::Add(tmp13, z1);
    d6 = Ops::Sub(tmp13, z1);

    // Odd part.
    tmp10 = Ops::Add(tmp4, tmp5);
    tmp11 = Ops::Add(tmp5, tmp6);
    tmp12 = Ops::Add(tmp6, tmp7);
    V z5 = Ops::MulHi(Ops::Sub(tmp10, tmp12), kC0382);
    V z2 = Ops::Add(Ops::MulHi(Ops::Dbl(tmp10), kC0541x2), z5);
    V z4 = Ops::Add(Ops::Add(tmp12, Ops::MulHi(tmp12, kC0306)), z5);
    V z3 = Ops::MulHi(Ops::Dbl(tmp11), kC0707x2);
    V z11 = Ops::Add(tmp7, z3), z13 = Ops::Sub(tmp7, z3);
    d5 = Ops::Add(z13, z2);
    d3 = Ops::Sub(z13, z2);
    d1 = Ops::Add(z11, z4);
    d7 = Ops::Sub(z11, z4);
}

// Rounding between the passes: (x + 4) >> 3, arithmetic.
constexpr int kPassShift = 3;
constexpr int16_t kPassRound = 4;

} // namespace vistrel::codec::fdct
