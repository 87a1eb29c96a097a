// The capture device, video port and register window as the driver library uses them.
#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "simcard/frame_code.h"
#include "simcard/render.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace vistrel::simcard {
namespace {

struct Device : ::testing::Test {
    test::TempPrefix prefix;
    Card& card = Card::Instance();
    void SetUp() override {
        card.Reset();
        card.SetInputSource(Input::Composite, {true, 0}); // the test picture on the power-on input
        card.Clock().SetMode(FieldClock::Mode::Manual);
    }
    void TearDown() override {
        card.Capture().Close();
        card.Port().Stop();
    }
};

TEST_F(Device, FieldsMoveTheCounterRaiseTheEventAndSkipDroppedOnes) {
    ASSERT_TRUE(card.Capture().Open());
    std::atomic<int> events{0};
    CaptureBlock* block = card.Capture().BeginStream([&] { ++events; });
    ASSERT_NE(block, nullptr);
    const uint32_t start = block->word[2].load();
    card.Clock().Step(4);
    EXPECT_EQ(events.load(), 4);
    EXPECT_EQ(block->word[2].load(), start + 4);
    card.DropFields(3);
    card.Clock().Step(4);
    EXPECT_EQ(events.load(), 5); // three fields skipped: the counter jumps, one event
    EXPECT_EQ(block->word[2].load(), start + 8);
    card.Capture().EndStream();
    card.Clock().Step(1);
    EXPECT_EQ(events.load(), 5);
    card.Capture().SetAvailable(false);
    card.Capture().Close();
    EXPECT_FALSE(card.Capture().Open());
    EXPECT_EQ(card.Capture().BeginStream([] {}), nullptr);
}

TEST_F(Device, PortWritesFramesIntoAlternateSurfaces) {
    VideoPort::Setup s;
    s.surfaces = 2;
    s.offset[0] = 0;
    s.offset[1] = 2 << 20;
    s.pitch[0] = s.pitch[1] = 1536;
    s.lines = 240;
    s.interleave = true;
    ASSERT_TRUE(card.Port().Start(s));
    card.Clock().Step(2 - card.Clock().Counter() % 2 + 1); // an odd counter
    const uint32_t c = card.Clock().Counter();
    std::vector<uint8_t> pic(size_t(1536) * 480);
    card.Port().Read(s.offset[c % 2], pic.data(), pic.size());
    EXPECT_EQ(ReadFrameCode({pic.data(), 720, 480, 1536, PixelFormat::UYVY}), c / 2);
    // The driver's way: the rows without their padding.
    std::vector<uint8_t> rows(size_t(1440) * 480);
    card.Port().ReadRows(s.offset[c % 2], 1536, 1440, 480, rows.data());
    for (size_t y = 0; y < 480; ++y)
        ASSERT_TRUE(std::equal(rows.begin() + ptrdiff_t(y * 1440), rows.begin() + ptrdiff_t((y + 1) * 1440),
                               pic.begin() + ptrdiff_t(y * 1536)))
            << "row " << y;
    // The "AVOZ" trick: a marker in a field buffer survives until the port writes that buffer.
    card.Port().Write32(s.offset[0], 0x5A4F5641);
    card.Port().Write32(s.offset[1], 0x5A4F5641);
    card.Clock().Step(1);
    EXPECT_NE(card.Port().Read32(s.offset[(c + 1) % 2]), 0x5A4F5641u);
    EXPECT_EQ(card.Port().Read32(s.offset[c % 2]), 0x5A4F5641u);
    s.offset[1] = VideoPort::kMemorySize - 1536;
    EXPECT_FALSE(card.Port().Start(s)); // the surface would run past video memory
}

TEST_F(Device, VideoMemoryKeepsTheBytesAroundEveryWrite) {
    // Writes at every alignment and length, against a plain copy of the memory: partly covered words
    // keep their other bytes, and a read returns exactly what was written, also across word edges and at
    // the end of video memory.
    constexpr uint32_t kBase = 4096, kSpan = 96;
    std::vector<uint8_t> model(kSpan, 0xEE);
    card.Port().Write(kBase, model.data(), model.size());
    uint8_t next = 1;
    for (uint32_t at = 0; at < 17; ++at)
        for (size_t len : {size_t(1), size_t(3), size_t(4), size_t(7), size_t(8), size_t(9), size_t(29)}) {
            std::vector<uint8_t> bytes(len);
            for (auto& b : bytes) b = next++;
            card.Port().Write(kBase + at, bytes.data(), len);
            std::copy(bytes.begin(), bytes.end(), model.begin() + at);
            for (uint32_t from : {0u, at, at + 1}) {
                std::vector<uint8_t> got(kSpan - from);
                card.Port().Read(kBase + from, got.data(), got.size());
                ASSERT_TRUE(std::equal(got.begin(), got.end(), model.begin() + from))
                    << "write at " << at << " of " << len << ", read from " << from;
            }
        }
    const uint32_t end = VideoPort::kMemorySize;
    card.Port().Write32(end - 4, 0x11223344);
    card.Port().Write(end - 2, "\x55\x66\x77", 3); // only two bytes fit
    std::vector<uint8_t> tail(6, 0);
    card.Port().Read(end - 4, tail.data(), tail.size());
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x44, 0x33, 0x55, 0x66, 0, 0}));
    EXPECT_EQ(card.Port().Read32(end), 0u);
    // Rows read whole: one that reaches past video memory comes back as zeros.
    std::vector<uint8_t> rows(8, 0xAA);
    card.Port().ReadRows(end - 7, 4, 4, 2, rows.data());
    EXPECT_EQ(rows, (std::vector<uint8_t>{0, 0, 0, 0x44, 0, 0, 0, 0}));
    card.Port().ReadRows(end - 8, 4, 4, 2, rows.data());
    EXPECT_EQ(rows, (std::vector<uint8_t>{0, 0, 0, 0, 0x44, 0x33, 0x55, 0x66}));
}

TEST_F(Device, VideoMemoryHoldsEachFieldAsDrawnWhenItCame) {
    // The port draws a field into video memory only when something looks at it; against a plain model
    // that draws every field as it comes, through changes of picture, of setup and writes between, every
    // read sees the same bytes.
    constexpr uint32_t kSpan = (4 * 288 + 240) * 1440 + 4096;
    std::vector<uint8_t> model(kSpan, 0);
    VideoPort port(card);
    port.Write(0, model.data(), model.size());
    auto draw = [&](const VideoPort::Setup& s, uint32_t counter, const VideoState& state) {
        const int parity = int(counter & 1);
        PictureLayout l;
        l.width = s.width;
        l.height = l.srcHeight = s.interleave ? 2 * s.lines : s.lines;
        if (!s.interleave) l.field = parity;
        const int surface = s.surfaces == 2 ? parity : 0;
        RenderPicture(state, counter, l, model.data() + s.offset[surface], s.pitch[surface]);
        port.WriteField(counter, state);
    };
    auto same = [&](const char* when) {
        std::vector<uint8_t> got(kSpan);
        port.Read(0, got.data(), got.size());
        ASSERT_TRUE(got == model) << when;
    };
    VideoState studio = card.CurrentVideo(), noise;
    studio.content = VideoState::Content::Studio;
    studio.is525 = false;
    noise.content = VideoState::Content::Noise;
    VideoPort::Setup weave;
    weave.surfaces = 2;
    weave.offset[1] = 2 * 288 * 1440;
    weave.lines = 288;
    weave.interleave = true;
    ASSERT_TRUE(port.Start(weave));
    uint32_t c = 10;
    for (; c < 16; ++c) {
        draw(weave, c, c % 3 ? studio : noise);
        if (c % 2) {
            // The driver's read of the frame just finished.
            std::vector<uint8_t> rows(size_t(1408) * 576), expected(rows.size());
            port.ReadRows(weave.offset[1] + 16, 1440, 1408, 576, rows.data());
            for (size_t y = 0; y < 576; ++y)
                std::copy_n(model.begin() + ptrdiff_t(weave.offset[1] + 16 + y * 1440), 1408,
                            expected.begin() + ptrdiff_t(y * 1408));
            ASSERT_TRUE(rows == expected) << "the driver's read after field " << c;
        }
    }
    same("after woven fields, most never read");
    // A marker written into a held field lands on the field drawn under it.
    draw(weave, c++, studio);
    port.Write32(weave.offset[0] + 1440 * 3 + 8, 0x5A4F5641);
    std::memcpy(model.data() + weave.offset[0] + 1440 * 3 + 8, "AVOZ", 4);
    draw(weave, c++, noise);
    same("a marker written over a held field");
    // Narrower single fields beside held woven frames and over them, then a field of another shape.
    VideoPort::Setup bob = weave;
    bob.surfaces = 1;
    bob.interleave = false;
    bob.width = 360;
    bob.lines = 240;
    bob.offset[0] = 4 * 288 * 1440;
    ASSERT_TRUE(port.Start(bob));
    draw(bob, c++, studio);
    bob.offset[0] = 1440 * 100 + 64;
    ASSERT_TRUE(port.Start(bob));
    draw(bob, c++, noise);
    bob.width = 176;
    ASSERT_TRUE(port.Start(bob));
    draw(bob, c++, studio);
    same("fields of other shapes over held ones");
}

TEST_F(Device, ProbeReportsTagAndWindow) {
    card.SetModel(Model::K200);
    ProbeAnswer a = card.Capture().Probe();
    EXPECT_EQ(a.modelTag, 0x4B323020u); // "K20 "
    EXPECT_EQ(a.window, &card.Window());
}

// A minimal bit-banging master over the CRTC index/data ports, as the driver library drives them.
struct PinMaster {
    RegisterWindow& w;
    uint8_t rd, wr;
    bool scl = true, sda = true;
    void Set(bool c, bool d) {
        scl = c, sda = d;
        w.Write8(RegisterWindow::kCrtcIndex, wr);
        w.Write8(RegisterWindow::kCrtcData, uint8_t((c ? 0x20 : 0) | (d ? 0x10 : 0) | 1));
    }
    int Lines() {
        w.Write8(RegisterWindow::kCrtcIndex, rd);
        return w.Read8(RegisterWindow::kCrtcData) >> 2;
    }
    void Start() { Set(true, true), Set(true, false), Set(false, false); }
    void Stop() { Set(false, false), Set(true, false), Set(true, true); }
    bool Out(uint8_t b) {
        for (int i = 7; i >= 0; --i)
            Set(false, (b >> i) & 1), Set(true, (b >> i) & 1), Set(false, (b >> i) & 1);
        Set(false, true);
        Set(true, true);
        const bool ack = !(Lines() & 2);
        Set(false, true);
        return ack;
    }
    uint8_t In() {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            Set(false, true), Set(true, true);
            v = uint8_t(v << 1 | ((Lines() >> 1) & 1));
            Set(false, true);
        }
        return v;
    }
};

TEST_F(Device, GraphicsChipPinsReachTheDecoder) {
    card.SetModel(Model::K600);
    RegisterWindow& w = card.Window();
    PinMaster m{w, 0x36, 0x37};
    // Locked: the extended registers ignore everything.
    m.Start();
    EXPECT_FALSE(m.Out(0x48));
    m.Stop();
    w.Write8(RegisterWindow::kCrtcIndex, 0x1F);
    w.Write8(RegisterWindow::kCrtcData, 0x57);
    m.Start();
    ASSERT_TRUE(m.Out(0x48));
    EXPECT_TRUE(m.Out(0x0A));
    EXPECT_TRUE(m.Out(0x9C));
    m.Stop();
    EXPECT_EQ(card.DecoderRegister(0x0A), 0x9C);
    // Register read: write the subaddress, repeated start, read one byte.
    m.Start();
    m.Out(0x48);
    m.Out(0x0A);
    m.Start();
    ASSERT_TRUE(m.Out(0x49));
    EXPECT_EQ(m.In(), 0x9C);
    m.Stop();
    m.Start();
    EXPECT_FALSE(m.Out(0x40)); // nothing at 0x40 on this card
    m.Stop();
}

TEST_F(Device, RealClockRunsAtTheSignalRate) {
    card.Clock().SetMode(FieldClock::Mode::Real);
    ASSERT_TRUE(card.Capture().Open());
    std::atomic<int> events{0};
    card.Capture().BeginStream([&] { ++events; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    card.Capture().EndStream();
    card.Clock().SetMode(FieldClock::Mode::Manual);
    EXPECT_GT(events.load(), 5); // about 18 at 59.94 Hz; a loaded machine may lose some
    EXPECT_LT(events.load(), 40);
}

} // namespace
} // namespace vistrel::simcard
