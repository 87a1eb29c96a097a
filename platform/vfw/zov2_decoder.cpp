#include "platform/vfw/zov2_decoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <bit>
#include <cstring>
#include <xmmintrin.h>
#include <emmintrin.h>

#include "capdriver/converters.h"
#include "capdriver/driver_settings.h"
#include "capdriver/zov2_encoder.h"
#include "capdriver/zov2_tables.h"
#include "platform/prefix/prefix.h"

namespace vistrel::vfw {

using namespace vistrel::codec;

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
    inline uint32_t Peek(int n) const { return uint32_t(buf_ & ((uint64_t(1) << n) - 1)); }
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

// ---- Inverse transform -----------------------------------------------------------------------------------

// The AAN inverse DCT in single precision. Inputs F(u,v) s(u) s(v) / 8 give the samples themselves.
template <class V>
inline void Idct8(V* d) {
    V tmp0 = d[0], tmp1 = d[2], tmp2 = d[4], tmp3 = d[6];
    V tmp10 = tmp0 + tmp2, tmp11 = tmp0 - tmp2;
    V tmp13 = tmp1 + tmp3;
    V tmp12 = (tmp1 - tmp3) * 1.414213562f - tmp13;
    tmp0 = tmp10 + tmp13;
    tmp3 = tmp10 - tmp13;
    tmp1 = tmp11 + tmp12;
    tmp2 = tmp11 - tmp12;
    V z13 = d[5] + d[3], z10 = d[5] - d[3], z11 = d[1] + d[7], z12 = d[1] - d[7];
    V tmp7 = z11 + z13;
    tmp11 = (z11 - z13) * 1.414213562f;
    V z5 = (z10 + z12) * 1.847759065f;
    tmp10 = z12 * 1.082392200f - z5;
    tmp12 = z5 - z10 * 2.613125930f;
    V tmp6 = tmp12 - tmp7;
    V tmp5 = tmp11 - tmp6;
    V tmp4 = tmp10 + tmp5;
    d[0] = tmp0 + tmp7;
    d[7] = tmp0 - tmp7;
    d[1] = tmp1 + tmp6;
    d[6] = tmp1 - tmp6;
    d[2] = tmp2 + tmp5;
    d[5] = tmp2 - tmp5;
    d[3] = tmp3 - tmp4;
    d[4] = tmp3 + tmp4;
}

// Vector type with the arithmetic the transform needs.
struct F4 {
    __m128 v;
    friend F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
    friend F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend F4 operator*(F4 a, float c) { return {_mm_mul_ps(a.v, _mm_set1_ps(c))}; }
};

inline void Transpose4(F4& a, F4& b, F4& c, F4& d) {
    _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v);
}

// coef: natural order [v][u]; out: 8 rows of 8 samples.
__attribute__((noinline)) void InverseBlock(const float* coef, uint8_t* out) {
    F4 lo[8], hi[8]; // columns 0-3 and 4-7 of each row
    for (int v = 0; v < 8; ++v) {
        lo[v].v = _mm_load_ps(coef + v * 8);
        hi[v].v = _mm_load_ps(coef + v * 8 + 4);
    }
    Idct8(lo); // vertical pass: row y, columns u
    Idct8(hi);
    // Transpose so that each register holds one frequency u over four rows.
    F4 t[8], s[8]; // t: u 0..7, rows 0-3; s: u 0..7, rows 4-7
    t[0] = lo[0], t[1] = lo[1], t[2] = lo[2], t[3] = lo[3];
    Transpose4(t[0], t[1], t[2], t[3]);
    t[4] = hi[0], t[5] = hi[1], t[6] = hi[2], t[7] = hi[3];
    Transpose4(t[4], t[5], t[6], t[7]);
    s[0] = lo[4], s[1] = lo[5], s[2] = lo[6], s[3] = lo[7];
    Transpose4(s[0], s[1], s[2], s[3]);
    s[4] = hi[4], s[5] = hi[5], s[6] = hi[6], s[7] = hi[7];
    Transpose4(s[4], s[5], s[6], s[7]);
    Idct8(t); // horizontal pass: register x holds rows 0-3
    Idct8(s); //                  and rows 4-7
    Transpose4(t[0], t[1], t[2], t[3]);
    Transpose4(t[4], t[5], t[6], t[7]);
    Transpose4(s[0], s[1], s[2], s[3]);
    Transpose4(s[4], s[5], s[6], s[7]);
    // Row y: columns 0-3 in t[y] (y < 4) or s[y-4]; columns 4-7 in t[4+y] or s[4+y-4].
    for (int y = 0; y < 8; y += 2) {
        const F4* a = y < 4 ? t : s;
        const int r = y & 3;
        const __m128i r0 = _mm_packs_epi32(_mm_cvtps_epi32(a[r].v), _mm_cvtps_epi32(a[4 + r].v));
        const __m128i r1 = _mm_packs_epi32(_mm_cvtps_epi32(a[r + 1].v), _mm_cvtps_epi32(a[4 + r + 1].v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * 8), _mm_packus_epi16(r0, r1));
    }
}

// Writes a 16 x 16 macroblock (blocks Y0 Y1 Y2 Y3 U V, 64 samples each) as UYVY rows.
void StoreMacroblock(const uint8_t (*blk)[64], uint8_t* dst, ptrdiff_t stride, int rows) {
    for (int r = 0; r < rows; ++r) {
        const uint8_t* y0 = blk[(r / 8) * 2] + (r % 8) * 8;
        const uint8_t* y1 = blk[(r / 8) * 2 + 1] + (r % 8) * 8;
        const __m128i y = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y0)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y1)));
        const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(blk[4] + (r / 2) * 8));
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(blk[5] + (r / 2) * 8));
        const __m128i uv = _mm_unpacklo_epi8(u, v);
        uint8_t* row = dst + r * stride;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_unpacklo_epi8(uv, y));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16), _mm_unpackhi_epi8(uv, y));
    }
}

// Grey for what a damaged payload leaves undecoded, black for rows a field-coded picture does not cover.
void FillRows(uint8_t* dst, ptrdiff_t stride, int width, int rows, uint8_t y) {
    const uint32_t pair = 0x80u | uint32_t(y) << 8 | 0x80u << 16 | uint32_t(y) << 24;
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < width / 2; ++x) std::memcpy(dst + r * stride + x * 4, &pair, 4);
}

// One group member: its level when present (zeroBit 0), nothing read and 0 stored when not.
inline void ReadMember(BitReader& br, uint32_t zeroBit, int idx, float* coef, const float* dequant) {
    const uint32_t e = kRead.level[br.Peek(13)];
    const uint32_t keep = zeroBit - 1; // all ones when the member is present
    br.Skip(int((e >> 8) & keep));
    coef[idx] = float(int8_t(e & keep & 0xFF)) * dequant[idx];
}

// Reads the six blocks of one macroblock and turns them into samples. The reader is copied in and out
// so that its state stays in registers (the sample stores could alias it otherwise).
void DecodeBlocks(BitReader& reader, const float* dequant_, uint8_t (*pixels)[64]) {
    BitReader br = reader;
    alignas(16) float coef[64];
    for (int b = 0; b < 6; ++b) {
        br.Refill();
        const uint32_t head = br.Peek(16);
        const int n = int(head & 0xF);
        const int dc = int((head >> 4) & 0xFF);
        const uint8_t p0 = kRead.pattern0[(head >> 12) & 0xF];
        br.Skip(12 + (p0 >> 4));
        const uint32_t zero0 = p0 & 0xF;
        if (n == 0 && zero0 == 7) { // flat block: the DC level is every sample
            std::memset(pixels[b], dc, 64);
            continue;
        }
        std::memset(coef, 0, sizeof coef);
        coef[0] = float(dc) * dequant_[0];
        for (int m = 1; m < 4; ++m) ReadMember(br, zero0 >> (m - 1) & 1, kMembers[0][m], coef, dequant_);
        for (int g = 1; g <= n; ++g) {
            br.Refill();
            const uint8_t pe = kRead.pattern[br.Peek(6)];
            br.Skip(pe >> 4);
            const uint32_t zero = pe & 0xF;
            if (zero == 0xF) continue;
            // Branch-free over the members: which of them are zero is as good as random.
            ReadMember(br, zero & 1, kMembers[g][0], coef, dequant_);
            ReadMember(br, zero >> 1 & 1, kMembers[g][1], coef, dequant_);
            br.Refill();
            ReadMember(br, zero >> 2 & 1, kMembers[g][2], coef, dequant_);
            ReadMember(br, zero >> 3 & 1, kMembers[g][3], coef, dequant_);
        }
        InverseBlock(coef, pixels[b]);
    }
    reader = br;
}

} // namespace

void Zov2Decoder::SetQuality(int q) {
    q_ = EffectiveQ(q);
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            const int r = QuantMultiplier(q_, u, v);
            // level ~ x r / 65536 with x = 16 F s s, and the transform wants F s s / 8.
            dequant_[v * 8 + u] = r ? 512.0f / float(r) : 0.0f;
        }
}

bool Zov2Decoder::Decode(const uint8_t* payload, size_t size, int width, int height, bool fieldMode,
                         uint8_t* uyvy, ptrdiff_t stride) const {
    if (!uyvy || MacroblockCount(width, height, fieldMode) == 0 || stride < ptrdiff_t(width) * 2)
        return false;
    if (!payload) size = 0;
    static const uint8_t kEmpty[1] = {0};
    BitReader br(payload ? payload : kEmpty, size);
    bool damaged = false;
    alignas(16) uint8_t pixels[6][64];
    alignas(16) uint8_t tile[16 * 32];

    if (UsesFieldMode(width, fieldMode) && height % 32) {
        const int coded = height / 32 * 32;
        FillRows(uyvy + coded * stride, stride, width, height - coded, 16);
    }
    ForEachMacroblock(width, height, fieldMode, [&](const MacroblockPlace& mb) {
        uint8_t* dst = uyvy + ptrdiff_t(mb.y) * stride + ptrdiff_t(mb.x) * 2;
        const ptrdiff_t rowStride = stride * mb.rowStep;
        if (damaged) {
            FillRows(dst, rowStride, mb.cols, mb.rows, 128);
            return;
        }
        DecodeBlocks(br, dequant_, pixels);
        if (br.Overrun()) {
            damaged = true;
            FillRows(dst, rowStride, mb.cols, mb.rows, 128);
            return;
        }
        if (mb.cols == 16 && mb.rows == 16) {
            StoreMacroblock(pixels, dst, rowStride, 16);
        } else {
            StoreMacroblock(pixels, tile, 32, mb.rows);
            for (int r = 0; r < mb.rows; ++r)
                std::memcpy(dst + r * rowStride, tile + r * 32, size_t(mb.cols) * 2);
        }
    });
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
                                   size_t capacity) {
    error_.clear();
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
        std::memcpy(uyvy, payload, payloadSize);
    } else if (!decoder_.Decode(payload, payloadSize, width_, height_, fieldMode_, uyvy,
                                ptrdiff_t(width_) * 2)) {
        return Fail("damaged ZOV2 picture");
    }
    if (format == DecodedFormat::Uyvy) return true;
    static constexpr int kType[] = {kOutputUyvy, kOutputY8, kOutputRgb555, kOutputBgr24};
    return ConvertPicture(kType[int(format)], uyvy, ptrdiff_t(width_) * 2, width_, height_, out, capacity) !=
               0 ||
           Fail("conversion failed");
}

} // namespace vistrel::vfw
