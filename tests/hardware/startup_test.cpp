// The hardware start-up steps on the virtual card, model by model.
#include "hardware/startup.h"

#include "core/main_info.h"
#include "hardware/audio_ic.h"
#include "hardware/video_ic.h"
#include "hardware/video_signal.h"
#include "simcard/card.h"
#include "simcard/render.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace vistrel;

struct StartUp : ::testing::Test {
    test::TempPrefix prefix;
    TMainInfo info;
    simcard::Card& card = simcard::Card::Instance();
    void SetUp() override {
        MainInfo = &info;
        card.Reset();
        hardware::SetTunerLink(nullptr);
    }
    void TearDown() override {
        hardware::DeleteVbi();
        MainInfo = nullptr;
        VideoIC = nullptr;
    }
    // Steps 8-11, 13, 15, 17, 20, 22; the first error number or 0.
    int Run() {
        for (auto step : {hardware::ChooseDecoder, hardware::BindDecoder, hardware::BindAudioProcessor,
                          hardware::BindStereoDecoder})
            if (int e = step()) return e;
        hardware::InitializeDecoder();
        hardware::DetectAndApplyStandard();
        hardware::BuildSignalDescription();
        hardware::ApplyPictureAndConnector();
        struct NoLines final : IVbiLineSource {
            bool ReadVbiLines(uint8_t*, size_t) override { return false; }
        };
        static NoLines lines;
        hardware::CreateVbi(lines);
        return 0;
    }
};

TEST_F(StartUp, ModelsWithAndWithoutDecoder) {
    struct Case {
        simcard::Model model;
        int code, error;
    } cases[] = {{simcard::Model::None, 2, 0},
                 {simcard::Model::K200, 1, 0},
                 {simcard::Model::K800, 8, 0},
                 {simcard::Model::K300X, 3, 44},
                 {simcard::Model::K700U, 7, 44}};
    for (auto c : cases) {
        card.SetModel(c.model);
        info.ModelCode = uint8_t(c.code);
        EXPECT_EQ(Run(), c.error) << simcard::InfoOf(c.model).name;
    }
    // A decoder that does not answer.
    card.SetModel(simcard::Model::K300);
    card.SetChipPresent(simcard::Chip::Decoder, false);
    info.ModelCode = 2;
    EXPECT_EQ(Run(), 1);
}

TEST_F(StartUp, RunsThroughOnTheDefaultCard) {
    // Nothing is plugged into the studio sockets: no probe finds a signal, the stored standard and input
    // are kept and the stored standard is applied.
    info.VIDEOCONNECTOR = 1;
    info.VIDEOSTANDARD = 3;
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(info.VIDEOSTANDARD, 3);
    EXPECT_EQ(info.VIDEOCONNECTOR, 1);
    EXPECT_EQ(VideoSignal.FieldHeight, 288);
    EXPECT_FALSE(card.Status().signal);
    hardware::DeleteVbi();
    // An NTSC-M source on both sockets: found on S-Video by the first probe.
    card.SetInputSource(simcard::Input::Composite, {true, 0});
    card.SetInputSource(simcard::Input::SVideo, {true, 0});
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(AudioProcessor, &AudioIC_TDA8425);
    EXPECT_EQ(AudioDecoder, &AudioIC_TDA9850);
    EXPECT_EQ(info.VIDEOSTANDARD, 0);
    EXPECT_EQ(info.VIDEOCONNECTOR, 1);
    EXPECT_EQ(VideoSignal.FieldHeight, 242);
    EXPECT_TRUE(card.Status().locked);
    ASSERT_NE(VBI, nullptr);
    // Shutdown: mute, output off.
    hardware::MuteAudioProcessor();
    hardware::DecoderOutputOff();
    EXPECT_TRUE(card.Status().muted);
    EXPECT_EQ(card.DecoderRegister(0x11), 0x84);
    EXPECT_EQ(card.CurrentVideo().content, simcard::VideoState::Content::Black);
}

TEST_F(StartUp, MissingAudioChipsAreLeftEmpty) {
    card.SetChipPresent(simcard::Chip::AudioProcessor, false);
    card.SetChipPresent(simcard::Chip::StereoDecoder, false);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(AudioProcessor, nullptr);
    EXPECT_EQ(AudioDecoder, nullptr);
    hardware::MuteAudioProcessor(); // nothing to mute, nothing breaks
}

} // namespace
