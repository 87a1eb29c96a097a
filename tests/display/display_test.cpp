// The live path of the presenter: start variants, colour keys, rectangles, and the card's picture
// arriving in the overlay through the video port.
#include "display/card_video_source.h"
#include "display/dib_draw.h"
#include "display/direct_draw.h"

#include "codec/converters.h"
#include "core/main_info.h"
#include "platform/ddraw/convert.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/modal_runner.h"
#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "simcard/frame_code.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace vistrel::ddraw;
using vistrel::display::PlanVideoStart;

// For 16-bit 565 and 555 and for 24-bit and 32-bit formats the key is full red plus full blue, so
// the expected value is the red mask or'ed with the blue one: 0xF800 | 0x001F = 0xF81F in 565,
// 0x7C00 | 0x001F = 0x7C1F in 555. An 8-bit surface uses index 253. A 4-4-4 layout and a FourCC
// format have no key and yield 0.
TEST(OverlayRules, ColorKeyByPixelFormat) {
    EXPECT_EQ(display::ColorKeyForFormat(RgbFormat(16, 0xF800, 0x07E0, 0x001F)), 0xF81Fu);
    EXPECT_EQ(display::ColorKeyForFormat(RgbFormat(16, 0x7C00, 0x03E0, 0x001F)), 0x7C1Fu);
    EXPECT_EQ(display::ColorKeyForFormat(RgbFormat(8, 0, 0, 0)), 253u);
    EXPECT_EQ(display::ColorKeyForFormat(RgbFormat(24, 0xFF0000, 0xFF00, 0xFF)), 0xFF00FFu);
    EXPECT_EQ(display::ColorKeyForFormat(RgbFormat(32, 0xFF0000, 0xFF00, 0xFF)), 0xFF00FFu);
    EXPECT_EQ(display::ColorKeyForFormat(RgbFormat(16, 0xF00, 0xF0, 0xF)), 0u);
    EXPECT_EQ(display::ColorKeyForFormat(FourCCFormat(kFourCCUYVY)), 0u);
}

TEST(OverlayRules, StartVariants) {
    // Variant A tries halving prescale widths; a failing first attempt still prescales afterwards.
    const int widths[] = {720, 360, 180, 90, 45};
    for (int a = 0; a < 5; ++a) {
        // The second argument is the attempt number. At 300 lines the picture is above the
        // 240-line limit checked below, so the prescale flag here comes from the attempt alone:
        // off for attempt 0, on for 1 to 4. The width is filled in even when the flag is off.
        auto p = PlanVideoStart(0, a, 0, 500, 300, true, 251, 0, true, true);
        EXPECT_EQ(p.prescaleWidth, widths[a]);
        EXPECT_EQ(bool(p.flags & kVpPrescale), a != 0);
    }
    // 240 lines (525) is still small: prescaled, first line ceil(11 * 240 / 240) + 1.
    auto small = PlanVideoStart(0, 0, 0, 352, 240, true, 251, 0, true, false);
    EXPECT_TRUE(small.flags & kVpPrescale);
    EXPECT_EQ(small.topLine, 12);
    EXPECT_EQ(small.sourceBottom, 251);
    EXPECT_EQ(small.prescaleHeight, 251);
    // One line above the limit turns prescaling off, which pins the comparison as "up to and
    // including 240".
    auto big = PlanVideoStart(0, 0, 0, 352, 241, true, 251, 1, true, false);
    EXPECT_FALSE(big.flags & kVpPrescale);
    EXPECT_EQ(big.sourceBottom, 240); // one field scanned
    // With the 525-line argument false the limit moves to 288 lines, again inclusive: 288
    // prescales and 289 does not.
    EXPECT_TRUE(PlanVideoStart(0, 0, 0, 352, 288, false, 288, 0, true, false).flags & kVpPrescale);
    EXPECT_FALSE(PlanVideoStart(0, 0, 0, 352, 289, false, 288, 0, true, false).flags & kVpPrescale);
    // Variant C: full-height pictures weave both fields.
    auto c = PlanVideoStart(2, 0, 0, 704, 480, true, 242, 0, true, true);
    // The 704 pixels of the picture are rounded to the 720 step, and the 352 pixels further down
    // to the 360 step.
    EXPECT_EQ(c.prescaleWidth, 720);
    EXPECT_EQ(c.topLine, 4);
    // Weaving doubles the 242 lines passed in, 2 * 242 = 484, and the 480 picture lines end there,
    // so they start at 484 - 480 = 4.
    EXPECT_EQ(c.sourceBottom, 484);
    EXPECT_TRUE(c.flags & kVpInterleave);
    EXPECT_EQ(c.vbiHeight, 10);
    auto cs = PlanVideoStart(2, 0, 0, 352, 120, true, 242, 0, false, false);
    EXPECT_EQ(cs.prescaleWidth, 360);
    EXPECT_EQ(cs.topLine, 1);
    EXPECT_EQ(cs.sourceBottom, 121);
    EXPECT_FALSE(cs.flags & kVpAutoFlip);
    // Variant B: 480 lines weave to 502; narrower than 44 pixels sets no prescale width.
    auto b = PlanVideoStart(1, 0, 0, 704, 480, true, 251, 0, true, false);
    EXPECT_EQ(b.topLine, 23);
    // Two fields of 251 lines make 502, and the top line follows as 502 - 480 + 1 = 23.
    EXPECT_EQ(b.sourceBottom, 502);
    EXPECT_EQ(PlanVideoStart(1, 0, 0, 40, 30, true, 251, 0, true, false).prescaleWidth, 0);
}

TEST(OverlayRules, SourceFollowsTheVisiblePart) {
    // A panel dragged 100 pixels off the left edge shows only its visible part, with the source cut
    // in proportion.
    const Rect panel{-100, 50, 252, 290}, dest{0, 50, 252, 290}, src{8, 2, 712, 242};
    // The panel is 352 pixels wide and the source 704, so each panel pixel stands for two source
    // pixels. Losing 100 on the left moves the source edge from 8 to 8 + 200 = 208. Top and bottom
    // stay, since nothing is cut there.
    EXPECT_EQ(display::MapSourceToDest(src, dest, panel), (Rect{208, 2, 712, 242}));
    // Alignment moves edges inwards only: the left edge 5 goes up to 8, a multiple of 4, and the
    // right edge 100 comes down to 96, leaving a width of 88, a multiple of 8. Vertical edges are
    // untouched.
    EXPECT_EQ(display::AlignRect(Rect{5, 0, 100, 10}, 4, 8), (Rect{8, 0, 96, 10}));
    // An alignment of 0 means no restriction and must not be used as a divisor.
    EXPECT_EQ(display::AlignRect(Rect{5, 0, 100, 10}, 0, 0), (Rect{5, 0, 100, 10}));
}

namespace {

// Stands in for the panel's window. A test changes the fields to describe what the desktop looks
// like, calls CheckOverlay, and reads back what the presenter asked for in timer and lostForGood.
struct FakeWindow : TOverlayWindow {
    Rect panel{100, 100, 452, 340};
    bool minimized = false;
    // Starts as a copy of panel, so panel has to be declared first. Changing panel later does not
    // change this list; a test that moves the panel must set both.
    std::vector<Rect> visible{panel};
    bool timer = false;
    bool lostForGood = false;
    Rect PanelScreenRect() const override { return panel; }
    bool Minimized() const override { return minimized; }
    std::vector<Rect> VisibleRects() const override { return visible; }
    void InvalidateWindow() override {}
    void SetCheckTimer(bool on) override { timer = on; }
    void PaintCaptureWindow() override {}
    void OverlayLostForGood() override { lostForGood = true; }
};

// Opens live video on the simulated card and display for each test. Both are process-wide
// singletons, so SetUp puts back their state before anything is opened. The window is declared
// before dd and therefore outlives it, as dd is handed a pointer to it.
struct LivePath : ::testing::Test {
    test::TempPrefix prefix;
    ui::ScopedModalResponder dialogs{1};
    FakeWindow window;
    TDirectDraw dd;
    void SetUp() override {
        MainInfo = new TMainInfo();
        auto& card = simcard::Card::Instance();
        card.Reset();
        card.SetInputSource(simcard::Input::Composite, {true, 0}); // the test picture on the power-on input
        // In manual mode fields arrive only through Step, which lets a test work out exactly which
        // frame must be on screen.
        card.Clock().SetMode(simcard::FieldClock::Mode::Manual);
        // The tests read the overlay straight after Step without waiting, so field delivery must
        // not depend on port threads.
        DisplayDevice::Instance().SetPortThreads(false);
        DisplayDevice::Instance().SetCaps(HardwareCaps{});
        display::AttachCardToVideoPort();
        // The three calls build on each other in this order. If one fails, the fatal assertion
        // ends SetUp and googletest skips the test body, but still runs TearDown.
        ASSERT_TRUE(dd.OpenLiveVideo());
        ASSERT_TRUE(dd.CreateVideoPort());
        ASSERT_TRUE(dd.ConnectVideoPort(&window));
    }
    void TearDown() override {
        // Surfaces and port are released while MainInfo still exists; the pointer is then cleared
        // so that the next test starts from a known state.
        dd.ReleaseAll();
        delete MainInfo;
        MainInfo = nullptr;
    }
    // Reads the frame number out of the pixels the overlay is showing, by decoding the source
    // rectangle of the front surface. Returns nullopt when no overlay is shown or when the reader
    // finds no code in the picture.
    std::optional<uint32_t> FrameCodeOnScreen() {
        OverlayState st;
        if (!DisplayDevice::Instance().CurrentOverlay(st)) return std::nullopt;
        // The lock is held until the function returns, because the view below points directly into
        // the surface memory.
        auto lock = st.surface->LockFront();
        simcard::PictureView view;
        // UYVY stores two pixels in four bytes, so reading has to begin on an even column: a left
        // edge of 9 becomes 8, at byte 16 of the row. The width is made even for the same reason.
        view.pixels = lock.bits() + size_t(st.src.top) * lock.pitch() + size_t(st.src.left & ~1) * 2;
        view.width = st.src.Width() & ~1;
        view.height = st.src.Height();
        view.pitch = lock.pitch();
        view.format = simcard::PixelFormat::UYVY;
        return simcard::ReadFrameCode(view);
    }
};

} // namespace

TEST_F(LivePath, CardFieldsReachTheOverlay) {
    EXPECT_EQ(dd.directXVersion, "4.09");
    EXPECT_TRUE(window.timer);
    EXPECT_EQ(dd.colorKey, 0xFF00FFu);
    OverlayState st;
    ASSERT_TRUE(DisplayDevice::Instance().CurrentOverlay(st));
    EXPECT_EQ(st.dst, window.panel);
    EXPECT_FALSE(st.keyed); // fully visible and the bandwidth allows no key
    EXPECT_EQ(MainInfo->VideoWidth, 352);
    auto& clock = simcard::Card::Instance().Clock();
    // Two fields make a frame, so the counter must end up even whatever it was. From 4 the step is
    // 74 - 0 + 2 = 76 and from 5 it is 74 - 1 + 2 = 75; both arrive at 80, which is frame 40.
    clock.Step(2 * 37 - clock.Counter() % 2 + 2); // land on whole frames
    const uint32_t frame = clock.Counter() / 2;
    EXPECT_EQ(FrameCodeOnScreen(), frame);
    clock.Step(2);
    // Two more fields must bring exactly the next frame, which shows that the overlay follows the
    // card and is not stuck on one picture.
    EXPECT_EQ(FrameCodeOnScreen(), frame + 1);
}

TEST_F(LivePath, CoveredMinimisedAndLost) {
    // The two rectangles leave out the panel's upper right corner, 300 to 452 across and 100 to
    // 200 down, as if another window lay there. The overlay then needs the colour key, but still
    // covers the whole panel.
    window.visible = {Rect{100, 100, 300, 340}, Rect{300, 200, 452, 340}};
    dd.CheckOverlay();
    OverlayState st;
    ASSERT_TRUE(DisplayDevice::Instance().CurrentOverlay(st));
    EXPECT_TRUE(st.keyed);
    EXPECT_EQ(st.dst, window.panel);

    window.minimized = true;
    dd.CheckOverlay();
    // A minimised window hides the overlay, so the device reports none, and a later check has to
    // bring it back.
    EXPECT_FALSE(DisplayDevice::Instance().CurrentOverlay(st));

    window.minimized = false;
    window.visible = {window.panel};
    DisplayDevice::Instance().LoseSurfaces(); // a display mode change
    dd.CheckOverlay();                        // rebuilds everything
    // The state is fetched again because the rebuild may have replaced the surface that st
    // referred to.
    ASSERT_TRUE(DisplayDevice::Instance().CurrentOverlay(st));
    EXPECT_FALSE(st.surface->IsLost());
    // A whole new frame is stepped in after the rebuild, so a readable code shows that the video
    // port is feeding the new surfaces too.
    simcard::Card::Instance().Clock().Step(2);
    EXPECT_TRUE(FrameCodeOnScreen().has_value());

    // Surfaces that cannot be created again end the program's video with error 19.
    DisplayDevice::Instance().LoseSurfaces();
    // The failure has to be armed before CheckOverlay, which is where the lost surfaces are
    // created again.
    DisplayDevice::Instance().FailSurfaceCreation(kCapsOverlay, 2);
    dd.CheckOverlay();
    EXPECT_TRUE(window.lostForGood);
    EXPECT_EQ(dd.lastError, 19);
}

namespace {

// A playback overlay of w x h with what the engine reports about its frame.
struct PlaybackOverlay {
    test::TempPrefix prefix;
    ui::ScopedModalResponder dialogs{1};
    TDirectDraw dd;
    TPlaybackSourceInfo info;
    // Checks use EXPECT because googletest's fatal assertions return from the function and cannot
    // be used in a constructor. MainInfo is created before the display is opened.
    PlaybackOverlay(int w, int h, bool backBuffers = true) {
        MainInfo = new TMainInfo();
        info.active = true;
        info.frameWidth = w;
        info.frameHeight = h;
        EXPECT_TRUE(dd.OpenPlaybackDisplay());
        dd.playbackRect = {0, 0, w, h};
        // The callback hands out a copy of info at each call, so a test may change info after
        // construction and the next frame sees it. It holds this, so the object must stay where it
        // was built.
        dd.playbackSource = [this] { return info; };
        // Makes the creation of flipping surfaces fail before the overlay is made.
        // CreatePlaybackOverlay must still succeed then, only without a back buffer.
        if (!backBuffers) DisplayDevice::Instance().FailSurfaceCreation(kCapsFlip, 1);
        EXPECT_TRUE(dd.CreatePlaybackOverlay(w, h));
    }
    ~PlaybackOverlay() {
        dd.ReleaseAll();
        delete MainInfo;
        MainInfo = nullptr;
    }
    // Every byte of the shown picture, or -1 when they differ or nothing shows.
    int ShownByte() {
        OverlayState st;
        if (!DisplayDevice::Instance().CurrentOverlay(st)) return -1;
        auto lock = st.surface->LockFront();
        const uint8_t first = lock.bits()[0];
        // Rows are walked by pitch but compared only over their two bytes a pixel, so padding is
        // ignored. The size comes from info, not from the surface.
        for (int y = 0; y < info.frameHeight; ++y)
            for (int x = 0; x < info.frameWidth * 2; ++x)
                if (lock.bits()[size_t(y) * lock.pitch() + x] != first) return -1;
        return first;
    }
};

} // namespace

TEST(PlaybackOverlayDirect, ShowsWhatIsDecodedIntoItAndKeepsThePictureOnFailure) {
    PlaybackOverlay o(352, 240);
    auto fill = [](uint8_t value, bool result) {
        // Captures by copy, since value and result are parameters of fill and are gone by the time
        // the decoder callback runs.
        return [=](uint8_t* bits, size_t bytes) {
            EXPECT_EQ(bytes, size_t(352) * 240 * 2);
            // A failing decoder writes half of the 168960 bytes. Had that reached the screen,
            // ShownByte would find two different values and return -1.
            std::memset(bits, value, result ? bytes : bytes / 2);
            return result;
        };
    };
    ASSERT_EQ(o.dd.ShowDecodedFrame(fill(0x11, true)), TDirectShow::Shown);
    EXPECT_EQ(o.ShownByte(), 0x11);
    ASSERT_EQ(o.dd.ShowDecodedFrame(fill(0x22, true)), TDirectShow::Shown);
    EXPECT_EQ(o.ShownByte(), 0x22);
    // Half a picture written before the decoder gave up is never shown.
    EXPECT_EQ(o.dd.ShowDecodedFrame(fill(0x33, false)), TDirectShow::Failed);
    EXPECT_EQ(o.ShownByte(), 0x22);
}

TEST(PlaybackOverlayDirect, LeavesToTheCopyWhatItCannotTakeAsDecoded) {
    const struct {
        const char* why;
        int width, height, method;
        bool bob, backBuffers;
        int reportedWidth;
    } rows[] = {
        {"another method", 352, 240, 1, false, true, 352},
        {"bob lines", 704, 480, 2, true, true, 704},
        {"no back buffer", 352, 240, 2, false, false, 352},
        {"padded rows", 350, 240, 2, false, true, 350},
        {"a frame of another size", 352, 240, 2, false, true, 320},
    };
    for (const auto& r : rows) {
        PlaybackOverlay o(r.width, r.height, r.backBuffers);
        // This can be set only now, as the constructor creates MainInfo anew for every row.
        MainInfo->PLAYBACKUSEBOB = r.bob;
        o.info.displayMethod = r.method;
        // The overlay was created with r.width; reporting 320 for a 352-pixel overlay gives the
        // size mismatch of the last row. In the other rows the two are equal.
        o.info.frameWidth = r.reportedWidth;
        bool called = false;
        EXPECT_EQ(o.dd.ShowDecodedFrame([&](uint8_t*, size_t) { return called = true; }),
                  TDirectShow::Unsupported)
            << r.why;
        // The refusal must come before the decoder is called; otherwise a frame would be decoded
        // without being shown.
        EXPECT_FALSE(called) << r.why;
    }
}

namespace {

// A buffer of surface memory, its padding and untouched pixels filled with a pattern the drawing
// must leave alone.
struct Memory {
    std::vector<uint8_t> bytes;
    display::PixelBuffer buffer;
    Memory(int w, int h, const PixelFormat& f) {
        // Twelve spare bytes a row make the pitch differ from the row length: 37 pixels of 24 bits
        // give 111 + 12 = 123. Drawing that mistakes one for the other, or runs past a row's end,
        // shows up in a comparison.
        const int pitch = w * std::max(1, BytesPerPixel(f)) + 12;
        bytes.resize(size_t(pitch) * h);
        // The pattern depends only on the index, so two buffers of equal size and format start out
        // identical and can be compared whole, padding included.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
        // The buffer points into bytes. Whoever replaces the vector's contents must set bits
        // again, as the stretched copy test does.
        buffer = {bytes.data(), pitch, w, h, f};
    }
};

// A linear congruential generator: the same seed gives the same bytes on every run, so failures
// repeat. The top byte is taken because the low bits of such a generator have short periods.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    return v;
}

} // namespace

TEST(PlaybackDrawing, DibDrawnAsThePlainDrawingDrawsIt) {
    const struct {
        const char* name;
        PixelFormat format;
    } formats[] = {
        {"32-bit", RgbFormat(32, 0xFF0000, 0xFF00, 0xFF)},
        {"24-bit", RgbFormat(24, 0xFF0000, 0xFF00, 0xFF)},
        {"565", RgbFormat(16, 0xF800, 0x07E0, 0x001F)},
        {"555", RgbFormat(16, 0x7C00, 0x03E0, 0x001F)},
        {"palette", RgbFormat(8, 0, 0, 0)},
        {"10-bit channels", RgbFormat(32, 0x3FF00000, 0xFFC00, 0x3FF)},
    };
    const struct {
        const char* name;
        int dibW, dibH; // negative height: rows top-down
        Rect r;
    } shapes[] = {
        {"same size", 37, 21, {0, 0, 37, 21}},       {"top-down", 37, -21, {0, 0, 37, 21}},
        {"stretched", 13, 9, {0, 0, 37, 21}},        {"shrunk", 75, 50, {0, 0, 37, 21}},
        {"off the edges", 30, 20, {-9, -5, 45, 30}}, {"inside", 30, 20, {3, 2, 20, 19}},
    };
    for (int bits : {16, 24, 32})
        for (const auto& f : formats)
            for (const auto& s : shapes) {
                vfw::BitmapInfoHeader h;
                h.width = s.dibW;
                h.height = s.dibH;
                h.bitCount = uint16_t(bits);
                const auto dib = Noise(h.DibImageBytes(), uint32_t(bits * 131 + s.dibW));
                // Both targets begin with the same pattern, so equal bytes afterwards mean equal
                // pixels and also equal restraint outside the rectangle.
                Memory fast(37, 21, f.format), plain(37, 21, f.format);
                ASSERT_TRUE(display::DrawDib(fast.buffer, s.r, h, dib.data()));
                ASSERT_TRUE(display::DrawDibPlain(plain.buffer, s.r, h, dib.data()));
                EXPECT_TRUE(fast.bytes == plain.bytes) << bits << "-bit DIB, " << f.name << ", " << s.name;
                if (!(f.format.flags & ddraw::kPfPaletteIndexed8)) continue;
                // With a palette attached: a noisy one, so that nearest entries are not where the cube has
                // them.
                const auto palette = Noise(1024, 77);
                // Drawn over the results of the first pass, which are the same in both buffers if
                // the check above held.
                ASSERT_TRUE(display::DrawDib(fast.buffer, s.r, h, dib.data(), palette.data()));
                ASSERT_TRUE(display::DrawDibPlain(plain.buffer, s.r, h, dib.data(), palette.data()));
                EXPECT_TRUE(fast.bytes == plain.bytes) << bits << "-bit DIB, palette, " << s.name;
            }
    // An 8-bit screen shows the attached palette's nearest colours: white, red and a dark grey land on
    // the entries that hold them, wherever those are.
    {
        std::vector<uint8_t> palette(1024, 0);
        // Palette entries are four bytes in the order blue, green, red, with the fourth left at 0.
        auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
            palette[size_t(4 * i)] = b;
            palette[size_t(4 * i + 1)] = g;
            palette[size_t(4 * i + 2)] = r;
        };
        // The fill runs first, and the three entries set afterwards replace the blue at their
        // positions.
        for (int i = 0; i < 256; ++i) set(i, 0, 0, 90); // dark blue everywhere else
        set(200, 255, 255, 255);
        set(17, 250, 0, 0);
        set(3, 60, 60, 60);
        vfw::BitmapInfoHeader h;
        h.width = 3;
        h.height = -1;
        h.bitCount = 24;
        // Three pixels take 9 bytes, and DIB rows are padded to a multiple of 4, hence the three
        // zeros at the end. Red 255 has no exact entry and goes to 250 at index 17; grey 64 goes
        // to 60 at index 3.
        const uint8_t dib[12] = {255, 255, 255, 0, 0, 255, 64, 64, 64, 0, 0, 0}; // B, G, R
        Memory m(3, 1, RgbFormat(8, 0, 0, 0));
        ASSERT_TRUE(display::DrawDib(m.buffer, Rect{0, 0, 3, 1}, h, dib, palette.data()));
        EXPECT_EQ(m.bytes[0], 200);
        EXPECT_EQ(m.bytes[1], 17);
        EXPECT_EQ(m.bytes[2], 3);
    }
    Memory m(8, 8, RgbFormat(32, 0xFF0000, 0xFF00, 0xFF));
    vfw::BitmapInfoHeader h;
    h.width = h.height = 8;
    h.bitCount = 8;
    const std::vector<uint8_t> dib(64);
    EXPECT_FALSE(display::DrawDib(m.buffer, Rect{0, 0, 8, 8}, h, dib.data())) << "8-bit DIBs are not drawn";
}

TEST(PlaybackDrawing, StretchedCopyMatchesThePlainCopy) {
    const struct {
        const char* name;
        Rect dst, src;
    } cases[] = {
        {"same size", {5, 3, 45, 33}, {2, 1, 42, 31}},
        {"stretched", {0, 0, 50, 40}, {3, 2, 20, 17}},
        {"shrunk", {4, 4, 20, 14}, {0, 0, 48, 36}},
        {"clipped", {-7, -3, 60, 50}, {1, 1, 47, 35}},
    };
    for (int bpp : {1, 2, 3, 4})
        for (const auto& c : cases) {
            // The masks may be zero because the copy moves whole pixels without looking at their
            // channels; the format only sets the pixel size for Memory.
            const PixelFormat f = RgbFormat(uint32_t(bpp * 8), 0, 0, 0);
            Memory from(48, 36, f), fast(50, 40, f), plain(50, 40, f);
            from.bytes = Noise(from.bytes.size(), uint32_t(bpp));
            // Assigning the noise may have given the vector other storage, so the buffer is
            // pointed at it again.
            from.buffer.bits = from.bytes.data();
            display::StretchCopy(fast.buffer, c.dst, from.buffer, c.src, bpp);
            display::StretchCopyPlain(plain.buffer, c.dst, from.buffer, c.src, bpp);
            EXPECT_TRUE(fast.bytes == plain.bytes) << bpp << " bytes a pixel, " << c.name;
        }
}

// `picture` (UYVY, w pixels wide) with one pixel pair changed in each of `rows`.
std::vector<uint8_t> WithRowsChanged(std::vector<uint8_t> picture, int w, std::initializer_list<int> rows) {
    for (int y : rows) {
        // The middle of the row, rounded down to an even column so that the four bytes are one
        // whole U Y V Y group: for w = 40 this is column 20, byte 40 of the row.
        uint8_t* pair = picture.data() + size_t(y) * w * 2 + size_t(w / 2 & ~1) * 2;
        // Xor with a nonzero value changes every byte it touches, so the row is sure to differ
        // from the original.
        for (int i = 0; i < 4; ++i) pair[i] ^= 0x5A;
    }
    return picture;
}

// Writes the UYVY picture `to` (w pixels wide, h rows) over `over`, marking the rows that differ in `changed`
// as a decoder writing over its last picture does.
void WriteOver(uint8_t* over, const std::vector<uint8_t>& to, int w, int h, uint8_t* changed) {
    // Pictures are packed without padding between rows. The comparison has to finish before the
    // copy below, which would make all rows equal. Each entry of changed is written, so it needs
    // no clearing beforehand.
    const size_t rowBytes = size_t(w) * 2;
    for (int y = 0; y < h; ++y)
        changed[y] = std::memcmp(over + y * rowBytes, to.data() + y * rowBytes, rowBytes) != 0;
    std::memcpy(over, to.data(), rowBytes * size_t(h));
}

// A decoded UYVY picture of noise and the bitmap the decoder would hand over for it: 24 bits, bottom-up
// (w a multiple of 4, so that its rows need no padding).
struct DecodedPicture {
    std::vector<uint8_t> uyvy, dib;
    vfw::BitmapInfoHeader header;
    DecodedPicture(int w, int h, uint32_t seed) : DecodedPicture(w, h, Noise(size_t(w) * h * 2, seed)) {}
    DecodedPicture(int w, int h, std::vector<uint8_t> picture)
        : uyvy(std::move(picture)), dib(size_t(w) * h * 3) {
        // The converter returns 0 when it cannot convert. The check is not fatal because this is a
        // constructor.
        EXPECT_NE(
            codec::ConvertPicture(codec::kOutputBgr24, uyvy.data(), w * 2, w, h, dib.data(), dib.size()), 0u);
        header.width = w;
        // A positive height marks the rows as bottom-up, matching what the converter wrote.
        header.height = h;
        header.bitCount = 24;
    }
};

TEST(PlaybackDrawing, DecodedPictureDrawnAsItsBitmapThroughTheFrameSurface) {
    const PixelFormat xrgb = RgbFormat(32, 0xFF0000, 0xFF00, 0xFF);
    const int w = 40, h = 21;
    // The second picture differs from the first in rows 0, 7 and 20 only, so first, middle and
    // last rows are all covered by the partial redraw.
    const DecodedPicture p(w, h, 5), next(w, h, WithRowsChanged(p.uyvy, w, {0, 7, h - 1}));
    const struct {
        const char* name;
        Rect r;
    } cases[] = {
        {"same size", {0, 0, w, h}},         {"moved by an odd column", {3, 2, 3 + w, 2 + h}},
        {"stretched", {0, 0, 50, 40}},       {"shrunk", {1, 1, 20, 12}},
        {"off the edges", {-7, -3, 45, 30}}, {"cut at an odd column", {-5, 0, w - 5, h}},
    };
    for (const auto& c : cases) {
        Memory frame(w, h, xrgb), fast(50, 40, xrgb), plain(50, 40, xrgb);
        // The reference takes the long way: the bitmap is drawn unscaled onto a frame surface,
        // which is then stretched to the target. DrawUyvy must reach the same bytes in one step,
        // including at odd columns, where a pixel pair is split.
        ASSERT_TRUE(display::DrawDib(frame.buffer, Rect{0, 0, w, h}, p.header, p.dib.data()));
        display::StretchCopy(plain.buffer, c.r, frame.buffer, Rect{0, 0, w, h}, 4);
        ASSERT_TRUE(display::DrawUyvy(fast.buffer, c.r, p.uyvy.data(), w, h));
        EXPECT_TRUE(fast.bytes == plain.bytes) << c.name;
        // The next picture drawn over it with it as the picture before: as drawing the next alone.
        Memory nextFrame(w, h, xrgb), nextPlain(50, 40, xrgb);
        ASSERT_TRUE(display::DrawDib(nextFrame.buffer, Rect{0, 0, w, h}, next.header, next.dib.data()));
        display::StretchCopy(nextPlain.buffer, c.r, nextFrame.buffer, Rect{0, 0, w, h}, 4);
        std::vector<uint8_t> picture = p.uyvy, changed(h);
        WriteOver(picture.data(), next.uyvy, w, h, changed.data());
        // At this point fast still holds the first picture and changed marks three rows. Rows left
        // unmarked may stay as they are, yet the result must equal a full drawing of the second
        // picture on a fresh buffer.
        ASSERT_TRUE(display::DrawUyvy(fast.buffer, c.r, picture.data(), w, h, changed.data()));
        EXPECT_TRUE(fast.bytes == nextPlain.bytes) << c.name << ", drawn over the picture before";
    }
    // Formats whose pixels are not the converter's own, and pictures it cannot convert, are left alone.
    for (const PixelFormat& f : {RgbFormat(16, 0xF800, 0x07E0, 0x001F), RgbFormat(24, 0xFF0000, 0xFF00, 0xFF),
                                 RgbFormat(32, 0xFF, 0xFF00, 0xFF0000), RgbFormat(8, 0, 0, 0)}) {
        Memory m(w, h, f);
        const auto before = m.bytes;
        EXPECT_FALSE(display::DrawUyvy(m.buffer, Rect{0, 0, w, h}, p.uyvy.data(), w, h));
        EXPECT_TRUE(m.bytes == before);
    }
    Memory odd(w, h, xrgb);
    // A width of 39 cannot be divided into pixel pairs, so the picture is refused.
    EXPECT_FALSE(display::DrawUyvy(odd.buffer, Rect{0, 0, w, h}, p.uyvy.data(), w - 1, h));
}

TEST(PlaybackDib, DecodedFrameShowsWhatTheBitmapShowsAndStepsAsideOtherwise) {
    const int w = 64, h = 48;
    PlaybackOverlay o(w, h);
    o.info.displayMethod = 1;
    o.dd.playbackRect = {10, 7, 10 + 90, 7 + 60}; // stretched over the panel
    ASSERT_TRUE(o.dd.CreatePlaybackSurface(w, h));
    const DecodedPicture p(w, h, 9), next(w, h, WithRowsChanged(p.uyvy, w, {1, 20, h - 1}));
    // Copies the whole primary surface, not just the playback rectangle, so stray drawing
    // elsewhere on the screen fails the comparisons as well.
    auto screen = [&] {
        auto lock = o.dd.primarySurface->ReadFront();
        const SurfaceDesc& d = o.dd.primarySurface->Desc();
        return std::vector<uint8_t>(lock.bits(), lock.bits() + size_t(lock.pitch()) * d.height);
    };
    // Wipes the screen so that a later match cannot come from pixels left by an earlier drawing.
    auto clearScreen = [&] {
        auto lock = o.dd.primarySurface->LockFront();
        std::memset(lock.bits(), 0, size_t(lock.pitch()) * o.dd.primarySurface->Desc().height);
    };
    auto decoded = [](const DecodedPicture& d) {
        return [&d](uint8_t* bits, size_t bytes, uint8_t* changed) {
            EXPECT_EQ(bytes, d.uyvy.size());
            // EXPECT does not stop the callback, so the size is checked again before writing; a
            // mismatch ends as a failed decode instead of an overrun.
            if (bytes != d.uyvy.size()) return false;
            WriteOver(bits, d.uyvy, int(d.header.width), int(d.header.height), changed);
            return true;
        };
    };
    // The expected screens for both pictures are taken first, through the ordinary bitmap path,
    // and serve as the reference for everything below.
    ASSERT_TRUE(o.dd.ShowFrame(nullptr, &next.header, next.dib.data()));
    const auto nextViaBitmap = screen();
    ASSERT_TRUE(o.dd.ShowFrame(nullptr, &p.header, p.dib.data()));
    const auto viaBitmap = screen();
    clearScreen();
    ASSERT_EQ(o.dd.ShowDecodedDib(w, h, decoded(p)), TDirectShow::Shown);
    EXPECT_TRUE(screen() == viaBitmap);
    // The decode buffer still holds the first picture, so the callback marks only rows 1, 20 and
    // 47 as changed.
    ASSERT_EQ(o.dd.ShowDecodedDib(w, h, decoded(next)), TDirectShow::Shown);
    EXPECT_TRUE(screen() == nextViaBitmap) << "a picture drawn over the one before";
    clearScreen();
    // The buffer already holds this picture and no row is marked, but the screen was wiped. The
    // presenter has to notice that and draw all of it.
    ASSERT_EQ(o.dd.ShowDecodedDib(w, h, decoded(next)), TDirectShow::Shown);
    EXPECT_TRUE(screen() == nextViaBitmap) << "the same picture over a screen written since";
    EXPECT_EQ(o.dd.ShowDecodedDib(w, h,
                                  [&](uint8_t* bits, size_t, uint8_t* changed) {
                                      // Fails having written the whole of the next picture.
                                      WriteOver(bits, p.uyvy, w, h, changed);
                                      return false;
                                  }),
              TDirectShow::Failed);
    EXPECT_TRUE(screen() == nextViaBitmap) << "a failed decode leaves the picture";
    // Decoded over what the failed one wrote, no row has changed; the screen still needs them all.
    ASSERT_EQ(o.dd.ShowDecodedDib(w, h, decoded(p)), TDirectShow::Shown);
    EXPECT_TRUE(screen() == viaBitmap) << "the picture after a failed decode";

    bool called = false;
    auto decode = [&](uint8_t*, size_t, uint8_t*) {
        called = true;
        return true;
    };
    EXPECT_EQ(o.dd.ShowDecodedDib(w + 2, h, decode), TDirectShow::Unsupported) << "another size";
    o.info.displayMethod = 2;
    EXPECT_EQ(o.dd.ShowDecodedDib(w, h, decode), TDirectShow::Unsupported) << "another method";
    // One flag covers both refusals: neither the wrong size nor the wrong method may reach the
    // decoder.
    EXPECT_FALSE(called);
}
