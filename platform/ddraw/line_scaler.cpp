#include "platform/ddraw/line_scaler.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define VISTREL_HAVE_SHUFFLE 1
#endif

namespace vistrel::ddraw {

namespace {

#ifdef VISTREL_HAVE_SHUFFLE
const bool kShuffle = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
#else
const bool kShuffle = false;
#endif

} // namespace

void UyvyLineScaler::Prepare(int srcWidth, int dstWidth) {
    if (srcWidth == srcWidth_ && dstWidth == dstWidth_) return;
    srcWidth_ = srcWidth;
    dstWidth_ = dstWidth;
    byteAt_.assign(size_t(std::max(0, dstWidth)) * 2, 0);
    blocks_.clear();
    controls_.clear();
    if (srcWidth <= 0 || dstWidth <= 0) return;
    for (int x = 0; x < dstWidth; ++x) {
        const int sx = int(int64_t(x) * srcWidth / dstWidth);
        byteAt_[size_t(2 * x)] = uint32_t(sx & ~1) * 2 + ((x & 1) ? 2 : 0);
        byteAt_[size_t(2 * x + 1)] = uint32_t(sx) * 2 + 1;
    }
    if (!kShuffle) return;
    const uint32_t lineBytes = uint32_t(srcWidth) * 2;
    for (size_t at = 0; at + 16 <= byteAt_.size(); at += 16) {
        const auto [lo, hi] =
            std::minmax_element(byteAt_.begin() + ptrdiff_t(at), byteAt_.begin() + ptrdiff_t(at + 16));
        const uint32_t windows = (*hi - *lo) / 16 + 1;
        if (windows * 16 > lineBytes) {
            blocks_.clear();
            controls_.clear();
            return;
        }
        // Windows that would reach past the line's end start earlier instead: no read leaves the line.
        const uint32_t base = std::min(*lo, lineBytes - windows * 16);
        blocks_.push_back({base, windows, uint32_t(controls_.size())});
        for (uint32_t w = 0; w < windows; ++w) {
            std::array<uint8_t, 16> c;
            for (size_t i = 0; i < 16; ++i) {
                const uint32_t from = byteAt_[at + i] - base;
                c[i] = from / 16 == w ? uint8_t(from % 16) : 0x80; // 0x80: this window gives a zero
            }
            controls_.push_back(c);
        }
    }
}

void UyvyLineScaler::ScalePlain(const uint8_t* src, uint8_t* dst, int pixels) const {
    const size_t n = size_t(std::clamp(pixels, 0, dstWidth_)) * 2;
    for (size_t i = 0; i < n; ++i) dst[i] = src[byteAt_[i]];
}

#ifdef VISTREL_HAVE_SHUFFLE
namespace {
__attribute__((target("ssse3"))) inline __m128i Window(const uint8_t* s, const uint8_t* control) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(control)));
}

// `blocks` holds base, windows and first shuffle of each block, as three words.
__attribute__((target("ssse3"))) size_t ShuffleBlocks(const uint8_t* src, uint8_t* dst, size_t count,
                                                      const uint32_t* blocks, const uint8_t* controls) {
    for (size_t k = 0; k < count; ++k, dst += 16, blocks += 3) {
        const uint8_t* s = src + blocks[0];
        const uint8_t* control = controls + size_t(blocks[2]) * 16;
        __m128i out = Window(s, control);
        for (uint32_t w = 1; w < blocks[1]; ++w)
            out = _mm_or_si128(out, Window(s + 16 * w, control + 16 * w));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
    }
    return count * 16;
}
} // namespace
#endif

void UyvyLineScaler::Scale(const uint8_t* src, uint8_t* dst, int pixels) const {
    const size_t n = size_t(std::clamp(pixels, 0, dstWidth_)) * 2;
    size_t done = 0;
#ifdef VISTREL_HAVE_SHUFFLE
    static_assert(sizeof(Block) == 3 * sizeof(uint32_t) && sizeof(controls_[0]) == 16);
    if (!blocks_.empty())
        done =
            ShuffleBlocks(src, dst, std::min(blocks_.size(), n / 16), &blocks_[0].base, controls_[0].data());
#endif
    for (size_t i = done; i < n; ++i) dst[i] = src[byteAt_[i]];
}

} // namespace vistrel::ddraw
