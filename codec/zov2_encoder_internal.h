// What the coder's variants share: the quantised levels of a block and the macroblock kernel type.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vistrel::codec {

// Levels of one block: 16 words of four signed bytes, one word per 2 x 2 square in square order
// (u / 2) * 4 + v / 2, bytes = the group members in order (saturated to -128..127). The DC level (0-255,
// never saturated) is kept apart; byte 0 of square 0 is not used.
struct alignas(64) BlockLevels {
    uint32_t sq[16];
    int32_t dc;
};

// Quantiser multipliers in the two layouts the kernels want: natural [v][u] and transposed [u][v].
struct QuantTables {
    alignas(32) int16_t rNat[64];
    alignas(32) int16_t rT[64];
};

// Transforms and quantises the six blocks of one 16 x 16 UYVY macroblock (rows `stride` bytes apart).
using MacroblockKernel = void (*)(const uint8_t* p, ptrdiff_t stride, const QuantTables& t, BlockLevels* out);

void MacroblockScalar(const uint8_t* p, ptrdiff_t stride, const QuantTables& t, BlockLevels* out);
#if defined(__x86_64__) || defined(__i386__)
void MacroblockSse2(const uint8_t* p, ptrdiff_t stride, const QuantTables& t, BlockLevels* out);
void MacroblockAvx2(const uint8_t* p, ptrdiff_t stride, const QuantTables& t, BlockLevels* out);
#endif

} // namespace vistrel::codec
