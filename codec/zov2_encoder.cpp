#include "codec/zov2_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/zov2_fdct.h"
#include "codec/zov2_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(std::endian::native == std::endian::little, "the payload words are stored in host order");

namespace vistrel::codec {

namespace {

// ---- Scalar reference kernel ---------------------------------------------------------------------------

inline int16_t Wrap(int v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

struct ScalarOps {
    static int16_t Add(int16_t a, int16_t b) { return Wrap(a + b); }
    static int16_t Sub(int16_t a, int16_t b) { return Wrap(a - b); }
    static int16_t Dbl(int16_t a) { return Wrap(a * 2); }
    static int16_t MulHi(int16_t a, int16_t c) { return static_cast<int16_t>((int32_t(a) * c) >> 16); }
};

inline int8_t Saturate8(int v) {
    return static_cast<int8_t>(std::clamp(v, -128, 127));
}

// in: samples x 16, row y, column x.
void TransformBlockScalar(const int16_t* in, const QuantTables& t, BlockLevels& out) {
    int16_t a[64];
    for (int x = 0; x < 8; ++x) {
        int16_t d[8];
        for (int y = 0; y < 8; ++y) d[y] = in[y * 8 + x];
        fdct::Fdct8<ScalarOps>(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
        for (int v = 0; v < 8; ++v) a[v * 8 + x] = Wrap(Wrap(d[v] + fdct::kPassRound) >> fdct::kPassShift);
    }
    int16_t level[64];
    for (int v = 0; v < 8; ++v) {
        int16_t* d = a + v * 8;
        fdct::Fdct8<ScalarOps>(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
        for (int u = 0; u < 8; ++u)
            level[v * 8 + u] = static_cast<int16_t>((int32_t(d[u]) * t.rNat[v * 8 + u] + 32768) >> 16);
    }
    out.dc = level[0];
    for (int g = 0; g < 16; ++g) {
        uint32_t w = 0;
        for (int m = 0; m < 4; ++m) w |= uint32_t(uint8_t(Saturate8(level[MemberIndex(g, m)]))) << (8 * m);
        out.sq[GroupSquare(g)] = w;
    }
}

} // namespace

void MacroblockScalar(const uint8_t* p, ptrdiff_t stride, const QuantTables& t, BlockLevels* out) {
    int16_t blk[6][64];
    for (int r = 0; r < 16; ++r) {
        const uint8_t* row = p + r * stride;
        for (int x = 0; x < 16; ++x)
            blk[(r / 8) * 2 + x / 8][(r % 8) * 8 + x % 8] = static_cast<int16_t>(row[2 * x + 1] << 4);
    }
    for (int y = 0; y < 8; ++y) {
        const uint8_t* a = p + 2 * y * stride;
        const uint8_t* b = a + stride;
        for (int x = 0; x < 8; ++x) {
            blk[4][y * 8 + x] = static_cast<int16_t>(((a[4 * x] + b[4 * x]) >> 1) << 4);
            blk[5][y * 8 + x] = static_cast<int16_t>(((a[4 * x + 2] + b[4 * x + 2]) >> 1) << 4);
        }
    }
    for (int i = 0; i < 6; ++i) TransformBlockScalar(blk[i], t, out[i]);
}

namespace {

// ---- Bit writer ----------------------------------------------------------------------------------------

// Least significant bit first into 32-bit words. Fewer than 32 bits are pending between calls, held in
// the accumulator only: a word reaches memory once it is whole, and Flush stores the last, partial one.
struct BitWriter {
    uint64_t acc = 0;
    int n = 0;
    uint8_t* p = nullptr;

    inline void Put(uint32_t code, int len) { // len <= 32
        acc |= uint64_t(code) << n;
        n += len;
        if (n >= 32) {
            const uint32_t word = static_cast<uint32_t>(acc);
            std::memcpy(p, &word, 4);
            p += 4;
            acc >>= 32;
            n -= 32;
        }
    }
    // Up to 64 bits at once, without branching on where a word ends (a branch on it would be mispredicted
    // often): the store that completes nothing goes to `sink`, so memory still only ever receives whole
    // words. The caller keeps the writer in a local copy: every store through `p` may alias it otherwise.
    inline void PutWide(uint64_t code, int len, uint8_t* sink) { // len <= 64, sink: 4 bytes
        const uint64_t lo = acc | code << n;
        if (n + len >= 64) [[unlikely]] { // two whole words
            const uint64_t hi = (code >> 1) >> (63 - n);
            std::memcpy(p, &lo, 8);
            p += 8;
            acc = hi;
            n += len - 64;
            return;
        }
        n += len;
        const uint32_t first = static_cast<uint32_t>(lo);
        std::memcpy(Select(n >= 32, p, sink), &first, 4);
        acc = lo >> (n & 32);
        p += (n >> 3) & 4;
        n &= 31;
    }
    // a when `take`, else b, by arithmetic: as a conditional the compiler turns it back into a branch.
    static inline uint8_t* Select(bool take, uint8_t* a, uint8_t* b) {
        uintptr_t mask = uintptr_t(0) - uintptr_t(take);
        __asm__("" : "+r"(mask));
        return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(a) & mask) |
                                          (reinterpret_cast<uintptr_t>(b) & ~mask));
    }
    // Stores the pending bits as a last word, zero-padded.
    inline void Flush() {
        if (!n) return;
        const uint32_t word = static_cast<uint32_t>(acc);
        std::memcpy(p, &word, 4);
        p += 4;
        acc = 0;
        n = 0;
    }
};

struct CodeTables {
    uint32_t level[256]; // code | length << 16, indexed by the level byte
    uint32_t pattern[16];
    uint32_t pattern0[8];
    // Two levels of -16..15 as one code: index (a & 31) | (b & 31) << 5, entry code | length << 24.
    uint32_t pair[1024];
    CodeTables() {
        for (int b = 0; b < 256; ++b) {
            BitCode c = LevelCode(static_cast<int8_t>(b));
            level[b] = c.bits | uint32_t(c.length) << 16;
        }
        for (int i = 0; i < 16; ++i)
            pattern[i] = kGroupPattern[i].bits | uint32_t(kGroupPattern[i].length) << 16;
        for (int i = 0; i < 8; ++i)
            pattern0[i] = kGroup0Pattern[i].bits | uint32_t(kGroup0Pattern[i].length) << 16;
        for (int i = 0; i < 1024; ++i) {
            const BitCode a = LevelCode((i & 31) - (i & 16) * 2),
                          b = LevelCode((i >> 5) - ((i >> 5) & 16) * 2);
            pair[i] = (uint32_t(a.bits) | uint32_t(b.bits) << a.length) | uint32_t(a.length + b.length) << 24;
        }
    }
};
const CodeTables kCodes;

constexpr std::array<uint8_t, 16> MakeGroupSquares() {
    std::array<uint8_t, 16> s{};
    for (int g = 0; g < 16; ++g) s[g] = static_cast<uint8_t>(GroupSquare(g));
    return s;
}
constexpr std::array<uint8_t, 16> kGroupSq = MakeGroupSquares();

// Bit m set when byte m of w is zero.
inline uint32_t ZeroNibble(uint32_t w) {
    uint32_t nonzero = (((w & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | w) & 0x80808080u;
    return (~((nonzero >> 7) * 0x00204081u >> 21)) & 0xFu;
}

inline uint32_t Code(uint32_t e) {
    return e & 0xFFFF;
}
inline int Len(uint32_t e) {
    return static_cast<int>(e >> 16);
}

// Two level codes as one (at most 26 bits).
inline void PutPair(BitWriter& w, uint8_t a, uint8_t b) {
    const uint32_t ea = kCodes.level[a], eb = kCodes.level[b];
    w.Put(Code(ea) | Code(eb) << Len(ea), Len(ea) + Len(eb));
}

// Group-order mask from a square-order mask, one table per byte of it.
struct GroupMaskTables {
    uint16_t low[256], high[256];
    GroupMaskTables() {
        for (int byte = 0; byte < 256; ++byte) {
            low[byte] = high[byte] = 0;
            for (int g = 0; g < 16; ++g) {
                const int sq = GroupSquare(g);
                if (sq < 8 && (byte >> sq & 1)) low[byte] = uint16_t(low[byte] | 1u << g);
                if (sq >= 8 && (byte >> (sq - 8) & 1)) high[byte] = uint16_t(high[byte] | 1u << g);
            }
        }
    }
};
const GroupMaskTables kGroupMask;

// Bit i set when square i holds a non-zero level.
inline uint32_t NonZeroSquares(const BlockLevels& b) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto four = [&](int i) {
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(b.sq + i));
        return _mm_cmpeq_epi32(w, zero);
    };
    const __m128i lo = _mm_packs_epi32(four(0), four(4)), hi = _mm_packs_epi32(four(8), four(12));
    return ~uint32_t(_mm_movemask_epi8(_mm_packs_epi16(lo, hi))) & 0xFFFF;
#else
    uint32_t m = 0;
    for (int i = 0; i < 16; ++i) m |= uint32_t(b.sq[i] != 0) << i;
    return m;
#endif
}

// The plain coder of a block: one code (or pair of level codes) per Put. EmitBlockFast writes the same bits.
inline void EmitBlockReference(BitWriter& w, const BlockLevels& b, int lastGroup) {
    const uint32_t squares = NonZeroSquares(b);
    // Groups 1..lastGroup that hold a level; group 0 always counts.
    const uint32_t groups =
        (uint32_t(kGroupMask.low[squares & 0xFF]) | kGroupMask.high[squares >> 8]) & ((2u << lastGroup) - 2);
    const int n = groups ? 31 - std::countl_zero(groups) : 0;
    const uint32_t w0 = b.sq[0];
    const uint32_t p0 = kCodes.pattern0[ZeroNibble(w0) >> 1];
    // n, DC, group-0 pattern: at most 16 bits.
    w.Put(uint32_t(n) | uint32_t(b.dc & 0xFF) << 4 | Code(p0) << 12, 12 + Len(p0));
    const uint32_t e1 = kCodes.level[(w0 >> 8) & 0xFF];
    w.Put(Code(e1), Len(e1));
    PutPair(w, (w0 >> 16) & 0xFF, w0 >> 24);
    int previous = 0;
    for (uint32_t rest = groups; rest; rest &= rest - 1) {
        const int g = std::countr_zero(rest);
        // The all-zero groups before this one are "00" each: 2 (g - previous - 1) zero bits, at most 26.
        const int gap = 2 * (g - previous - 1);
        previous = g;
        const uint32_t word = b.sq[kGroupSq[g]];
        const uint32_t pe = kCodes.pattern[ZeroNibble(word)];
        w.Put(Code(pe) << gap, gap + Len(pe));
        PutPair(w, word & 0xFF, (word >> 8) & 0xFF);
        PutPair(w, (word >> 16) & 0xFF, word >> 24);
    }
}

// Bit 4 s + m set when member m of square s is zero.
inline uint64_t ZeroMembers(const BlockLevels& b) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto sixteen = [&](int i) {
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(b.sq + i));
        return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(w, zero))));
    };
    return sixteen(0) | sixteen(4) << 16 | sixteen(8) << 32 | sixteen(12) << 48;
#else
    uint64_t m = 0;
    for (int s = 0; s < 16; ++s) m |= uint64_t(ZeroNibble(b.sq[s])) << (4 * s);
    return m;
#endif
}

// Bit 4 s + m set when member m of square s lies outside -16..15 (has no entry in the pair table).
inline uint64_t LargeMembers(const BlockLevels& b) {
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi8(16), high = _mm_set1_epi8(int8_t(0xE0)), zero = _mm_setzero_si128();
    auto sixteen = [&](int i) {
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(b.sq + i));
        const __m128i small = _mm_cmpeq_epi8(_mm_and_si128(_mm_add_epi8(w, bias), high), zero);
        return uint64_t(uint32_t(_mm_movemask_epi8(small)) ^ 0xFFFF);
    };
    return sixteen(0) | sixteen(4) << 16 | sixteen(8) << 32 | sixteen(12) << 48;
#else
    uint64_t m = 0;
    for (int s = 0; s < 16; ++s)
        for (int k = 0; k < 4; ++k) {
            const int v = int8_t(b.sq[s] >> (8 * k));
            if (v < -16 || v > 15) m |= uint64_t(1) << (4 * s + k);
        }
    return m;
#endif
}

// Appends level code e to the code c of length l.
inline void Append(uint64_t& c, int& l, uint32_t e) {
    c |= uint64_t(Code(e)) << l;
    l += Len(e);
}

// EmitBlockReference with the codes of a group (and of the zero groups before it) gathered into one value
// and written by one branch-free PutWide: the end of a word falls at random places, and a branch on it
// would be mispredicted often.
[[gnu::always_inline]] inline void EmitBlockFast(BitWriter& w, const BlockLevels& b, int lastGroup,
                                                 uint8_t* sink) {
    const uint32_t squares = NonZeroSquares(b);
    const uint32_t groups =
        (uint32_t(kGroupMask.low[squares & 0xFF]) | kGroupMask.high[squares >> 8]) & ((2u << lastGroup) - 2);
    const int n = groups ? 31 - std::countl_zero(groups) : 0;
    const uint64_t zeros = ZeroMembers(b), large = LargeMembers(b);
    const uint32_t w0 = b.sq[0];
    const uint32_t p0 = kCodes.pattern0[(zeros >> 1) & 7];
    // n, DC, group-0 pattern (at most 16 bits) and three level codes (at most 39): one value.
    uint64_t c = uint64_t(n) | uint64_t(b.dc & 0xFF) << 4 | uint64_t(Code(p0)) << 12;
    int l = 12 + Len(p0);
    Append(c, l, kCodes.level[(w0 >> 8) & 0xFF]);
    Append(c, l, kCodes.level[(w0 >> 16) & 0xFF]);
    Append(c, l, kCodes.level[w0 >> 24]);
    w.PutWide(c, l, sink);
    int previous = 0;
    for (uint32_t rest = groups; rest; rest &= rest - 1) {
        const int g = std::countr_zero(rest);
        const int gap = 2 * (g - previous - 1); // "00" for each zero group before this one
        previous = g;
        const int sq = kGroupSq[g];
        const uint32_t word = b.sq[sq];
        const uint32_t pe = kCodes.pattern[(zeros >> (4 * sq)) & 0xF];
        // Zero groups and pattern at most 32 bits.
        c = uint64_t(Code(pe)) << gap;
        l = gap + Len(pe);
        if (!((large >> (4 * sq)) & 0xF)) [[likely]] {
            // Four levels of -16..15: two pair codes of at most 20 bits each.
            const uint32_t pa = kCodes.pair[(word & 31) | (word >> 3 & 0x3E0)];
            const uint32_t pb = kCodes.pair[(word >> 16 & 31) | (word >> 19 & 0x3E0)];
            c |= uint64_t(pa & 0xFFFFFF) << l;
            l += int(pa >> 24);
            const int lb = int(pb >> 24);
            if (l + lb <= 64) [[likely]] {
                w.PutWide(c | uint64_t(pb & 0xFFFFFF) << l, l + lb, sink);
            } else {
                w.PutWide(c, l, sink);
                w.PutWide(pb & 0xFFFFFF, lb, sink);
            }
            continue;
        }
        // Up to 58 bits with the first two level codes, 26 with the last two.
        Append(c, l, kCodes.level[word & 0xFF]);
        Append(c, l, kCodes.level[(word >> 8) & 0xFF]);
        uint64_t c2 = 0;
        int l2 = 0;
        Append(c2, l2, kCodes.level[(word >> 16) & 0xFF]);
        Append(c2, l2, kCodes.level[word >> 24]);
        w.PutWide(c, l, sink);
        w.PutWide(c2, l2, sink);
    }
}

void EmitMacroblockFast(BitWriter& writer, const BlockLevels* levels, int lastGroup) {
    BitWriter w = writer;
    alignas(4) uint8_t sink[4];
    for (int i = 0; i < 6; ++i) EmitBlockFast(w, levels[i], lastGroup, sink);
    writer = w;
}

// Black padding of partial macroblocks: Y 0, U 128, V 128.
constexpr uint32_t kBlackPair = 0x00800080u; // bytes U=0x80, Y=0, V=0x80, Y=0

void LoadEdgeTile(const uint8_t* src, ptrdiff_t stride, const MacroblockPlace& mb, uint8_t tile[16 * 32]) {
    for (int i = 0; i < 16 * 8; ++i) std::memcpy(tile + 4 * i, &kBlackPair, 4);
    for (int r = 0; r < mb.rows; ++r)
        std::memcpy(tile + r * 32, src + r * mb.rowStep * stride, size_t(mb.cols) * 2);
}

#if defined(__x86_64__) || defined(__i386__)
bool CpuHas(Isa isa) {
    __builtin_cpu_init();
    switch (isa) {
    case Isa::Scalar:
        return true;
    case Isa::Sse2:
        return __builtin_cpu_supports("sse2");
    case Isa::Avx2:
        return __builtin_cpu_supports("avx2");
    }
    return false;
}
MacroblockKernel KernelFor(Isa isa) {
    switch (isa) {
    case Isa::Avx2:
        return MacroblockAvx2;
    case Isa::Sse2:
        return MacroblockSse2;
    default:
        return MacroblockScalar;
    }
}
#else
bool CpuHas(Isa isa) {
    return isa == Isa::Scalar;
}
MacroblockKernel KernelFor(Isa) {
    return MacroblockScalar;
}
#endif

} // namespace

Isa BestIsa() {
    if (CpuHas(Isa::Avx2)) return Isa::Avx2;
    if (CpuHas(Isa::Sse2)) return Isa::Sse2;
    return Isa::Scalar;
}

const char* IsaName(Isa isa) {
    switch (isa) {
    case Isa::Scalar:
        return "scalar";
    case Isa::Sse2:
        return "sse2";
    case Isa::Avx2:
        return "avx2";
    }
    return "?";
}

Zov2Encoder::Zov2Encoder() {
    SetIsa(BestIsa());
    SetQuality(0, 0);
}

void Zov2Encoder::SetQuality(int q, int f) {
    q_ = EffectiveQ(q);
    f_ = EffectiveF(f);
    lastGroup_ = codec::LastGroup(f_);
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            const int16_t r = static_cast<int16_t>(QuantMultiplier(q_, u, v));
            tables_.rNat[v * 8 + u] = r;
            tables_.rT[u * 8 + v] = r;
        }
}

Isa Zov2Encoder::SetIsa(Isa isa) {
    if (!CpuHas(isa)) isa = BestIsa();
    isa_ = isa;
    kernel_ = KernelFor(isa);
    return isa_;
}

size_t Zov2Encoder::MaxPayloadSize(int width, int height, bool fieldMode) {
    const int mbs = MacroblockCount(width, height, fieldMode);
    if (mbs == 0) return 0;
    return (size_t(mbs) * 6 * kMaxBlockBits + 31) / 32 * 4;
}

size_t Zov2Encoder::Encode(const uint8_t* uyvy, ptrdiff_t stride, int width, int height, bool fieldMode,
                           uint8_t* out, size_t capacity) const {
    if (!uyvy || !out || MacroblockCount(width, height, fieldMode) == 0 || stride < ptrdiff_t(width) * 2)
        return 0;
    const size_t capacityWords = capacity / 4;
    BitWriter w;
    w.p = out;
    bool overflow = false;
    BlockLevels levels[6]; // 64-byte aligned by its type; a weaker alignas here would undo that
    alignas(32) uint8_t tile[16 * 32];
    uint32_t scratch[kMaxMacroblockWords + 1];
    const int lastGroup = lastGroup_;
    const bool fast = path_ == Path::Fast;
    auto emit = [&] {
        if (fast)
            EmitMacroblockFast(w, levels, lastGroup);
        else
            for (int i = 0; i < 6; ++i) EmitBlockReference(w, levels[i], lastGroup);
    };

    ForEachMacroblock(width, height, fieldMode, [&](const MacroblockPlace& mb) {
        if (overflow) return;
        const uint8_t* src = uyvy + ptrdiff_t(mb.y) * stride + ptrdiff_t(mb.x) * 2;
        if (mb.cols == 16 && mb.rows == 16) {
            kernel_(src, stride * mb.rowStep, tables_, levels);
        } else {
            LoadEdgeTile(src, stride, mb, tile);
            kernel_(tile, 32, tables_, levels);
        }
        const size_t used = size_t(w.p - out) / 4;
        if (used + kMaxMacroblockWords <= capacityWords) {
            emit();
            return;
        }
        // Near the end of a small buffer: code into scratch and keep it only when it fits.
        uint8_t* const at = w.p;
        w.p = reinterpret_cast<uint8_t*>(scratch);
        emit();
        const size_t full = size_t(w.p - reinterpret_cast<uint8_t*>(scratch)) / 4;
        // The pending bits will need a word of their own.
        if (used + full + (w.n ? 1 : 0) > capacityWords) {
            overflow = true;
            return;
        }
        std::memcpy(at, scratch, full * 4);
        w.p = at + full * 4;
    });
    if (overflow) return 0;
    w.Flush();
    return size_t(w.p - out);
}

} // namespace vistrel::codec
