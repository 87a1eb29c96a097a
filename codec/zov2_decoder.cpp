#include "codec/zov2_decoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <bit>
#include <cstring>
#include <xmmintrin.h>
#include <emmintrin.h>

#include "codec/converters.h"
#include "codec/driver_settings.h"
#include "codec/zov2_encoder.h"
#include "codec/zov2_tables.h"
#include "platform/prefix/prefix.h"
#include "codec/zov2_idct.h"

namespace vistrel::vfw {

using namespace vistrel::codec;

// zov2_decoder_avx2.cpp
void InverseBlockPairAvx2(const int16_t* a, const int16_t* b, uint8_t* outA, uint8_t* outB);
void InverseChromaAvx2(MacroblockLevels& mb, const DequantRow* dq, uint8_t* uv);
void InverseLumaFirstAvx2(MacroblockLevels& mb, int half, const DequantRow* dq, int16_t* state);
void InverseLumaSecondAvx2(const MacroblockLevels& mb, int half, const int16_t* state, const uint8_t* uv);

namespace {

// ---- Code tables for reading -----------------------------------------------------------------------------

// Level codes: indexed by the next 13 bits, the level (low byte) and the code length (<< 8). Every 13-bit
// string is some code: k < 5 leading zeros then a one, or five zeros and an 8-bit escape.
struct ReadTables {
    std::array<uint16_t, 8192> level{};
    std::array<uint8_t, 64> pattern{};  // next 6 bits -> zero mask | length << 4 (groups 1-15)
    std::array<uint8_t, 16> pattern0{}; // next 4 bits -> zero mask of members 1-3 | length << 4
    ReadTables() {
        for (uint32_t bits = 0; bits < 8192; ++bits) {
            int k = 0;
            while (k < 5 && !(bits >> k & 1)) ++k;
            int value, length;
            if (k == 5) {
                value = static_cast<int8_t>((bits >> 5) & 0xFF);
                length = kEscapeLength;
            } else {
                const int mag = (1 << k) + int((bits >> (k + 1)) & ((1u << k) - 1));
                value = (bits >> (2 * k + 1) & 1) ? -mag : mag;
                length = 2 * k + 2;
            }
            level[bits] = uint16_t(uint8_t(int8_t(value)) | length << 8);
        }
        for (int mask = 0; mask < 16; ++mask) {
            const BitCode c = kGroupPattern[mask];
            for (uint32_t rest = 0; rest < (64u >> c.length); ++rest)
                pattern[c.bits | rest << c.length] = uint8_t(mask | c.length << 4);
        }
        for (int mask = 0; mask < 8; ++mask) {
            const BitCode c = kGroup0Pattern[mask];
            for (uint32_t rest = 0; rest < (16u >> c.length); ++rest)
                pattern0[c.bits | rest << c.length] = uint8_t(mask | c.length << 4);
        }
    }
};
const ReadTables kRead;

constexpr std::array<std::array<uint8_t, 4>, 16> MakeMemberIndex() {
    std::array<std::array<uint8_t, 4>, 16> t{};
    for (int g = 0; g < 16; ++g)
        for (int m = 0; m < 4; ++m) t[g][m] = uint8_t(MemberIndex(g, m));
    return t;
}
constexpr auto kMembers = MakeMemberIndex();

// Natural index of member 0 of each group; members 1, 2, 3 lie 8, 1 and 9 further on.
constexpr std::array<uint8_t, 16> MakeGroupBase() {
    std::array<uint8_t, 16> t{};
    for (int g = 0; g < 16; ++g) t[g] = uint8_t(MemberIndex(g, 0));
    return t;
}
constexpr auto kGroupBase = MakeGroupBase();

// Tables of the fast path. Most groups of a detailed picture are a short pattern and one or two small
// levels after a few zero groups, so the zero groups and the group that ends them (groups 1-15) are
// resolved by one look-up of the next 12 bits. Entry: bits 0-5 the length of the codes it resolves,
// bits 6-9 the number of zero groups, bit 10 set when a group follows them, then the levels of that group
// as 5-bit two's complement numbers (0 when the member is absent) in the order they lie in a block's rows:
// members 0 and 2 (row v) in bits 11-20, members 1 and 3 (row v + 1) in bits 21-30, each pair an index
// of `pairs`, which gives the two levels as bytes. When the group does not fit in the 12 bits or has a
// level outside -16..15, the entry resolves the zero groups alone; when there are none, its run is
// kByCodes and the group is read code by code. Lengths come first in the entries so that the shift that
// consumes them needs no extraction: the chain of dependent steps that reads the bits is what limits the
// speed.
struct FastTables {
    static constexpr int kGroupBits = 12;
    static constexpr int kRunShift = 6, kHasGroupShift = 10, kRowShift = 11, kNextRowShift = 21;
    // The run of an entry that resolves nothing: the group is read code by code. Being more than any
    // block has groups, it leads to the same branch as the end of the block.
    static constexpr uint32_t kByCodes = 15;
    std::array<uint32_t, 1 << kGroupBits> group{};
    // Level codes of up to 10 bits (length | level byte << 8), indexed by the next 10 bits; the escape
    // (five zero bits) is resolved apart, see LevelEntry.
    std::array<uint16_t, 1024> level{};
    // Two 5-bit levels (first | second << 5) -> the two as signed bytes, first in the low byte.
    std::array<uint16_t, 1024> pairs{};
    // Next 4 bits at the group-0 pattern -> for members 1, 2, 3: 0xFFFF when present, else 0 (a mask of
    // a LevelEntry).
    std::array<std::array<uint32_t, 3>, 16> presence0{};
    FastTables() {
        for (uint32_t bits = 0; bits < 16; ++bits)
            for (int m = 0; m < 3; ++m) presence0[bits][m] = (kRead.pattern0[bits] >> m & 1) ? 0 : 0xFFFF;
        for (uint32_t bits = 0; bits < 1024; ++bits)
            if (bits & 31) level[bits] = uint16_t(kRead.level[bits] >> 8 | (kRead.level[bits] & 0xFF) << 8);
        for (uint32_t i = 0; i < 1024; ++i) {
            const auto byte = [](uint32_t field) { return uint32_t(uint8_t(int8_t(field << 3) >> 3)); };
            pairs[i] = uint16_t(byte(i & 31) | byte(i >> 5) << 8);
        }
        // Where member m's level goes in the entry.
        constexpr int kFieldShift[4] = {kRowShift, kNextRowShift, kRowShift + 5, kNextRowShift + 5};
        for (uint32_t bits = 0; bits < group.size(); ++bits) {
            // Zero groups ahead ("00" each), then the group.
            const int run = std::countr_zero(bits | 1u << kGroupBits) / 2;
            const uint32_t runOnly =
                run ? uint32_t(run) << kRunShift | uint32_t(2 * run) : kByCodes << kRunShift;
            if (2 * run + 2 > kGroupBits) {
                group[bits] = runOnly;
                continue;
            }
            int used = 2 * run;
            const uint8_t pe = kRead.pattern[(bits >> used) & 63];
            used += pe >> 4;
            uint32_t e = uint32_t(run) << kRunShift;
            bool fits = true;
            for (int m = 0; m < 4 && fits; ++m) {
                if (pe >> m & 1) continue;
                // The bits above the index read as zeros: a code is only taken when it ends within them.
                const uint16_t code = kRead.level[(bits >> used) & 8191];
                const int length = code >> 8, value = int8_t(code & 0xFF);
                fits = used + length <= kGroupBits && value >= -16 && value <= 15;
                e |= uint32_t(value & 31) << kFieldShift[m];
                used += length;
            }
            group[bits] = fits ? e | 1u << kHasGroupShift | uint32_t(used) : runOnly;
        }
    }
};
const FastTables kFast;

// The most a macroblock's codes can take, in bytes.
constexpr size_t kMaxMacroblockBytes = (6 * kMaxBlockBits + 7) / 8;

// ---- Bit reader ------------------------------------------------------------------------------------------

// Least significant bit first. Past the end it reads zeros and remembers that it did, so any byte string
// is read safely; Overrun() tells whether the picture needed more than the payload had.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size)
        : p_(data), end_(data + size), totalBits_(uint64_t(size) * 8) {
        Refill();
    }
    // At least 56 bits are available after a refill.
    inline void Refill() {
        if (end_ - p_ >= 8) {
            uint64_t v;
            std::memcpy(&v, p_, 8);
            buf_ |= v << bits_;
            p_ += (63 - bits_) >> 3;
            bits_ |= 56;
            return;
        }
        while (bits_ <= 56) {
            const uint64_t byte = p_ < end_ ? *p_++ : (++phantom_, 0);
            buf_ |= byte << bits_;
            bits_ += 8;
        }
    }
    // Refill for a reader at least 8 bytes from the end of its data (see RoomFor): no test, no branch.
    inline void RefillUnchecked() {
        uint64_t v;
        std::memcpy(&v, p_, 8);
        buf_ |= v << bits_;
        p_ += (63 - bits_) >> 3;
        bits_ |= 56;
    }
    template <bool kUnchecked>
    inline void Fill() {
        if constexpr (kUnchecked)
            RefillUnchecked();
        else
            Refill();
    }
    // Whether codes of `bytes` more can be read with RefillUnchecked: the reader runs up to 8 bytes ahead
    // of what it has consumed and a refill loads 8 from there, so 16 bytes more (and 8 for rounding).
    inline bool RoomFor(size_t bytes) const { return size_t(end_ - p_) >= bytes + 24; }
    inline uint32_t Peek(int n) const { return uint32_t(buf_ & ((uint64_t(1) << n) - 1)); }
    // The next 64 bits as they stand (at least 56 of them valid after a refill).
    inline uint64_t Window() const { return buf_; }
    inline int Available() const { return bits_; }
    inline void Skip(int n) {
        buf_ >>= n;
        bits_ -= n;
    }
    bool Overrun() const {
        const uint64_t consumed = (uint64_t(p_ - (end_ - totalBits_ / 8)) + phantom_) * 8 - uint64_t(bits_);
        return consumed > totalBits_;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
    uint64_t totalBits_;
    uint64_t buf_ = 0;
    int bits_ = 0;
    uint64_t phantom_ = 0;
};

// The level code at the front of `window`: length | level byte << 8.
inline uint32_t LevelEntry(uint64_t window) {
    const uint32_t w = uint32_t(window);
    const uint32_t escape = uint32_t(kEscapeLength) | ((w >> 5) & 0xFF) << 8;
    return (w & 31) ? kFast.level[w & 1023] : escape;
}

// ---- Inverse transform -----------------------------------------------------------------------------------

void InverseBlock(const int16_t* coef, uint8_t* out) {
    zov2idct::InverseBlock<zov2idct::Sse2>(coef, out);
}

// Writes a 16 x 16 macroblock (blocks Y0 Y1 Y2 Y3 U V, 64 samples each) as UYVY rows.
void StoreMacroblock(const uint8_t (*blk)[64], uint8_t* dst, ptrdiff_t stride, int rows) {
    for (int r = 0; r < rows; ++r) {
        const uint8_t* y0 = blk[(r / 8) * 2] + (r % 8) * 8;
        const uint8_t* y1 = blk[(r / 8) * 2 + 1] + (r % 8) * 8;
        const __m128i y = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y0)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y1)));
        // The coder averaged each pair of rows into one chroma row; repeating it is the exact inverse for
        // chroma that changes on row pairs (interpolating blurs the sharp edges of graphics and bars).
        const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(blk[4] + (r / 2) * 8));
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(blk[5] + (r / 2) * 8));
        const __m128i uv = _mm_unpacklo_epi8(u, v);
        uint8_t* row = dst + r * stride;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_unpacklo_epi8(uv, y));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16), _mm_unpackhi_epi8(uv, y));
    }
}

// Grey for what a damaged payload leaves undecoded, black for rows a field-coded picture does not cover.
// With `changed`, the flag of each row (`changedStep` apart) is set when the row held something else.
void FillRows(uint8_t* dst, ptrdiff_t stride, int width, int rows, uint8_t y, uint8_t* changed = nullptr,
              int changedStep = 1) {
    const uint32_t pair = 0x80u | uint32_t(y) << 8 | 0x80u << 16 | uint32_t(y) << 24;
    for (int r = 0; r < rows; ++r) {
        uint8_t* row = dst + r * stride;
        if (changed)
            for (int x = 0; x < width / 2 && !changed[r * changedStep]; ++x)
                changed[r * changedStep] = std::memcmp(row + x * 4, &pair, 4) != 0;
        for (int x = 0; x < width / 2; ++x) std::memcpy(row + x * 4, &pair, 4);
    }
}

// Copies `bytes` of a row over `dst`, setting `changed` when they differ from what it held.
inline void CopyRowNoting(uint8_t* dst, const uint8_t* src, size_t bytes, uint8_t& changed) {
    if (!changed) changed = std::memcmp(dst, src, bytes) != 0;
    std::memcpy(dst, src, bytes);
}

// Copies a macroblock's rows (32 bytes apart in `tile`) into the picture; with `changed`, the flag of each
// row (`changedStep` apart) is set when the row held something else. A whole macroblock's rows are compared
// as they are stored: the stores need their cache lines anyway.
void CopyTile(const uint8_t* tile, uint8_t* dst, ptrdiff_t stride, int cols, int rows, uint8_t* changed,
              int changedStep) {
    if (!changed) {
        for (int r = 0; r < rows; ++r) std::memcpy(dst + r * stride, tile + r * 32, size_t(cols) * 2);
        return;
    }
    if (cols != 16) {
        for (int r = 0; r < rows; ++r)
            CopyRowNoting(dst + r * stride, tile + r * 32, size_t(cols) * 2, changed[r * changedStep]);
        return;
    }
    for (int r = 0; r < rows; ++r) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(tile + r * 32));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(tile + r * 32 + 16));
        __m128i* p = reinterpret_cast<__m128i*>(dst + r * stride);
        const __m128i same =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p), a), _mm_cmpeq_epi8(_mm_loadu_si128(p + 1), b));
        changed[r * changedStep] |= _mm_movemask_epi8(same) != 0xFFFF;
        _mm_storeu_si128(p, a);
        _mm_storeu_si128(p + 1, b);
    }
}

// level x dequant (Q kDequantBits) rounded. The largest multiplier (Q 4) is below 11 400, so any 8-bit
// level stays within 16 bits.
constexpr int kDequantBits = 6;
inline int16_t Dequantise(int level, int32_t dequant) {
    return int16_t((level * dequant + (1 << (kDequantBits - 1))) >> kDequantBits);
}

#if defined(__x86_64__) || defined(__i386__)
const bool kPairTransform = __builtin_cpu_supports("avx2");
#else
const bool kPairTransform = false;
#endif

// AC levels are reconstructed a little towards zero (see SetQuality).
// The sign is taken without a branch: the signs of a picture's levels follow no pattern.
inline int16_t DequantiseAc(int level, int32_t dequant, int32_t bias) {
    const int toward = (int(level > 0) - int(level < 0)) * bias;
    return int16_t((level * dequant - toward + (1 << (kDequantBits - 1))) >> kDequantBits);
}

// The level of one present member, dequantised into its place.
inline void ReadLevel(BitReader& br, int idx, int16_t* coef, const int32_t* dequant, const int32_t* bias) {
    const uint32_t e = kRead.level[br.Peek(13)];
    br.Skip(int(e >> 8));
    coef[idx] = DequantiseAc(int8_t(e & 0xFF), dequant[idx], bias[idx]);
}

// Reads the six blocks of one macroblock and turns them into samples. The reader is copied in and out
// so that its state stays in registers (the sample stores could alias it otherwise).
//
// Blocks of detailed pictures end late (n is large because of a few isolated levels) but most of their
// groups are all zero: such groups are "00", so a run of them is read at once from the number of zero
// bits ahead. Of the other groups only the members present are visited.
void DecodeBlocksReference(BitReader& reader, const int32_t* dequant_, const int32_t* bias,
                           uint8_t (*pixels)[64]) {
    BitReader br = reader;
    // With AVX2 two blocks go through the transform together: the first waits in `held`.
    alignas(32) int16_t coefs[2][64];
    int held = -1;
    for (int b = 0; b < 6; ++b) {
        int16_t* coef = coefs[held < 0 ? 0 : 1];
        br.Refill();
        const uint32_t head = br.Peek(16);
        const int n = int(head & 0xF);
        const int dc = int((head >> 4) & 0xFF);
        const uint8_t p0 = kRead.pattern0[(head >> 12) & 0xF];
        br.Skip(12 + (p0 >> 4));
        const uint32_t present0 = ~p0 & 7; // members 1-3
        if (n == 0 && present0 == 0) {     // flat block: the DC level is every sample
            std::memset(pixels[b], dc, 64);
            continue;
        }
        std::memset(coef, 0, sizeof coefs[0]);
        coef[0] = Dequantise(dc, dequant_[0]);
        for (uint32_t m = present0; m; m &= m - 1)
            ReadLevel(br, kMembers[0][std::countr_zero(m) + 1], coef, dequant_, bias);
        for (int g = 1; g <= n;) {
            br.Refill();
            const int run = std::min(std::countr_zero(br.Window() | uint64_t(1) << 62) >> 1, n + 1 - g);
            br.Skip(2 * run);
            g += run;
            if (g > n) break;
            const uint8_t pe = kRead.pattern[br.Peek(6)];
            br.Skip(pe >> 4);
            for (uint32_t m = ~pe & 0xF; m; m &= m - 1) {
                if (br.Available() < kEscapeLength) br.Refill();
                ReadLevel(br, kMembers[g][std::countr_zero(m)], coef, dequant_, bias);
            }
            ++g;
        }
        if (!kPairTransform) {
            InverseBlock(coef, pixels[b]);
        } else if (held < 0) {
            held = b;
        } else {
            InverseBlockPairAvx2(coefs[0], coefs[1], pixels[held], pixels[b]);
            held = -1;
        }
    }
    if (held >= 0) InverseBlock(coefs[0], pixels[held]);
    reader = br;
}

// Writes a 16 x 16 macroblock as UYVY rows like StoreMacroblock, two rows of luma per load and the chroma
// of four rows unpacked at once.
void StoreMacroblockFast(const uint8_t (*blk)[64], uint8_t* dst, ptrdiff_t stride) {
    for (int r = 0; r < 16; r += 4) {
        const uint8_t* left = blk[(r / 8) * 2] + (r % 8) * 8;
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk[4] + (r / 2) * 8));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk[5] + (r / 2) * 8));
        const __m128i uv[2] = {_mm_unpacklo_epi8(u, v), _mm_unpackhi_epi8(u, v)};
        for (int k = 0; k < 2; ++k) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(left + k * 16));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(left + 64 + k * 16));
            const __m128i y[2] = {_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)};
            for (int j = 0; j < 2; ++j) {
                uint8_t* row = dst + (r + 2 * k + j) * stride;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_unpacklo_epi8(uv[k], y[j]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16), _mm_unpackhi_epi8(uv[k], y[j]));
            }
        }
    }
}

// The fast path keeps each block's levels as bytes in natural order (v * 8 + u) until the transform, which
// dequantises them in vectors (see DequantiseRow) and clears them again: a group's levels are two stores.
inline void Store16(int8_t* p, uint32_t v) {
    const uint16_t x = uint16_t(v);
    std::memcpy(p, &x, 2);
}

// Reads a group that the group table cannot resolve, code by code as the reference does, into the block's
// level bytes.
void ReadGroupByCodes(BitReader& br, int g, int8_t* levels) {
    const uint8_t pe = kRead.pattern[br.Peek(6)];
    br.Skip(pe >> 4);
    for (uint32_t m = ~pe & 0xF; m; m &= m - 1) {
        if (br.Available() < kEscapeLength) br.Refill();
        const uint32_t e = kRead.level[br.Peek(13)];
        br.Skip(int(e >> 8));
        levels[kMembers[g][std::countr_zero(m)]] = int8_t(e & 0xFF);
    }
}

// One row of eight levels (16-bit) dequantised as DequantiseAc does (see DequantRow).
inline __m128i DequantiseRowSse2(__m128i levels, const DequantRow& dq) {
    const __m128i z = _mm_setzero_si128();
    const __m128i sign = _mm_sub_epi16(_mm_cmpgt_epi16(z, levels), _mm_cmpgt_epi16(levels, z));
    const auto load = [](const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    __m128i fine =
        _mm_add_epi16(_mm_mullo_epi16(levels, load(dq.low)), _mm_mullo_epi16(sign, load(dq.negBias)));
    fine = _mm_srai_epi16(_mm_add_epi16(fine, _mm_set1_epi16(1 << (kDequantBits - 1))), kDequantBits);
    return _mm_add_epi16(_mm_mullo_epi16(levels, load(dq.high)), fine);
}

// A block's level bytes (and its dequantised DC) to samples, for processors without AVX2; it clears the
// levels.
void InverseLevels(int8_t* levels, int16_t dc, const DequantRow* dq, uint8_t* out) {
    __m128i r[8];
    for (int v = 0; v < 8; ++v) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(levels + v * 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(levels + v * 8), _mm_setzero_si128());
        r[v] = DequantiseRowSse2(_mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8), dq[v]);
    }
    r[0] = _mm_insert_epi16(r[0], dc, 0);
    zov2idct::Transform<zov2idct::Sse2>(r);
    for (int y = 0; y < 8; y += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * 8), _mm_packus_epi16(r[y], r[y + 1]));
}

inline void FillBlock(uint8_t* out, uint8_t value) {
    const __m128i v = _mm_set1_epi8(char(value));
    for (int k = 0; k < 4; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(out + 16 * k), v);
}

// Step b of the transform of a macroblock while block b of the next is read (see DecodeBlocksFast): the
// chroma pair, then each luma pair in two halves; there is none at block 5.
inline void TransformStep(MacroblockLevels& mb, int b, const DequantRow* dq, uint8_t* uv, int16_t* state) {
    if (b == 0)
        InverseChromaAvx2(mb, dq, uv);
    else if (b == 1 || b == 3)
        InverseLumaFirstAvx2(mb, b / 2, dq, state);
    else if (b == 2 || b == 4)
        InverseLumaSecondAvx2(mb, b / 3, state, uv);
}

// The fast path of DecodeBlocksReference, with the same results for any bits. What limits the reading of
// detailed pictures is branches that depend on the bits and the chain of dependent steps from one code to
// the next, so the members of group 0 are read without branching on which are present, groups 1-15 with
// the zero groups before them mostly by one look-up of the group table, and all six blocks are read before
// any is transformed, so that the transform always takes fixed pairs (Y0 Y1, Y2 Y3, U V).
//
// It reads the macroblock into `mb` and returns false when the payload ended before its codes did (a
// reader with room for the largest macroblock, kUnchecked, cannot overrun). Without AVX2 it then writes
// the macroblock's 16 UYVY rows to mb.dst. With AVX2 the transform of a macroblock waits for the reading
// of the next: the transform is mostly vector operations and the reading a chain of dependent scalar
// steps, which the processor can run side by side when they are near each other in the program, so
// the pairs of blocks of `prev` (when not null) are transformed and written between the blocks
// of this one, in five pieces of about equal work. The caller finishes the last macroblock with
// InverseMacroblockAvx2.
template <bool kUnchecked>
bool DecodeBlocksFast(BitReader& reader, int32_t dcDequant, const DequantRow* dq, bool avx2,
                      MacroblockLevels& mb, MacroblockLevels* prev) {
    BitReader br = reader;
    int8_t(*levels)[64] = mb.levels;
    uint8_t* dcs = mb.dcs;
    alignas(32) uint8_t uv[128];
    alignas(32) int16_t state[8 * 16];
    unsigned flat = 0, low = 0; // blocks of one value; blocks with nothing beyond group 0
    // The look-ups read bits that are already in the buffer, and the refill that follows them merges
    // new bits above those, so that the two do not wait for each other. That needs at least 16 bits at
    // the start of a block and 13 before a level look-up: the counts below show where they come from.
    br.Fill<kUnchecked>();
    for (int b = 0; b < 6; ++b) {
        int8_t* lev = levels[b];
        const uint32_t head = br.Peek(16);
        br.Fill<kUnchecked>(); // 56 bits or more
        const int n = int(head & 0xF);
        const int dc = int((head >> 4) & 0xFF);
        const uint8_t p0 = kRead.pattern0[(head >> 12) & 0xF];
        // Group-0 pattern: "0x" 2 bits, "10x" 3, "11xx" 4.
        const uint32_t b12 = head >> 12 & 1;
        br.Skip(14 + int(b12 + (b12 & head >> 13))); // 40 or more
        dcs[b] = uint8_t(dc);
        low |= unsigned(n == 0) << b;
        if (n == 0 && (p0 & 7) == 7) {
            flat |= 1u << b;
            if (prev) TransformStep(*prev, b, dq, uv, state);
            continue;
        }
        // Members 1-3 (natural index 8, 1, 9) without branching on which are present: an absent member
        // reads as level 0 of length 0 (its mask is 0). A level code takes 13 bits at most.
        const std::array<uint32_t, 3>& present = kFast.presence0[(head >> 12) & 0xF];
        const uint32_t e1 = LevelEntry(br.Window()) & present[0];
        br.Skip(int(e1 & 0xFF)); // 27 or more
        const uint32_t e2 = LevelEntry(br.Window()) & present[1];
        br.Fill<kUnchecked>();
        br.Skip(int(e2 & 0xFF)); // 43 or more
        const uint32_t e3 = LevelEntry(br.Window()) & present[2];
        br.Skip(int(e3 & 0xFF)); // 30 or more
        const uint32_t l1 = e1 >> 8, l2 = e2 >> 8, l3 = e3 >> 8;
        Store16(lev, l2 << 8);
        Store16(lev + 8, l1 | l3 << 8);
        // Here the transform finds the reading in the middle of a chain of steps, rather than (after
        // the end of the last block, which is hard to predict) at the start of one that waits for it.
        if (prev) TransformStep(*prev, b, dq, uv, state);
        // Usually one look-up gives the zero groups and the next group together; when it gives the zero
        // groups alone, their group comes with the next look-up, and the same steps store zeros where it
        // will be. So the only branch that depends on the bits is the one taken at the end of the block
        // and for rare codes. A look-up takes 12 bits at most, so one refill serves two of them: `fresh`
        // says whether the reader was refilled since the last.
        bool fresh = false;
        for (int g = 1; g <= n; fresh = !fresh) {
            const uint32_t e = kFast.group[br.Peek(FastTables::kGroupBits)];
            if (!fresh) br.Fill<kUnchecked>(); // 56 or more
            const uint32_t run = e >> FastTables::kRunShift & 15;
            if (g + int(run) > n) [[unlikely]] {
                if (run != FastTables::kByCodes) {
                    // Past the end of the block: the reference stops the zero groups there.
                    br.Skip(2 * (n + 1 - g));
                    break;
                }
                // Through a copy: a reader whose address escapes lives in memory, not in registers.
                BitReader slow = br;
                ReadGroupByCodes(slow, g, lev);
                br = slow;
                br.Fill<kUnchecked>();
                fresh = false; // flipped to true
                ++g;
                continue;
            }
            br.Skip(int(e & 63)); // 44 or more after a refill, 32 or more after the next
            g += int(run);
            int8_t* out = lev + kGroupBase[g];
            Store16(out, kFast.pairs[e >> FastTables::kRowShift & 1023]);
            Store16(out + 8, kFast.pairs[e >> FastTables::kNextRowShift]);
            g += int(e >> FastTables::kHasGroupShift & 1);
        }
    }
    reader = br;
    mb.flat = flat;
    mb.low = low;
    if constexpr (!kUnchecked) {
        if (br.Overrun()) return false;
    }
    if (avx2) return true;
    // A flat block transforms to its DC level exactly, so it may share the transform with a block that
    // is not flat (its levels are clear).
    alignas(16) uint8_t pixels[6][64];
    for (int b = 0; b < 6; ++b) {
        if (flat >> b & 1)
            FillBlock(pixels[b], dcs[b]);
        else
            InverseLevels(levels[b], Dequantise(dcs[b], dcDequant), dq, pixels[b]);
    }
    StoreMacroblockFast(pixels, mb.dst, mb.stride);
    return true;
}

void InverseMacroblockAvx2(MacroblockLevels& mb, const DequantRow* dq) {
    alignas(32) uint8_t uv[128];
    alignas(32) int16_t state[8 * 16];
    InverseChromaAvx2(mb, dq, uv);
    for (int half = 0; half < 2; ++half) {
        InverseLumaFirstAvx2(mb, half, dq, state);
        InverseLumaSecondAvx2(mb, half, state, uv);
    }
}

// A macroblock of the fast path on its way to the picture: one at the edge goes through `tile`.
struct PendingMacroblock {
    MacroblockLevels mb;
    alignas(32) uint8_t tile[16 * 32];
    uint8_t* dst;
    ptrdiff_t stride;
    int cols, rows;
    uint8_t* changed; // null, or the flags of the rows to note
    int changedStep;
    void Finish() const {
        if (mb.dst == tile) CopyTile(tile, dst, stride, cols, rows, changed, changedStep);
    }
};

} // namespace

void Zov2Decoder::SetQuality(int q) {
    q_ = EffectiveQ(q);
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            const int r = QuantMultiplier(q_, u, v);
            // level ~ x r / 65536 with x = 16 F s s; the transform wants 16 F s s / 8.
            dequant_[v * 8 + u] = r ? int32_t(std::lround(8192.0 * (1 << kDequantBits) / r)) : 0;
            // The coder rounds to the nearest level, but AC values cluster near zero, so within the
            // interval of a level they lie more often on its inner side: reconstructing 0.15 of a step
            // inwards lowers the error (about 0.4 dB on detailed pictures at preset 9).
            reconBias_[v * 8 + u] = (u || v) ? dequant_[v * 8 + u] * 15 / 100 : 0;
        }
    for (int v = 0; v < 8; ++v)
        for (int i = 0; i < 16; ++i) {
            const int idx = v * 8 + i % 8;
            dequantRows_[v].high[i] = int16_t(dequant_[idx] >> kDequantBits);
            dequantRows_[v].low[i] = int16_t(dequant_[idx] & ((1 << kDequantBits) - 1));
            dequantRows_[v].negBias[i] = int16_t(-reconBias_[idx]);
        }
}

bool Zov2Decoder::SetAvx2(bool on) {
    // Asked here rather than from kPairTransform: a decoder may be built before that is initialised.
#if defined(__x86_64__) || defined(__i386__)
    static const bool available = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#else
    static const bool available = false;
#endif
    avx2_ = on && available;
    return avx2_;
}

bool Zov2Decoder::Decode(const uint8_t* payload, size_t size, int width, int height, bool fieldMode,
                         uint8_t* uyvy, ptrdiff_t stride, uint8_t* changedRows) const {
    if (!uyvy || MacroblockCount(width, height, fieldMode) == 0 || stride < ptrdiff_t(width) * 2)
        return false;
    if (changedRows) std::memset(changedRows, 0, size_t(height));
    if (!payload) size = 0;
    static const uint8_t kEmpty[1] = {0};
    BitReader br(payload ? payload : kEmpty, size);
    bool damaged = false;
    const bool fast = path_ == Path::Fast;
    alignas(16) uint8_t pixels[6][64];
    alignas(16) uint8_t tile[16 * 32];
    PendingMacroblock slots[2];
    for (PendingMacroblock& slot : slots) std::memset(slot.mb.levels, 0, sizeof slot.mb.levels);
    PendingMacroblock* pending = nullptr; // read, waiting for its transform (AVX2)
    int next = 0;

    if (UsesFieldMode(width, fieldMode) && height % 32) {
        const int coded = height / 32 * 32;
        FillRows(uyvy + coded * stride, stride, width, height - coded, 16,
                 changedRows ? changedRows + coded : nullptr);
    }
    ForEachMacroblock(width, height, fieldMode, [&](const MacroblockPlace& mb) {
        uint8_t* dst = uyvy + ptrdiff_t(mb.y) * stride + ptrdiff_t(mb.x) * 2;
        const ptrdiff_t rowStride = stride * mb.rowStep;
        uint8_t* changed = changedRows ? changedRows + mb.y : nullptr;
        if (damaged) {
            FillRows(dst, rowStride, mb.cols, mb.rows, 128, changed, mb.rowStep);
            return;
        }
        const bool whole = mb.cols == 16 && mb.rows == 16;
        // Rows that are compared go through the tile: the stores into the picture then note what changed.
        const bool direct = whole && !changed;
        if (fast) {
            PendingMacroblock& cur = slots[next];
            next ^= 1;
            cur.mb.dst = direct ? dst : cur.tile;
            cur.mb.stride = direct ? rowStride : 32;
            cur.dst = dst;
            cur.stride = rowStride;
            cur.cols = mb.cols;
            cur.rows = mb.rows;
            cur.changed = changed;
            cur.changedStep = mb.rowStep;
            MacroblockLevels* prev = pending ? &pending->mb : nullptr;
            const bool read =
                br.RoomFor(kMaxMacroblockBytes)
                    ? DecodeBlocksFast<true>(br, dequant_[0], dequantRows_, avx2_, cur.mb, prev)
                    : DecodeBlocksFast<false>(br, dequant_[0], dequantRows_, avx2_, cur.mb, prev);
            if (pending) pending->Finish();
            pending = nullptr;
            if (!read) {
                damaged = true;
                FillRows(dst, rowStride, mb.cols, mb.rows, 128, changed, mb.rowStep);
                std::memset(cur.mb.levels, 0, sizeof cur.mb.levels); // not transformed: cleared here
            } else if (avx2_) {
                pending = &cur;
            } else {
                cur.Finish();
            }
            return;
        }
        DecodeBlocksReference(br, dequant_, reconBias_, pixels);
        if (br.Overrun()) {
            damaged = true;
            FillRows(dst, rowStride, mb.cols, mb.rows, 128, changed, mb.rowStep);
            return;
        }
        StoreMacroblock(pixels, direct ? dst : tile, direct ? rowStride : 32, whole ? 16 : mb.rows);
        if (!direct) CopyTile(tile, dst, rowStride, mb.cols, mb.rows, changed, mb.rowStep);
    });
    if (pending) {
        InverseMacroblockAvx2(pending->mb, dequantRows_);
        pending->Finish();
    }
    return !damaged;
}

// ---- Formats and frames -------------------------------------------------------------------------------

size_t DecodedSize(DecodedFormat format, int width, int height) {
    switch (format) {
    case DecodedFormat::Uyvy:
        return ConvertedSize(kOutputUyvy, width, height);
    case DecodedFormat::Y8:
        return ConvertedSize(kOutputY8, width, height);
    case DecodedFormat::Rgb555:
        return ConvertedSize(kOutputRgb555, width, height);
    case DecodedFormat::Bgr24:
        return ConvertedSize(kOutputBgr24, width, height);
    }
    return 0;
}

namespace {
inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
} // namespace

bool ParseZov2Format(const uint8_t* data, size_t size, Zov2Format& out) {
    if (!data || size < 48 || Get32(data) != 48) return false;
    const int32_t width = int32_t(Get32(data + 4));
    int32_t height = int32_t(Get32(data + 8));
    const uint32_t compression = Get32(data + 16);
    if (compression != kFourCCZov2 && compression != kFourCCZovx) return false;
    if (height < 0 && height != INT32_MIN) height = -height;
    if (!ValidPictureSize(width, height)) return false;
    out.width = width;
    out.height = height;
    out.qualityWord = Get32(data + 40);
    out.tag = Get32(data + 44);
    return true;
}

std::vector<uint8_t> BuildZov2Format(int width, int height, uint32_t qualityWord, uint32_t tag) {
    std::vector<uint8_t> f(48, 0);
    Put32(f.data(), 48);
    Put32(f.data() + 4, uint32_t(width));
    Put32(f.data() + 8, uint32_t(height));
    f[12] = 1;  // planes
    f[14] = 16; // bits per pixel
    Put32(f.data() + 16, kFourCCZov2);
    Put32(f.data() + 20, uint32_t(width) * uint32_t(height) * 2);
    Put32(f.data() + 40, qualityWord);
    Put32(f.data() + 44, tag);
    return f;
}

bool Zov2FrameDecoder::Begin(const Zov2Format& format) {
    if (!ValidPictureSize(format.width, format.height)) return false;
    const capdriver::ResolvedQuality q = capdriver::ResolveQualityWord(format.qualityWord);
    decoder_.SetQuality(q.quality.q);
    fieldMode_ = q.fieldMode;
    width_ = format.width;
    height_ = format.height;
    picture_.assign(size_t(width_) * size_t(height_) * 2, 0);
    return true;
}

bool Zov2FrameDecoder::Begin(const uint8_t* format48, size_t size) {
    Zov2Format f;
    return ParseZov2Format(format48, size, f) && Begin(f);
}

void Zov2FrameDecoder::AddStreamFileCandidate(std::string storedPath) {
    candidates_.push_back(std::move(storedPath));
}

bool Zov2FrameDecoder::Fail(std::string why) {
    error_ = std::move(why);
    return false;
}

bool Zov2FrameDecoder::ReadReferenced(const capdriver::ReferenceRecord& ref, std::vector<uint8_t>& payload) {
    // A picture never needs more than this; anything larger is not ours.
    const size_t maxPayload = std::max(Zov2Encoder::MaxPayloadSize(width_, height_, fieldMode_),
                                       size_t(width_) * size_t(height_) * 3);
    std::string why;
    if (stream_ && stream_->ReadReferenced(ref, payload, maxPayload, &why)) return true;
    // Where the stream file may be: the caller's candidates, the name the driver was told to use, the
    // generated name, each in the playback and the capture directory.
    std::vector<std::string> paths = candidates_;
    const std::string playbackDir = capdriver::PlaybackDirectorySetting();
    const std::string outDir = capdriver::StreamDirectorySetting();
    const std::string configured = capdriver::StreamFileNameSetting();
    for (const std::string& dir : {playbackDir, outDir}) {
        if (!configured.empty()) paths.push_back(capdriver::StreamFilePath(dir, configured, ref.stream));
        paths.push_back(dir + capdriver::GeneratedStreamFileName(ref.stream));
    }
    for (const std::string& stored : paths) {
        auto reader = std::make_unique<capdriver::StreamFileReader>();
        if (!reader->Open(prefix::MapPath(stored))) continue;
        if (reader->ReadReferenced(ref, payload, maxPayload, &why)) {
            stream_ = std::move(reader);
            return true;
        }
    }
    return Fail(why.empty() ? "the stream file of the reference was not found" : why);
}

bool Zov2FrameDecoder::DecodeFrame(const uint8_t* data, size_t size, DecodedFormat format, uint8_t* out,
                                   size_t capacity, uint8_t* changedRows) {
    error_.clear();
    if (changedRows && format != DecodedFormat::Uyvy) {
        std::memset(changedRows, 1, size_t(height_));
        changedRows = nullptr;
    }
    if (width_ == 0) return Fail("no format");
    const size_t outSize = DecodedSize(format, width_, height_);
    if (!out || capacity < outSize) return Fail("output buffer too small");
    const uint8_t* payload = data;
    size_t payloadSize = size;
    bool raw = false;
    capdriver::ReferenceRecord ref;
    if (capdriver::ParseReferenceRecord(data, size, ref)) {
        if (!ReadReferenced(ref, payload_)) return false;
        payload = payload_.data();
        payloadSize = payload_.size();
        raw = !ref.hasFieldCounter; // 20 bytes: the card's own UYVY picture
    }
    uint8_t* uyvy = format == DecodedFormat::Uyvy ? out : picture_.data();
    if (raw) {
        if (payloadSize != size_t(width_) * size_t(height_) * 2) return Fail("raw picture of the wrong size");
        const size_t rowBytes = size_t(width_) * 2;
        for (int y = 0; y < height_ && changedRows; ++y) {
            changedRows[y] = 0;
            CopyRowNoting(uyvy + y * rowBytes, payload + y * rowBytes, rowBytes, changedRows[y]);
        }
        if (!changedRows) std::memcpy(uyvy, payload, payloadSize);
    } else if (!decoder_.Decode(payload, payloadSize, width_, height_, fieldMode_, uyvy,
                                ptrdiff_t(width_) * 2, changedRows)) {
        return Fail("damaged ZOV2 picture");
    }
    if (format == DecodedFormat::Uyvy) return true;
    static constexpr int kType[] = {kOutputUyvy, kOutputY8, kOutputRgb555, kOutputBgr24};
    return ConvertPicture(kType[int(format)], uyvy, ptrdiff_t(width_) * 2, width_, height_, out, capacity) !=
               0 ||
           Fail("conversion failed");
}

} // namespace vistrel::vfw
