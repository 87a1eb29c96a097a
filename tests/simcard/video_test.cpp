// The card's pictures: frame code and source code read back at every scale the system uses, picture
// controls, noise without a signal.
#include "simcard/card.h"
#include "simcard/frame_code.h"
#include "simcard/render.h"

#include <gtest/gtest.h>

#include <vector>

namespace vistrel::simcard {
namespace {

VideoState Studio(bool is525 = true) {
    VideoState s;
    s.content = VideoState::Content::Studio;
    s.sourceNumber = 1;
    s.is525 = is525;
    return s;
}

std::vector<uint8_t> Render(const VideoState& s, uint32_t counter, const PictureLayout& l) {
    std::vector<uint8_t> pic(size_t(l.width) * 2 * l.height);
    RenderPicture(s, counter, l, pic.data(), size_t(l.width) * 2);
    return pic;
}

PictureView View(const std::vector<uint8_t>& pic, int w, int h, PixelFormat f = PixelFormat::UYVY) {
    const int bpp = f == PixelFormat::UYVY ? 2 : f == PixelFormat::BGRX32 ? 4 : 3;
    return {pic.data(), w, h, ptrdiff_t(w) * bpp, f};
}

TEST(FrameCode, ReadsBackAtTheSizesOfTheCaptureTable) {
    // width, height, source rectangle of the frame (left, width, top, height), field or both.
    struct Case {
        int w, h, left, srcW, top, srcH, field;
    } cases[] = {
        {720, 480, 0, 720, 0, 480, -1}, // full frame
        {720, 240, 0, 720, 0, 240, 1},  // one field
        {704, 480, 8, 704, 22, 458, -1}, {640, 480, 40, 640, 22, 458, -1}, {352, 240, 8, 704, 11, 229, 0},
        {320, 240, 40, 640, 2, 238, 1},  {176, 120, 8, 704, 7, 233, 0},    {160, 120, 40, 640, 2, 238, 0},
        {88, 60, 8, 704, 3, 237, 0},     {500, 333, 0, 720, 0, 480, -1}, // an odd stretch
    };
    const uint32_t counters[] = {0, 2 * 1 + 1, 2 * 0x2AAAA, 2 * 0x3FFFF + 1};
    for (auto c : cases) {
        for (uint32_t counter : counters) {
            PictureLayout l{c.w, c.h, c.left, c.srcW, c.top, c.srcH, c.field};
            auto pic = Render(Studio(), counter, l);
            EXPECT_EQ(ReadFrameCode(View(pic, c.w, c.h)), counter / 2) << c.w << "x" << c.h;
            EXPECT_EQ(ReadSourceCode(View(pic, c.w, c.h)), 1) << c.w << "x" << c.h;
        }
    }
}

TEST(FrameCode, ReadsRgbTopDownAndBottomUp) {
    const VideoState s = Studio(false);
    PictureLayout l = FullFrame(s);
    l.width = 352;
    l.height = 288;
    auto uyvy = Render(s, 2 * 4321, l);
    // Studio-range to full-range conversion, as a bitmap writer does.
    std::vector<uint8_t> bgr(size_t(352) * 3 * 288);
    for (int y = 0; y < 288; ++y)
        for (int x = 0; x < 352; ++x) {
            const int luma = uyvy[size_t(y) * 704 + 2 * x + 1];
            const int v = std::clamp((luma - 16) * 255 / 219, 0, 255);
            uint8_t* p = &bgr[(size_t(287 - y) * 352 + x) * 3]; // bottom-up
            p[0] = p[1] = p[2] = uint8_t(v);
        }
    EXPECT_EQ(ReadFrameCode(View(bgr, 352, 288, PixelFormat::BGR24)), 4321u);
}

TEST(FrameCode, NoiseAndCroppedCodesReadAsNothing) {
    VideoState noise;
    auto pic = Render(noise, 10, {720, 480, 0, 720, 0, 480, -1});
    EXPECT_FALSE(ReadFrameCode(View(pic, 720, 480)));
    // The code row cut at the right: the reader must not guess.
    auto cut = Render(Studio(), 2 * 0x3FFFF, {400, 480, 0, 400, 0, 480, -1});
    EXPECT_FALSE(ReadFrameCode(View(cut, 400, 480)));
}

TEST(FrameCode, WovenFromTwoFramesReadsAsNeither) {
    const VideoState s = Studio();
    auto a = Render(s, 2 * 100, FullFrame(s)), b = Render(s, 2 * 101, FullFrame(s));
    for (int y = 1; y < 480; y += 2) std::copy_n(&b[size_t(y) * 1440], 1440, &a[size_t(y) * 1440]);
    EXPECT_FALSE(ReadFrameCode(View(a, 720, 480)));
}

TEST(Picture, ControlsChangeThePictureButNotTheCodes) {
    VideoState s = Studio();
    auto plain = Render(s, 20, FullFrame(s));
    s.brightness = 0xA0;
    auto bright = Render(s, 20, FullFrame(s));
    const size_t barLine = size_t(300) * 1440;
    EXPECT_EQ(bright[barLine + 1], plain[barLine + 1] + 0x20); // white bar luma up by 32
    EXPECT_EQ(ReadFrameCode(View(bright, 720, 480)), 10u);
    s.brightness = 0x80;
    s.saturation = 0;
    auto grey = Render(s, 20, FullFrame(s));
    EXPECT_EQ(grey[barLine + 2 * 100], 128); // yellow bar loses its colour
    EXPECT_NE(plain[barLine + 2 * 100], 128);
}

} // namespace
} // namespace vistrel::simcard
