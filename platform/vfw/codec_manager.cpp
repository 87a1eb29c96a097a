/*
 * Turns UYVY, RGB or ZOV2 frames into RGB or UYVY pictures through one decompressor class whose
 * input kind is fixed at construction. A caller obtains an object by code or by input format, then
 * calls Begin, which checks the format pair and prepares the palette or scratch buffer; Decompress
 * refuses to run before that. Raw frames go through the pixel helpers and the two public
 * converters, while ZOV2 frames go to the frame decoder, which is told where stream files may lie
 * before it decodes. UYVY pictures are handled top-down throughout, whereas RGB rows are flipped
 * according to the sign of the height.
 */
#include "codec_manager.h"

#include "codec/stream_file.h"
#include "codec/yuv_rgb.h"
#include "codec/zov2_decoder.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vistrel::vfw {

namespace {

// Pictures larger than this are refused outright: nothing the card produces comes near it, and it
// keeps a damaged header from asking for gigabytes.
constexpr int64_t kMaxPixels = 4096 * 4096;

// Keeps a converter result outside 0..255 from wrapping when it is narrowed to a byte: -3 becomes
// 0 and 260 becomes 255.
inline uint8_t Clamp255(int v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Raises each of the four bytes separately, so "uyvy" and "UYVY" compare equal. The uint8_t cast
// matters because toupper is defined only for unsigned char values and EOF.
uint32_t UpperFourcc(uint32_t fcc) {
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) r |= uint32_t(std::toupper(int(uint8_t(fcc >> (8 * i))))) << (8 * i);
    return r;
}

bool IsRgbCode(uint32_t fcc) {
    uint32_t u = UpperFourcc(fcc);
    return fcc == kBiRgb || u == MakeFourcc("DIB ") || u == MakeFourcc("RGB ");
}

// The limit is on the area, not on either side: 16384 x 1024 is exactly the maximum and passes.
// The product is taken in 64 bits, since two 32-bit sides could overflow before the comparison.
bool SaneSize(int32_t width, uint32_t height) {
    return width > 0 && height > 0 && int64_t(width) * int64_t(height) <= kMaxPixels;
}

inline void YuvToRgb(int y, int u, int v, uint8_t& r, uint8_t& g, uint8_t& b) {
    const codec::yuv::Rgb c = codec::yuv::ToRgb(y, u, v);
    r = c.r;
    g = c.g;
    b = c.b;
}

inline void RgbToYuv(int r, int g, int b, int& y, int& u, int& v) {
    const codec::yuv::Yuv c = codec::yuv::FromRgb(r, g, b);
    y = c.y;
    u = c.u;
    v = c.v;
}

// For 16 bits the low three bits of each channel are dropped and red lands in bits 10 to 14: (255,
// 128, 0) gives 31 << 10 | 16 << 5 = 0x7E00, stored as 00 7E. A depth other than 16, 24 or 32
// writes nothing.
inline void StorePixel(uint8_t* p, int bits, uint8_t r, uint8_t g, uint8_t b) {
    switch (bits) {
    case 16: {
        uint16_t w = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        p[0] = uint8_t(w);
        p[1] = uint8_t(w >> 8);
        break;
    }
    case 24:
        p[0] = b;
        p[1] = g;
        p[2] = r;
        break;
    case 32:
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 0;
        break;
    }
}

// Fetches pixel x of a row as 8-bit channels. Palette entries are four bytes in blue, green, red
// order, so 8-bit input needs all 1024 bytes, because any index may occur. Five-bit channels are
// scaled so that 31 becomes 255; 16 becomes 131, which StorePixel cuts back to 16. Depths not
// listed are read as 32 bits.
inline void LoadPixel(const uint8_t* row, int x, int bits, const uint8_t* palette, uint8_t& r, uint8_t& g,
                      uint8_t& b) {
    switch (bits) {
    case 8: {
        const uint8_t* e = palette + 4 * row[x];
        b = e[0];
        g = e[1];
        r = e[2];
        break;
    }
    case 16: {
        uint16_t w = uint16_t(row[2 * x] | row[2 * x + 1] << 8);
        r = uint8_t(((w >> 10) & 31) * 255 / 31);
        g = uint8_t(((w >> 5) & 31) * 255 / 31);
        b = uint8_t((w & 31) * 255 / 31);
        break;
    }
    case 24:
        b = row[3 * x];
        g = row[3 * x + 1];
        r = row[3 * x + 2];
        break;
    default:
        b = row[4 * x];
        g = row[4 * x + 1];
        r = row[4 * x + 2];
        break;
    }
}

// Bytes in one DIB row, rounded up to a multiple of four: 5 pixels of 24 bits take 15 bytes, and
// (120 + 31) / 32 * 4 gives 16.
size_t Stride(int width, int bits) {
    return size_t((int64_t(width) * bits + 31) / 32 * 4);
}

// Substitute palette for 8-bit input that brings none of full size. Indices 0 to 63 spread over
// the whole range, so 32 becomes 129, and from 64 on everything is white.
std::vector<uint8_t> GreyRamp() {
    std::vector<uint8_t> p(1024);
    for (int i = 0; i < 256; ++i) {
        uint8_t g = uint8_t(i < 64 ? i * 255 / 63 : 255);
        p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = g;
    }
    return p;
}

enum class InputKind { Uyvy, Rgb, Zov2 };

// One class handles every built-in code: the input side differs, the output side is shared.
class BuiltinDecompressor final : public Decompressor {
public:
    explicit BuiltinDecompressor(uint32_t handler, InputKind kind) : handler_(handler), kind_(kind) {}

    uint32_t Handler() const override { return handler_; }

    // Tests the input side alone. UYVY and ZOV2 need an even width because two neighbouring pixels
    // share one U and one V.
    bool Accepts(const VideoFormat& in) const {
        const BitmapInfoHeader& h = in.header;
        if (!SaneSize(h.width, h.AbsHeight())) return false;
        switch (kind_) {
        case InputKind::Uyvy:
            return UpperFourcc(h.compression) == kFccUYVY && h.width % 2 == 0;
        case InputKind::Rgb:
            return IsRgbCode(h.compression) &&
                   (h.bitCount == 8 || h.bitCount == 16 || h.bitCount == 24 || h.bitCount == 32);
        case InputKind::Zov2: {
            // Q travels only in the quality word of the 48-byte format.
            uint32_t c = UpperFourcc(h.compression);
            if ((c != kFccZOV2 && c != kFccZOVX) || !in.extended || h.width % 2 != 0) return false;
            Zov2Format f;
            auto bytes = in.Bytes();
            return ParseZov2Format(bytes.data(), bytes.size(), f);
        }
        }
        return false;
    }

    // Sizes must match exactly, as nothing here scales, but heights are compared without their
    // sign, so a bottom-up input may be paired with a top-down output.
    bool Query(const VideoFormat& in, const BitmapInfoHeader* out) const override {
        if (!Accepts(in)) return false;
        if (!out) return true;
        return IsSupportedOutput(*out) && out->width == in.header.width &&
               out->AbsHeight() == in.header.AbsHeight();
    }

    // Everything the later calls rely on is settled here: Decompress trusts in_ and out_ without
    // checking the pair again.
    bool Begin(const VideoFormat& in, const BitmapInfoHeader& out) override {
        if (!Query(in, &out)) {
            lastError_ = "format pair not supported";
            return false;
        }
        in_ = in;
        out_ = out;
        // Only 8-bit input needs a palette. The first 1024 trailing bytes serve as its 256
        // entries; with fewer than that, the grey ramp is used instead.
        if (kind_ == InputKind::Rgb && in.header.bitCount == 8) {
            palette_ = in.trailing.size() >= 1024
                           ? std::vector<uint8_t>(in.trailing.begin(), in.trailing.begin() + 1024)
                           : GreyRamp();
        }
        if (kind_ == InputKind::Zov2) {
            auto bytes = in.Bytes();
            if (!zov2_.Begin(bytes.data(), bytes.size())) {
                lastError_ = "unusable ZOV2 format";
                return false;
            }
            // Room for one whole picture at two bytes a pixel, for the outputs that DecompressZov2
            // has to convert in a second step.
            uyvy_.resize(size_t(in.header.width) * in.header.AbsHeight() * 2);
        }
        begun_ = true;
        return true;
    }

    void SetSourceFile(const std::filesystem::path& file) override {
        source_ = file;
        // A stream file whose name is the recording's own, with ".zov".
        if (kind_ == InputKind::Zov2 && !file.empty()) {
            // replace_extension alters the path it is called on, so it works on a copy: "a.avi"
            // yields the candidate "a.zov".
            std::filesystem::path z = file;
            zov2_.AddStreamFileCandidate(z.replace_extension(".zov").string());
        }
    }

    // UYVY rows have no padding, while RGB rows are counted with it: 6 x 4 at 24 bits is 20 * 4 =
    // 80 bytes, not 72. Without a Begin the answer is 0, so Decompress has to test begun_ before
    // it compares sizes.
    size_t OutputBytes() const override {
        if (!begun_) return 0;
        return UpperFourcc(out_.compression) == kFccUYVY
                   ? size_t(out_.width) * out_.AbsHeight() * 2
                   : Stride(out_.width, out_.bitCount) * out_.AbsHeight();
    }

    // Checks the state and the buffers first, then branches on the input kind. The flags have no
    // effect here.
    bool Decompress(const uint8_t* data, size_t size, uint8_t* out, size_t outSize, uint32_t) override {
        if (!begun_) {
            lastError_ = "decompress without begin";
            return false;
        }
        if (!data || !out || outSize < OutputBytes()) {
            lastError_ = "output buffer too small";
            return false;
        }
        const int w = in_.header.width;
        const int h = int(in_.header.AbsHeight());
        const bool outUyvy = UpperFourcc(out_.compression) == kFccUYVY;
        const bool outTopDown = out_.height < 0;
        if (kind_ == InputKind::Zov2) return DecompressZov2(data, size, out, outSize, outUyvy, outTopDown);
        if (kind_ == InputKind::Uyvy) {
            // A longer frame is accepted and its surplus ignored; 320 x 240 needs 153600 bytes.
            if (size < size_t(w) * h * 2) {
                lastError_ = "frame shorter than a UYVY picture";
                return false;
            }
            if (outUyvy) {
                std::memcpy(out, data, size_t(w) * h * 2);
            } else {
                UyvyToRgb(data, w, h, out, out_.bitCount, outTopDown);
            }
            return true;
        }
        // RGB input.
        const int inBits = in_.header.bitCount;
        // The input rows are padded as well, and the last row's padding must be present for the
        // frame to pass.
        const size_t inStride = Stride(w, inBits);
        if (size < inStride * h) {
            lastError_ = "frame shorter than its picture";
            return false;
        }
        const bool inTopDown = in_.header.height < 0;
        // Neither reason for RgbToUyvy to fail can arise here: Query demands an even width for
        // UYVY output, and Begin has filled the palette for 8-bit input.
        if (outUyvy) return RgbToUyvy(data, w, h, inBits, inTopDown, palette_.data(), out);
        const size_t outStride = Stride(w, out_.bitCount);
        for (int y = 0; y < h; ++y) {
            // Row y counted from the top of the picture, in both buffers.
            const uint8_t* src = data + inStride * size_t(inTopDown ? y : h - 1 - y);
            uint8_t* dst = out + outStride * size_t(outTopDown ? y : h - 1 - y);
            // Equal depths mean equal strides, so the row is copied whole, padding and unused bits
            // included. This also spares 16-bit pixels the trip through 8-bit channels.
            if (inBits == out_.bitCount && inBits != 8) {
                std::memcpy(dst, src, outStride);
                continue;
            }
            for (int x = 0; x < w; ++x) {
                uint8_t r, g, b;
                LoadPixel(src, x, inBits, palette_.data(), r, g, b);
                StorePixel(dst + size_t(x) * (out_.bitCount / 8), out_.bitCount, r, g, b);
            }
        }
        return true;
    }

    // The direct path needs ZOV2 input, UYVY output and a row count equal to the picture height.
    // Everything else goes to the base version, whose call to Decompress also reports a missing
    // Begin or an unfit buffer.
    bool DecompressOver(const uint8_t* data, size_t size, uint8_t* out, size_t outSize, uint32_t flags,
                        uint8_t* changedRows, int rows) override {
        // ZOV2 into UYVY tells the rows itself; a reference record's stream file is found as Decompress
        // finds it.
        if (kind_ != InputKind::Zov2 || !begun_ || UpperFourcc(out_.compression) != kFccUYVY ||
            rows != int(in_.header.AbsHeight()) || !data || !out || outSize < OutputBytes())
            return Decompressor::DecompressOver(data, size, out, outSize, flags, changedRows, rows);
        // Must come before DecodeFrame, so that the folder of the recording is already a candidate
        // when the record is resolved.
        NoteStreamFile(data, size);
        const bool ok = zov2_.DecodeFrame(data, size, DecodedFormat::Uyvy, out, outSize, changedRows);
        if (!ok) lastError_ = zov2_.LastError();
        return ok;
    }

    // Only the flag is cleared; buffers, formats and the decoder's state stay until the next Begin
    // replaces them.
    void End() override { begun_ = false; }

private:
    // Lets the decoder write straight into the caller's buffer where the layouts agree, and
    // otherwise decodes to UYVY and converts.
    bool DecompressZov2(const uint8_t* data, size_t size, uint8_t* out, size_t outSize, bool outUyvy,
                        bool outTopDown) {
        const int w = in_.header.width;
        const int h = int(in_.header.AbsHeight());
        NoteStreamFile(data, size);
        bool ok;
        // True when a row fills its stride without padding. At 24 bits a width of 320 gives 960
        // bytes and qualifies, while 322 gives 966 and does not. At 16 bits the even width
        // guarantees it.
        const bool packedRows = (size_t(w) * out_.bitCount / 8) % 4 == 0;
        if (outUyvy) {
            ok = zov2_.DecodeFrame(data, size, DecodedFormat::Uyvy, out, outSize);
        } else if (!outTopDown && packedRows && out_.bitCount == 24) {
            ok = zov2_.DecodeFrame(data, size, DecodedFormat::Bgr24, out, outSize);
        } else if (!outTopDown && packedRows && out_.bitCount == 16) {
            ok = zov2_.DecodeFrame(data, size, DecodedFormat::Rgb555, out, outSize);
        } else {
            // Reached for 32-bit output, for top-down RGB and for padded rows. The conversion is
            // skipped after a failed decode, so out is not written from a stale scratch picture.
            ok = zov2_.DecodeFrame(data, size, DecodedFormat::Uyvy, uyvy_.data(), uyvy_.size());
            if (ok) UyvyToRgb(uyvy_.data(), w, h, out, out_.bitCount, outTopDown);
        }
        if (!ok) lastError_ = zov2_.LastError();
        return ok;
    }

    // A reference record names its stream file by number; beside the recording is one place it may be.
    void NoteStreamFile(const uint8_t* data, size_t size) {
        // Called for each ZOV2 frame, so lastStream_ keeps a run of records into the same stream
        // from adding the same path again. ref is read only once the parse has succeeded.
        capdriver::ReferenceRecord ref;
        if (!source_.empty() && capdriver::ParseReferenceRecord(data, size, ref) &&
            ref.stream != lastStream_) {
            lastStream_ = ref.stream;
            zov2_.AddStreamFileCandidate(
                (source_.parent_path() / capdriver::GeneratedStreamFileName(ref.stream)).string());
        }
    }

    uint32_t handler_;
    InputKind kind_;
    VideoFormat in_;
    BitmapInfoHeader out_;
    // Set by Begin for 8-bit RGB input only; LoadPixel does not touch it at other depths.
    std::vector<uint8_t> palette_;
    bool begun_ = false;
    Zov2FrameDecoder zov2_;
    std::vector<uint8_t> uyvy_;
    std::filesystem::path source_;
    uint32_t lastStream_ = 0;
};

// Codes are matched without regard to case, but the object keeps the handler as it was passed, and
// Handler() returns it that way.
std::unique_ptr<BuiltinDecompressor> MakeBuiltin(uint32_t handler) {
    uint32_t u = UpperFourcc(handler);
    if (u == kFccUYVY) return std::make_unique<BuiltinDecompressor>(handler, InputKind::Uyvy);
    if (u == kFccZOV2 || u == kFccZOVX)
        return std::make_unique<BuiltinDecompressor>(handler, InputKind::Zov2);
    if (IsRgbCode(handler)) return std::make_unique<BuiltinDecompressor>(handler, InputKind::Rgb);
    return nullptr;
}

} // namespace

// Fallback for decompressors that cannot compare rows. The marks are written only after a
// successful frame, so a failure leaves changedRows as it was.
bool Decompressor::DecompressOver(const uint8_t* data, size_t size, uint8_t* out, size_t outSize,
                                  uint32_t flags, uint8_t* changedRows, int rows) {
    if (!Decompress(data, size, out, outSize, flags)) return false;
    if (changedRows && rows > 0) std::memset(changedRows, 1, size_t(rows));
    return true;
}

BitmapInfoHeader Decompressor::DefaultOutput(const VideoFormat& input) const {
    return MakeOutputHeader(input.header.width, int32_t(input.header.AbsHeight()), false, 24);
}

BitmapInfoHeader MakeOutputHeader(int32_t width, int32_t height, bool uyvy, uint16_t bits) {
    BitmapInfoHeader h;
    h.width = width;
    h.height = height;
    h.planes = 1;
    // Negated in 64 bits, because the most negative 32-bit height has no positive counterpart in
    // int32_t.
    const uint32_t absH = height < 0 ? uint32_t(-int64_t(height)) : uint32_t(height);
    if (uyvy) {
        h.bitCount = 16;
        h.compression = kFccUYVY;
        h.sizeImage = uint32_t(width) * absH * 2;
    } else {
        h.bitCount = bits;
        h.compression = kBiRgb;
        h.sizeImage = uint32_t(width) * absH * bits / 8;
    }
    return h;
}

// Stricter than the input side: RGB output must carry the code 0 itself, not "DIB " or "RGB ", and
// 8 bits is not offered.
bool IsSupportedOutput(const BitmapInfoHeader& out) {
    if (!SaneSize(out.width, out.AbsHeight())) return false;
    if (UpperFourcc(out.compression) == kFccUYVY) return out.bitCount == 16 && out.width % 2 == 0;
    return out.compression == kBiRgb && (out.bitCount == 16 || out.bitCount == 24 || out.bitCount == 32);
}

std::unique_ptr<Decompressor> OpenDecompressor(uint32_t fccType, uint32_t fccHandler) {
    if (UpperFourcc(fccType) != kFccVIDC) return nullptr;
    return MakeBuiltin(fccHandler);
}

// Uses the compression code of the input as the handler. The object returned has only been checked
// against the formats; the caller still has to call Begin.
std::unique_ptr<Decompressor> LocateDecompressor(const VideoFormat& input, const BitmapInfoHeader* output) {
    auto d = MakeBuiltin(input.header.compression);
    if (!d || !d->Accepts(input)) return nullptr;
    if (output && !d->Query(input, output)) return nullptr;
    return d;
}

// Each four bytes U, Y0, V, Y1 give two pixels with the same colour difference values. The loop
// takes whole pairs only, so an odd last column would be left unwritten, as are the padding bytes
// of the rows.
void UyvyToRgb(const uint8_t* uyvy, int width, int height, uint8_t* out, int bits, bool topDown) {
    const size_t stride = Stride(width, bits);
    const int bpp = bits / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = uyvy + size_t(y) * width * 2;
        uint8_t* d = out + stride * size_t(topDown ? y : height - 1 - y);
        for (int x = 0; x + 1 < width; x += 2, s += 4) {
            uint8_t r, g, b;
            YuvToRgb(s[1], s[0], s[2], r, g, b);
            StorePixel(d + size_t(x) * bpp, bits, r, g, b);
            YuvToRgb(s[3], s[0], s[2], r, g, b);
            StorePixel(d + size_t(x + 1) * bpp, bits, r, g, b);
        }
    }
}

bool RgbToUyvy(const uint8_t* rgb, int width, int height, int bits, bool topDown, const uint8_t* palette,
               uint8_t* uyvy) {
    // Refused before anything is written: the loop below reads pixels x and x + 1 together, which
    // would run past the end of an odd row.
    if (width % 2 != 0 || (bits == 8 && !palette)) return false;
    const size_t stride = Stride(width, bits);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rgb + stride * size_t(topDown ? y : height - 1 - y);
        uint8_t* d = uyvy + size_t(y) * width * 2;
        for (int x = 0; x < width; x += 2, d += 4) {
            uint8_t r0, g0, b0, r1, g1, b1;
            LoadPixel(row, x, bits, palette, r0, g0, b0);
            LoadPixel(row, x + 1, bits, palette, r1, g1, b1);
            int y0, u0, v0, y1, u1, v1;
            RgbToYuv(r0, g0, b0, y0, u0, v0);
            RgbToYuv(r1, g1, b1, y1, u1, v1);
            // The pair shares the rounded mean of its U values, and likewise of V: 100 and 103
            // give (203 + 1) / 2 = 102. Each pixel keeps its own Y.
            d[0] = Clamp255((u0 + u1 + 1) / 2);
            d[1] = Clamp255(y0);
            d[2] = Clamp255((v0 + v1 + 1) / 2);
            d[3] = Clamp255(y1);
        }
    }
    return true;
}

} // namespace vistrel::vfw
