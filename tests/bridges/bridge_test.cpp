// The parts below the windows as the running windows reach them: a recorded AVI opened through the
// playback mode, stepped by buttons, keys and remote commands, read back from the video panel by the
// card's frame codes; the tuner panel pressed by the key map and the remote; the decoder written by the
// on-screen display and the remote byte read from the card port.
#include "app/app_bridges.h"
#include "core/main_info.h"
#include "app/key_handler.h"
#include "app/part_calls.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/remote_control.h"
#include "app/show_video.h"
#include "display/card_video_source.h"
#include "display/direct_draw.h"
#include "hardware/audio_ic.h"
#include "hardware/mixer.h"
#include "hardware/video_ic.h"
#include "platform/audio/wave_out.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/keys.h"
#include "platform/ui/modal_runner.h"
#include "platform/vfw/avi_writer.h"
#include "playback/capture_operation.h"
#include "playback/playback_control.h"
#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "simcard/frame_code.h"
#include "simcard/render.h"
#include "tests/support/test_support.h"
#include "tests/support/windows_on_card.h"
#include "tuner/tuner_panel.h"
#include "tuner/tuner_project.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QProgressBar>
#include <QSlider>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>
#include <tuple>
#include <utility>

using namespace vistrel;
using namespace vistrel::app;

namespace {

constexpr int kFirstCode = 100; // frame i of the file carries frame code kFirstCode + i
constexpr int kFrames = 12;

// Writes a 352 x 240 UYVY AVI whose frames are the virtual card's pictures of consecutive frames.
void WriteCodedAvi(const std::filesystem::path& file) {
    simcard::VideoState state;
    state.content = simcard::VideoState::Content::Studio;
    state.sourceNumber = 1;
    simcard::PictureLayout layout = simcard::FullFrame(state);
    layout.width = 352;
    layout.height = 240;
    vfw::AviWriter::Config config;
    config.video.header.width = 352;
    config.video.header.height = 240;
    config.video.header.bitCount = 16;
    config.video.header.compression = vfw::MakeFourcc("UYVY");
    config.video.header.sizeImage = 352 * 240 * 2;
    config.microSecPerFrame = 66733;
    vfw::AviWriter writer;
    ASSERT_TRUE(writer.Create(file, config));
    std::vector<uint8_t> picture(352 * 240 * 2);
    for (int i = 0; i < kFrames; ++i) {
        simcard::RenderPicture(state, uint32_t(2 * (kFirstCode + i)), layout, picture.data(), 352 * 2);
        ASSERT_TRUE(writer.AddVideoFrame(picture.data(), uint32_t(picture.size())));
    }
    ASSERT_TRUE(writer.Close());
}

// What the video window shows, by the frame code of the panel's last picture.
std::optional<uint32_t> PresentedCode() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    frmShowVideo->panelShow->repaint();
    const QImage img = frmShowVideo->panelShow->LastPicture().convertToFormat(QImage::Format_RGB32);
    if (img.isNull()) return std::nullopt;
    simcard::PictureView v;
    v.pixels = img.constBits();
    v.width = img.width();
    v.height = img.height();
    v.pitch = img.bytesPerLine();
    v.format = simcard::PixelFormat::BGRX32;
    return simcard::ReadFrameCode(v);
}

uint8_t stereoStatusByte = 0;
uint8_t ReadStereoStatus(uint8_t, uint8_t) {
    return stereoStatusByte;
}

struct Bridges : test::WindowsOnCard {
    void SetUp() override {
        audio::SetPreferredBackend(audio::Backend::Null);
        // The movie chosen in the open dialog of the playback mode.
        const QString movie = QString::fromStdString(prefix::MapPath("c:\\codes.avi").string());
        dialogs.Answer("OpenMovieDialog", QDialog::Accepted,
                       [movie](QDialog& d) { static_cast<QFileDialog&>(d).selectFile(movie); });
        WindowsOnCard::SetUp();
    }
    void TearDown() override {
        if (PlayMovieProject) {
            StopPlayThread();
            if (PlayMovieProject->state.load() != TPlayState::Closed) PlayMovieProject->Close();
            PlayMovieProject->active = false;
        }
        PlayMovieProject = nullptr;
        HideTunerPanel();
        WindowsOnCard::TearDown();
    }
    static void Pause() { Playback(PlaybackCommand::Pause); }
};

TEST_F(Bridges, RecordedFramesStepByButtonsKeysAndRemote) {
    WriteCodedAvi(prefix::MapPath("c:\\codes.avi"));
    // The playback mode's entry opens the chosen file and plays it from its start.
    EnterPlaybackMode(true);
    ASSERT_EQ(MainInfo->Mode, 7);
    ASSERT_TRUE(EngineExists());
    Pause();
    // The ten preview pictures carry the file's thumbnails.
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(frmMainWindow->imagePreviewIcon[size_t(i)]->pixmap().isNull()) << "preview " << i;
        EXPECT_FALSE(frmMainWindow->imagePreviewIcon[size_t(i)]->toolTip().isEmpty()) << "preview " << i;
    }
    Playback(PlaybackCommand::GoToStart);
    const int first = EnginePosition();
    EXPECT_EQ(first, 1);
    // The main window's slider carries the engine's range and position.
    QSlider* slider = frmMainWindow->SliderBarPos;
    EXPECT_EQ(slider->maximum(), kFrames - 1);
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(slider->value(), first);
    const auto start = PresentedCode();
    ASSERT_TRUE(start.has_value());
    const uint32_t base = *start - uint32_t(first); // the code the file's position 0 carries
    EXPECT_EQ(base, uint32_t(kFirstCode));

    struct Step {
        const char* what;
        std::function<void()> act;
        int position;
    };
    const Step steps[] = {
        {"button step forward", [] { Playback(PlaybackCommand::StepForward); }, 2},
        {"key Right", [] { ApplicationKey(ui::VK_RIGHT, 0); }, 3},
        {"key Left", [] { ApplicationKey(ui::VK_LEFT, 0); }, 2},
        {"button step back", [] { Playback(PlaybackCommand::StepBackward); }, 1},
        {"step back at the start stays", [] { ApplicationKey(ui::VK_LEFT, 0); }, 1},
        {"key End", [] { ApplicationKey(ui::VK_END, 0); }, kFrames - 1},
        {"step forward at the end stays", [] { ApplicationKey(ui::VK_RIGHT, 0); }, kFrames - 1},
        {"key Home", [] { ApplicationKey(ui::VK_HOME, 0); }, 1},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(EnginePosition(), s.position) << s.what;
        EXPECT_EQ(slider->value(), s.position) << s.what;
        EXPECT_EQ(PresentedCode(), base + uint32_t(s.position)) << s.what;
    }

    // Paused after playing, a step goes on from the frame on the screen, not from where the play began.
    Playback(PlaybackCommand::Play);
    QElapsedTimer waited;
    waited.start();
    while (EnginePosition() < 3 && waited.elapsed() < 10000) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    Pause();
    const int paused = EnginePosition();
    ASSERT_GE(paused, 3);
    Playback(PlaybackCommand::StepForward);
    EXPECT_EQ(EnginePosition(), std::min(paused + 1, kFrames - 1));
    EXPECT_EQ(PresentedCode(), base + uint32_t(std::min(paused + 1, kFrames - 1)));

    // Remote: faster from normal is 2x, slower from there back to normal; pause holds; stop closes.
    ExecuteRemoteCommand(kRcFaster);
    EXPECT_EQ(PlayMovieProject->speed.load(), TPlaySpeed::Double);
    ExecuteRemoteCommand(kRcSlower);
    EXPECT_EQ(PlayMovieProject->speed.load(), TPlaySpeed::Normal);
    ExecuteRemoteCommand(kRcPause);
    EXPECT_FALSE(EnginePlaying());
    EXPECT_TRUE(PlayMovieProject->held.load());
    ExecuteRemoteCommand(kRcStop);
    EXPECT_FALSE(EngineExists());
    EXPECT_EQ(MainInfo->Mode, 0);
}

TEST_F(Bridges, TunerPanelTakesKeysAndRemoteCommands) {
    MainInfo->VIDEOCONNECTOR = 2;
    app::SetTunerPanelShown(true);
    ASSERT_TRUE(::TunerPanelShown);
    ASSERT_TRUE(frmTunerPanel);
    const int before = frmTunerPanel->ProgressBarVolume->value();
    ApplicationKey(ui::VK_OEM_PERIOD, ui::ssCtrl); // Ctrl+. : volume up on the panel
    const int afterKey = frmTunerPanel->ProgressBarVolume->value();
    EXPECT_GT(afterKey, before);
    ExecuteRemoteCommand(kRcVolumeDown);
    EXPECT_LT(frmTunerPanel->ProgressBarVolume->value(), afterKey);
    const bool muted = frmTunerPanel->CheckBoxMute->isChecked();
    ExecuteRemoteCommand(kRcMute);
    EXPECT_NE(frmTunerPanel->CheckBoxMute->isChecked(), muted);
    EXPECT_EQ(TunerProject.Muted, !muted);
    app::SetTunerPanelShown(false);
    EXPECT_FALSE(::TunerPanelShown);
}

TEST_F(Bridges, OsdWritesTheDecoderAndTheRemoteReadsTheCardPort) {
    UseCardDecoder();
    auto& card = simcard::Card::Instance();
    PictureValues.Brightness = 100;
    ShowOsd();
    MainInfo->OsdItem = 0;                // brightness
    frmShowVideo->KeyUp(ui::VK_RIGHT, 0); // the window's key, as the user presses it
    EXPECT_EQ(card.DecoderRegister(0x0A), PictureValues.Brightness);
    EXPECT_GT(PictureValues.Brightness, 100);
    app::DecoderSelectInput(1);
    EXPECT_EQ(card.DecoderRegister(0x02), 0xE6); // S-Video
    // The card port: bit 2 set while no key is pressed, else the key above bit 3.
    card.ReleaseKey();
    EXPECT_EQ(ReadRemotePortByte() & 0x04, 0x04);
    card.PressKey(19);
    EXPECT_EQ(ReadRemotePortByte() >> 3, 19);
    PictureValues = TPictureValues{};
    VideoIC = nullptr;
    EXPECT_EQ(ReadRemotePortByte(), -1);
}

TEST_F(Bridges, AudioChipsAndMixerLinesAsTheWindowsReachThem) {
    auto& card = simcard::Card::Instance();
    // No processor: the chip calls say so, and switching to the tuner binds the chip object as the processor.
    AudioProcessor = nullptr;
    AudioDecoder = nullptr;
    int lo = 0, hi = 0;
    bool stereo = true, sap = true;
    EXPECT_FALSE(AudioProcessorExists());
    EXPECT_FALSE(AudioVolumeLimits(lo, hi));
    EXPECT_FALSE(StereoDecoderStatus(stereo, sap));
    ASSERT_TRUE(TakeAudioProcessor());
    EXPECT_EQ(AudioProcessor, &AudioIC_TDA8425);
    ASSERT_TRUE(AudioVolumeLimits(lo, hi));
    EXPECT_EQ(lo, 235);
    EXPECT_EQ(hi, 255);
    // Input and sound modes reach the card's switch register; the input bit rides on every mode.
    app::AudioSelectInput(1);
    EXPECT_EQ(card.AudioRegister(0x08), 0xCF);
    const std::pair<int, int> modes[] = {{15, 0xCB}, {16, 0xCD}, {14, 0xCF}, {99, 0xCF}};
    for (auto [operation, reg] : modes) {
        app::AudioSoundMode(operation);
        EXPECT_EQ(card.AudioRegister(0x08), reg) << operation;
    }
    app::AudioSelectInput(0);
    app::AudioSoundMode(15);
    EXPECT_EQ(card.AudioRegister(0x08), 0xCA);

    // The stereo decoder's status: both carriers at once count as neither.
    ASSERT_TRUE(AudioIC_TDA9850.Load());
    AudioDecoder = &AudioIC_TDA9850;
    const auto keepRead = AudioIC_TDA9850.ReadI2CByte;
    AudioIC_TDA9850.ReadI2CByte = ReadStereoStatus;
    const std::tuple<int, bool, bool> statuses[] = {
        {0x20, true, false}, {0x40, false, true}, {0x60, false, false}, {0x00, false, false}};
    for (auto [byte, wantStereo, wantSap] : statuses) {
        stereoStatusByte = uint8_t(byte);
        ASSERT_TRUE(StereoDecoderStatus(stereo, sap));
        EXPECT_EQ(stereo, wantStereo) << byte;
        EXPECT_EQ(sap, wantSap) << byte;
    }
    AudioIC_TDA9850.ReadI2CByte = keepRead;
    AudioDecoder = nullptr;
    AudioProcessor = nullptr;

    // Playback mutes the speaker lines of the selected record sources, matched by name; live un-mutes them.
    simcard::Card::MixerState mixer;
    mixer.recordItems = {"Line", "Mic", "CD"};
    mixer.recordSelected = {true, false, true};
    mixer.speakerSources = {"Mic", "CD", "Wave", "Line"};
    card.SetMixer(mixer);
    hardware::SetMixer(hardware::OpenVirtualCardMixer(card));
    ::MuteRecordSources(true);
    EXPECT_EQ(card.Mixer().speakerMuted, (std::vector<bool>{false, true, false, true}));
    ::MuteRecordSources(false);
    EXPECT_EQ(card.Mixer().speakerMuted, (std::vector<bool>(4, false)));

    // The capture operation window's volume bar and buttons work the mixer's master line.
    MainInfo->MixerPresent = true;
    playback::OperationState() = playback::TOperationState{};
    card.SetMaster(0x8000, 0x8000, false);
    ShowOperationWindow();
    ASSERT_TRUE(frmCaptureOperation);
    EXPECT_EQ(frmCaptureOperation->ProgressBarVolume->value(), 0x8000);
    frmCaptureOperation->btnIncVolume->click();
    EXPECT_EQ(card.Mixer().masterLeft, 0x8000u + playback::kVolumeStep);
    EXPECT_EQ(card.Mixer().masterRight, 0x8000u + playback::kVolumeStep);
    frmCaptureOperation->btnMuteOn->click();
    EXPECT_TRUE(card.Mixer().masterMuted);
    frmCaptureOperation->btnDecVolume->click(); // a volume change un-mutes
    EXPECT_FALSE(card.Mixer().masterMuted);
    EXPECT_EQ(card.Mixer().masterLeft, 0x8000u);
    CloseOperationWindow();
    playback::OperationState() = playback::TOperationState{};
    hardware::SetMixer(nullptr);
}

} // namespace
