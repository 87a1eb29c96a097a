// The uncompressed output types of a capture stream, made from the card's UYVY picture:
//   0  8 bits per pixel, Y / 4                               W x H bytes
//   1  16 bits per pixel 5-5-5, R << 10 | G << 5 | B          W x H x 2 bytes
//   2  24 bits per pixel, B, G, R                             W x H x 3 bytes
//   3  the UYVY picture unchanged (top-down)                  W x H x 2 bytes
// Types 0-2 are written bottom-up (the last picture row first), as a bitmap stores them; rows are packed
// without padding.
//
// RGB expands the card's BT.601 studio range to 0-255 with the numbers of codec/yuv_rgb.h, shared by every
// conversion to RGB in the program; type 1 keeps the top five bits of each channel. Both pixels of a pair
// share its U and V. The SIMD variants compute exactly these numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vistrel::codec {

enum OutputType : int {
    kOutputY8 = 0,
    kOutputRgb555 = 1,
    kOutputBgr24 = 2,
    kOutputUyvy = 3,
    kOutputZov2 = 4
};

// Bytes of a converted picture of type 0-3; 0 for another type or a size that cannot be converted.
size_t ConvertedSize(int type, int width, int height);

// Converts a top-down UYVY picture (rows `stride` bytes apart) into output type 0-3. Returns the bytes
// written, or 0 when the type or size is not supported or `capacity` is too small.
size_t ConvertPicture(int type, const uint8_t* uyvy, ptrdiff_t stride, int width, int height, uint8_t* out,
                      size_t capacity);

// Tests and benchmarks: run the plain C++ rows instead of the SSE2 ones.
void SetConvertersUseSimd(bool on);
bool ConvertersUseSimd();

// One row, plain C++ (the reference), SSE2, and AVX2 where the processor has it (the 24-bit type; the
// others, and processors without it, take the SSE2 rows). `pixels` even.
void ConvertRowScalar(int type, const uint8_t* src, int pixels, uint8_t* dst);
void ConvertRowSse2(int type, const uint8_t* src, int pixels, uint8_t* dst);
void ConvertRowAvx2(int type, const uint8_t* src, int pixels, uint8_t* dst);

// One UYVY row as a screen of 8-bit channels at 0x00RRGGBB holds it: B, G, R, 0 per pixel, the numbers of
// the 24-bit type. What the playback presenter draws a picture with when nothing needs the bitmap between.
// `pixels` even.
void ConvertRowXrgb32Scalar(const uint8_t* src, int pixels, uint8_t* dst);
void ConvertRowXrgb32(const uint8_t* src, int pixels, uint8_t* dst);
// The same bytes written past the processor's caches, for a picture that nothing on this thread reads
// again soon; StreamFence() makes them visible to other threads before the picture is handed on.
void ConvertRowXrgb32Stream(const uint8_t* src, int pixels, uint8_t* dst);
void StreamFence();

} // namespace vistrel::codec
