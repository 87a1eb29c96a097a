/*
 * Turns pictures into uncompressed bitmap files and back, working on one whole in-memory image of
 * the file in each direction. Writing checks the header and the length of the pixel data, lays out
 * file header, info header, palette and rows in that order, then hands the result to an atomic
 * write. Reading loads the file and passes it to the memory parser, which checks each offset and
 * length against the buffer before copying. Both directions share the same depth and pixel limits.
 */
#include "bitmap_file.h"

#include "platform/prefix/prefix.h"

namespace vistrel::vfw {

namespace {

constexpr size_t kFileHeader = 14;
// 67,108,864 pixels: at 32 bits that is 268,435,456 bytes, so image sizes within this limit fit
// the 32-bit size fields.
constexpr int64_t kMaxPixels = 8192 * 8192;

std::vector<uint8_t> GreyRamp() {
    std::vector<uint8_t> p(1024);
    for (int i = 0; i < 256; ++i) {
        // Indices 0 to 63 spread over the full range, so 32 gives 32 * 255 / 63 = 129; from 64 on
        // the entry is white.
        uint8_t g = uint8_t(i < 64 ? i * 255 / 63 : 255);
        p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = g;
    }
    return p;
}

bool SupportedDepth(uint16_t bits) {
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool Fail(std::string* err, const std::string& why) {
    if (err) *err = why;
    return false;
}

} // namespace

bool WriteBitmapFile(const std::filesystem::path& file, const BitmapInfoHeader& header, const uint8_t* bits,
                     size_t bitsSize, const std::vector<uint8_t>& palette, std::string* err) {
    if (header.compression != kBiRgb || !SupportedDepth(header.bitCount) || header.width <= 0 ||
        header.height == 0 || int64_t(header.width) * header.AbsHeight() > kMaxPixels)
        return Fail(err, "not an uncompressed picture of 8, 16, 24 or 32 bits");
    const uint64_t image = header.DibImageBytes();
    if (!bits || bitsSize < image) return Fail(err, "picture data shorter than its format");
    std::vector<uint8_t> pal;
    // A palette shorter than 256 entries is replaced whole by the ramp, not padded; a longer one
    // is cut.
    if (header.bitCount == 8)
        pal = palette.size() >= 1024 ? std::vector<uint8_t>(palette.begin(), palette.begin() + 1024)
                                     : GreyRamp();
    const uint32_t offBits = uint32_t(kFileHeader + BitmapInfoHeader::kBytes + pal.size());
    // Zero filling also sets the file header's reserved bytes 6 to 9, which nothing below writes.
    std::string out(offBits + image, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, uint32_t(out.size()));
    Put32(p + 10, offBits);
    BitmapInfoHeader h = header;
    h.size = 40;
    h.sizeImage = uint32_t(image);
    h.clrUsed = header.bitCount == 8 ? 256 : 0;
    h.clrImportant = 0;
    h.Write(p + kFileHeader);
    if (!pal.empty()) std::copy(pal.begin(), pal.end(), p + kFileHeader + BitmapInfoHeader::kBytes);
    std::copy(bits, bits + image, p + offBits);
    return prefix::AtomicWriteFile(file, out, err);
}

bool ParseBitmap(const uint8_t* d, size_t n, Bitmap& out, std::string* err) {
    if (!d || n < kFileHeader + BitmapInfoHeader::kBytes || d[0] != 'B' || d[1] != 'M')
        return Fail(err, "not a bitmap file");
    const uint32_t offBits = Get32(d + 10);
    BitmapInfoHeader h;
    BitmapInfoHeader::Read(d + kFileHeader, n - kFileHeader, h);
    if (h.size < 40 || h.size > 124) return Fail(err, "unknown bitmap header");
    if (h.compression != kBiRgb || !SupportedDepth(h.bitCount) || h.planes != 1)
        return Fail(err, "only uncompressed 8, 16, 24 and 32-bit bitmaps are read");
    // INT32_MIN has no positive counterpart, so it is turned away before the absolute height is
    // taken.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN ||
        int64_t(h.width) * h.AbsHeight() > kMaxPixels)
        return Fail(err, "bad picture size");
    // Filled apart from out, which therefore keeps its old contents when a later check fails.
    Bitmap b;
    const size_t palAt = kFileHeader + h.size;
    if (h.bitCount == 8) {
        uint32_t colours = h.clrUsed == 0 ? 256 : h.clrUsed;
        if (colours > 256) return Fail(err, "bad colour count");
        // The first test keeps the unsigned n - palAt from wrapping round.
        if (palAt > n || n - palAt < size_t(colours) * 4) return Fail(err, "palette cut off");
        // A short palette is filled up with black: 16 colours take 64 bytes and the other 960 stay
        // zero.
        b.palette.assign(1024, 0);
        std::copy(d + palAt, d + palAt + size_t(colours) * 4, b.palette.begin());
    }
    const uint64_t image = h.DibImageBytes();
    // A gap before the rows is accepted, since they are located by offBits alone.
    if (offBits < palAt || offBits > n || n - offBits < image) return Fail(err, "picture data cut off");
    b.header = h;
    // Extra fields of a longer header are not kept, so the size returns to 40.
    b.header.size = 40;
    b.header.sizeImage = uint32_t(image);
    b.bits.assign(d + offBits, d + offBits + image);
    out = std::move(b);
    return true;
}

bool ReadBitmapFile(const std::filesystem::path& file, Bitmap& out, std::string* err) {
    std::string data;
    if (!prefix::ReadWholeFile(file, data)) return Fail(err, "cannot read " + file.string());
    return ParseBitmap(reinterpret_cast<const uint8_t*>(data.data()), data.size(), out, err);
}

} // namespace vistrel::vfw
