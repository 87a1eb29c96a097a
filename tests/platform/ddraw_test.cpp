#include "platform/ddraw/convert.h"
#include "platform/ddraw/ddraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace vistrel::ddraw;

TEST(UyvyConvert, SimdMatchesPlainAndKnownColours) {
    std::mt19937 rng(7);
    for (int width : {1, 7, 8, 9, 64, 719}) {
        const int pitch = ((width + 1) / 2) * 4;
        std::vector<uint8_t> src(size_t(pitch) * 3);
        for (auto& b : src) b = uint8_t(rng());
        std::vector<uint8_t> a(size_t(width) * 4 * 3), b(a.size());
        UyvyToRgb32(src.data(), pitch, a.data(), width * 4, width, 3);
        UyvyToRgb32Plain(src.data(), pitch, b.data(), width * 4, width, 3);
        EXPECT_EQ(a, b) << "width " << width;
    }
    const uint8_t grey[] = {128, 235, 128, 16, 90, 81, 240, 81}; // white, black, then red
    uint32_t out[4];
    UyvyToRgb32(grey, 8, reinterpret_cast<uint8_t*>(out), 16, 4, 1);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFF000000u);
    EXPECT_GE((out[2] >> 16) & 0xFF, 250u); // BT.601 red: R high, G and B low
    EXPECT_LE((out[2] >> 8) & 0xFF, 5u);
}

namespace {

// A card stand-in whose every field is flat grey at luma 16 + field number, so a reader can tell
// which field a line came from; pixel x carries x / 4 in its chroma to check horizontal prescaling.
struct CountingSource : VideoPortSource {
    uint64_t counter = 0;
    int FieldRateMilli() const override { return 59940; }
    uint64_t FieldCounter() const override { return counter; }
    void RenderField(uint64_t n, uint8_t* dst, int pitch, int width, int lines) override {
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < width; ++x) {
                dst[size_t(y) * pitch + size_t(x) * 2] = uint8_t(x / 4);
                dst[size_t(y) * pitch + size_t(x) * 2 + 1] = uint8_t(16 + n);
            }
    }
};

struct PortFixture : ::testing::Test {
    std::shared_ptr<CountingSource> source = std::make_shared<CountingSource>();
    std::unique_ptr<DirectDraw> dd;
    void SetUp() override {
        auto& dev = DisplayDevice::Instance();
        dev.SetAvailable(true);
        dev.SetCaps(HardwareCaps{});
        dev.SetPortThreads(false);
        dev.SetVideoSource(source);
        dd = DirectDraw::Create();
        ASSERT_TRUE(dd);
    }
    std::shared_ptr<Surface> Overlay(int w, int h, int back) {
        SurfaceDesc d;
        d.caps = kCapsOverlay | kCapsVideoPort | kCapsFlip;
        d.width = w;
        d.height = h;
        d.format = FourCCFormat(kFourCCUYVY);
        d.backBuffers = back;
        std::shared_ptr<Surface> s;
        EXPECT_EQ(dd->CreateSurface(d, s), kOk);
        return s;
    }
    std::unique_ptr<VideoPort> Port(int fieldHeight) {
        VideoPortDesc desc;
        desc.fieldHeight = uint32_t(fieldHeight);
        desc.connection.type = kConnectionBt656;
        std::unique_ptr<VideoPort> p;
        EXPECT_EQ(dd->GetPortContainer()->CreateVideoPort(desc, p), kOk);
        return p;
    }
    static int LumaAt(Surface& s, int x, int y) {
        auto l = s.LockFront();
        return l.bits()[size_t(y) * l.pitch() + size_t(x) * 2 + 1];
    }
};

} // namespace

TEST_F(PortFixture, WeaveInterleavesFieldsAndFlipsOncePerPicture) {
    auto overlay = Overlay(720, 576, 1);
    auto port = Port(288);
    ASSERT_EQ(port->SetTargetSurface(overlay, false), kOk);
    VideoPortInfo info;
    info.flags = kVpConvert | kVpInterleave | kVpAutoFlip;
    info.inputFormat = FourCCFormat(kFourCCUYVY);
    source->counter = 1; // fields 0 and 1: one whole picture
    ASSERT_EQ(port->StartVideo(info), kOk);
    EXPECT_EQ(overlay->FlipCount(), 1u);
    EXPECT_EQ(LumaAt(*overlay, 10, 100), 16); // even rows from field 0
    EXPECT_EQ(LumaAt(*overlay, 10, 101), 17); // odd rows from field 1
    source->counter = 2; // the first field of the next picture goes to the back buffer only
    port->DeliverPending();
    EXPECT_EQ(overlay->FlipCount(), 1u);
    EXPECT_EQ(LumaAt(*overlay, 10, 100), 16);
    source->counter = 3;
    port->DeliverPending();
    EXPECT_EQ(overlay->FlipCount(), 2u);
    EXPECT_EQ(LumaAt(*overlay, 10, 100), 18);
    EXPECT_EQ(LumaAt(*overlay, 10, 101), 19);
}

TEST_F(PortFixture, PrescaleAndFieldSkipping) {
    auto overlay = Overlay(720, 300, 1);
    auto port = Port(242);
    ASSERT_EQ(port->SetTargetSurface(overlay, false), kOk);
    VideoPortInfo info;
    info.flags = kVpConvert | kVpPrescale | kVpAutoFlip | kVpSkipOddFields;
    info.prescaleWidth = 360;
    info.prescaleHeight = 121;
    info.inputFormat = FourCCFormat(kFourCCUYVY);
    source->counter = 4;
    ASSERT_EQ(port->StartVideo(info), kOk);
    EXPECT_EQ(LumaAt(*overlay, 10, 60), 16 + 4); // field 3 skipped, field 4 shown
    {
        auto l = overlay->LockFront();
        // Pixel 100 of the prescaled line is pixel 200 of the field, whose chroma says 200 / 4.
        EXPECT_EQ(l.bits()[size_t(60) * l.pitch() + 200], 50);
        // Nothing is written past the prescaled width.
        EXPECT_EQ(l.bits()[size_t(60) * l.pitch() + 361 * 2 + 1], 0);
    }
    source->counter = 5;
    port->DeliverPending();
    EXPECT_EQ(LumaAt(*overlay, 10, 60), 20);
    // Blanking lines precede the 240 active lines of a 242-line field.
    EXPECT_EQ(LumaAt(*overlay, 10, 0), 16);
}

TEST_F(PortFixture, PrescaledLinesTakeEachPixelFromItsPlaceInTheField) {
    // Every byte of a prescaled line against the nearest-pixel rule: luma of source pixel x * 720 / w,
    // chroma from that pixel's pair (U on even output pixels, V on odd ones). Each width is kept for two
    // fields, so a scaling left over from the first would show on the second.
    auto overlay = Overlay(720, 300, 0);
    auto port = Port(242);
    ASSERT_EQ(port->SetTargetSurface(overlay, false), kOk);
    VideoPortInfo info;
    info.flags = kVpConvert | kVpPrescale;
    info.prescaleHeight = 242;
    info.inputFormat = FourCCFormat(kFourCCUYVY);
    source->counter = 0;
    for (int w : {720, 360, 351, 704, 176, 45}) {
        info.prescaleWidth = w;
        ASSERT_EQ(port->StartVideo(info), kOk);
        for (int field = 0; field < 2; ++field) {
            ++source->counter;
            port->DeliverPending();
            auto l = overlay->LockFront();
            for (int row : {0, 1, 100}) {
                const uint8_t* line = l.bits() + size_t(row) * l.pitch();
                // Lines 0 and 1 are blanking: black, whatever the field before left in them.
                const int luma = row < 2 ? 0x10 : int(16 + source->counter);
                for (int x = 0; x < w; ++x) {
                    const int sx = x * 720 / w, pair = sx & ~1;
                    const int chroma = row < 2 ? 0x80 : (x & 1 ? pair + 1 : pair) / 4;
                    ASSERT_EQ(line[2 * x], chroma) << "width " << w << " row " << row << " x " << x;
                    ASSERT_EQ(line[2 * x + 1], luma) << "width " << w << " row " << row << " x " << x;
                }
            }
        }
    }
}

TEST_F(PortFixture, OverlayRulesAndLostSurfaces) {
    auto& dev = DisplayDevice::Instance();
    HardwareCaps caps;
    caps.alignBoundarySrc = 4;
    dev.SetCaps(caps);
    SurfaceDesc pd;
    pd.caps = kCapsPrimary;
    std::shared_ptr<Surface> primary;
    ASSERT_EQ(dd->CreateSurface(pd, primary), kOk);
    auto overlay = Overlay(720, 480, 1);
    Rect src{2, 0, 700, 480}, dst{10, 10, 362, 250};
    EXPECT_EQ(overlay->UpdateOverlay(&src, primary.get(), &dst, kOverShow), kErrInvalidParams);
    src.left = 4;
    ASSERT_EQ(overlay->UpdateOverlay(&src, primary.get(), &dst, kOverShow | kOverKeyDest, 0xFF00FF), kOk);
    OverlayState st;
    ASSERT_TRUE(dev.CurrentOverlay(st));
    EXPECT_EQ(st.dst, dst);
    EXPECT_TRUE(st.keyed);

    dev.LoseSurfaces();
    EXPECT_FALSE(dev.CurrentOverlay(st));
    EXPECT_TRUE(overlay->IsLost());
    EXPECT_FALSE(overlay->LockFront());
    EXPECT_EQ(overlay->UpdateOverlay(&src, primary.get(), &dst, kOverShow), kErrSurfaceLost);
    EXPECT_EQ(overlay->Restore(), kOk);
    EXPECT_TRUE(overlay->LockFront());
    overlay.reset(); // releasing a shown surface hides the overlay
    EXPECT_FALSE(dev.CurrentOverlay(st));
    dev.SetCaps(HardwareCaps{});
}

// The primary surface is the screen: every program that asks for it draws into one memory, which the
// windows read back; a lost one or one of an older display mode is replaced.
TEST_F(PortFixture, PrimaryIsOneScreenForEveryProgram) {
    auto& dev = DisplayDevice::Instance();
    ScreenInfo screen;
    screen.width = 64;
    screen.height = 32;
    screen.format = RgbFormat(16, 0xF800, 0x07E0, 0x001F);
    dev.SetScreen(screen);
    auto other = DirectDraw::Create();
    SurfaceDesc pd;
    pd.caps = kCapsPrimary;
    std::shared_ptr<Surface> a, b;
    ASSERT_EQ(dd->CreateSurface(pd, a), kOk);
    ASSERT_EQ(other->CreateSurface(pd, b), kOk);
    EXPECT_EQ(a, b);
    EXPECT_EQ(dev.Primary(), a);
    ASSERT_EQ(a->ColorFill(Rect{2, 1, 4, 2}, 0xF81F), kOk); // 5-6-5 magenta
    {
        auto lock = dev.Primary()->LockFront();
        uint32_t rgb[2] = {};
        ScreenToRgb32(lock.bits() + lock.pitch() + 2 * 2, lock.pitch(), screen.format,
                      reinterpret_cast<uint8_t*>(rgb), 8, 2, 1);
        EXPECT_EQ(rgb[0], 0xFFFF00FFu);
        EXPECT_EQ(rgb[1], 0xFFFF00FFu);
    }
    dev.LoseSurfaces();
    EXPECT_EQ(dev.Primary(), nullptr);
    std::shared_ptr<Surface> c;
    ASSERT_EQ(other->CreateSurface(pd, c), kOk);
    EXPECT_NE(c, a);
    screen.width = 80;
    dev.SetScreen(screen);
    std::shared_ptr<Surface> d;
    ASSERT_EQ(dd->CreateSurface(pd, d), kOk);
    EXPECT_EQ(d->Desc().width, 80);
    dev.SetScreen(ScreenInfo{});
}

TEST(LineScaler, ShuffledLinesMatchTheByteByByteScaling) {
    // Random bytes, so that a luma or chroma taken from a neighbouring place shows; the line sits at the
    // end of its buffer, so that a read past it would be caught by the address checker.
    std::mt19937 rng(11);
    for (int src : {720, 704, 640, 24}) {
        std::vector<uint8_t> line(size_t(src) * 2);
        for (auto& b : line) b = uint8_t(rng());
        for (int dst : {704, 352, 351, 176, 88, 45, 2, 1000}) {
            UyvyLineScaler s;
            s.Prepare(src, dst);
            for (int pixels : {dst, dst - 9, 7}) {
                std::vector<uint8_t> fast(size_t(dst) * 2 + 4, 0xEE), plain(fast);
                s.Scale(line.data(), fast.data(), pixels);
                s.ScalePlain(line.data(), plain.data(), pixels);
                ASSERT_EQ(fast, plain) << src << " to " << dst << ", " << pixels << " pixels";
                EXPECT_EQ(fast[size_t(std::clamp(pixels, 0, dst)) * 2], 0xEE)
                    << "written past the pixels asked for";
            }
        }
    }
}
