// The picture and sound format records that cross the capture service, the AVI files and the codec
// manager: the 40-byte bitmap-info header (optionally extended to 48 bytes by the quality word and the
// tag), the 18-byte PCM wave format, four-character codes and little-endian helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vistrel::vfw {

// First character in the lowest byte, as the files store them.
constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t MakeFourcc(const char (&s)[5]) {
    return MakeFourcc(s[0], s[1], s[2], s[3]);
}

inline constexpr uint32_t kFccZOV2 = MakeFourcc("ZOV2");
inline constexpr uint32_t kFccZOVX = MakeFourcc("ZOVX");
inline constexpr uint32_t kFccZOVA = MakeFourcc("ZOVA");
inline constexpr uint32_t kFccUYVY = MakeFourcc("UYVY");
inline constexpr uint32_t kFccVIDC = MakeFourcc("VIDC");
inline constexpr uint32_t kBiRgb = 0; // uncompressed DIB

// "ZOV2", or "0x00000000" style hex when a code is not printable.
std::string FourccText(uint32_t fcc);

inline uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// BITMAPINFOHEADER. `size` is 40 for the plain header and 48 for the extended one; the two extra
// words (quality word, tag) live in VideoFormat.
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0; // negative: rows top-down
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = kBiRgb;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;

    static constexpr size_t kBytes = 40;
    void Write(uint8_t* out) const;
    // False when fewer than 40 bytes are given.
    static bool Read(const uint8_t* data, size_t size, BitmapInfoHeader& out);

    uint32_t AbsHeight() const { return height < 0 ? uint32_t(-int64_t(height)) : uint32_t(height); }
    // Bytes of one uncompressed row, padded to 4 bytes as DIB rows are.
    uint32_t Stride() const { return (uint32_t(width) * bitCount + 31) / 32 * 4; }
    // Bytes of an uncompressed picture of this geometry (DIB rows).
    uint64_t DibImageBytes() const { return uint64_t(Stride()) * AbsHeight(); }
    bool operator==(const BitmapInfoHeader&) const = default;
};

// The video format record as the capture driver gives it: a plain 40-byte header, or the 48-byte
// extended header whose last two words are the codec quality word and the tag ("ZOV2"/"ZOVA"). Any
// bytes after the header (a palette) are kept as they are.
struct VideoFormat {
    BitmapInfoHeader header;
    bool extended = false;
    uint32_t qualityWord = 0;
    uint32_t tag = 0;
    std::vector<uint8_t> trailing; // palette or other bytes after the (40 or 48 byte) header

    std::vector<uint8_t> Bytes() const;
    // Accepts header size 40 (plain) or 48 (extended, with at least 48 bytes present); other header
    // sizes of at least 40 are read as plain with the rest kept in `trailing`.
    static bool Parse(const uint8_t* data, size_t size, VideoFormat& out);
    static bool Parse(const std::vector<uint8_t>& bytes, VideoFormat& out) {
        return Parse(bytes.data(), bytes.size(), out);
    }

    static VideoFormat Plain(int32_t width, int32_t height, uint16_t bits, uint32_t compression);
    static VideoFormat Extended(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                                uint32_t qualityWord, uint32_t tag);
};

// WAVEFORMATEX for PCM (18 bytes with cbSize 0).
struct WaveFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t samplesPerSec = 11025;
    uint32_t avgBytesPerSec = 11025;
    uint16_t blockAlign = 1;
    uint16_t bitsPerSample = 8;
    uint16_t cbSize = 0;

    static constexpr size_t kBytes = 18;
    static WaveFormat Pcm(uint32_t rate, uint16_t bits, uint16_t channels);
    std::vector<uint8_t> Bytes() const;
    // Accepts the 16-byte PCMWAVEFORMAT as well (cbSize then 0).
    static bool Parse(const uint8_t* data, size_t size, WaveFormat& out);
    bool IsValidPcm() const;
};

} // namespace vistrel::vfw
