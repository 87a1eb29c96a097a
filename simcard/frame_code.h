// Reading back the codes the virtual card draws into every picture (render.h): the frame number and the
// source number. The readers take a picture of any scale or crop that still holds the code row whole, in
// UYVY or RGB, top-down or bottom-up, and survive the blur of lossy compression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vistrel::simcard {

enum class PixelFormat {
    UYVY,  // U Y0 V Y1
    YUY2,  // Y0 U Y1 V
    BGR24, // bitmap order
    BGRX32,
    RGB24,
    Gray8,
};

struct PictureView {
    const uint8_t* pixels = nullptr; // first row in memory
    int width = 0;
    int height = 0;
    ptrdiff_t pitch = 0; // bytes from one row to the next
    PixelFormat format = PixelFormat::UYVY;
};

// The frame number k (field counter / 2) of the picture, or nullopt when no code row is found or its rows
// disagree.
std::optional<uint32_t> ReadFrameCode(const PictureView& picture);
// The source number (1 composite, 2 S-Video, 16 + n for station n).
std::optional<int> ReadSourceCode(const PictureView& picture);

} // namespace vistrel::simcard
