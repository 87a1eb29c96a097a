// One picture of the card, whatever road it takes to RGB: the presenter (live view, thumbnails), the driver's
// RGB output types (captures, snapshots), the decompressors of the players (UYVY and ZOV2 recordings) all
// show the same colours, with the card's studio range expanded to 0-255.
#include "codec/converters.h"
#include "codec/zov2_encoder.h"
#include "codec/zov2_quality.h"
#include "platform/ddraw/convert.h"
#include "platform/vfw/codec_manager.h"
#include "platform/vfw/formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace vistrel;
using namespace vistrel::vfw;

namespace {

constexpr int W = 128, H = 16, kBarWidth = 16;

struct Yuv {
    uint8_t y, u, v;
};
// The card's 75 % bars (white, yellow, cyan, green, magenta, red, blue, black), then full white and black
// where they do not fit: columns 0-7 bars, rows 8-15 white / black halves.
constexpr Yuv kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                          {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

Yuv At(int x, int y) {
    if (y < H / 2) return kBars[x / kBarWidth];
    return x < W / 2 ? Yuv{235, 128, 128} : Yuv{16, 128, 128};
}

std::vector<uint8_t> Picture() {
    std::vector<uint8_t> p(size_t(W) * H * 2);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; x += 2) {
            const Yuv c = At(x, y);
            uint8_t* d = &p[(size_t(y) * W + x) * 2];
            d[0] = c.u, d[1] = c.y, d[2] = c.v, d[3] = c.y;
        }
    return p;
}

struct Rgb {
    int r, g, b;
};
using RgbPicture = std::vector<Rgb>; // top-down, W x H

// BT.601 studio range in doubles.
Rgb Exact(Yuv c) {
    const double l = (c.y - 16) * 255.0 / 219.0, u = (c.u - 128) * 255.0 / 224.0,
                 v = (c.v - 128) * 255.0 / 224.0;
    auto q = [](double x) { return int(std::lround(std::clamp(x, 0.0, 255.0))); };
    return {q(l + 1.402 * v), q(l - 0.34414 * u - 0.71414 * v), q(l + 1.772 * u)};
}

RgbPicture FromBgr(const uint8_t* p, int bytesPerPixel, ptrdiff_t stride, bool bottomUp) {
    RgbPicture out(size_t(W) * H);
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = p + stride * (bottomUp ? H - 1 - y : y);
        for (int x = 0; x < W; ++x) {
            const uint8_t* s = row + x * bytesPerPixel;
            out[size_t(y) * W + x] = {s[2], s[1], s[0]};
        }
    }
    return out;
}

int WorstDifference(const RgbPicture& a, const RgbPicture& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(
            {worst, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
    return worst;
}

RgbPicture Presenter(const std::vector<uint8_t>& uyvy) {
    std::vector<uint8_t> rgb32(size_t(W) * H * 4);
    ddraw::UyvyToRgb32(uyvy.data(), W * 2, rgb32.data(), W * 4, W, H);
    return FromBgr(rgb32.data(), 4, W * 4, false);
}

RgbPicture Decompressed(const VideoFormat& in, const std::vector<uint8_t>& data, bool uyvyOut) {
    auto d = LocateDecompressor(in, nullptr);
    EXPECT_NE(d, nullptr);
    if (!d) return {};
    const BitmapInfoHeader out = MakeOutputHeader(W, H, uyvyOut, uyvyOut ? 16 : 24);
    EXPECT_TRUE(d->Begin(in, out));
    std::vector<uint8_t> pic(d->OutputBytes());
    EXPECT_TRUE(d->Decompress(data.data(), data.size(), pic.data(), pic.size()));
    // A UYVY picture goes to the screen through the presenter, as the players show it.
    return uyvyOut ? Presenter(pic) : FromBgr(pic.data(), 3, W * 3, true);
}

} // namespace

TEST(OnePicture, EveryRoadToRgbShowsTheSameColours) {
    const auto uyvy = Picture();
    RgbPicture exact(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) exact[size_t(y) * W + x] = Exact(At(x, y));
    // Studio black and white are the screen's black and white.
    EXPECT_EQ(exact[size_t(H - 1) * W].r, 255);
    EXPECT_EQ(exact[size_t(H - 1) * W + W - 1].g, 0);

    EXPECT_LE(WorstDifference(Presenter(uyvy), exact), 1) << "presenter";
    std::vector<uint8_t> plain32(size_t(W) * H * 4);
    ddraw::UyvyToRgb32Plain(uyvy.data(), W * 2, plain32.data(), W * 4, W, H);
    EXPECT_LE(WorstDifference(FromBgr(plain32.data(), 4, W * 4, false), exact), 1) << "presenter, plain rows";

    for (bool simd : {true, false}) {
        codec::SetConvertersUseSimd(simd);
        std::vector<uint8_t> bgr(size_t(W) * H * 3), rgb555(size_t(W) * H * 2);
        ASSERT_GT(
            codec::ConvertPicture(codec::kOutputBgr24, uyvy.data(), W * 2, W, H, bgr.data(), bgr.size()), 0u);
        EXPECT_LE(WorstDifference(FromBgr(bgr.data(), 3, W * 3, true), exact), 1)
            << "driver type 2, simd " << simd;
        ASSERT_GT(codec::ConvertPicture(codec::kOutputRgb555, uyvy.data(), W * 2, W, H, rgb555.data(),
                                        rgb555.size()),
                  0u);
        for (size_t i = 0; i < size_t(W) * H; ++i) {
            const uint16_t px = uint16_t(rgb555[i * 2] | rgb555[i * 2 + 1] << 8);
            const uint8_t* b = &bgr[i * 3]; // both bottom-up
            ASSERT_EQ(px, (b[2] >> 3) << 10 | (b[1] >> 3) << 5 | (b[0] >> 3)) << "driver type 1, pixel " << i;
        }
    }
    codec::SetConvertersUseSimd(true);

    // The players: a UYVY recording decompressed to RGB, and to UYVY for the presenter.
    const VideoFormat uyvyFormat = VideoFormat::Plain(W, H, 16, kFccUYVY);
    EXPECT_LE(WorstDifference(Decompressed(uyvyFormat, uyvy, false), exact), 1) << "UYVY file to RGB";
    std::vector<uint8_t> rgb24(size_t(W) * H * 3);
    UyvyToRgb(uyvy.data(), W, H, rgb24.data(), 24, false);
    EXPECT_LE(WorstDifference(FromBgr(rgb24.data(), 3, W * 3, true), exact), 1) << "UYVY to RGB DIB";

    // A ZOV2 recording: the library player decodes to RGB, the time-shift player to UYVY for the presenter.
    // Both start from the same decoded picture, so they must agree with each other.
    codec::Zov2Encoder enc;
    enc.SetQuality(8, 40);
    std::vector<uint8_t> payload(codec::Zov2Encoder::MaxPayloadSize(W, H, false));
    payload.resize(enc.Encode(uyvy.data(), W * 2, W, H, false, payload.data(), payload.size()));
    ASSERT_FALSE(payload.empty());
    const VideoFormat zov2 =
        VideoFormat::Extended(W, H, 16, kFccZOV2, codec::ConcreteQualityWord({8, 40}, false), kFccZOV2);
    const RgbPicture viaRgb = Decompressed(zov2, payload, false), viaUyvy = Decompressed(zov2, payload, true);
    ASSERT_EQ(viaRgb.size(), exact.size());
    EXPECT_LE(WorstDifference(viaRgb, viaUyvy), 1) << "ZOV2 to RGB against ZOV2 to UYVY on the screen";
    // Lossy, but black stays black and white white, not 16 and 235.
    EXPECT_LE(viaRgb[size_t(H - 1) * W + W - 1].r, 4);
    EXPECT_GE(viaRgb[size_t(H - 1) * W].g, 251);
}
