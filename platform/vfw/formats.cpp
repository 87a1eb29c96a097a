/*
 * Converts picture and sound format descriptions between structs and the fixed byte layouts they
 * have in files and driver calls, and builds common ones from a few parameters. Parsing checks
 * lengths and little else, so whether the values make sense is left to the user of the struct. A
 * video format is a 40-byte header, or a 48-byte one with a quality word and a tag, followed by
 * trailing bytes such as a palette, and Bytes and Parse agree on that order.
 */
#include "formats.h"

#include <cctype>
#include <cstdio>

namespace vistrel::vfw {

// Reads the code from its lowest byte up, so 0x59565955 becomes "UYVY". One unprintable byte turns
// the whole result into hexadecimal: code 0 gives "0x00000000".
std::string FourccText(uint32_t fcc) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        unsigned char c = uint8_t(fcc >> (8 * i));
        if (!std::isprint(c)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "0x%08X", fcc);
            return buf;
        }
        s += char(c);
    }
    return s;
}

// Fills 40 bytes at o, which the caller must provide. The size field goes out as it stands, so
// Bytes corrects it beforehand.
void BitmapInfoHeader::Write(uint8_t* o) const {
    Put32(o + 0, size);
    Put32(o + 4, uint32_t(width));
    Put32(o + 8, uint32_t(height));
    Put16(o + 12, planes);
    Put16(o + 14, bitCount);
    Put32(o + 16, compression);
    Put32(o + 20, sizeImage);
    Put32(o + 24, uint32_t(xPelsPerMeter));
    Put32(o + 28, uint32_t(yPelsPerMeter));
    Put32(o + 32, clrUsed);
    Put32(o + 36, clrImportant);
}

// Fails without touching h when the data is missing or short. The size field is taken over
// unchecked; Parse tests it.
bool BitmapInfoHeader::Read(const uint8_t* p, size_t n, BitmapInfoHeader& h) {
    if (!p || n < kBytes) return false;
    h.size = Get32(p);
    h.width = int32_t(Get32(p + 4));
    h.height = int32_t(Get32(p + 8));
    h.planes = Get16(p + 12);
    h.bitCount = Get16(p + 14);
    h.compression = Get32(p + 16);
    h.sizeImage = Get32(p + 20);
    h.xPelsPerMeter = int32_t(Get32(p + 24));
    h.yPelsPerMeter = int32_t(Get32(p + 28));
    h.clrUsed = Get32(p + 32);
    h.clrImportant = Get32(p + 36);
    return true;
}

std::vector<uint8_t> VideoFormat::Bytes() const {
    std::vector<uint8_t> out(extended ? 48 : 40);
    // The size is set on a copy, so the bytes written always agree with the extended flag whatever
    // the stored header says.
    BitmapInfoHeader h = header;
    h.size = extended ? 48 : 40;
    h.Write(out.data());
    if (extended) {
        Put32(out.data() + 40, qualityWord);
        Put32(out.data() + 44, tag);
    }
    out.insert(out.end(), trailing.begin(), trailing.end());
    return out;
}

// Works on a local value, so out changes only on success.
bool VideoFormat::Parse(const uint8_t* data, size_t size, VideoFormat& out) {
    VideoFormat f;
    if (!BitmapInfoHeader::Read(data, size, f.header)) return false;
    if (f.header.size < 40) return false;
    size_t headerBytes = 40;
    // Both the declared size and the bytes present must allow the longer form. With a declared 48
    // but only 44 bytes, the format stays plain and the last four bytes become trailing data.
    if (f.header.size == 48 && size >= 48) {
        f.extended = true;
        f.qualityWord = Get32(data + 40);
        f.tag = Get32(data + 44);
        headerBytes = 48;
    }
    f.trailing.assign(data + headerBytes, data + size);
    out = std::move(f);
    return true;
}

VideoFormat VideoFormat::Plain(int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
    VideoFormat f;
    f.header.width = width;
    f.header.height = height;
    f.header.bitCount = bits;
    f.header.compression = compression;
    // Multiplied in 64 bits and without the sign of the height: 320 x -240 at 24 bits gives
    // 230400.
    f.header.sizeImage =
        uint32_t(uint64_t(width) * uint64_t(height < 0 ? -int64_t(height) : height) * bits / 8);
    return f;
}

VideoFormat VideoFormat::Extended(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                                  uint32_t qualityWord, uint32_t tag) {
    VideoFormat f = Plain(width, height, bits, compression);
    // The size field and the flag are set together, because Parse recognises the long form by the
    // former and Bytes by the latter.
    f.header.size = 48;
    f.extended = true;
    f.qualityWord = qualityWord;
    f.tag = tag;
    return f;
}

// Derives the dependent fields: 16-bit stereo at 44100 has blocks of 2 * 16 / 8 = 4 bytes and
// 176400 bytes a second.
WaveFormat WaveFormat::Pcm(uint32_t rate, uint16_t bits, uint16_t channels) {
    WaveFormat w;
    w.channels = channels;
    w.samplesPerSec = rate;
    w.bitsPerSample = bits;
    w.blockAlign = uint16_t(channels * bits / 8);
    w.avgBytesPerSec = rate * w.blockAlign;
    return w;
}

std::vector<uint8_t> WaveFormat::Bytes() const {
    std::vector<uint8_t> o(kBytes);
    Put16(o.data() + 0, formatTag);
    Put16(o.data() + 2, channels);
    Put32(o.data() + 4, samplesPerSec);
    Put32(o.data() + 8, avgBytesPerSec);
    Put16(o.data() + 12, blockAlign);
    Put16(o.data() + 14, bitsPerSample);
    Put16(o.data() + 16, cbSize);
    return o;
}

// Accepts the 16-byte form that lacks cbSize and takes that field as 0. The values themselves are
// not judged; IsValidPcm does that.
bool WaveFormat::Parse(const uint8_t* p, size_t n, WaveFormat& w) {
    if (!p || n < 16) return false;
    w.formatTag = Get16(p);
    w.channels = Get16(p + 2);
    w.samplesPerSec = Get32(p + 4);
    w.avgBytesPerSec = Get32(p + 8);
    w.blockAlign = Get16(p + 12);
    w.bitsPerSample = Get16(p + 14);
    w.cbSize = n >= 18 ? Get16(p + 16) : 0;
    return true;
}

// Also requires blockAlign to agree with the channels and sample size, for example 4 for 16-bit
// stereo. avgBytesPerSec is not examined.
bool WaveFormat::IsValidPcm() const {
    return formatTag == 1 && channels >= 1 && channels <= 8 && (bitsPerSample == 8 || bitsPerSample == 16) &&
           samplesPerSec >= 1000 && samplesPerSec <= 192000 && blockAlign == channels * bitsPerSample / 8;
}

} // namespace vistrel::vfw
