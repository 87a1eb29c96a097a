// UYVY (BT.601, studio range, expanded as codec/yuv_rgb.h does) to 32-bit RGB for painting the overlay
// picture. The SSE2 path runs whenever the processor has it (every x86-64 processor does); the plain path is
// the reference and handles other processors and the last pixels of a row.
#pragma once

#include <cstdint>

#include "platform/ddraw/ddraw.h"

namespace vistrel::ddraw {

// Converts `width` pixels of `height` rows. src points at a pixel pair (even pixel); each dst pixel
// is 0xFFRRGGBB. Pitches are in bytes.
void UyvyToRgb32(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int width, int height);
void UyvyToRgb32Plain(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int width, int height);
// Whether UyvyToRgb32 uses the SSE2 path.
bool UyvyToRgb32UsesSimd();

// Converts pixels of the screen's format (8-bit palette index, 16, 24 or 32 bits with masks) to
// 0xFFRRGGBB, for painting what was drawn onto the screen's memory. An 8-bit index goes through
// `palette` (256 B, G, R, 0 quads) when given, else through the 3-3-2 colour cube.
void ScreenToRgb32(const uint8_t* src, int srcPitch, const PixelFormat& format, uint8_t* dst, int dstPitch,
                   int width, int height, const uint8_t* palette = nullptr);

} // namespace vistrel::ddraw
