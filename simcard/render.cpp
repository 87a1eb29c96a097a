/*
 * Draws the card's UYVY pictures: noise, black, a source's picture, or a test picture made from
 * bars, strips, code rows and a box. RenderPicture passes the whole picture as a window to
 * RenderPictureWindow, which chooses the path by content. Test pictures are assembled from one
 * prepared line per kind, so any window of them is cheap. The other contents are drawn whole, and
 * a smaller window of them is copied out of a per-thread buffer.
 */
#include "simcard/render.h"

#include "media/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vistrel::simcard {

namespace {

constexpr int kW = 720;

struct Yuv {
    uint8_t y, u, v;
};

// 75 % colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Yuv kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                          {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
constexpr Yuv kBlack{16, 128, 128};
constexpr Yuv kWhite{235, 128, 128};
constexpr Yuv kBox{235, 128, 128};

enum Kind { kBarsLine, kStripLine, kFrameCodeLine, kSourceCodeLine, kBoxLine, kKinds };

Kind KindOf(int frameLine) {
    if (frameLine >= 24 && frameLine < 72)
        return frameLine >= 32 && frameLine < 64 ? kFrameCodeLine : kStripLine;
    if (frameLine >= 88 && frameLine < 136)
        return frameLine >= 96 && frameLine < 128 ? kSourceCodeLine : kStripLine;
    if (frameLine >= 160 && frameLine < 224) return kBoxLine;
    return kBarsLine;
}

// Keeps results off 0 and 255, which digital video reserves for sync codes.
uint8_t Clip(int v) {
    return static_cast<uint8_t>(std::clamp(v, 1, 254));
}

struct Controls {
    int brightness, contrast, saturation;
    double cosH, sinH;
    bool colour;
    // Contrast is a gain around black level 16, so black moves only with brightness: y 180 at
    // contrast 32 gives 16 + 164 * 32 / 64 = 98. Hue rotates the (u, v) pair around 128 before
    // saturation scales it.
    Yuv Apply(Yuv p) const {
        const int y = 16 + ((p.y - 16) * contrast) / 64 + (brightness - 128);
        const double u = p.u - 128.0, v = p.v - 128.0;
        double u2 = (u * cosH - v * sinH) * saturation / 64.0;
        double v2 = (u * sinH + v * cosH) * saturation / 64.0;
        if (!colour) u2 = v2 = 0;
        return {Clip(y), Clip(int(std::lround(128 + u2))), Clip(int(std::lround(128 + v2)))};
    }
};

// A line of the full frame, one Yuv per pixel.
using FullLine = std::vector<Yuv>;

// The caller must keep left + 32 * cells within the line, as nothing is checked here; the longest
// row ends at 40 + 20 * 32 = 680.
void Cells(FullLine& line, int left, const std::vector<bool>& white) {
    for (size_t i = 0; i < white.size(); ++i)
        for (int x = 0; x < 32; ++x) line[left + 32 * i + x] = white[i] ? kWhite : kBlack;
}

FullLine BuildLine(Kind kind, const VideoState& s, uint32_t k, const Controls& c) {
    FullLine line(kW, c.Apply(kBlack));
    // The controls act on the few colours a line is made of, not on each of its pixels.
    auto bars = [&] {
        Yuv bar[8];
        for (int i = 0; i < 8; ++i) bar[i] = c.Apply(kBars[i]);
        // Eight bars of 90 pixels fill the 720. With rotation 3, x = 200 lies in bar 2 and takes
        // colour (2 + 3) % 8 = 5, red. The rotation must not be negative, or the index would be
        // too.
        for (int x = 0; x < kW; ++x) line[x] = bar[(x / 90 + s.rotation) % 8];
    };
    switch (kind) {
    case kBarsLine:
        bars();
        break;
    case kBoxLine: {
        bars();
        // The box returns to its start every 576 / 8 = 72 frames. Its last position is 40 + 568 =
        // 608, so its right edge at 672 stays inside the line.
        const int left = 40 + int((k * 8) % 576);
        std::fill(line.begin() + left, line.begin() + left + 64, c.Apply(kBox));
        break;
    }
    case kStripLine:
        // Replaces the initial fill, which went through the controls, with exact black.
        line.assign(kW, kBlack);
        break;
    case kFrameCodeLine: {
        line.assign(kW, kBlack);
        std::vector<bool> cells(20);
        cells[0] = true;
        // For k = 5, cells 2 and 4 are white. Only 18 bits are drawn, so the code repeats after
        // 262144 frames.
        for (int b = 0; b < 18; ++b) cells[2 + b] = (k >> b) & 1;
        Cells(line, 40, cells);
        break;
    }
    case kSourceCodeLine: {
        line.assign(kW, kBlack);
        std::vector<bool> cells(12);
        cells[0] = cells[1] = cells[3] = true;
        // Station 2 has number 18, binary 10010, which whitens cells 5 and 8.
        for (int b = 0; b < 8; ++b) cells[4 + b] = (s.sourceNumber >> b) & 1;
        Cells(line, 40, cells);
        break;
    }
    default:
        break;
    }
    return line;
}

// Resamples a full line into `width` UYVY pixels showing frame pixels [srcLeft, srcLeft + srcWidth).
void Resample(const FullLine& line, const PictureLayout& l, uint8_t* out) {
    const int w = l.width & ~1;
    // At natural size each pixel maps to itself, and this shortcut gives the same bytes as the
    // averaging below.
    if (l.srcLeft == 0 && l.srcWidth == kW && w == kW) {
        for (int x = 0; x < kW; x += 2) {
            out[2 * x] = uint8_t((line[x].u + line[x + 1].u + 1) / 2);
            out[2 * x + 1] = line[x].y;
            out[2 * x + 2] = uint8_t((line[x].v + line[x + 1].v + 1) / 2);
            out[2 * x + 3] = line[x + 1].y;
        }
        return;
    }
    // Output pixel x averages frame pixels [a, b). At w = 360 over the full 720, x = 5 covers 10
    // and 11. When enlarging, the range can come out empty; it is then widened to one pixel, which
    // also keeps the divisions below from dividing by zero.
    auto pixelRange = [&](int x, int& a, int& b) {
        a = l.srcLeft + int(int64_t(x) * l.srcWidth / w);
        b = l.srcLeft + int(int64_t(x + 1) * l.srcWidth / w);
        if (b <= a) b = a + 1;
    };
    // A crop may reach past the frame's sides; black is read there.
    auto at = [&](int x) -> const Yuv& { return x >= 0 && x < kW ? line[x] : kBlack; };
    for (int x = 0; x < w; x += 2) {
        int a0, b0, a1, b1;
        pixelRange(x, a0, b0);
        pixelRange(x + 1, a1, b1);
        int y0 = 0, y1 = 0, u = 0, v = 0;
        for (int i = a0; i < b0; ++i) y0 += at(i).y, u += at(i).u, v += at(i).v;
        for (int i = a1; i < b1; ++i) y1 += at(i).y, u += at(i).u, v += at(i).v;
        // Two output pixels share one U and one V, so chroma is averaged over both ranges, while
        // each Y uses its own. Adding half the divisor rounds to nearest.
        const int n = (b0 - a0) + (b1 - a1);
        out[2 * x] = uint8_t((u + n / 2) / n);
        out[2 * x + 1] = uint8_t((y0 + (b0 - a0) / 2) / (b0 - a0));
        out[2 * x + 2] = uint8_t((v + n / 2) / n);
        out[2 * x + 3] = uint8_t((y1 + (b1 - a1) / 2) / (b1 - a1));
    }
}

// A xorshift generator restarted for each line, so equal seeds give equal lines. The added
// constant matters for seed 0: a zero state would stay zero forever. Luma spans 16..235, chroma
// 112..143.
void NoiseLine(uint8_t* out, int width, uint64_t seed) {
    uint64_t s = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    for (int x = 0; x + 1 < width; x += 2) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        out[2 * x] = uint8_t(112 + (s & 31));
        out[2 * x + 1] = uint8_t(16 + ((s >> 8) & 0xFF) * 219 / 255);
        out[2 * x + 2] = uint8_t(112 + ((s >> 16) & 31));
        out[2 * x + 3] = uint8_t(16 + ((s >> 24) & 0xFF) * 219 / 255);
    }
}

// A source's picture through the layout and the decoder's picture controls.
void RenderSourcePicture(const VideoState& s, const PictureLayout& l, uint8_t* dst, size_t pitch) {
    const media::Picture& pic = *s.picture;
    const int width = l.width & ~1;
    const int frameHeight = FrameHeight(s);
    const double angle = s.hue * 3.141592653589793 / 128.0;
    // With neutral controls the copied bytes are left untouched, without even the clipping.
    const bool neutral =
        s.colour && s.brightness == 0x80 && s.contrast == 0x40 && s.saturation == 0x40 && s.hue == 0;
    uint8_t lumaMap[256];
    for (int v = 0; v < 256; ++v) lumaMap[v] = Clip(16 + ((v - 16) * s.contrast) / 64 + (s.brightness - 128));
    // Hue and saturation in 1/4096 steps.
    const int cosS = s.colour ? int(std::lround(std::cos(angle) * s.saturation * 64)) : 0;
    // Saturation 64 times 64 is 4096, a gain of 1 that the shift by 12 below takes out again.
    // Without colour both factors are 0 and chroma becomes 128.
    const int sinS = s.colour ? int(std::lround(std::sin(angle) * s.saturation * 64)) : 0;
    const bool identity = l.srcLeft == 0 && l.srcWidth == pic.width && width == pic.width;
    for (int y = 0; y < l.height; ++y) {
        const int sy = l.srcTop + int(int64_t(y) * l.srcHeight / l.height);
        const int frameLine = l.field < 0 ? sy : 2 * sy + l.field;
        const int row = std::clamp(int(int64_t(frameLine) * pic.height / frameHeight), 0, pic.height - 1);
        const uint8_t* src = pic.uyvy.data() + size_t(row) * pic.width * 2;
        uint8_t* out = dst + y * pitch;
        if (identity) {
            std::memcpy(out, src, size_t(width) * 2);
        } else {
            for (int x = 0; x < width; x += 2) {
                const int a = std::clamp(l.srcLeft + int(int64_t(x) * l.srcWidth / width), 0, pic.width - 1);
                const int b =
                    std::clamp(l.srcLeft + int(int64_t(x + 1) * l.srcWidth / width), 0, pic.width - 1);
                // Picks the nearest pixels instead of averaging. Chroma must come from the start
                // of a's pair: for a = 5 the pair begins at byte 8, with U at 8, V at 10 and the
                // pixel's own Y at 11.
                out[2 * x] = src[(a & ~1) * 2];
                out[2 * x + 1] = src[a * 2 + 1];
                out[2 * x + 2] = src[(a & ~1) * 2 + 2];
                out[2 * x + 3] = src[b * 2 + 1];
            }
        }
        if (neutral) continue;
        for (int x = 0; x < width; x += 2) {
            const int u = out[2 * x] - 128, v = out[2 * x + 2] - 128;
            out[2 * x] = Clip(128 + ((u * cosS - v * sinS) >> 12));
            out[2 * x + 1] = lumaMap[out[2 * x + 1]];
            out[2 * x + 2] = Clip(128 + ((u * sinS + v * cosS) >> 12));
            out[2 * x + 3] = lumaMap[out[2 * x + 3]];
        }
    }
}

} // namespace

PictureLayout FullFrame(const VideoState& s) {
    PictureLayout l;
    l.height = l.srcHeight = FrameHeight(s);
    return l;
}

PictureLayout OneField(const VideoState& s, int field) {
    PictureLayout l;
    l.height = l.srcHeight = FrameHeight(s) / 2;
    l.field = field & 1;
    return l;
}

void RenderPicture(const VideoState& s, uint32_t fieldCounter, const PictureLayout& l, uint8_t* dst,
                   size_t pitch) {
    // The clamp keeps a negative width from turning into a huge unsigned byte count.
    RenderPictureWindow(s, fieldCounter, l, 0, l.height, 0, size_t(std::max(0, l.width & ~1)) * 2, dst,
                        pitch);
}

void RenderPictureWindow(const VideoState& s, uint32_t fieldCounter, const PictureLayout& l, int firstRow,
                         int rows, size_t firstByte, size_t bytes, uint8_t* dst, size_t pitch) {
    const int width = l.width & ~1;
    if (width <= 0 || l.height <= 0 || l.srcWidth <= 0 || l.srcHeight <= 0 || rows <= 0 || bytes == 0) return;
    const size_t lineBytes = size_t(width) * 2;
    const bool whole = firstRow == 0 && rows == l.height && firstByte == 0 && bytes == lineBytes;
    // Test pictures and stations are drawn line by line from a few kinds of line, any window of them.
    const bool byKind = s.content == VideoState::Content::Studio || s.content == VideoState::Content::Station;
    if (!byKind && !whole) {
        // Drawn whole aside and the window taken out of it.
        thread_local std::vector<uint8_t> aside;
        aside.resize(lineBytes * size_t(l.height));
        // This call asks for the whole picture, so it cannot come back to this branch.
        RenderPictureWindow(s, fieldCounter, l, 0, l.height, 0, lineBytes, aside.data(), lineBytes);
        for (int y = 0; y < rows; ++y)
            std::memcpy(dst + size_t(y) * pitch, aside.data() + size_t(firstRow + y) * lineBytes + firstByte,
                        bytes);
        return;
    }
    if (s.content == VideoState::Content::Noise) {
        // The shift keeps the row number clear of the counter's bits, so rows and fields get
        // different seeds.
        for (int y = 0; y < l.height; ++y)
            NoiseLine(dst + y * pitch, width, (uint64_t(fieldCounter) << 20) ^ uint64_t(y));
        return;
    }
    // A source with no picture yet falls through to black.
    if (s.content == VideoState::Content::Source && s.picture && !s.picture->uyvy.empty()) {
        RenderSourcePicture(s, l, dst, pitch);
        return;
    }
    if (s.content == VideoState::Content::Black || s.content == VideoState::Content::Source) {
        for (int y = 0; y < l.height; ++y) {
            uint8_t* p = dst + y * pitch;
            for (int x = 0; x < width; x += 2)
                p[2 * x] = 128, p[2 * x + 1] = 16, p[2 * x + 2] = 128, p[2 * x + 3] = 16;
        }
        return;
    }
    // Both fields of a frame share k: counters 10 and 11 give 5.
    const uint32_t k = fieldCounter / 2;
    const double angle = s.hue * 3.141592653589793 / 128.0;
    const Controls c{s.brightness, s.contrast, s.saturation, std::cos(angle), std::sin(angle), s.colour};
    // Every line of the picture is one of a few kinds; each kind is drawn and scaled once.
    thread_local std::vector<uint8_t> templates;
    templates.resize(lineBytes * kKinds);
    // The template buffer outlives the call and may hold lines of another state, so nothing counts
    // as built at the start.
    bool built[kKinds] = {};
    for (int y = firstRow; y < firstRow + rows; ++y) {
        const int sy = l.srcTop + int(int64_t(y) * l.srcHeight / l.height);
        const int frameLine = l.field < 0 ? sy : 2 * sy + l.field;
        const Kind kind = KindOf(frameLine);
        uint8_t* t = templates.data() + lineBytes * kind;
        if (!built[kind]) {
            Resample(BuildLine(kind, s, k, c), l, t);
            built[kind] = true;
        }
        std::memcpy(dst + size_t(y - firstRow) * pitch, t + firstByte, bytes);
    }
}

} // namespace vistrel::simcard
