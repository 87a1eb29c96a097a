// Tables of the ZOV2 picture format shared by the coder (capdriver) and the decoder (platform/vfw).
//
// ZOV2 is an intra-only DCT format: 16 x 16 macroblocks of four 8 x 8 luma blocks and one U and one V
// block (chroma halved vertically from the card's 4:2:2), the 8 x 8 DCT, a quantiser built from the
// MPEG-1 default intra matrix (ISO/IEC 11172-2, 2.4.3.2) and a bit stream of its own: levels in 16 groups
// of 2 x 2 frequencies, a pattern code per group saying which of its four levels are zero, and short
// level codes with a 13-bit escape. Bits are packed least significant first into 32-bit little-endian
// words; there is no picture header.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vistrel::codec {

// ---- Quantiser -----------------------------------------------------------------------------------------

// MPEG-1 default intra quantiser matrix, row v (vertical frequency), column u (horizontal frequency).
inline constexpr uint8_t kIntraMatrix[8][8] = {
    {8, 16, 19, 22, 26, 27, 29, 34},  //
    {16, 16, 22, 24, 27, 29, 34, 37}, //
    {19, 22, 26, 27, 29, 34, 34, 38}, //
    {22, 22, 26, 27, 29, 34, 37, 40}, //
    {22, 26, 27, 29, 32, 35, 40, 48}, //
    {26, 27, 29, 32, 35, 40, 48, 58}, //
    {26, 27, 29, 34, 38, 46, 56, 69}, //
    {27, 29, 35, 38, 46, 56, 69, 83}, //
};

// s(0) = 1, s(k) = sqrt(2) cos(k pi / 16): the scale factors the AAN transform leaves in its outputs.
double AanScale(int k);

// Quantiser scale Q 4-32 (0 means 10) and coefficient limit F 40-64 (clamped); the last group that may
// be coded is F / 4 - 1.
constexpr int kMinQ = 4, kMaxQ = 32, kDefaultQ = 10;
constexpr int kMinF = 40, kMaxF = 64;
constexpr int EffectiveQ(int q) {
    return q == 0 ? kDefaultQ : (q < kMinQ ? kMinQ : (q > kMaxQ ? kMaxQ : q));
}
constexpr int EffectiveF(int f) {
    return f < kMinF ? kMinF : (f > kMaxF ? kMaxF : f);
}
constexpr int LastGroup(int f) {
    return EffectiveF(f) / 4 - 1;
}

// The 16-bit multiplier r(u, v) that turns the coder's transform value into a level:
// level = (x * r + 32768) >> 16. r(0,0) = 512 for every Q. Index [v][u].
// The frequencies of groups 13 and 15 are never coded; their multiplier is 0 so that the coder's level
// there is 0 whatever the picture holds.
int QuantMultiplier(int q, int u, int v);

// ---- Groups --------------------------------------------------------------------------------------------

// Top-left frequency (u, v) of each group; its members are (u, v), (u, v+1), (u+1, v), (u+1, v+1).
struct GroupOrigin {
    uint8_t u, v;
};
inline constexpr GroupOrigin kGroups[16] = {
    {0, 0}, {0, 2}, {2, 0}, {2, 2}, {4, 0}, {0, 4}, {6, 0}, {4, 2},
    {2, 4}, {0, 6}, {6, 2}, {4, 4}, {2, 6}, {6, 4}, {4, 6}, {6, 6},
};
// Groups 13 and 15 hold frequencies that are never coded: always all zero.
constexpr bool GroupAlwaysZero(int g) {
    return g == 13 || g == 15;
}

// The coder keeps the levels of a block as 16 words of four signed bytes, one word per 2 x 2 square in
// "square order" (u / 2) * 4 + (v / 2); the bytes are the group members in order. This maps a group
// to its square.
constexpr int GroupSquare(int g) {
    return (kGroups[g].u / 2) * 4 + kGroups[g].v / 2;
}
// Natural index v * 8 + u of member m (0-3) of group g.
constexpr int MemberIndex(int g, int m) {
    return (kGroups[g].v + (m & 1)) * 8 + kGroups[g].u + (m >> 1);
}

// ---- Codes ---------------------------------------------------------------------------------------------

// A code as it is written: the bits in writing order, packed least significant first.
struct BitCode {
    uint16_t bits;
    uint8_t length;
};

constexpr BitCode FromWritten(std::string_view written) {
    BitCode c{0, 0};
    for (char ch : written) {
        if (ch == '1') c.bits = static_cast<uint16_t>(c.bits | (1u << c.length));
        ++c.length;
    }
    return c;
}

// Pattern codes of group 0, indexed by which of members 1, 2, 3 are zero (bit 0 member 1 ... bit 2
// member 3).
inline constexpr BitCode kGroup0Pattern[8] = {
    FromWritten("00"),   // none zero
    FromWritten("1100"), // 1
    FromWritten("1110"), // 2
    FromWritten("1101"), // 1, 2
    FromWritten("100"),  // 3
    FromWritten("1111"), // 1, 3
    FromWritten("101"),  // 2, 3
    FromWritten("01"),   // 1, 2, 3
};

// Pattern codes of groups 1-15, indexed by which of members 0-3 are zero (bit m for member m).
inline constexpr BitCode kGroupPattern[16] = {
    FromWritten("1100"),   // none zero
    FromWritten("111000"), // 0
    FromWritten("11111"),  // 1
    FromWritten("111010"), // 0, 1
    FromWritten("1011"),   // 2
    FromWritten("111001"), // 0, 2
    FromWritten("111101"), // 1, 2
    FromWritten("111011"), // 0, 1, 2
    FromWritten("1101"),   // 3
    FromWritten("111100"), // 0, 3
    FromWritten("1000"),   // 1, 3
    FromWritten("1010"),   // 0, 1, 3
    FromWritten("1001"),   // 2, 3
    FromWritten("010"),    // 0, 2, 3
    FromWritten("011"),    // 1, 2, 3
    FromWritten("00"),     // all
};

// The code of a non-zero level: for |level| < 32, k = floor(log2 |level|) zero bits, a one, the k low
// bits of |level| - 2^k, the sign (1 negative); from 32 on five zero bits and the level as an 8-bit two's
// complement number. Level 0 has the empty code (it is never written; the coder relies on that).
constexpr BitCode LevelCode(int level) {
    if (level == 0) return {0, 0};
    int mag = level < 0 ? -level : level;
    if (mag >= 32) return {static_cast<uint16_t>((level & 0xFF) << 5), 13};
    int k = 0;
    while ((2 << k) <= mag) ++k;
    uint32_t bits = 1u << k;                                  // k zeros, then the one
    bits |= static_cast<uint32_t>(mag - (1 << k)) << (k + 1); // k low bits, least significant first
    if (level < 0) bits |= 1u << (2 * k + 1);
    return {static_cast<uint16_t>(bits), static_cast<uint8_t>(2 * k + 2)};
}

constexpr int kEscapeLength = 13;
constexpr int kMaxPatternLength = 6;

// Worst case of one block in bits: n, DC, group 0 with three escapes, 15 groups with a six-bit pattern
// and four escapes each. Reserving this per block makes the payload bound exact enough and simple.
constexpr int kMaxBlockBits = 4 + 8 + 4 + 3 * kEscapeLength + 15 * (kMaxPatternLength + 4 * kEscapeLength);
constexpr int kMaxMacroblockWords = (6 * kMaxBlockBits + 31) / 32 + 1;

// ---- Picture layout ------------------------------------------------------------------------------------

// Where a macroblock's 16 rows come from: the first row and the distance between rows (field mode takes
// every other row), and how many of its pixels and rows lie inside the picture.
struct MacroblockPlace {
    int x, y;       // top-left pixel of the first row
    int rowStep;    // 1, or 2 in field mode
    int cols, rows; // valid pixels (16 unless at the right edge), valid rows (16 unless at the bottom)
};

// True when the picture is coded field by field: field mode asked for and the width is 704.
constexpr bool UsesFieldMode(int width, bool fieldMode) {
    return fieldMode && width == 704;
}

// The number of macroblocks of a picture (0 when the size cannot be coded).
int MacroblockCount(int width, int height, bool fieldMode);

// Calls f(MacroblockPlace) for every macroblock in coding order.
template <class F>
void ForEachMacroblock(int width, int height, bool fieldMode, F&& f) {
    if (UsesFieldMode(width, fieldMode)) {
        // Bands of 32 rows: the macroblocks of the even rows, then those of the odd rows. The rows
        // after the last whole band are not coded.
        for (int band = 0; band + 32 <= height; band += 32)
            for (int parity = 0; parity < 2; ++parity)
                for (int x = 0; x < width; x += 16) f(MacroblockPlace{x, band + parity, 2, 16, 16});
        return;
    }
    const int fullCols = width / 16, fullRows = height / 16;
    const int restW = width % 16, restH = height % 16;
    for (int my = 0; my < fullRows; ++my)
        for (int mx = 0; mx < fullCols; ++mx) f(MacroblockPlace{mx * 16, my * 16, 1, 16, 16});
    if (restW)
        for (int my = 0; my < fullRows; ++my) f(MacroblockPlace{fullCols * 16, my * 16, 1, restW, 16});
    if (restH) {
        for (int mx = 0; mx < fullCols; ++mx) f(MacroblockPlace{mx * 16, fullRows * 16, 1, 16, restH});
        if (restW) f(MacroblockPlace{fullCols * 16, fullRows * 16, 1, restW, restH});
    }
}

// Largest picture either side accepts (the card's largest is 704 x 576).
constexpr int kMaxDimension = 4096;

// A picture size the format can carry: positive, even width (UYVY pixel pairs), within kMaxDimension.
constexpr bool ValidPictureSize(int width, int height) {
    return width > 0 && height > 0 && width % 2 == 0 && width <= kMaxDimension && height <= kMaxDimension;
}

} // namespace vistrel::codec
