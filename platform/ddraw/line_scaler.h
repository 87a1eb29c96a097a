// Horizontal scaling of UYVY lines to the nearest pixel, as the video port's prescaler does it: output
// pixel x shows the luma of source pixel x * srcWidth / dstWidth and the chroma of that pixel's pair (U on
// even output pixels, V on odd ones). The map is worked out once for a pair of widths and kept for every
// line of every field until the widths change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vistrel::ddraw {

class UyvyLineScaler {
public:
    // Sets the widths (pixels, both even or not); nothing is recomputed when they are the ones set.
    void Prepare(int srcWidth, int dstWidth);
    int SourceWidth() const { return srcWidth_; }
    int TargetWidth() const { return dstWidth_; }

    // Writes the first `pixels` (at most the target width) of the scaled line.
    void Scale(const uint8_t* src, uint8_t* dst, int pixels) const;
    // The same byte by byte: the reference the fast one must match.
    void ScalePlain(const uint8_t* src, uint8_t* dst, int pixels) const;
    // Offset in a source line of output pixel x's luma byte.
    uint32_t LumaAt(int x) const { return byteAt_[std::size_t(2 * x + 1)]; }

private:
    int srcWidth_ = 0, dstWidth_ = 0;
    std::vector<uint32_t> byteAt_; // per output byte, where it comes from in the source line
    // Output bytes a block at a time come from neighbouring windows of the source line, each picked from by
    // a byte permutation. Where the processor permutes bytes across two 512-bit registers, each block of
    // `step` output bytes (the most, up to 64, that the widths allow) comes from one 128-byte window; its
    // 64-byte store runs past the block into the next one, which the next block then writes over. Where it
    // has only the 128-bit shuffle, blocks of 16 bytes come from one or more 16-byte windows. Empty where
    // it has neither or a line is too short.
    struct Block {
        uint32_t base;    // first window's offset in the source line
        uint32_t windows; // how many windows, one after the other
        uint32_t first;   // the first window's index in the plan's controls
    };
    struct Plan {
        std::vector<Block> blocks;
        std::vector<uint8_t> controls; // per window, for each output byte its place in the window
    };
    struct WidePlan {
        uint32_t step = 0;
        std::vector<uint32_t> base;    // per block, its window's offset in the source line
        std::vector<uint8_t> controls; // per block, 64 places in its window
    };
    void BuildPlan(size_t width, size_t window, Plan& plan) const;
    void BuildWidePlan(WidePlan& plan) const;
    Plan narrow_;
    WidePlan wide_;
};

} // namespace vistrel::ddraw
