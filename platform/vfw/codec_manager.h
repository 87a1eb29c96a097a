// The codec manager: finds a decompressor by type "VIDC" and four-character code and turns compressed
// or raw frames into the picture format that presentation asks for.
//
// Built-in decompressors:
//   "ZOV2" / "ZOVX"  the system's own intra-frame coder; a frame is either a ZOV2 picture or a 24- or
//                    20-byte reference record into a ".zov" stream file (see SetSourceFile)
//   "UYVY"           packed 4:2:2, rows top-down
//   RGB (code 0, also "DIB ", "RGB ")  uncompressed DIBs of 8, 16 (5-5-5), 24 and 32 bits
// Output: uncompressed RGB of 16 (5-5-5), 24 or 32 bits (rows bottom-up, or top-down for a negative
// height), or "UYVY" (top-down).
#pragma once

#include "formats.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vistrel::vfw {

// Flags of Decompress().
inline constexpr uint32_t kDecompressHurryUp = 0x80000000;

class Decompressor {
public:
    virtual ~Decompressor() = default;
    // The code the decompressor was opened for.
    virtual uint32_t Handler() const = 0;
    // Whether input can be turned into output (nullptr: into anything at all).
    virtual bool Query(const VideoFormat& input, const BitmapInfoHeader* output) const = 0;
    // The format the decompressor produces when the caller does not ask for one: 24-bit RGB, bottom-up.
    virtual BitmapInfoHeader DefaultOutput(const VideoFormat& input) const;
    // Fixes the pair of formats for the Decompress() calls that follow.
    virtual bool Begin(const VideoFormat& input, const BitmapInfoHeader& output) = 0;
    // One frame into out (at least OutputBytes() bytes). False for a frame that cannot be decoded.
    virtual bool Decompress(const uint8_t* data, size_t size, uint8_t* out, size_t outSize,
                            uint32_t flags = 0) = 0;
    // Decompress() into `out` that holds the picture of an earlier call, saying which of its `rows` rows
    // (top-down) the frame changed: changedRows[y] is 1 where row y now differs from what it held, 0 where
    // it is the same. Those that cannot tell mark every row.
    virtual bool DecompressOver(const uint8_t* data, size_t size, uint8_t* out, size_t outSize,
                                uint32_t flags, uint8_t* changedRows, int rows);
    virtual void End() {}
    // Bytes of one output picture of the current Begin().
    virtual size_t OutputBytes() const = 0;
    // The recording the frames come from: stream files (".zov") of reference records are looked for
    // beside it (and in the configured stream and playback folders).
    virtual void SetSourceFile(const std::filesystem::path& /*file*/) {}
    // Why the last call failed, for tools and tests.
    const std::string& LastError() const { return lastError_; }

protected:
    std::string lastError_;
};

// Opens the decompressor for (type, handler); type must be "VIDC". Handler codes compare without
// regard to case, as installable codecs do. nullptr when none handles the code.
std::unique_ptr<Decompressor> OpenDecompressor(uint32_t fccType, uint32_t fccHandler);
// Finds one that can turn input into output (nullptr output: into its default).
std::unique_ptr<Decompressor> LocateDecompressor(const VideoFormat& input, const BitmapInfoHeader* output);

// Whether the manager can produce this output format at all.
bool IsSupportedOutput(const BitmapInfoHeader& output);
// Output header for a picture of the given size: bits 16/24/32 RGB, or UYVY when uyvy is set.
BitmapInfoHeader MakeOutputHeader(int32_t width, int32_t height, bool uyvy, uint16_t bits);

// Picture converters (also used by the capture path and by tools).
// UYVY (top-down, width*2 bytes a row) -> RGB DIB of 16/24/32 bits; topDown chooses the row order.
void UyvyToRgb(const uint8_t* uyvy, int width, int height, uint8_t* out, int bits, bool topDown);
// RGB DIB (rows bottom-up unless topDown; palette for 8 bits) -> UYVY top-down.
bool RgbToUyvy(const uint8_t* rgb, int width, int height, int bits, bool topDown, const uint8_t* palette,
               uint8_t* uyvy);

} // namespace vistrel::vfw
