/*
 * Converts and stretches pictures into locked surface memory, choosing the nearest source pixel.
 * Each drawing call clips the target rectangle to the buffer, but measures source positions from
 * the unclipped rectangle, so clipping cuts the picture without shifting it. The fast versions
 * work out column offsets once, pick a row routine for the formats, and copy the previous output
 * row when the same source row comes up again. DrawDib and DrawDibPlain must round colours alike,
 * so a change to the arithmetic of one has to be made in the other. The only state kept between
 * calls is the palette lookup table of each thread.
 */
#include "display/dib_draw.h"

#include "codec/converters.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vistrel::display {

using ddraw::PixelFormat;
using ddraw::Rect;

namespace {

int ShiftOf(uint32_t mask) {
    int s = 0;
    // A zero mask has no lowest set bit, so without this the loop would never end. 0x07E0 gives 5.
    if (!mask) return 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}
int BitsOf(uint32_t mask) {
    int n = 0;
    for (; mask; mask >>= 1) n += int(mask & 1);
    return n;
}

// A channel at 5 bits, widened back to 8: the precision palettized drawing matches colours at.
inline uint8_t Widen5(uint8_t v) {
    // Drops the low three bits, then spreads 0..31 over 0..255: 200 becomes 25, then 25 * 255 / 31
    // = 205.
    return uint8_t((v >> 3) * 255 / 31);
}

// Writes one RGB pixel in the surface's format (palettized: the nearest palette entry, or the 3-3-2
// index without a palette).
inline void PutPixel(uint8_t* p, const PixelFormat& f, int bpp, uint8_t r, uint8_t g, uint8_t b,
                     const uint8_t* palette) {
    // Without a palette the index is built from the top bits: r 200, g 100, b 255 give 192 + 12 +
    // 3 = 207.
    if (f.flags & ddraw::kPfPaletteIndexed8) {
        *p = palette ? NearestPaletteEntry(palette, Widen5(r), Widen5(g), Widen5(b))
                     : uint8_t((r >> 5) << 5 | (g >> 5) << 2 | (b >> 6));
        return;
    }
    // Keeps as many top bits of the value as the mask has, then moves them into place. Green 200
    // with mask 0x07E0: 6 bits, 200 >> 2 = 50, 50 << 5 = 0x640. A zero mask shifts all 8 bits out
    // and contributes nothing.
    auto chan = [](uint8_t v, uint32_t mask) {
        const int bits = BitsOf(mask);
        return (uint32_t(v) >> (8 - std::min(bits, 8))) << ShiftOf(mask) & mask;
    };
    const uint32_t v = chan(r, f.rMask) | chan(g, f.gMask) | chan(b, f.bMask);
    // Copies the low bytes of v, which relies on a little-endian machine when bpp is below 4.
    std::memcpy(p, &v, size_t(bpp));
}

// Reads pixel x of a DIB row of 16 (5-5-5), 24 or 32 bits.
inline void GetPixel(const uint8_t* row, int bits, int x, uint8_t& r, uint8_t& g, uint8_t& b) {
    if (bits == 16) {
        const uint16_t v = uint16_t(row[2 * x] | row[2 * x + 1] << 8);
        r = uint8_t((v >> 10 & 31) * 255 / 31);
        g = uint8_t((v >> 5 & 31) * 255 / 31);
        b = uint8_t((v & 31) * 255 / 31);
    } else {
        const int n = bits / 8;
        // DIB bytes run blue, green, red; the fourth byte of a 32-bit pixel is not read.
        b = row[n * x];
        g = row[n * x + 1];
        r = row[n * x + 2];
    }
}

// A negative height is allowed, as it marks a top-down DIB; zero is refused because there would be
// no row to read.
bool Drawable(const vfw::BitmapInfoHeader& h, const uint8_t* bits) {
    return bits && h.width > 0 && h.height != 0 && (h.bitCount == 16 || h.bitCount == 24 || h.bitCount == 32);
}

// What each channel value contributes to a pixel of the surface's format, so a pixel costs three
// lookups instead of working out masks and shifts per channel.
struct ChannelTables {
    uint32_t r[256], g[256], b[256];
    uint8_t expand5[32]; // 5-bit DIB channels widened to 8 bits
    // Palettized surfaces with a palette: the channels make a 5-5-5 colour, looked up here.
    const uint8_t* nearest = nullptr;
};

// The nearest palette entry of every 5-5-5 colour. Building it searches the palette 32768 times, so the
// table of the last palette is kept (one per drawing thread).
const uint8_t* NearestTable(const uint8_t* palette) {
    // The returned pointer refers to this thread's table, whose contents are overwritten by the
    // next call with a different palette. Comparing all 1024 bytes, not the pointer, catches a
    // palette edited in place.
    thread_local std::vector<uint8_t> table, of;
    if (of.size() != 1024 || std::memcmp(of.data(), palette, 1024) != 0) {
        table.resize(32768);
        // The index c is a 5-5-5 colour, widened with the same formula as Widen5. That is why a
        // lookup here gives the same entry as PutPixel's direct search.
        for (uint32_t c = 0; c < 32768; ++c)
            table[c] = NearestPaletteEntry(palette, uint8_t((c >> 10) * 255 / 31),
                                           uint8_t((c >> 5 & 31) * 255 / 31), uint8_t((c & 31) * 255 / 31));
        of.assign(palette, palette + 1024);
    }
    return table.data();
}

void BuildTables(const PixelFormat& f, ChannelTables& t, const uint8_t* palette) {
    const bool palettized = (f.flags & ddraw::kPfPaletteIndexed8) != 0;
    auto fill = [](uint32_t* table, uint32_t mask) {
        // The same rounding as chan in PutPixel, worked out for all 256 values. With mask 0x7C00
        // the drop is 3 and the shift 10, so red 200 gives 25 << 10 = 25600.
        const int drop = 8 - std::min(BitsOf(mask), 8), shift = ShiftOf(mask);
        for (uint32_t v = 0; v < 256; ++v) table[v] = (v >> drop) << shift & mask;
    };
    // The channels form a 5-5-5 index here, not a surface pixel, so the masks are fixed and the
    // surface's own are not used. DrawRow must pass the result through nearest.
    if (palettized && palette) {
        fill(t.r, 0x7C00);
        fill(t.g, 0x03E0);
        fill(t.b, 0x001F);
        t.nearest = NearestTable(palette);
    } else if (palettized) {
        // The same 3-3-2 index as in PutPixel, split by channel so that OR-ing the three lookups
        // completes it.
        for (uint32_t v = 0; v < 256; ++v) {
            t.r[v] = (v >> 5) << 5;
            t.g[v] = (v >> 5) << 2;
            t.b[v] = v >> 6;
        }
    } else {
        fill(t.r, f.rMask);
        fill(t.g, f.gMask);
        fill(t.b, f.bMask);
    }
    for (int i = 0; i < 32; ++i) t.expand5[i] = uint8_t(i * 255 / 31);
}

// One output row: pixel i comes from byte offset xoff[i] of the source row.
template <int SrcBits, int Store>
void DrawRow(uint8_t* out, int stride, const uint8_t* src, const uint32_t* xoff, int n,
             const ChannelTables& t) {
    for (int i = 0; i < n; ++i, out += stride) {
        const uint8_t* p = src + xoff[i];
        uint32_t v;
        // 5-bit channels are widened to 8 bits first, because the tables are indexed by 8-bit
        // values, as GetPixel does before PutPixel.
        if constexpr (SrcBits == 16) {
            const unsigned w = unsigned(p[0]) | unsigned(p[1]) << 8;
            v = t.r[t.expand5[w >> 10 & 31]] | t.g[t.expand5[w >> 5 & 31]] | t.b[t.expand5[w & 31]];
        } else {
            v = t.r[p[2]] | t.g[p[1]] | t.b[p[0]];
        }
        // With a palette v can reach 32767 and is an index into nearest; without one it is already
        // the byte to store.
        if constexpr (Store == 1)
            *out = t.nearest ? t.nearest[v] : uint8_t(v);
        else
            std::memcpy(out, &v, Store);
    }
}

using RowFn = void (*)(uint8_t*, int, const uint8_t*, const uint32_t*, int, const ChannelTables&);

// Screens of 8-bit channels in the usual places (0x00RRGGBB) take a DIB's bytes as they are; a row drawn
// without stretching reads its source straight through.
template <int SrcBytes, int Store, bool Straight>
void DrawRowDirect(uint8_t* out, int, const uint8_t* src, const uint32_t* xoff, int n, const ChannelTables&) {
    // Only xoff[0] is used here, so the caller must have checked that the other offsets follow it
    // one pixel apart.
    if constexpr (Straight) {
        src += xoff[0];
        for (int i = 0; i < n; ++i, out += Store, src += SrcBytes) {
            // Takes three bytes even from a 4-byte source, so the top byte of a 4-byte output
            // pixel is 0, just as in the table version.
            const uint32_t v = uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16;
            std::memcpy(out, &v, Store);
        }
    } else {
        for (int i = 0; i < n; ++i, out += Store) {
            const uint8_t* p = src + xoff[i];
            const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            std::memcpy(out, &v, Store);
        }
    }
}

template <int SrcBytes, bool Straight>
RowFn PickDirect(int store) {
    // Any size but 4 is treated as 3, so DrawDib must check the size before asking.
    return store == 4 ? DrawRowDirect<SrcBytes, 4, Straight> : DrawRowDirect<SrcBytes, 3, Straight>;
}

// The masks must match exactly: with red and blue swapped, copying the DIB's bytes would swap the
// colours.
bool Direct(const PixelFormat& f) {
    return !(f.flags & ddraw::kPfPaletteIndexed8) && f.rMask == 0xFF0000 && f.gMask == 0xFF00 &&
           f.bMask == 0xFF;
}

template <int SrcBits>
RowFn PickStore(int store) {
    switch (store) {
    case 1:
        return DrawRow<SrcBits, 1>;
    case 2:
        return DrawRow<SrcBits, 2>;
    case 3:
        return DrawRow<SrcBits, 3>;
    case 4:
        return DrawRow<SrcBits, 4>;
    // Null tells DrawDib to fall back on the plain version.
    default:
        return nullptr;
    }
}

RowFn PickRow(int srcBits, int store) {
    switch (srcBits) {
    case 16:
        return PickStore<16>(store);
    case 24:
        return PickStore<24>(store);
    // Stands for 32 bits, since Drawable has already refused everything but 16, 24 and 32.
    default:
        return PickStore<32>(store);
    }
}

// With the pixel size as a template argument, each copy has a constant length; the overload below
// picks the size once per row instead of once per pixel.
template <int Bpp>
void CopyPixels(uint8_t* d, const uint8_t* s, const uint32_t* xoff, int n) {
    for (int i = 0; i < n; ++i, d += Bpp) std::memcpy(d, s + xoff[i], Bpp);
}

void CopyPixels(uint8_t* d, const uint8_t* s, const uint32_t* xoff, int n, int bpp) {
    switch (bpp) {
    case 1:
        return CopyPixels<1>(d, s, xoff, n);
    case 2:
        return CopyPixels<2>(d, s, xoff, n);
    case 3:
        return CopyPixels<3>(d, s, xoff, n);
    case 4:
        return CopyPixels<4>(d, s, xoff, n);
    default:
        for (int i = 0; i < n; ++i, d += bpp) std::memcpy(d, s + xoff[i], size_t(bpp));
    }
}

} // namespace

uint8_t NearestPaletteEntry(const uint8_t* palette, uint8_t r, uint8_t g, uint8_t b) {
    int best = 0;
    // Larger than any real distance (at most 3 * 255 * 255 = 195075), so entry 0 is always taken
    // first. The search stops at distance 0, as nothing can be nearer.
    int bestDistance = 1 << 30;
    for (int i = 0; i < 256 && bestDistance > 0; ++i) {
        const int db = int(palette[4 * i]) - b, dg = int(palette[4 * i + 1]) - g,
                  dr = int(palette[4 * i + 2]) - r;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return uint8_t(best);
}

bool DrawDibPlain(const PixelBuffer& out, const Rect& r, const vfw::BitmapInfoHeader& h, const uint8_t* bits,
                  const uint8_t* palette) {
    if (!Drawable(h, bits)) return false;
    const PixelFormat& f = out.format;
    const int bpp = ddraw::BytesPerPixel(f);
    if (bpp <= 0) return false;
    const int w = h.width, hh = int(h.AbsHeight());
    const uint32_t stride = h.Stride();
    const Rect dst = ddraw::Intersect(r, Rect{0, 0, out.width, out.height});
    // Nothing visible counts as success; it also keeps a zero width or height out of the divisions
    // below.
    if (dst.Empty() || r.Width() <= 0 || r.Height() <= 0) return true;
    for (int y = dst.top; y < dst.bottom; ++y) {
        // 64-bit arithmetic keeps the product from overflowing. With 240 source rows on a height
        // of 480, row 101 of the rectangle reads 101 * 240 / 480 = 50.
        const int sy = int(int64_t(y - r.top) * hh / r.Height());
        // A positive height means the bottom row is stored first: picture row 50 of 240 is stored
        // as row 189.
        const int row = h.height > 0 ? hh - 1 - sy : sy;
        const uint8_t* src = bits + size_t(row) * stride;
        uint8_t* o = out.bits + ptrdiff_t(y) * out.pitch;
        for (int x = dst.left; x < dst.right; ++x) {
            uint8_t cr, cg, cb;
            GetPixel(src, h.bitCount, int(int64_t(x - r.left) * w / r.Width()), cr, cg, cb);
            PutPixel(o + ptrdiff_t(x) * bpp, f, bpp, cr, cg, cb, palette);
        }
    }
    return true;
}

bool DrawDib(const PixelBuffer& out, const Rect& r, const vfw::BitmapInfoHeader& h, const uint8_t* bits,
             const uint8_t* palette) {
    if (!Drawable(h, bits)) return false;
    const PixelFormat& f = out.format;
    const int bpp = ddraw::BytesPerPixel(f);
    if (bpp <= 0) return false;
    // A palettized pixel is one index byte whatever bpp says. The steps between pixels still use
    // bpp.
    const int store = (f.flags & ddraw::kPfPaletteIndexed8) ? 1 : bpp;
    RowFn drawRow = PickRow(h.bitCount, store);
    if (!drawRow) return DrawDibPlain(out, r, h, bits, palette);
    const int w = h.width, hh = int(h.AbsHeight());
    const uint32_t stride = h.Stride();
    const Rect dst = ddraw::Intersect(r, Rect{0, 0, out.width, out.height});
    if (dst.Empty() || r.Width() <= 0 || r.Height() <= 0) return true;

    const int n = dst.Width();
    std::vector<uint32_t> xoff(static_cast<size_t>(n));
    // Byte offsets, not pixel numbers: 320 columns of 24 bits drawn 640 wide give column 5 the
    // source pixel 2, offset 6.
    for (int i = 0; i < n; ++i)
        xoff[size_t(i)] = uint32_t(int64_t(dst.left + i - r.left) * w / r.Width()) * (h.bitCount / 8u);
    // 16-bit sources stay with the tables, because their channels have to be widened before they
    // fit this format.
    if (Direct(f) && h.bitCount != 16 && (store == 3 || store == 4)) {
        const uint32_t step = h.bitCount / 8u;
        bool straight = true;
        // Compares the offsets themselves, so a stretched picture whose visible part happens to be
        // consecutive also counts as straight.
        for (int i = 1; i < n && straight; ++i) straight = xoff[size_t(i)] == xoff[0] + uint32_t(i) * step;
        if (h.bitCount == 24)
            drawRow = straight ? PickDirect<3, true>(store) : PickDirect<3, false>(store);
        else
            drawRow = straight ? PickDirect<4, true>(store) : PickDirect<4, false>(store);
    }
    ChannelTables tables;
    BuildTables(f, tables, palette);

    // Rows that come from the same source row (a picture stretched taller) are copies of the one above;
    // only when every byte of a pixel is written, so the copy carries nothing the drawing would not.
    const bool copyRows = store == bpp;
    // No source row is -1, so the first row is always drawn and last is set before it is read.
    int lastRow = -1;
    const uint8_t* last = nullptr;
    for (int y = dst.top; y < dst.bottom; ++y) {
        const int sy = int(int64_t(y - r.top) * hh / r.Height());
        const int row = h.height > 0 ? hh - 1 - sy : sy;
        uint8_t* o = out.bits + ptrdiff_t(y) * out.pitch + ptrdiff_t(dst.left) * bpp;
        if (copyRows && row == lastRow) {
            std::memcpy(o, last, size_t(n) * size_t(bpp));
        } else {
            drawRow(o, bpp, bits + size_t(row) * stride, xoff.data(), n, tables);
        }
        lastRow = row;
        last = o;
    }
    return true;
}

bool DrawUyvy(const PixelBuffer& out, const Rect& r, const uint8_t* uyvy, int w, int h,
              const uint8_t* changedRows) {
    // Two neighbouring pixels share one U and one V, so a row must hold whole pairs.
    if (!uyvy || w <= 0 || h <= 0 || w % 2 || !Direct(out.format) || ddraw::BytesPerPixel(out.format) != 4)
        return false;
    const Rect dst = ddraw::Intersect(r, Rect{0, 0, out.width, out.height});
    if (dst.Empty() || r.Width() <= 0 || r.Height() <= 0) return true;
    const int n = dst.Width();
    const int firstColumn = dst.left - r.left;
    // Unstretched columns starting on a pixel pair are converted straight into the screen; any other row
    // is converted whole and its columns picked from there.
    const bool straight = r.Width() == w;
    // The width must be even as well as the start, or the conversion would end halfway through a
    // pair.
    const bool inPlace = straight && firstColumn % 2 == 0 && n % 2 == 0;
    std::vector<uint8_t> line(inPlace ? 0 : size_t(w) * 4);
    std::vector<uint32_t> xoff(straight ? 0 : size_t(n));
    // Does nothing for an unstretched picture, whose xoff is empty.
    for (int i = 0; i < int(xoff.size()); ++i)
        xoff[size_t(i)] = uint32_t(int64_t(firstColumn + i) * w / r.Width()) * 4;
    const size_t rowBytes = size_t(w) * 2;
    // lastRow is the picture row drawn last and sameRow the one skipped last. Rows never go
    // backwards, so a repeat always directly follows its first use, and last then points at the
    // screen row just above.
    int lastRow = -1, sameRow = -1;
    const uint8_t* last = nullptr;
    for (int y = dst.top; y < dst.bottom; ++y) {
        const int row = int(int64_t(y - r.top) * h / r.Height());
        uint8_t* o = out.bits + ptrdiff_t(y) * out.pitch + ptrdiff_t(dst.left) * 4;
        const uint8_t* src = uyvy + size_t(row) * rowBytes;
        if (row == sameRow || (row != lastRow && changedRows && !changedRows[row])) {
            // Every screen row drawn from an unchanged picture row already holds it.
            sameRow = row;
            continue;
        }
        if (row == lastRow) {
            std::memcpy(o, last, size_t(n) * 4);
        } else if (inPlace) {
            // UYVY has 2 bytes a pixel: a start at column 4 skips 8 bytes, which is two whole
            // pairs.
            codec::ConvertRowXrgb32Stream(src + size_t(firstColumn) * 2, n, o);
        } else {
            // An odd start or a stretched row cannot begin at a pair in general, so the whole row
            // goes through the line buffer.
            codec::ConvertRowXrgb32(src, w, line.data());
            if (straight)
                std::memcpy(o, line.data() + size_t(firstColumn) * 4, size_t(n) * 4);
            else
                CopyPixels<4>(o, line.data(), xoff.data(), n);
        }
        lastRow = row;
        last = o;
    }
    // Placed after the last row and before returning, so one fence covers every row written above.
    codec::StreamFence();
    return true;
}

void StretchCopyPlain(const PixelBuffer& to, const Rect& dst, const PixelBuffer& from, const Rect& src,
                      int bpp) {
    const Rect clip = ddraw::Intersect(dst, Rect{0, 0, to.width, to.height});
    for (int y = clip.top; y < clip.bottom; ++y) {
        // With src.top 10 and a height of 100 shrunk to 50, row 7 of the target reads 10 + 7 * 100
        // / 50 = 24.
        const int sy = src.top + int(int64_t(y - dst.top) * src.Height() / dst.Height());
        const uint8_t* s = from.bits + ptrdiff_t(sy) * from.pitch;
        uint8_t* d = to.bits + ptrdiff_t(y) * to.pitch;
        for (int x = clip.left; x < clip.right; ++x) {
            const int sx = src.left + int(int64_t(x - dst.left) * src.Width() / dst.Width());
            std::memcpy(d + ptrdiff_t(x) * bpp, s + ptrdiff_t(sx) * bpp, size_t(bpp));
        }
    }
}

// Rows are copied with memcpy, so the source and target memory must not overlap.
void StretchCopy(const PixelBuffer& to, const Rect& dst, const PixelBuffer& from, const Rect& src, int bpp) {
    const Rect clip = ddraw::Intersect(dst, Rect{0, 0, to.width, to.height});
    if (clip.Empty() || dst.Width() <= 0 || dst.Height() <= 0 || bpp <= 0) return;
    const int n = clip.Width();
    // The same width on both sides: every row is one run of bytes.
    const bool straight = src.Width() == dst.Width();
    std::vector<uint32_t> xoff;
    if (!straight) {
        xoff.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            xoff[size_t(i)] =
                uint32_t(src.left + int(int64_t(clip.left + i - dst.left) * src.Width() / dst.Width())) *
                uint32_t(bpp);
    }
    int lastSy = -1;
    const uint8_t* last = nullptr;
    for (int y = clip.top; y < clip.bottom; ++y) {
        const int sy = src.top + int(int64_t(y - dst.top) * src.Height() / dst.Height());
        const uint8_t* s = from.bits + ptrdiff_t(sy) * from.pitch;
        uint8_t* d = to.bits + ptrdiff_t(y) * to.pitch + ptrdiff_t(clip.left) * bpp;
        // The row above in the target already holds this source row, so it is copied without
        // picking columns again.
        if (sy == lastSy)
            std::memcpy(d, last, size_t(n) * size_t(bpp));
        else if (straight)
            std::memcpy(d, s + ptrdiff_t(src.left + clip.left - dst.left) * bpp, size_t(n) * size_t(bpp));
        else
            CopyPixels(d, s, xoff.data(), n, bpp);
        lastSy = sy;
        last = d;
    }
}

} // namespace vistrel::display
