/*
 * Changes pictures held as rows of 32-bit pixels, top row first, and converts them from and to
 * uncompressed DIB frames. ImageFromDib unpacks a frame, ApplyEffectTo picks one effect by its
 * kind and runs it in place, and ImageToDib24 packs the result again. Effects that read
 * neighbouring or displaced pixels work from a copy, since pixels already written would otherwise
 * feed into later ones. No state is kept between calls, so equal input gives equal output.
 */
#include "playback/effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace vistrel::playback {

namespace {
// A pixel is laid out as 0x00RRGGBB; R, G and B each extract one channel as an int, so sums and
// differences can go negative or above 255 before packing.
inline int R(uint32_t p) {
    return int(p >> 16 & 255);
}
inline int G(uint32_t p) {
    return int(p >> 8 & 255);
}
inline int B(uint32_t p) {
    return int(p & 255);
}
// Saturates each channel instead of letting it spill into its neighbour, so callers may pass
// overshooting results: Pack(300, -5, 128) gives 0xFF0080. The top byte comes out zero.
inline uint32_t Pack(int r, int g, int b) {
    auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return c(r) << 16 | c(g) << 8 | c(b);
}
// Used on coordinates, it makes reads beyond the picture repeat the border pixel.
inline int Clamp(int v, int lo, int hi) {
    return std::min(std::max(v, lo), hi);
}
} // namespace

// Swaps rows from the outside inwards. Stopping at height / 2 matters, as going on would swap the
// rows back; with 5 rows, 0 and 4 then 1 and 3 change places and row 2 stays.
void Flip(TEffectImage& im) {
    for (int y = 0; y < im.height / 2; ++y)
        std::swap_ranges(&im.At(0, y), &im.At(0, y) + im.width, &im.At(0, im.height - 1 - y));
}

void Flop(TEffectImage& im) {
    for (int y = 0; y < im.height; ++y) std::reverse(&im.At(0, y), &im.At(0, y) + im.width);
}

// Grey = (77 R + 150 G + 29 B) / 256, four pixels a step.
void Grayscale(TEffectImage& im) {
    const size_t n = im.pixels.size();
    uint32_t* p = im.pixels.data();
    size_t i = 0;
    const __m128i mask = _mm_set1_epi32(255);
    for (; i + 4 <= n; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i r = _mm_and_si128(_mm_srli_epi32(v, 16), mask);
        __m128i g = _mm_and_si128(_mm_srli_epi32(v, 8), mask);
        __m128i b = _mm_and_si128(v, mask);
        // Each 32-bit lane holds a value up to 255 with a zero upper half, so the 16-bit
        // multiply-add yields the plain product per lane. The weights add up to 256, so white
        // gives 65280 >> 8 = 255 and no lane can exceed a byte.
        __m128i y = _mm_add_epi32(
            _mm_add_epi32(_mm_madd_epi16(r, _mm_set1_epi32(77)), _mm_madd_epi16(g, _mm_set1_epi32(150))),
            _mm_madd_epi16(b, _mm_set1_epi32(29)));
        y = _mm_srli_epi32(y, 8);
        v = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(y, 16), _mm_slli_epi32(y, 8)), y);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
    }
    // The last one to three pixels use the same integer formula, so they match the vector part
    // exactly.
    for (; i < n; ++i) {
        const int y = (77 * R(p[i]) + 150 * G(p[i]) + 29 * B(p[i])) >> 8;
        p[i] = Pack(y, y, y);
    }
}

void Invert(TEffectImage& im) {
    const size_t n = im.pixels.size();
    uint32_t* p = im.pixels.data();
    size_t i = 0;
    // The mask leaves the top byte as it was; applying the effect twice restores the picture.
    const __m128i all = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= n; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_xor_si128(v, all));
    }
    for (; i < n; ++i) p[i] ^= 0x00FFFFFF;
}

void Mosaic(TEffectImage& im, int bw, int bh) {
    if (bw <= 0 || bh <= 0) return;
    for (int y0 = 0; y0 < im.height; y0 += bh)
        for (int x0 = 0; x0 < im.width; x0 += bw) {
            // Blocks at the right and bottom edges are cut to the picture: at width 640 and bw 100
            // the last block is 40 wide. Each block keeps at least one pixel, so the division by n
            // is defined.
            const int y1 = std::min(y0 + bh, im.height), x1 = std::min(x0 + bw, im.width);
            int64_t r = 0, g = 0, b = 0, n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    r += R(im.At(x, y)), g += G(im.At(x, y)), b += B(im.At(x, y));
                    ++n;
                }
            const uint32_t v = Pack(int(r / n), int(g / n), int(b / n));
            for (int y = y0; y < y1; ++y) std::fill(&im.At(x0, y), &im.At(x0, y) + (x1 - x0), v);
        }
}

// 3 x 3 kernel: the centre weighs 1 + 8a, each neighbour -a, with a = amount / 10.
void Sharpen(TEffectImage& im, int amount) {
    // An amount of zero or less leaves the picture unchanged.
    if (amount <= 0 || im.Empty()) return;
    const TEffectImage src = im;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            // The 3 x 3 sum includes the centre, hence the factor 9 below. With amount 5, a centre
            // of 100 and neighbours of 90, the sum is 820 and the result 100 + 5 * (900 - 820) /
            // 10 = 140. A flat area has a difference of zero and stays as it is.
            int sr = 0, sg = 0, sb = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const uint32_t p =
                        src.At(Clamp(x + dx, 0, im.width - 1), Clamp(y + dy, 0, im.height - 1));
                    sr += R(p), sg += G(p), sb += B(p);
                }
            const uint32_t c = src.At(x, y);
            // centre + a * (9 centre - sum of the 3 x 3)
            im.At(x, y) = Pack(R(c) + amount * (9 * R(c) - sr) / 10, G(c) + amount * (9 * G(c) - sg) / 10,
                               B(c) + amount * (9 * B(c) - sb) / 10);
        }
}

void Emboss(TEffectImage& im) {
    if (im.Empty()) return;
    const TEffectImage src = im;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const uint32_t a = src.At(Clamp(x - 1, 0, im.width - 1), Clamp(y - 1, 0, im.height - 1));
            const uint32_t b = src.At(Clamp(x + 1, 0, im.width - 1), Clamp(y + 1, 0, im.height - 1));
            // The lower right neighbour minus the upper left one, averaged over the channels and
            // centred on mid grey. Flat areas become 128; a rise from grey 100 to 130 gives 90 / 3
            // + 128 = 158.
            const int d = ((R(b) - R(a)) + (G(b) - G(a)) + (B(b) - B(a))) / 3 + 128;
            im.At(x, y) = Pack(d, d, d);
        }
}

// `radius` passes of the [1 2 1] / 4 kernel in each direction: a binomial approximation of a Gaussian.
void GaussianBlur(TEffectImage& im, int radius) {
    if (radius <= 0 || im.Empty()) return;
    // Bounds the running time, which grows with the number of passes. Each pass adds a variance of
    // 1/2, so radius 8 gives a standard deviation of 2 pixels and the limit of 32 gives 4.
    radius = std::min(radius, 32);
    // One buffer serves rows and columns, so it has the length of the longer side. It keeps the
    // unblurred values, because writing a pixel would otherwise alter the left or upper neighbour
    // of the next.
    std::vector<uint32_t> line(size_t(std::max(im.width, im.height)));
    for (int pass = 0; pass < radius; ++pass) {
        for (int y = 0; y < im.height; ++y) {
            for (int x = 0; x < im.width; ++x) line[size_t(x)] = im.At(x, y);
            for (int x = 0; x < im.width; ++x) {
                const uint32_t a = line[size_t(std::max(x - 1, 0))], c = line[size_t(x)],
                               b = line[size_t(std::min(x + 1, im.width - 1))];
                // Adding 2 before dividing by 4 rounds to nearest, which keeps repeated passes
                // from darkening the picture step by step.
                im.At(x, y) = Pack((R(a) + 2 * R(c) + R(b) + 2) / 4, (G(a) + 2 * G(c) + G(b) + 2) / 4,
                                   (B(a) + 2 * B(c) + B(b) + 2) / 4);
            }
        }
        for (int x = 0; x < im.width; ++x) {
            for (int y = 0; y < im.height; ++y) line[size_t(y)] = im.At(x, y);
            for (int y = 0; y < im.height; ++y) {
                const uint32_t a = line[size_t(std::max(y - 1, 0))], c = line[size_t(y)],
                               b = line[size_t(std::min(y + 1, im.height - 1))];
                im.At(x, y) = Pack((R(a) + 2 * R(c) + R(b) + 2) / 4, (G(a) + 2 * G(c) + G(b) + 2) / 4,
                                   (B(a) + 2 * B(c) + B(b) + 2) / 4);
            }
        }
    }
}

// Each pixel is taken from a random place within `amount` pixels (a fixed sequence, so a paused frame
// looks the same on every redraw).
void Spray(TEffectImage& im, const TEffectImage& src, int amount) {
    if (amount <= 0 || im.Empty()) return;
    // The xorshift steps never reach zero from a non-zero seed, so the sequence does not get
    // stuck.
    uint32_t seed = 0x2545F491;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    // The number of possible offsets per axis: amount 3 gives 7, from -3 to 3.
    const int span = 2 * amount + 1;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const int dx = int(next() % uint32_t(span)) - amount, dy = int(next() % uint32_t(span)) - amount;
            im.At(x, y) = src.At(Clamp(x + dx, 0, im.width - 1), Clamp(y + dy, 0, im.height - 1));
        }
}

// Average of the four pixels `amount` away left, right, up and down.
void SplitBlur(TEffectImage& im, int amount) {
    if (amount <= 0 || im.Empty()) return;
    const TEffectImage src = im;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const uint32_t a = src.At(Clamp(x - amount, 0, im.width - 1), y);
            const uint32_t b = src.At(Clamp(x + amount, 0, im.width - 1), y);
            const uint32_t c = src.At(x, Clamp(y - amount, 0, im.height - 1));
            const uint32_t d = src.At(x, Clamp(y + amount, 0, im.height - 1));
            im.At(x, y) = Pack((R(a) + R(b) + R(c) + R(d)) / 4, (G(a) + G(b) + G(c) + G(d)) / 4,
                               (B(a) + B(b) + B(c) + B(d)) / 4);
        }
}

// Inside the largest centred circle the radius r (0..1) reads from r^(1 + amount / 2): the centre is
// magnified, the rim stays in place.
void FishEye(TEffectImage& im, const TEffectImage& src, int amount) {
    if (amount <= 0 || im.Empty()) return;
    const double cx = (im.width - 1) / 2.0, cy = (im.height - 1) / 2.0;
    const double radius = std::min(im.width, im.height) / 2.0;
    const double power = 1.0 + amount / 2.0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const double dx = x - cx, dy = y - cy, r = std::sqrt(dx * dx + dy * dy) / radius;
            // The exact centre is copied because the division by r below would fail there; pixels
            // on or outside the circle are copied too.
            if (r >= 1.0 || r == 0.0) {
                im.At(x, y) = src.At(x, y);
                continue;
            }
            // The factor by which the distance from the centre shrinks. With amount 2 the power is
            // 2, so a pixel at half the radius reads from a quarter of it, a magnification of two.
            const double f = std::pow(r, power) / r;
            im.At(x, y) = src.At(Clamp(int(std::lround(cx + dx * f)), 0, im.width - 1),
                                 Clamp(int(std::lround(cy + dy * f)), 0, im.height - 1));
        }
}

// Rotation that is `amount` / 20 radians at the centre and fades to none at the circle's rim.
void Twist(TEffectImage& im, const TEffectImage& src, int amount) {
    // Only zero is skipped: a negative amount turns the other way.
    if (amount == 0 || im.Empty()) return;
    const double cx = (im.width - 1) / 2.0, cy = (im.height - 1) / 2.0;
    const double radius = std::min(im.width, im.height) / 2.0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const double dx = x - cx, dy = y - cy, r = std::sqrt(dx * dx + dy * dy) / radius;
            if (r >= 1.0) {
                im.At(x, y) = src.At(x, y);
                continue;
            }
            // With amount 20 the angle is 1 radian at the centre and 0.5 halfway out. The rotation
            // is applied to the place read from, so every target pixel is filled.
            const double a = amount / 20.0 * (1.0 - r), s = std::sin(a), c = std::cos(a);
            im.At(x, y) = src.At(Clamp(int(std::lround(cx + dx * c - dy * s)), 0, im.width - 1),
                                 Clamp(int(std::lround(cy + dx * s + dy * c)), 0, im.height - 1));
        }
}

// Only the mosaic uses p2, as its block height. An unknown kind leaves the picture unchanged.
void ApplyEffectTo(TEffectImage& im, int kind, int32_t p1, int32_t p2) {
    if (im.Empty()) return;
    switch (kind) {
    case kEffectFlip:
        Flip(im);
        break;
    case kEffectFlop:
        Flop(im);
        break;
    case kEffectGrayscale:
        Grayscale(im);
        break;
    case kEffectInvert:
        Invert(im);
        break;
    case kEffectMosaic:
        Mosaic(im, p1, p2);
        break;
    case kEffectSharpen:
        Sharpen(im, p1);
        break;
    case kEffectEmboss:
        Emboss(im);
        break;
    case kEffectGaussianBlur:
        GaussianBlur(im, p1);
        break;
    case kEffectSpray: {
        const TEffectImage copy = im;
        Spray(im, copy, p1);
        break;
    }
    case kEffectSplitBlur:
        SplitBlur(im, p1);
        break;
    case kEffectFishEye: {
        const TEffectImage copy = im;
        FishEye(im, copy, p1);
        break;
    }
    case kEffectTwist: {
        const TEffectImage copy = im;
        Twist(im, copy, p1);
        break;
    }
    default:
        break;
    }
}

// All checks come before the first write to `out`, so a refused frame leaves it untouched.
bool ImageFromDib(const vfw::BitmapInfoHeader& h, const uint8_t* bits, size_t size, TEffectImage& out) {
    if (!bits || h.compression != vfw::kBiRgb || h.width <= 0 || h.height == 0 || h.width > 4096 ||
        h.AbsHeight() > 4096 || (h.bitCount != 16 && h.bitCount != 24 && h.bitCount != 32))
        return false;
    const uint32_t stride = h.Stride();
    if (size < h.DibImageBytes()) return false;
    out.width = h.width;
    out.height = int32_t(h.AbsHeight());
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < out.height; ++y) {
        // A positive height means the bottom row is stored first: at height 480, y 0 reads stored
        // row 479. A negative height means top row first.
        const uint8_t* row = bits + size_t(h.height > 0 ? out.height - 1 - y : y) * stride;
        uint32_t* o = &out.At(0, y);
        if (h.bitCount == 16) {
            for (int x = 0; x < out.width; ++x) {
                const int v = row[2 * x] | row[2 * x + 1] << 8;
                // Uncompressed 16-bit pixels hold five bits per channel, with the top bit ignored.
                // Scaling by 255 / 31 maps 31 to full 255, which a plain shift would not.
                o[x] = Pack((v >> 10 & 31) * 255 / 31, (v >> 5 & 31) * 255 / 31, (v & 31) * 255 / 31);
            }
        } else {
            const int n = h.bitCount / 8;
            // Bytes are stored blue, green, red; the fourth byte of 32-bit pixels is dropped.
            for (int x = 0; x < out.width; ++x) o[x] = Pack(row[n * x + 2], row[n * x + 1], row[n * x]);
        }
    }
    return true;
}

void ImageToDib24(const TEffectImage& im, vfw::BitmapInfoHeader& h, std::vector<uint8_t>& bits) {
    h = vfw::BitmapInfoHeader{};
    h.width = im.width;
    h.height = im.height;
    h.bitCount = 24;
    // Needs the width, height and bit count set above, from which the size is worked out.
    h.sizeImage = uint32_t(h.DibImageBytes());
    // Zero filling also covers the padding of DIB rows to four bytes: 5 pixels take 15 bytes,
    // followed by one zero.
    bits.assign(h.sizeImage, 0);
    const uint32_t stride = h.Stride();
    for (int y = 0; y < im.height; ++y) {
        uint8_t* row = bits.data() + size_t(im.height - 1 - y) * stride;
        for (int x = 0; x < im.width; ++x) {
            const uint32_t p = im.At(x, y);
            row[3 * x] = uint8_t(B(p));
            row[3 * x + 1] = uint8_t(G(p));
            row[3 * x + 2] = uint8_t(R(p));
        }
    }
}

TEffectImage ScaleImage(const TEffectImage& im, int w, int h) {
    TEffectImage out;
    if (im.Empty() || w <= 0 || h <= 0) return out;
    out.width = w;
    out.height = h;
    out.pixels.resize(size_t(w) * size_t(h));
    // Takes the nearest source pixel at or before each position, without averaging. The index
    // stays in range without clamping: scaling 640 to 48, the last x gives 47 * 640 / 48 = 626.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.At(x, y) = im.At(x * im.width / w, y * im.height / h);
    return out;
}

} // namespace vistrel::playback
