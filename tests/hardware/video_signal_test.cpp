// Signal detection, the video-signal description and applying the picture, on the recording bus and on
// the virtual card.
#include "core/main_info.h"
#include "hardware/video_ic.h"
#include "hardware/video_signal.h"
#include "simcard/card.h"
#include "simcard/frame_code.h"
#include "simcard/render.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vistrel::simcard::Card;
using vistrel::simcard::Input;

// A tuner object on the card's bus that notes what it is asked to do beyond the bus.
class RecordingTuner final : public vistrel::hardware::TTunerLink {
public:
    RecordingTuner() { vistrel::hardware::SetTunerLink(this); }
    ~RecordingTuner() { vistrel::hardware::SetTunerLink(nullptr); }
    bool IsTunerPresent() override { return vistrel::hardware::BusTunerPresent(); }
    void SelectInputPort(int connector) override { vistrel::hardware::BusSelectInputPort(connector); }
    void BindDecoder(TI2C*) override {}
    void SetAudioOn(bool on) override { calls.push_back(on ? "audio on" : "audio off"); }
    void TuneChannel(int n) override { calls.push_back("tune " + std::to_string(n)); }
    void SetMute(bool m) override { calls.push_back(m ? "mute" : "unmute"); }

    std::vector<std::string> calls;
};

struct Signal : ::testing::Test {
    vistrel::test::TempPrefix prefix;
    TMainInfo info;
    Card& card = Card::Instance();
    void SetUp() override {
        MainInfo = &info;
        card.Reset();
        vistrel::hardware::SetTunerLink(nullptr);
        VideoIC = &VideoIC_7113A;
        ASSERT_TRUE(VideoIC->Load());
    }
    void TearDown() override {
        MainInfo = nullptr;
        VideoIC = nullptr;
    }
};

TEST_F(Signal, FieldHeightByModelAndStandard) {
    struct Case {
        int model, standard, height;
    } cases[] = {{1, 0, 251}, {0, 4, 251}, {4, 0, 242}, {2, 2, 242}, {1, 3, 288}, {5, 7, 288}};
    for (auto c : cases) {
        info.ModelCode = uint8_t(c.model);
        info.VIDEOSTANDARD = uint8_t(c.standard);
        BuildVideoSignal();
        EXPECT_EQ(VideoSignal.FieldHeight, c.height) << c.model << "/" << c.standard;
    }
    info.VIDEOSTANDARD = 9; // unknown: unchanged
    UpdateFieldHeight();
    EXPECT_EQ(VideoSignal.FieldHeight, 288);
    EXPECT_EQ(std::string(VideoSignal.InputFourCC, 4), "UYVY");
    EXPECT_EQ(VideoSignal.ConnectionFlags, 0x21);
}

// The card carries a signal only on composite, in PAL: every probe before PAL-BGHI composite fails.
TEST_F(Signal, DetectionOrderFindsPalOnComposite) {
    card.SetInputSource(Input::Composite, {true, 3});
    card.SetInputSource(Input::SVideo, {false, 0});
    info.VIDEOSTANDARD = 0;
    info.VIDEOCONNECTOR = 1;
    ASSERT_TRUE(DetectVideoSignal());
    EXPECT_EQ(info.VIDEOSTANDARD, 3);
    EXPECT_EQ(info.VIDEOCONNECTOR, 0);
    EXPECT_EQ(card.Status().portByte, 0xFC); // the card has a tuner: the port was switched away from it
    // SECAM on S-Video only: found by the last but one probe.
    card.SetInputSource(Input::Composite, {false, 0});
    card.SetInputSource(Input::SVideo, {true, 7});
    ASSERT_TRUE(DetectVideoSignal());
    EXPECT_EQ(info.VIDEOSTANDARD, 7);
    EXPECT_EQ(info.VIDEOCONNECTOR, 1);
    // Nothing anywhere: false, settings kept, decoder left on SECAM composite.
    card.SetInputSource(Input::SVideo, {false, 0});
    info.VIDEOSTANDARD = 4;
    EXPECT_FALSE(DetectVideoSignal());
    EXPECT_EQ(info.VIDEOSTANDARD, 4);
    EXPECT_EQ(card.DecoderRegister(0x02), 0xE3);
    EXPECT_EQ(card.DecoderRegister(0x0E), 0x51);
    // ApplyVideoStandard then applies the stored standard, an out-of-range one as NTSC-M.
    info.VIDEOSTANDARD = 12;
    ApplyVideoStandard();
    EXPECT_EQ(info.VIDEOSTANDARD, 0);
    EXPECT_EQ(card.DecoderRegister(0x08), 0x78);
}

uint8_t StatusRead(uint8_t, uint8_t) {
    return 0x21;
}

TEST_F(Signal, StatusWithBitFiveIsNoSignal) {
    VideoIC->ReadI2CByte = StatusRead;
    info.VIDEOSTANDARD = 5;
    EXPECT_FALSE(DetectVideoSignal());
    EXPECT_EQ(info.VIDEOSTANDARD, 5);
}

TEST_F(Signal, PictureAndInputReachTheCard) {
    card.SetInputSource(Input::Composite, {true, 0});
    PictureValues = {200, 128, 128, 0};
    info.VIDEOCONNECTOR = 0;
    ApplyPictureAndInput(false);
    EXPECT_EQ(card.DecoderRegister(0x0A), 200);
    EXPECT_EQ(card.DecoderRegister(0x0B), 64);
    EXPECT_EQ(card.DecoderRegister(0x0C), 64);
    EXPECT_EQ(card.DecoderRegister(0x0D), 0x80); // hue 0
    PictureValues.Hue = 255;
    ApplyPictureAndInput(true);
    EXPECT_EQ(card.DecoderRegister(0x0D), 0x7F);
    PictureValues.Hue = 128;
    ApplyPictureAndInput(true);
    // The brightness register changes the card's picture (and leaves its frame code readable).
    auto render = [&] {
        auto state = card.CurrentVideo();
        std::vector<uint8_t> pic(720 * 2 * 480);
        RenderPicture(state, 40, vistrel::simcard::FullFrame(state), pic.data(), 1440);
        return pic;
    };
    auto bright = render();
    PictureValues.Brightness = 100;
    ApplyPictureAndInput(true);
    auto dark = render();
    EXPECT_EQ(bright[300 * 1440 + 1] - dark[300 * 1440 + 1], 100);
    EXPECT_EQ(vistrel::simcard::ReadFrameCode({dark.data(), 720, 480, 1440}), 20u);
    PictureValues = {};
}

TEST_F(Signal, ConnectorChoices) {
    // S-Video switches the card port away from the tuner first.
    info.VIDEOCONNECTOR = 1;
    ApplyPictureAndInput(false);
    EXPECT_EQ(card.DecoderRegister(0x02), 0xE6);
    EXPECT_EQ(card.Status().portByte, 0xFC);
    // Tuner: port to the tuner, tuner input, then the tuner object's audio and channel.
    RecordingTuner tuner;
    std::vector<std::string>& calls = tuner.calls;
    info.VIDEOCONNECTOR = 2;
    info.CHANNELINDEX = 7;
    ApplyPictureAndInput(false);
    EXPECT_EQ(card.DecoderRegister(0x02), 0xE0);
    EXPECT_EQ(card.Status().portByte, 0xFE);
    EXPECT_EQ(calls, (std::vector<std::string>{"audio on", "tune 7", "unmute"}));
    // Without a tuner the tuner input falls back to composite and the setting is stored.
    card.SetChipPresent(vistrel::simcard::Chip::Tuner, false);
    for (uint8_t connector : {2, 9}) {
        info.VIDEOCONNECTOR = connector;
        ApplyPictureAndInput(false);
        EXPECT_EQ(info.VIDEOCONNECTOR, 0);
        EXPECT_EQ(card.DecoderRegister(0x02), 0xE3);
    }
}

TEST(Vbi, InitializeClearsAndCaptureAsksTheOverlay) {
    struct Lines final : IVbiLineSource {
        size_t asked = 0;
        bool ReadVbiLines(uint8_t* buf, size_t n) override {
            asked = n;
            buf[0] = 0x55;
            return true;
        }
    } lines;
    TVBI_SAA7133 vbi(lines);
    vbi.Buffer[100] = 7;
    vbi.Initialize();
    EXPECT_EQ(vbi.Buffer[100], 0);
    vbi.Capture();
    EXPECT_EQ(lines.asked, 43200u);
    EXPECT_EQ(vbi.Buffer[0], 0x55);
}

} // namespace
