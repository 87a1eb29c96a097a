#include "platform/vfw/zov2_decoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <bit>
#include <cstring>
#include <xmmintrin.h>
#include <emmintrin.h>

#include "capdriver/converters.h"
#include "capdriver/driver_settings.h"
#include "capdriver/zov2_encoder.h"
#include "capdriver/zov2_tables.h"
#include "platform/prefix/prefix.h"
#include "platform/vfw/zov2_idct.h"

namespace vistrel::vfw {

using namespace vistrel::codec;

// zov2_decoder_avx2.cpp
void InverseBlockPairAvx2(const int16_t* a, const int16_t* b, uint8_t* outA, uint8_t* outB);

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
void FillRows(uint8_t* dst, ptrdiff_t stride, int width, int rows, uint8_t y) {
    const uint32_t pair = 0x80u | uint32_t(y) << 8 | 0x80u << 16 | uint32_t(y) << 24;
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < width / 2; ++x) std::memcpy(dst + r * stride + x * 4, &pair, 4);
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

// The level of one present member, dequantised into its place. AC levels are reconstructed a little
// towards zero (see SetQuality).
inline void ReadLevel(BitReader& br, int idx, int16_t* coef, const int32_t* dequant, const int32_t* bias) {
    const uint32_t e = kRead.level[br.Peek(13)];
    br.Skip(int(e >> 8));
    const int level = int8_t(e & 0xFF);
    const int toward = level > 0 ? bias[idx] : (level < 0 ? -bias[idx] : 0);
    coef[idx] = int16_t((level * dequant[idx] - toward + (1 << (kDequantBits - 1))) >> kDequantBits);
}

// Reads the six blocks of one macroblock and turns them into samples. The reader is copied in and out
// so that its state stays in registers (the sample stores could alias it otherwise).
//
// Blocks of detailed pictures end late (n is large because of a few isolated levels) but most of their
// groups are all zero: such groups are "00", so a run of them is read at once from the number of zero
// bits ahead. Of the other groups only the members present are visited.
void DecodeBlocks(BitReader& reader, const int32_t* dequant_, const int32_t* bias, uint8_t (*pixels)[64]) {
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
        DecodeBlocks(br, dequant_, reconBias_, pixels);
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
