#include "platform/ddraw/line_scaler.h"

#include <algorithm>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VISTREL_HAVE_SHUFFLE 1
#endif

namespace vistrel::ddraw {

namespace {

#ifdef VISTREL_HAVE_SHUFFLE
const bool kShuffle = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
const bool kPermute = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vbmi");
#else
const bool kShuffle = false;
const bool kPermute = false;
#endif

} // namespace

void UyvyLineScaler::Prepare(int srcWidth, int dstWidth) {
    if (srcWidth == srcWidth_ && dstWidth == dstWidth_) return;
    srcWidth_ = srcWidth;
    dstWidth_ = dstWidth;
    byteAt_.assign(size_t(std::max(0, dstWidth)) * 2, 0);
    narrow_ = Plan{};
    wide_ = WidePlan{};
    if (srcWidth <= 0 || dstWidth <= 0) return;
    for (int x = 0; x < dstWidth; ++x) {
        const int sx = int(int64_t(x) * srcWidth / dstWidth);
        byteAt_[size_t(2 * x)] = uint32_t(sx & ~1) * 2 + ((x & 1) ? 2 : 0);
        byteAt_[size_t(2 * x + 1)] = uint32_t(sx) * 2 + 1;
    }
    if (kShuffle) BuildPlan(16, 16, narrow_);
    if (kShuffle && kPermute) BuildWidePlan(wide_);
}

void UyvyLineScaler::BuildWidePlan(WidePlan& plan) const {
    plan = WidePlan{};
    constexpr uint32_t kWindow = 128;
    const uint32_t lineBytes = uint32_t(srcWidth_) * 2;
    const size_t total = byteAt_.size();
    if (lineBytes < kWindow) return;
    // Where a block of `step` bytes starting at `at` reads from: the window's start, or none when its
    // bytes lie too far apart. Windows that would reach past the line's end start earlier instead.
    auto windowOf = [&](size_t at, size_t step) -> std::optional<uint32_t> {
        const auto [lo, hi] = std::minmax_element(byteAt_.begin() + ptrdiff_t(at),
                                                  byteAt_.begin() + ptrdiff_t(std::min(at + step, total)));
        const uint32_t base = std::min(*lo, lineBytes - kWindow);
        if (*hi - base >= kWindow) return std::nullopt;
        return base;
    };
    for (size_t step = 64; step >= 2; step -= 2) {
        std::vector<uint32_t> bases;
        for (size_t at = 0; at < total; at += step) {
            const auto base = windowOf(at, step);
            if (!base) break;
            bases.push_back(*base);
        }
        if (bases.size() * step < total) continue;
        plan.step = uint32_t(step);
        plan.base = std::move(bases);
        plan.controls.assign(plan.base.size() * 64, 0);
        for (size_t k = 0; k < plan.base.size(); ++k)
            for (size_t i = 0; i < step && k * step + i < total; ++i)
                plan.controls[k * 64 + i] = uint8_t(byteAt_[k * step + i] - plan.base[k]);
        return;
    }
}

void UyvyLineScaler::BuildPlan(size_t width, size_t window, Plan& plan) const {
    plan = Plan{};
    const uint32_t lineBytes = uint32_t(srcWidth_) * 2;
    for (size_t at = 0; at + width <= byteAt_.size(); at += width) {
        const auto [lo, hi] =
            std::minmax_element(byteAt_.begin() + ptrdiff_t(at), byteAt_.begin() + ptrdiff_t(at + width));
        const uint32_t windows = uint32_t((*hi - *lo) / window + 1);
        if (windows * window > lineBytes) {
            plan = Plan{};
            return;
        }
        // Windows that would reach past the line's end start earlier instead: no read leaves the line.
        const uint32_t base = std::min(*lo, uint32_t(lineBytes - windows * window));
        plan.blocks.push_back({base, windows, uint32_t(plan.controls.size() / window)});
        for (uint32_t w = 0; w < windows; ++w) {
            for (size_t i = 0; i < width; ++i) {
                const uint32_t from = byteAt_[at + i] - base;
                // 0x80 makes the shuffle give a zero, for another window to fill.
                plan.controls.push_back(from / window == w ? uint8_t(from % window) : 0x80);
            }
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

// `blocks` holds base, windows and first window of each block, as three words.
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

// Blocks of `step` output bytes, each permuted out of one 128-byte window of the line; `n` bytes in all.
// A block's store reaches 64 bytes: past its own `step` bytes while the next block writes those again,
// only up to `n` for the last ones.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void PermuteBlocks(const uint8_t* src, uint8_t* dst,
                                                                          size_t n, size_t step,
                                                                          const uint32_t* base,
                                                                          const uint8_t* controls) {
    size_t at = 0;
    for (; at + 64 <= n; at += step, ++base, controls += 64) {
        const uint8_t* s = src + *base;
        _mm512_storeu_si512(dst + at,
                            _mm512_permutex2var_epi8(_mm512_loadu_si512(s), _mm512_loadu_si512(controls),
                                                     _mm512_loadu_si512(s + 64)));
    }
    for (; at < n; at += step, ++base, controls += 64) {
        const uint8_t* s = src + *base;
        const __mmask64 mask = (uint64_t(1) << (n - at)) - 1;
        _mm512_mask_storeu_epi8(dst + at, mask,
                                _mm512_permutex2var_epi8(_mm512_loadu_si512(s), _mm512_loadu_si512(controls),
                                                         _mm512_loadu_si512(s + 64)));
    }
}

} // namespace
#endif

void UyvyLineScaler::Scale(const uint8_t* src, uint8_t* dst, int pixels) const {
    const size_t n = size_t(std::clamp(pixels, 0, dstWidth_)) * 2;
    size_t done = 0;
#ifdef VISTREL_HAVE_SHUFFLE
    static_assert(sizeof(Block) == 3 * sizeof(uint32_t));
    if (wide_.step != 0) {
        // The plan's blocks cover the whole target line, so they cover any part of it.
        PermuteBlocks(src, dst, n, wide_.step, wide_.base.data(), wide_.controls.data());
        return;
    }
    const size_t narrow = std::min(narrow_.blocks.size(), n / 16);
    if (done / 16 < narrow)
        done += ShuffleBlocks(src, dst + done, narrow - done / 16, &narrow_.blocks[done / 16].base,
                              narrow_.controls.data());
#endif
    for (size_t i = done; i < n; ++i) dst[i] = src[byteAt_[i]];
}

} // namespace vistrel::ddraw
