/*
 * The plain scalar converters are checked against floating-point arithmetic, and the SIMD ones are
 * then required to give the same bytes as the scalar ones. Accuracy is therefore measured once,
 * and an error in the scalar code would pass the comparisons. ConvertPicture is tested separately
 * for row order, packing and refusals. Source pixels are UYVY, two pixels in four bytes as U, Y,
 * V, Y, so widths are even. The random inputs use fixed seeds and repeat from run to run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "codec/converters.h"

using namespace vistrel::codec;

// The reference stretches luma from 219 steps and chroma from 224 steps to 255 before the matrix
// is applied. An error of one level is allowed for rounding in the converter.
TEST(Converters, RgbExpandsTheStudioRangeWithinOne) {
    std::mt19937 rng(1);
    std::vector<uint8_t> src(4);
    int worst = 0;
    for (int i = 0; i < 20000; ++i) {
        // Any byte value may come up, including luma below 16 or above 235, so the clamping at
        // both ends is tested too.
        for (auto& b : src) b = uint8_t(rng());
        uint8_t bgr[6];
        ConvertRowScalar(kOutputBgr24, src.data(), 2, bgr);
        const double u = (src[0] - 128.0) * 255 / 224, v = (src[2] - 128.0) * 255 / 224;
        for (int p = 0; p < 2; ++p) {
            const double y = (src[1 + 2 * p] - 16.0) * 255 / 219;
            const double rgb[3] = {y + 1.402 * v, y - 0.34414 * u - 0.71414 * v, y + 1.772 * u};
            for (int c = 0; c < 3; ++c) {
                const int exact = int(std::lround(std::clamp(rgb[c], 0.0, 255.0)));
                // The reference is in R, G, B order and the output in B, G, R, so channel c is
                // found at 2 - c: red, c = 0, is the third byte of its pixel.
                worst = std::max(worst, std::abs(bgr[p * 3 + 2 - c] - exact));
            }
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(Converters, TypesLayoutAndBottomUpRows) {
    // Two rows of one pixel pair each: top row white-ish, bottom row a saturated colour.
    const uint8_t uyvy[8] = {128, 200, 128, 100, 90, 60, 240, 61};
    uint8_t y8[4], rgb555[8], bgr[12], copy[8];
    // The 4 is the source pitch in bytes, followed by width and height. Luma is stored as Y / 4,
    // so the expected bytes are 15, 15, 50 and 25.
    ASSERT_EQ(ConvertPicture(kOutputY8, uyvy, 4, 2, 2, y8, sizeof y8), 4u);
    const uint8_t expectedY8[4] = {60 >> 2, 61 >> 2, 200 >> 2, 100 >> 2}; // bottom row first
    EXPECT_EQ(0, std::memcmp(y8, expectedY8, 4));
    // 2 x 2 x 3 = 12 bytes: the rows are packed, with no padding to a multiple of four.
    ASSERT_EQ(ConvertPicture(kOutputBgr24, uyvy, 4, 2, 2, bgr, sizeof bgr), 12u);
    // (200 - 16) x 255 / 219 = 214.2. Byte 6 begins the second stored row, which is the top row of
    // the picture.
    EXPECT_EQ(bgr[6], 214); // top row, grey: B = G = R = (Y - 16) x 255 / 219
    EXPECT_EQ(bgr[8], 214);
    ASSERT_EQ(ConvertPicture(kOutputRgb555, uyvy, 4, 2, 2, rgb555, sizeof rgb555), 8u);
    // Pixels are 16-bit, low byte first. 214 >> 3 is 26, so grey has 26 in all three five-bit
    // fields.
    const uint16_t grey = uint16_t(rgb555[4] | rgb555[5] << 8);
    EXPECT_EQ(grey, (214 >> 3) << 10 | (214 >> 3) << 5 | (214 >> 3));
    const uint16_t colour = uint16_t(rgb555[0] | rgb555[1] << 8);
    // Compared with the 24-bit result and not with the formula: the 15-bit type must be that
    // result with the low three bits of each channel dropped.
    EXPECT_EQ(colour, (bgr[2] >> 3) << 10 | (bgr[1] >> 3) << 5 | (bgr[0] >> 3));
    ASSERT_EQ(ConvertPicture(kOutputUyvy, uyvy, 4, 2, 2, copy, sizeof copy), 8u);
    EXPECT_EQ(0, std::memcmp(copy, uyvy, 8)); // top-down, unchanged
    // Refusals: unknown type, odd width, short output.
    EXPECT_EQ(ConvertPicture(5, uyvy, 4, 2, 2, bgr, sizeof bgr), 0u);
    EXPECT_EQ(ConvertPicture(kOutputBgr24, uyvy, 4, 1, 2, bgr, sizeof bgr), 0u);
    // One byte less than the 12 needed. A refusal returns 0, not the part that would fit.
    EXPECT_EQ(ConvertPicture(kOutputBgr24, uyvy, 4, 2, 2, bgr, 11), 0u);
}

TEST(Converters, SimdRowsEqualThePlainRows) {
    std::mt19937 rng(2);
    // The widths mix multiples of 16 with others such as 18, 30 and 706, so both the wide steps
    // and the leftover pixels at the end of a row are run.
    for (int pixels : {2, 6, 16, 18, 30, 88, 352, 706}) {
        std::vector<uint8_t> src(size_t(pixels) * 2);
        for (auto& b : src) b = uint8_t(rng());
        for (int type : {kOutputY8, kOutputRgb555, kOutputBgr24}) {
            // Nothing written past the row either.
            std::vector<uint8_t> plain(size_t(pixels) * 3 + 8, 0xEE), simd(plain), avx2(plain);
            ConvertRowScalar(type, src.data(), pixels, plain.data());
            ConvertRowSse2(type, src.data(), pixels, simd.data());
            ConvertRowAvx2(type, src.data(), pixels, avx2.data());
            // Whole buffers are compared, so a stray write into the 0xEE filling after the row
            // fails the test just as a wrong pixel does.
            EXPECT_EQ(plain, simd) << "type " << type << " pixels " << pixels;
            EXPECT_EQ(plain, avx2) << "AVX2, type " << type << " pixels " << pixels;
        }
        // The screen's 32-bit pixels: the 24-bit type's bytes with a zero after each pixel.
        std::vector<uint8_t> bgr(size_t(pixels) * 3), plain(size_t(pixels) * 4), simd(size_t(pixels) * 4);
        ConvertRowScalar(kOutputBgr24, src.data(), pixels, bgr.data());
        ConvertRowXrgb32Scalar(src.data(), pixels, plain.data());
        ConvertRowXrgb32(src.data(), pixels, simd.data());
        EXPECT_EQ(plain, simd) << "32-bit, pixels " << pixels;
        // Written past the cache, from every start the screen's rows can have (4-byte pixels), and
        // nothing after the row.
        for (size_t start = 0; start < 32; start += 4) {
            std::vector<uint8_t> streamed(start + plain.size() + 8, 0xEE);
            ConvertRowXrgb32Stream(src.data(), pixels, streamed.data() + start);
            StreamFence();
            // The bytes on both sides of the row must still hold the filling. At start 0 the
            // buffer has no byte before the row, so that check is left out.
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), streamed.begin() + ptrdiff_t(start)) &&
                        streamed[start + plain.size()] == 0xEE && (start == 0 || streamed[start - 1] == 0xEE))
                << "streamed, pixels " << pixels << " from byte " << start;
        }
        for (int x = 0; x < pixels; ++x)
            EXPECT_TRUE(std::equal(bgr.begin() + 3 * x, bgr.begin() + 3 * x + 3, plain.begin() + 4 * x) &&
                        plain[size_t(4 * x + 3)] == 0)
                << "32-bit, pixel " << x << " of " << pixels;
    }
}

// Every Y with every U, V pair, in rows long enough for the widest SIMD steps.
TEST(Converters, SimdRowsEqualThePlainRowsForEveryColour) {
    // 512 pixels are 256 pairs, one for each V. A row has one U and the two luma values y and y +
    // 128, so 256 x 128 rows cover all 16,777,216 combinations.
    const int pixels = 512;
    std::vector<uint8_t> src(size_t(pixels) * 2), plain(size_t(pixels) * 4), simd(plain.size());
    std::vector<uint8_t> plain24(size_t(pixels) * 3), avx24(plain24.size()), sse24(plain24.size());
    for (int u = 0; u < 256; ++u)
        for (int y = 0; y < 128; ++y) {
            for (int v = 0; v < 256; ++v) {
                uint8_t* pair = &src[size_t(v) * 4];
                pair[0] = uint8_t(u);
                pair[1] = uint8_t(y);
                pair[2] = uint8_t(v);
                pair[3] = uint8_t(y + 128);
            }
            ConvertRowXrgb32Scalar(src.data(), pixels, plain.data());
            ConvertRowXrgb32(src.data(), pixels, simd.data());
            // ASSERT ends the test at the first row that differs, where EXPECT could report
            // thousands of them.
            ASSERT_EQ(plain, simd) << "U " << u << ", Y " << y << " and " << y + 128;
            ConvertRowScalar(kOutputBgr24, src.data(), pixels, plain24.data());
            ConvertRowSse2(kOutputBgr24, src.data(), pixels, sse24.data());
            ConvertRowAvx2(kOutputBgr24, src.data(), pixels, avx24.data());
            ASSERT_EQ(plain24, sse24) << "24 bits, U " << u << ", Y " << y << " and " << y + 128;
            ASSERT_EQ(plain24, avx24) << "24 bits (AVX2), U " << u << ", Y " << y << " and " << y + 128;
        }
}
