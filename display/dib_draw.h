// Drawing decoded pictures into surface memory for the playback path without the overlay: a DIB
// stretched (nearest pixel) into the screen's pixel format, and a stretched copy between two buffers of
// one format. Each has a plain per-pixel version, kept as the reference the fast one must match byte for
// byte; the fast one maps columns once per call and converts through per-channel tables.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/vfw/formats.h"

#include <cstdint>

namespace vistrel::display {

// Memory of a surface while it is locked.
struct PixelBuffer {
    uint8_t* bits = nullptr;
    int pitch = 0;
    int width = 0, height = 0;
    ddraw::PixelFormat format;
};

// Draws a DIB of 16 (5-5-5), 24 or 32 bits into `r` of `out`, clipped to it. False for a DIB it cannot
// draw or a format without a pixel size. On a palettized surface each pixel takes the index of the
// `palette` entry (256 B, G, R, 0 quads) nearest to its colour at 5 bits a channel; without a palette
// the index of the 3-3-2 colour cube.
bool DrawDib(const PixelBuffer& out, const ddraw::Rect& r, const vfw::BitmapInfoHeader& h,
             const uint8_t* bits, const uint8_t* palette = nullptr);
bool DrawDibPlain(const PixelBuffer& out, const ddraw::Rect& r, const vfw::BitmapInfoHeader& h,
                  const uint8_t* bits, const uint8_t* palette = nullptr);

// The palette entry nearest to a colour (squared distance, the lowest index on a tie).
uint8_t NearestPaletteEntry(const uint8_t* palette, uint8_t r, uint8_t g, uint8_t b);

// Draws a top-down UYVY picture of w x h into `r` of `out` (clipped to it), stretched (nearest pixel),
// exactly as converting it to a 24-bit DIB, drawing that into a buffer of the picture's own size and
// stretching that buffer onto `r` would. Only for 4-byte pixels of 8-bit channels at 0x00RRGGBB: false,
// with nothing drawn, for any other format or a picture of odd width.
// `changedRows`, when given (h bytes), tells which rows of the picture differ from the one the last call
// drew with the same `out`, `r`, w and h, whose drawing nothing has touched since (0: the same): the rows
// of `out` drawn from unchanged picture rows are already what this call would write, and are left alone.
bool DrawUyvy(const PixelBuffer& out, const ddraw::Rect& r, const uint8_t* uyvy, int w, int h,
              const uint8_t* changedRows = nullptr);

// Copies `src` of `from` stretched onto `dst` of `to` (clipped to `to`); both of `bpp` bytes a pixel and
// `src` inside `from`.
void StretchCopy(const PixelBuffer& to, const ddraw::Rect& dst, const PixelBuffer& from,
                 const ddraw::Rect& src, int bpp);
void StretchCopyPlain(const PixelBuffer& to, const ddraw::Rect& dst, const PixelBuffer& from,
                      const ddraw::Rect& src, int bpp);

} // namespace vistrel::display
