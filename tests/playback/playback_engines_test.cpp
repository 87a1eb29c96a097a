// The two playback engines driven through the playback control, checked by what reaches the screen: every
// picture the virtual card renders carries its frame number, and a listener on the display device reads
// that number back from the overlay each time the overlay shows something new.
#include "core/main_info.h"
#include "codec/zov2_encoder.h"
#include "codec/zov2_quality.h"
#include "capture/capture_project.h"
#include "display/direct_draw.h"
#include "platform/audio/wave_out.h"
#include "platform/ddraw/ddraw.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/modal_runner.h"
#include "platform/vfw/avi_writer.h"
#include "platform/vfw/index_files.h"
#include "playback/play_index.h"
#include "playback/play_movie_base.h"
#include "playback/playback_control.h"
#include "simcard/frame_code.h"
#include "simcard/render.h"
#include "tests/support/test_hosts.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace vistrel;

namespace {

constexpr int W = 352, H = 240;

// Frame n of a recording is the card's picture of field counter 2n, so its code is n.
std::vector<uint8_t> Picture(uint32_t n, int w = W, int h = H) {
    return simcard::StudioFrame(w, h, n);
}

// The frame codes shown on the overlay, in order (-1: a picture without a readable code).
class PresentedCodes {
public:
    PresentedCodes() {
        id_ = ddraw::DisplayDevice::Instance().AddListener([this] { OnShown(); });
    }
    ~PresentedCodes() { ddraw::DisplayDevice::Instance().RemoveListener(id_); }
    std::vector<int> Take() {
        std::lock_guard g(lock_);
        return std::exchange(codes_, {});
    }
    int Last() {
        std::lock_guard g(lock_);
        return codes_.empty() ? -2 : codes_.back();
    }
    // Called with every code as it is read (on the presenting thread).
    std::function<void(int)> check;

private:
    void OnShown() {
        ddraw::OverlayState ov;
        if (!ddraw::DisplayDevice::Instance().CurrentOverlay(ov) || !ov.surface) return;
        int code = -1;
        {
            auto lock = ov.surface->LockFront();
            if (!lock.bits()) return;
            simcard::PictureView v{lock.bits(), ov.surface->Desc().width, ov.surface->Desc().height,
                                   lock.pitch(), simcard::PixelFormat::UYVY};
            if (auto c = simcard::ReadFrameCode(v)) code = int(*c);
        }
        std::lock_guard g(lock_);
        // Repeated presents of the same picture (overlay updates) count once.
        if (codes_.empty() || codes_.back() != code) codes_.push_back(code);
        if (check) check(code);
    }
    std::mutex lock_;
    std::vector<int> codes_;
    int id_ = 0;
};

template <class F>
bool WaitFor(F done, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class PlaybackEngines : public ::testing::Test {
protected:
    void SetUp() override {
        audio::SetPreferredBackend(audio::Backend::Null);
        ui::ModalRunner::SetResponder([this](QDialog&) {
            ++dialogs_;
            return 0;
        });
        prefix_ = std::make_unique<test::TempPrefix>();
        fs::create_directories(prefix::MapPath("c:\\rec"));
        MainInfo = new TMainInfo();
        MainInfo->VideoWidth = W;
        MainInfo->VideoHeight = H;
        MainInfo->PLAYBACKUSEOVERLAY = true;
        CaptureProject = new TCaptureProject(captureHost_);
        CaptureProject->QualityWord = codec::ConcreteQualityWord({8, 40}, false);
        CaptureProject->FrameRate = 29970;
        CaptureProject->AudioFormatIndex = 12; // no sound
        DDraw = new TDirectDraw();
        ASSERT_TRUE(DDraw->OpenPlaybackDisplay());
        DDraw->playbackRect = {0, 0, W, H};
        shown_ = std::make_unique<PresentedCodes>();
    }
    void TearDown() override {
        if (PlayMovieProject) ClosePlayback();
        PlayMovieProject = nullptr;
        shown_.reset();
        delete DDraw;
        DDraw = nullptr;
        delete CaptureProject;
        CaptureProject = nullptr;
        delete MainInfo;
        MainInfo = nullptr;
        ui::ModalRunner::SetResponder({});
    }
    PlayMovieProjectBaseType* Start(const std::string& file, bool timeShift) {
        MainInfo->TimeShiftPlaying = timeShift;
        AVIPlayInfo.autoPlay = false;
        AVIPlayInfo.fileName = file;
        SetPlayMovieProjectActive();
        return PlayMovieProject && PlayMovieProject->state.load() != TPlayState::Closed ? PlayMovieProject
                                                                                        : nullptr;
    }
    std::unique_ptr<test::TempPrefix> prefix_;
    test::TestCaptureHost captureHost_;
    test::TestPlaybackHost playbackHost_;
    test::TestOperationHost operationHost_;
    std::unique_ptr<PresentedCodes> shown_;
    int dialogs_ = 0;
};

// A ZOV2 time-shift recording as the capture writes it, with the index builder following it.
struct GrowingRecording {
    explicit GrowingRecording(const std::string& stored, int w = W, int h = H)
        : width(w), height(h), avi(prefix::MapPath(stored)),
          builder(avi, avi.parent_path() / (avi.stem().string() + ".vdx"),
                  avi.parent_path() / (avi.stem().string() + ".adx")) {
        enc.SetQuality(8, 40);
        vfw::AviWriter::Config c;
        c.video = vfw::VideoFormat::Extended(w, h, 16, vfw::kFccZOV2,
                                             codec::ConcreteQualityWord({8, 40}, false), vfw::kFccZOV2);
        c.microSecPerFrame = 33367;
        ok = writer.Create(avi, c);
    }
    void Append(uint32_t frames) {
        std::vector<uint8_t> payload(codec::Zov2Encoder::MaxPayloadSize(width, height, false));
        for (uint32_t i = 0; i < frames; ++i) {
            const auto pic = Picture(written, width, height);
            const size_t len =
                enc.Encode(pic.data(), width * 2, width, height, false, payload.data(), payload.size());
            ASSERT_GT(len, 0u);
            ASSERT_TRUE(writer.AddVideoFrame(payload.data(), uint32_t(len)));
            ++written; // before its index entry exists
        }
        ASSERT_EQ(builder.Poll(now += 40, {}), vfw::IndexBuilder::State::Running);
        ASSERT_EQ(builder.VideoEntries(), written.load());
    }
    int width, height;
    fs::path avi;
    vfw::AviWriter writer;
    vfw::IndexBuilder builder;
    codec::Zov2Encoder enc;
    std::atomic<uint32_t> written{0};
    uint32_t now = 1000;
    bool ok = false;
};

void ExpectStrictly(const std::vector<int>& codes, bool rising) {
    for (size_t i = 1; i < codes.size(); ++i)
        if (rising)
            ASSERT_GT(codes[i], codes[i - 1]) << "at " << i;
        else
            ASSERT_LT(codes[i], codes[i - 1]) << "at " << i;
}

} // namespace

TEST_F(PlaybackEngines, IndexEngineStepsAndFollowsAGrowingRecordingWithoutPassingItsEnd) {
    GrowingRecording rec("c:\\rec\\ts.avi");
    ASSERT_TRUE(rec.ok);
    rec.Append(20);
    auto* e = Start("c:\\rec\\ts.avi", true);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->engineKind, TEngineKind::Index);
    EXPECT_EQ(e->displayMethod.load(), TDisplayMethod::Overlay);
    EXPECT_EQ(e->frameCount.load(), 20);
    EXPECT_EQ(e->slider->Max.load(), 19);
    EXPECT_EQ(shown_->Take(), std::vector<int>{1});

    // Single steps land on exactly the next and previous frame, and stop at both ends.
    StepForward();
    StepForward();
    StepBack();
    StepBack();
    StepBack();
    EXPECT_EQ(shown_->Take(), (std::vector<int>{2, 3, 2, 1}));
    e->slider->SetPosition(18);
    StepForward();
    StepForward();
    EXPECT_EQ(shown_->Take(), (std::vector<int>{19}));

    // Play from the start while the capture keeps writing at its own rate. No picture may come from a
    // frame the recording does not hold yet.
    std::atomic<int> pastEnd{-1};
    shown_->check = [&](int code) {
        if (code < 0 || code >= int(rec.written.load())) pastEnd = code;
    };
    e->slider->SetPosition(1);
    e->position = 1;
    PlayForwardNormal();
    for (int round = 0; round < 12; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rec.Append(3);
        e->RefreshLength();
    }
    // The end reached, the loop stops on the last written frame; the next refresh carries on.
    ASSERT_TRUE(WaitFor([&] {
        e->RefreshLength();
        return shown_->Last() == int(rec.written.load()) - 1 && !e->IsPlaying();
    }));
    EXPECT_EQ(pastEnd.load(), -1);
    const auto played = shown_->Take();
    ExpectStrictly(played, true);
    EXPECT_EQ(played.back(), 55);

    // Paused by the user, a refresh only lengthens the slider.
    PausePlayback();
    rec.Append(6);
    e->RefreshLength();
    EXPECT_EQ(e->slider->Max.load(), 61);
    EXPECT_EQ(PlaybackThread, nullptr);
    EXPECT_FALSE(e->IsPlaying());
    shown_->check = nullptr;
}

TEST_F(PlaybackEngines, AviEngineReversesStepsAndRestartsFasterFromWhereItIs) {
    constexpr uint32_t kFrames = 60;
    {
        vfw::AviWriter w;
        vfw::AviWriter::Config c;
        c.video = vfw::VideoFormat::Plain(W, H, 16, vfw::kFccUYVY);
        c.microSecPerFrame = 33367;
        ASSERT_TRUE(w.Create(prefix::MapPath("c:\\rec\\u.avi"), c));
        for (uint32_t n = 0; n < kFrames; ++n) {
            const auto pic = Picture(n);
            ASSERT_TRUE(w.AddVideoFrame(pic.data(), uint32_t(pic.size())));
        }
        ASSERT_TRUE(w.Close());
    }
    auto* e = Start("c:\\rec\\u.avi", false);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->engineKind, TEngineKind::Avi);
    ASSERT_EQ(e->displayMethod.load(), TDisplayMethod::Overlay);
    ASSERT_EQ(e->slider->Max.load(), 59);
    shown_->Take();

    // Jumps move a twentieth of the slider and stop at its ends; steps move one frame.
    const struct {
        void (*command)();
        int from, to;
    } moves[] = {{JumpForward, 1, 3}, {JumpForward, 58, 59}, {JumpForward, 59, 59},
                 {JumpBack, 2, 1},    {JumpBack, 30, 28},    {StepForward, 59, 59},
                 {StepBack, 1, 1},    {StepBack, 31, 30},    {StepForward, 31, 32}};
    for (const auto& m : moves) {
        e->slider->SetPosition(m.from);
        m.command();
        EXPECT_EQ(e->position.load(), m.to) << m.from;
        EXPECT_EQ(shown_->Last(), m.to) << m.from;
    }

    // Reverse from frame 40: every picture is an earlier frame than the one before, down to frame 1.
    e->slider->SetPosition(40);
    e->position = 40;
    shown_->Take();
    PlayBackwardNormal();
    ASSERT_TRUE(WaitFor([&] { return shown_->Last() == 1; }));
    PausePlayback();
    auto codes = shown_->Take();
    EXPECT_EQ(codes.front(), 40);
    ExpectStrictly(codes, false);
    // A pause, step or jump at once after the start wins however late the loop gets going (were it to
    // begin after them, it would play on at frame 1 while they wait for its thread). The step and the
    // jump decide on IsPlaying, which is false until the loop begins.
    void (*const after[])() = {PausePlayback, StepForward, JumpBack};
    for (int i = 0; i < 45; ++i) {
        e->slider->SetPosition(2);
        e->position = 2;
        PlayBackwardNormal();
        after[i % 3]();
        EXPECT_FALSE(e->IsPlaying()) << i;
    }
    shown_->Take();

    // Forward again; the switch to 2x restarts from the frame on the screen, not from where play began.
    PlayForwardNormal();
    ASSERT_TRUE(WaitFor([&] { return shown_->Last() >= 10; }));
    SetSpeed(TPlaySpeed::Double);
    // At the end the picture is the last frame, where the slider is put, even when 2x skips over it.
    ASSERT_TRUE(WaitFor([&] { return shown_->Last() == 59 && !e->IsPlaying(); }));
    codes = shown_->Take();
    ExpectStrictly(codes, true);
    EXPECT_EQ(e->slider->Position.load(), 59);
}

// A 576-line recording is larger than the 480-line picture buffers; it plays all the same.
TEST_F(PlaybackEngines, IndexEnginePlaysFullPalFrames) {
    MainInfo->VideoWidth = 704;
    MainInfo->VideoHeight = 576;
    CaptureProject->FrameRate = 25000;
    DDraw->playbackRect = {0, 0, 704, 576};
    GrowingRecording rec("c:\\rec\\pal.avi", 704, 576);
    ASSERT_TRUE(rec.ok);
    rec.Append(4);
    auto* e = Start("c:\\rec\\pal.avi", true);
    ASSERT_NE(e, nullptr);
    StepForward();
    StepForward();
    EXPECT_EQ(shown_->Take(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(dialogs_, 0);
}

// Half-height wide recordings are shown at full height.
TEST_F(PlaybackEngines, IndexEngineDoublesHalfHeightWideFrames) {
    MainInfo->VideoWidth = 704;
    MainInfo->VideoHeight = 240;
    TPlayMovieUseIndex engine;
    engine.movieName = "c:\\rec\\none.avi";
    engine.Open(false); // the recording is missing: the size decision comes first
    EXPECT_EQ(playbackHost_.resizedTo, std::make_pair(704, 480));
    EXPECT_EQ(MainInfo->VideoHeight, 480);
    EXPECT_EQ(dialogs_, 1); // and the missing recording is reported
}

// An overlay without a back buffer cannot be decoded into while it shows: both engines present the
// same pictures through their frame buffers instead.
TEST_F(PlaybackEngines, EnginesPresentThroughTheFrameCopyWhenTheOverlayHasNoBackBuffer) {
    GrowingRecording rec("c:\\rec\\ts.avi");
    ASSERT_TRUE(rec.ok);
    rec.Append(4);
    ASSERT_TRUE(rec.writer.Close());
    for (const bool timeShift : {true, false}) {
        ASSERT_TRUE(DDraw->OpenPlaybackDisplay()); // closing playback released it
        ddraw::DisplayDevice::Instance().FailSurfaceCreation(ddraw::kCapsFlip, 1);
        auto* e = Start("c:\\rec\\ts.avi", timeShift);
        ASSERT_NE(e, nullptr) << timeShift;
        ASSERT_EQ(e->engineKind, timeShift ? TEngineKind::Index : TEngineKind::Avi);
        ASSERT_EQ(e->displayMethod.load(), TDisplayMethod::Overlay);
        ASSERT_NE(DDraw->overlaySurface, nullptr);
        ASSERT_EQ(DDraw->overlaySurface->Desc().backBuffers, 0);
        StepForward();
        StepForward();
        EXPECT_EQ(shown_->Take(), (std::vector<int>{1, 2, 3})) << timeShift;
        ClosePlayback();
        PlayMovieProject = nullptr;
    }
    EXPECT_EQ(dialogs_, 0);
}

// A file whose header or stream format claims a picture no codec or card makes is refused before the
// video window is sized to it, with the size named in the error.
TEST_F(PlaybackEngines, AviEngineRefusesAnOversizedPictureBeforeSizingTheWindow) {
    std::string good;
    {
        vfw::AviWriter w;
        vfw::AviWriter::Config c;
        c.video = vfw::VideoFormat::Plain(W, H, 16, vfw::kFccUYVY);
        c.microSecPerFrame = 33367;
        ASSERT_TRUE(w.Create(prefix::MapPath("c:\\rec\\ok.avi"), c));
        const auto pic = Picture(0);
        ASSERT_TRUE(w.AddVideoFrame(pic.data(), uint32_t(pic.size())));
        ASSERT_TRUE(w.Close());
        ASSERT_TRUE(prefix::ReadWholeFile(prefix::MapPath("c:\\rec\\ok.avi"), good));
    }
    auto put32 = [](std::string& d, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + size_t(i)] = char(v >> (8 * i));
    };
    // Offsets of the width/height pairs: avih's after seven fields, strf's after the header size.
    const size_t avih = good.find("avih") + 8 + 32, strf = good.find("strf") + 8 + 4;
    ASSERT_NE(good.find("avih"), std::string::npos);
    ASSERT_NE(good.find("strf"), std::string::npos);
    const auto resizedBefore = playbackHost_.resizedTo;
    QString shown;
    ui::ModalRunner::SetResponder([&](QDialog& d) {
        ++dialogs_;
        for (auto* edit : d.findChildren<QPlainTextEdit*>()) shown += edit->toPlainText();
        return 0;
    });
    for (const size_t at : {avih, strf}) {
        std::string bad = good;
        put32(bad, at, 32767);
        put32(bad, at + 4, 32767);
        ASSERT_TRUE(prefix::AtomicWriteFile(prefix::MapPath("c:\\rec\\big.avi"), bad));
        shown.clear();
        dialogs_ = 0;
        EXPECT_EQ(Start("c:\\rec\\big.avi", false), nullptr) << at;
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs_, 1) << at;
        EXPECT_TRUE(shown.contains("32767 x 32767")) << shown.toStdString();
        EXPECT_EQ(playbackHost_.resizedTo, resizedBefore) << at;
        EXPECT_EQ(MainInfo->VideoWidth, W);
    }
}

// Marking a replay point and playing from it are no play commands: a paused engine starts forward at
// normal speed, a running one keeps its direction and speed.
TEST_F(PlaybackEngines, ReplayMarkAndReplayKeepDirectionAndSpeed) {
    {
        vfw::AviWriter w;
        vfw::AviWriter::Config c;
        c.video = vfw::VideoFormat::Plain(W, H, 16, vfw::kFccUYVY);
        c.microSecPerFrame = 33367;
        ASSERT_TRUE(w.Create(prefix::MapPath("c:\\rec\\r.avi"), c));
        for (uint32_t n = 0; n < 60; ++n) {
            const auto pic = Picture(n);
            ASSERT_TRUE(w.AddVideoFrame(pic.data(), uint32_t(pic.size())));
        }
        ASSERT_TRUE(w.Close());
    }
    auto* e = Start("c:\\rec\\r.avi", false);
    ASSERT_NE(e, nullptr);
    // (The loop marks the engine playing once its thread runs.)
    auto expectPlaying = [&](TPlayDirection d, TPlaySpeed s, const char* when) {
        EXPECT_TRUE(WaitFor([&] { return e->IsPlaying(); })) << when;
        EXPECT_EQ(e->direction.load(), d) << when;
        EXPECT_EQ(e->speed.load(), s) << when;
    };

    e->slider->SetPosition(10);
    e->position = 10;
    TakeReplayThumbnail();
    EXPECT_EQ(e->replayPosition, 10);
    expectPlaying(TPlayDirection::Forward, TPlaySpeed::Normal, "marked while paused");
    PausePlayback();

    // Backward at a quarter of the speed: 50 frames take seconds, so the loop is still running.
    e->slider->SetPosition(50);
    e->position = 50;
    PlayBackwardNormal();
    ASSERT_TRUE(WaitFor([&] { return e->IsPlaying(); }));
    SetSpeed(TPlaySpeed::Quarter);
    ASSERT_TRUE(WaitFor([&] { return e->IsPlaying(); }));
    TakeReplayThumbnail();
    expectPlaying(TPlayDirection::Backward, TPlaySpeed::Quarter, "marked while playing");
    const int32_t mark = e->replayPosition;
    ASSERT_GT(mark, 2);
    ASSERT_TRUE(WaitFor([&] { return e->position.load() < mark; }));
    shown_->Take();
    PlayFromReplay();
    expectPlaying(TPlayDirection::Backward, TPlaySpeed::Quarter, "replayed while playing");
    // The loop shown frames below the mark only; the replay shows the mark again.
    std::vector<int> codes;
    EXPECT_TRUE(WaitFor([&] {
        for (int c : shown_->Take()) codes.push_back(c);
        return std::find(codes.begin(), codes.end(), mark) != codes.end();
    }));
}

// Frames are decoded to the depth of the screen they are drawn on: 16 bits on a 16-bit screen, 24 on
// deeper ones.
TEST_F(PlaybackEngines, FramesDecodeToTheScreensDepth) {
    {
        vfw::AviWriter w;
        vfw::AviWriter::Config c;
        c.video = vfw::VideoFormat::Plain(W, H, 24, vfw::kBiRgb);
        c.microSecPerFrame = 33367;
        ASSERT_TRUE(w.Create(prefix::MapPath("c:\\rec\\rgb.avi"), c));
        std::vector<uint8_t> frame(size_t(W) * H * 3, 0x40);
        for (int n = 0; n < 3; ++n) ASSERT_TRUE(w.AddVideoFrame(frame.data(), uint32_t(frame.size())));
        ASSERT_TRUE(w.Close());
    }
    const ddraw::ScreenInfo before = ddraw::DisplayDevice::Instance().Screen();
    for (const uint32_t bits : {16u, 32u}) {
        ddraw::ScreenInfo screen = before;
        screen.format = bits == 16 ? ddraw::RgbFormat(16, 0xF800, 0x07E0, 0x001F)
                                   : ddraw::RgbFormat(32, 0xFF0000, 0xFF00, 0xFF);
        ddraw::DisplayDevice::Instance().SetScreen(screen);
        ASSERT_TRUE(DDraw->OpenPlaybackDisplay());
        auto* e = Start("c:\\rec\\rgb.avi", false);
        ASSERT_NE(e, nullptr) << bits;
        EXPECT_EQ(e->outputBits, bits == 16 ? 16 : 24);
        StepForward();
        EXPECT_EQ(e->failedFrames.load(), 0u) << bits;
        ClosePlayback();
        PlayMovieProject = nullptr;
    }
    ddraw::DisplayDevice::Instance().SetScreen(before);
    EXPECT_EQ(dialogs_, 0);
}

// Sound whose index does not reach the play position yet (near the live end) cannot be fed: the sound is
// off again rather than "on" with nothing queued, which no finished buffer would ever restart.
TEST_F(PlaybackEngines, IndexEngineSoundThatCannotBeFedIsOff) {
    MainInfo->MixerPresent = true;
    MainInfo->AudioChannels = 1;
    MainInfo->AudioSamplesPerSec = 11025;
    MainInfo->AudioBitsPerSample = 8;
    CaptureProject->AudioFormatIndex = 0;
    const fs::path avi = prefix::MapPath("c:\\rec\\snd.avi");
    {
        vfw::AviWriter w;
        vfw::AviWriter::Config c;
        c.video = vfw::VideoFormat::Extended(W, H, 16, vfw::kFccZOV2,
                                             codec::ConcreteQualityWord({8, 40}, false), vfw::kFccZOV2);
        c.microSecPerFrame = 33367;
        c.hasAudio = true;
        c.audio = vfw::WaveFormat::Pcm(11025, 8, 1);
        ASSERT_TRUE(w.Create(avi, c));
        codec::Zov2Encoder enc;
        enc.SetQuality(8, 40);
        std::vector<uint8_t> payload(codec::Zov2Encoder::MaxPayloadSize(W, H, false));
        const std::vector<uint8_t> sound(1024, 0x80);
        for (uint32_t n = 0; n < 90; ++n) {
            const auto pic = Picture(n);
            const size_t len = enc.Encode(pic.data(), W * 2, W, H, false, payload.data(), payload.size());
            ASSERT_TRUE(w.AddVideoFrame(payload.data(), uint32_t(len)));
            // Only the first second has its sound written so far.
            if (n < 30 && n % 3 == 0) {
                ASSERT_TRUE(w.AddAudio(sound.data(), uint32_t(sound.size())));
            }
        }
        ASSERT_TRUE(w.Close());
        vfw::IndexBuilder b(avi, avi.parent_path() / "snd.vdx", avi.parent_path() / "snd.adx");
        ASSERT_EQ(b.Poll(1000, {}), vfw::IndexBuilder::State::Ended);
    }
    auto* e = Start("c:\\rec\\snd.avi", true);
    ASSERT_NE(e, nullptr);
    e->slider->SetPosition(60);
    e->position = 60;
    PlayForwardNormal();
    ASSERT_TRUE(WaitFor([&] { return e->shownFrames.load() >= 3; }));
    EXPECT_FALSE(e->audioOn);
    PausePlayback();
}
