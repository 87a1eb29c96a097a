// The image effects of playback and the working picture they act on: a 32-bit picture (0x00RRGGBB per
// pixel, rows top-down). Spray, FishEye and Twist read from a copy of the picture; the others work in
// place or through a scratch row.
#pragma once

#include "platform/vfw/formats.h"

#include <cstdint>
#include <vector>

struct TEffectImage {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool Empty() const { return width <= 0 || height <= 0; }
    uint32_t& At(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

namespace vistrel::playback {

// Effect numbers of the engines.
enum EffectKind : int {
    kEffectNone = 0,
    kEffectFlip = 7,
    kEffectFlop = 8,
    kEffectGrayscale = 10,
    kEffectInvert = 11,
    kEffectMosaic = 12,
    kEffectSharpen = 13,
    kEffectEmboss = 14,
    kEffectGaussianBlur = 15,
    kEffectSpray = 16,
    kEffectSplitBlur = 17,
    kEffectFishEye = 18,
    kEffectTwist = 19,
};

// Applies effect `kind` with its parameters; an unknown number leaves the picture as it is.
void ApplyEffectTo(TEffectImage& image, int kind, int32_t p1, int32_t p2);

void Flip(TEffectImage& im); // top to bottom
void Flop(TEffectImage& im); // left to right
void Grayscale(TEffectImage& im);
void Invert(TEffectImage& im);
void Mosaic(TEffectImage& im, int blockW, int blockH);
void Sharpen(TEffectImage& im, int amount);
void Emboss(TEffectImage& im);
void GaussianBlur(TEffectImage& im, int radius);
void Spray(TEffectImage& im, const TEffectImage& src, int amount);
void SplitBlur(TEffectImage& im, int amount);
void FishEye(TEffectImage& im, const TEffectImage& src, int amount);
void Twist(TEffectImage& im, const TEffectImage& src, int amount);

// The picture of an uncompressed 16 (5-5-5), 24 or 32-bit DIB; false for anything else.
bool ImageFromDib(const vfw::BitmapInfoHeader& header, const uint8_t* bits, size_t size, TEffectImage& out);
// A 24-bit bottom-up DIB of the picture (for bitmap files and the bitmap path).
void ImageToDib24(const TEffectImage& im, vfw::BitmapInfoHeader& header, std::vector<uint8_t>& bits);
// Nearest-pixel scaling (thumbnails).
TEffectImage ScaleImage(const TEffectImage& im, int width, int height);

} // namespace vistrel::playback
