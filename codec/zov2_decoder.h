// The ZOV2 decompressor of the codec manager.
//
// Zov2Decoder turns one payload into a UYVY picture. It needs the picture size, Q and whether the
// picture was coded field by field; F only bounds what the coder wrote and is not needed. It reads any
// byte string safely: a payload that ends early or holds bits that lead nowhere makes Decode return
// false (the picture is still written completely, the damaged part grey).
//
// Zov2FrameDecoder is what a player opens for a "ZOV2" stream: it takes the 48-byte video format (the
// quality word is the carrier of Q and field mode, see codec/zov2_quality.h), and decodes the frames
// as a recording stores them: a ZOV2 payload, or a 24-byte (converted or compressed picture) or 20-byte
// (the card's UYVY picture) reference record into a stream file, which it finds and checks (tag, stream
// number, length) before trusting it. Output is UYVY (top-down) or one of the bottom-up bitmap types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/stream_file.h"
#include "codec/zov2_quality.h"

namespace vistrel::vfw {

// The fast path's dequantisation of one row of levels v (columns u = 0-7, twice: one per block of a pair
// transformed together). With the multiplier d = 64 high + low (low < 64) and the level L (-128..127),
// the plain dequantisation (L d - sign(L) bias + 32) >> 6 is L high + ((L low - sign(L) bias + 32) >> 6)
// exactly, and every term of that fits in 16 bits.
struct DequantRow {
    alignas(32) int16_t high[16];
    int16_t low[16];
    int16_t negBias[16]; // -bias
};

class Zov2Decoder {
public:
    // Fast reads whole groups of levels with one table look-up and is the default; Reference is the plain
    // decoder, kept so that the fast one can be checked against it byte for byte (they must never differ,
    // not even on damaged payloads).
    enum class Path { Fast, Reference };

    explicit Zov2Decoder(int q = 0) { SetQuality(q); }
    // Q as coded (0 means 10; values outside 4-32 are clamped like the coder clamps them).
    void SetQuality(int q);
    int Q() const { return q_; }
    void SetPath(Path path) { path_ = path; }
    Path CurrentPath() const { return path_; }
    // Whether the fast path transforms two blocks at once with AVX2 (only where the processor has it),
    // writing the samples straight into the picture and transforming each macroblock while it reads the
    // next; returns what is used. Off, it takes the SSE2 transform that processors without AVX2 run.
    bool SetAvx2(bool on);
    bool UsesAvx2() const { return avx2_; }

    // Decodes a payload of `size` bytes into a width x height UYVY picture, rows `stride` bytes apart.
    // False when the size cannot be coded or the payload is damaged. With `changedRows` (height bytes,
    // top-down) the picture is written over one already there, and each row's byte is set to 1 when the
    // row now differs from what it held, 0 when it is the same; the picture's bytes are the same either way.
    bool Decode(const uint8_t* payload, size_t size, int width, int height, bool fieldMode, uint8_t* uyvy,
                ptrdiff_t stride, uint8_t* changedRows = nullptr) const;

private:
    int q_ = 10;
    int32_t dequant_[64];   // natural index v * 8 + u
    int32_t reconBias_[64]; // how far inwards an AC level is reconstructed
    // The fast path's dequantisation, row by row (see DequantRow in codec/zov2_idct.h).
    DequantRow dequantRows_[8];
    Path path_ = Path::Fast;
    bool avx2_ = SetAvx2(true);
};

// What a decoded frame is turned into.
enum class DecodedFormat {
    Uyvy,   // 16 bits per pixel, top-down
    Y8,     // 8 bits, Y / 4, bottom-up
    Rgb555, // 16 bits, bottom-up
    Bgr24,  // 24 bits, bottom-up
};
size_t DecodedSize(DecodedFormat format, int width, int height);

// The 48-byte extended video format: a 40-byte bitmap-info header (size 48) + quality word + tag.
struct Zov2Format {
    int width = 0, height = 0;
    uint32_t qualityWord = 0;
    uint32_t tag = 0;
};
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kFourCCZov2 = FourCC('Z', 'O', 'V', '2');
constexpr uint32_t kFourCCZovx = FourCC('Z', 'O', 'V', 'X');
// Reads the format; false unless it is a 48-byte header of compression "ZOV2" (or "ZOVX") with a usable
// picture size. A negative height (top-down bitmap) is taken by its magnitude.
bool ParseZov2Format(const uint8_t* data, size_t size, Zov2Format& out);
// Builds the 48-byte format (16 bits per pixel, image size W x H x 2).
std::vector<uint8_t> BuildZov2Format(int width, int height, uint32_t qualityWord, uint32_t tag);

class Zov2FrameDecoder {
public:
    // Takes the stream's format; the quality word is resolved once here. False for an unusable format.
    bool Begin(const Zov2Format& format);
    bool Begin(const uint8_t* format48, size_t size);

    // Where to look for stream files besides the driver section's ZOVX_PLAYBACK / ZOVX_OUT / ZOVX_FNAME:
    // typically the recording's own name with ".zov" (a stored path, mapped through the prefix).
    void AddStreamFileCandidate(std::string storedPath);

    // Decodes one frame as stored in the recording into `out` (DecodedSize bytes at least). With
    // `changedRows` (Height() bytes) and UYVY output, `out` holds a picture already and the rows that
    // differ from it are marked as Zov2Decoder::Decode marks them; other formats mark every row.
    bool DecodeFrame(const uint8_t* data, size_t size, DecodedFormat format, uint8_t* out, size_t capacity,
                     uint8_t* changedRows = nullptr);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Q() const { return decoder_.Q(); }
    bool FieldMode() const { return fieldMode_; }
    // Why the last DecodeFrame failed ("" after success).
    const std::string& LastError() const { return error_; }

private:
    bool ReadReferenced(const capdriver::ReferenceRecord& ref, std::vector<uint8_t>& payload);
    bool Fail(std::string why);

    Zov2Decoder decoder_;
    int width_ = 0, height_ = 0;
    bool fieldMode_ = false;
    std::vector<std::string> candidates_;
    std::unique_ptr<capdriver::StreamFileReader> stream_; // the file the last reference led to
    std::vector<uint8_t> payload_, picture_;
    std::string error_;
};

} // namespace vistrel::vfw
