// Sound and picture of a recording played at normal speed stay together: the virtual card's sound has a
// tick at each whole second of its field clock and its pictures carry their frame numbers, so the frame on
// the screen when a tick is heard must be that second's frame. What is heard when comes from the
// capturing wave device, what is seen when from a listener on the display device.
#include "core/main_info.h"
#include "codec/zov2_encoder.h"
#include "codec/zov2_quality.h"
#include "capture/capture_project.h"
#include "display/direct_draw.h"
#include "platform/audio/wave_out.h"
#include "platform/clock/clock.h"
#include "platform/ddraw/ddraw.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/modal_runner.h"
#include "platform/vfw/avi_writer.h"
#include "platform/vfw/index_files.h"
#include "playback/play_movie_base.h"
#include "playback/playback_control.h"
#include "simcard/card.h"
#include "simcard/frame_code.h"
#include "simcard/render.h"
#include "tests/support/test_hosts.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace vistrel;

namespace {

constexpr int W = 352, H = 240;
constexpr uint32_t kMicrosPerFrame = 33367;
constexpr int kRate = 11025;

// The recording's length: 3.5 s (ticks at seconds 1, 2 and 3) unless VISTREL_AVSYNC_SECONDS asks for a
// longer one, over which a slow drift between sound and picture would show.
uint32_t RecordingFrames() {
    double seconds = 3.5;
    if (const char* v = std::getenv("VISTREL_AVSYNC_SECONDS")) seconds = std::clamp(std::atof(v), 3.5, 600.0);
    return uint32_t(std::lround(seconds * 1e6 / kMicrosPerFrame));
}
const uint32_t kFrames = RecordingFrames();
// The whole seconds whose tick falls on a frame that is played (play begins at frame 1 and ends on the
// last frame).
const int kTicks = int(std::ceil((kFrames - 1) * double(kMicrosPerFrame) / 1e6)) - 1;

// Frame n is the card's picture of field counter 2n (code n); its sound starts at the field clock's
// sample for that field.
std::vector<uint8_t> Picture(uint32_t n) {
    return simcard::StudioFrame(W, H, n);
}

uint64_t FirstSampleOfFrame(uint32_t n) {
    return uint64_t(std::llround(double(n) * kMicrosPerFrame * kRate / 1e6));
}

// Each code that reaches the overlay, with the clock time it got there.
class TimedCodes {
public:
    TimedCodes() {
        id_ = ddraw::DisplayDevice::Instance().AddListener([this] { OnShown(); });
    }
    ~TimedCodes() { ddraw::DisplayDevice::Instance().RemoveListener(id_); }
    // The code on the screen at `micros`, or -2 when nothing was shown yet.
    int At(int64_t micros) { return Around(micros).code; }
    // The code on the screen at `micros`, and for how long the screen had not changed then (from the
    // picture before it to the one after it; to the end of play for the last one).
    struct Screen {
        int code = -2;
        int64_t unchangedMicros = 0;
    };
    Screen Around(int64_t micros) {
        std::lock_guard g(lock_);
        Screen s;
        size_t i = 0;
        for (; i < shown_.size() && shown_[i].first <= micros; ++i) s.code = shown_[i].second;
        if (i == 0) return s;
        const int64_t next = i < shown_.size() ? shown_[i].first : micros;
        s.unchangedMicros = next - shown_[i - 1].first;
        return s;
    }
    size_t Count() {
        std::lock_guard g(lock_);
        return shown_.size();
    }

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
        const int64_t now = clock::Current().Micros();
        std::lock_guard g(lock_);
        if (shown_.empty() || shown_.back().second != code) shown_.emplace_back(now, code);
    }
    std::mutex lock_;
    std::vector<std::pair<int64_t, int>> shown_;
    int id_ = 0;
};

// A tick heard: the device's sample where it begins and the clock time it was played. A tick heard again
// within half a second (a device restarted a little before it) counts once.
struct Tick {
    uint64_t sample;
    int64_t micros;
};

// The tick's square wave jumps by 0.8 of full scale twice (at the card's default volume, a quarter of
// that); the card's tones never move that far from one sample to the next.
std::vector<Tick> FindTicks(const std::vector<audio::PlayedBlock>& blocks) {
    constexpr int kJump = int(1.2 * 0.25 * 32767);
    std::vector<Tick> ticks;
    for (const auto& b : blocks) {
        const auto* s = reinterpret_cast<const int16_t*>(b.data.data());
        const size_t frames = b.data.size() / 4;
        for (size_t i = 1; i < frames; ++i) {
            if (std::abs(int(s[2 * i]) - int(s[2 * (i - 1)])) < kJump) continue;
            const int64_t at = b.startMicros + int64_t(double(i) * 1e6 / kRate);
            if (!ticks.empty() && at < ticks.back().micros + 500000) continue; // the same tick
            ticks.push_back({b.startSample + i, at});
        }
    }
    return ticks;
}

class PlaybackSync : public ::testing::Test {
protected:
    void SetUp() override {
        audio::SetPreferredBackend(audio::Backend::Capture);
        audio::TakePlayedBlocks();
        ui::ModalRunner::SetResponder([](QDialog&) { return 0; });
        prefix_ = std::make_unique<test::TempPrefix>();
        fs::create_directories(prefix::MapPath("c:\\rec"));
        MainInfo = new TMainInfo();
        MainInfo->VideoWidth = W;
        MainInfo->VideoHeight = H;
        MainInfo->PLAYBACKUSEOVERLAY = true;
        MainInfo->MixerPresent = true;
        CaptureProject = new TCaptureProject(captureHost_);
        CaptureProject->FrameRate = 29970;
        DDraw = new TDirectDraw();
        ASSERT_TRUE(DDraw->OpenPlaybackDisplay());
        DDraw->playbackRect = {0, 0, W, H};
        shown_ = std::make_unique<TimedCodes>();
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
        audio::SetPreferredBackend(audio::Backend::Null);
    }
    // Plays the recording at normal speed from frame 1 to its end and checks each tick heard against the
    // frame on the screen at that moment.
    void PlayAndCheck(const std::string& file, bool timeShift, TEngineKind kind) {
        MainInfo->TimeShiftPlaying = timeShift;
        AVIPlayInfo.autoPlay = false;
        AVIPlayInfo.fileName = file;
        SetPlayMovieProjectActive();
        auto* e = PlayMovieProject;
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->engineKind, kind);
        ASSERT_EQ(e->displayMethod.load(), TDisplayMethod::Overlay);

        e->slider->SetPosition(1);
        e->position = 1;
        PlayForwardNormal();
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::microseconds(int64_t(kFrames) * kMicrosPerFrame * 2) +
                         std::chrono::seconds(15);
        // The playing thread sets Playing when its loop begins, which on a busy machine can come after
        // this point; a short recording may also be played through before it is looked at.
        while (!e->IsPlaying() && e->position.load() <= 1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (e->IsPlaying() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_FALSE(e->IsPlaying());
        ClosePlayback();
        PlayMovieProject = nullptr;

        const auto blocks = audio::TakePlayedBlocks();
        ASSERT_FALSE(blocks.empty()) << "the recording's sound was not played";
        const auto ticks = FindTicks(blocks);
        // Play began at frame 1, past the tick of second 0.
        ASSERT_EQ(ticks.size(), size_t(kTicks));
        // The index engine restarts its device on each finished buffer; the file engine's device plays
        // one run of samples, which holds the ticks a second of sound apart: none lost or doubled on the way.
        for (size_t i = 1; kind == TEngineKind::Avi && i < ticks.size(); ++i)
            EXPECT_NEAR(double(ticks[i].sample - ticks[i - 1].sample), kRate, 16) << i;
        // A tick is heard with its second's frame, give or take one; the picture is never ahead of the
        // sound. A picture that stood still for longer than a frame (the playing thread kept from the
        // processor on a busy machine) may be behind by as many frames more as it stood still for; such
        // ticks are reported. Beyond that, a machine busier than it has processors may keep the picture a
        // frame or two late while it catches up after a stall, at a tick or a few: one tick in ten is
        // allowed that, reported. A picture that drifts from the sound is late at most ticks and fails.
        int stalls = 0, late = 0;
        for (size_t i = 0; i < ticks.size(); ++i) {
            const int second = int(i) + 1;
            const int expected = int(std::floor(second * 1e6 / kMicrosPerFrame));
            const auto screen = shown_->Around(ticks[i].micros);
            const int held = int(screen.unchangedMicros / kMicrosPerFrame);
            const std::string what = "tick of second " + std::to_string(second) + " heard with frame " +
                                     std::to_string(screen.code) + ", the picture unchanged for " +
                                     std::to_string(screen.unchangedMicros / 1000) + " ms";
            EXPECT_LE(screen.code, expected + 1) << what;
            if (screen.code < expected - 1 - held) {
                ++late;
                std::cout << what << " (late)\n";
            } else if (screen.code < expected - 1) {
                ++stalls;
                std::cout << what << "\n";
            }
        }
        EXPECT_LE(late, std::max(1, int(ticks.size()) / 10)) << "the picture trails the sound";
        RecordProperty("picture_stalls", stalls);
    }
    std::unique_ptr<test::TempPrefix> prefix_;
    test::TestCaptureHost captureHost_;
    test::TestPlaybackHost playbackHost_;
    test::TestOperationHost operationHost_;
    std::unique_ptr<TimedCodes> shown_;
};

} // namespace

TEST_F(PlaybackSync, AviEngineShowsEachSecondsFrameWhenItsTickIsHeard) {
    {
        vfw::AviWriter w;
        vfw::AviWriter::Config c;
        c.video = vfw::VideoFormat::Plain(W, H, 16, vfw::kFccUYVY);
        c.microSecPerFrame = kMicrosPerFrame;
        c.hasAudio = true;
        c.audio = vfw::WaveFormat::Pcm(kRate, 16, 2);
        ASSERT_TRUE(w.Create(prefix::MapPath("c:\\rec\\av.avi"), c));
        auto& card = simcard::Card::Instance();
        std::vector<int16_t> sound;
        for (uint32_t n = 0; n < kFrames; ++n) {
            const auto pic = Picture(n);
            ASSERT_TRUE(w.AddVideoFrame(pic.data(), uint32_t(pic.size())));
            const uint64_t first = FirstSampleOfFrame(n), count = FirstSampleOfFrame(n + 1) - first;
            sound.resize(2 * count);
            card.RenderAudio(sound.data(), count, kRate, first);
            ASSERT_TRUE(w.AddAudio(sound.data(), uint32_t(count * 4)));
        }
        ASSERT_TRUE(w.Close());
    }
    PlayAndCheck("c:\\rec\\av.avi", false, TEngineKind::Avi);
}

TEST_F(PlaybackSync, IndexEngineShowsEachSecondsFrameWhenItsTickIsHeard) {
    CaptureProject->QualityWord = codec::ConcreteQualityWord({8, 40}, false);
    CaptureProject->AudioFormatIndex = 0;
    MainInfo->AudioChannels = 2;
    MainInfo->AudioSamplesPerSec = kRate;
    MainInfo->AudioBitsPerSample = 16;
    const fs::path avi = prefix::MapPath("c:\\rec\\ts.avi");
    vfw::AviWriter w;
    vfw::AviWriter::Config c;
    c.video = vfw::VideoFormat::Extended(W, H, 16, vfw::kFccZOV2, codec::ConcreteQualityWord({8, 40}, false),
                                         vfw::kFccZOV2);
    c.microSecPerFrame = kMicrosPerFrame;
    c.hasAudio = true;
    c.audio = vfw::WaveFormat::Pcm(kRate, 16, 2);
    ASSERT_TRUE(w.Create(avi, c));
    vfw::IndexBuilder builder(avi, avi.parent_path() / "ts.vdx", avi.parent_path() / "ts.adx");
    codec::Zov2Encoder enc;
    enc.SetQuality(8, 40);
    std::vector<uint8_t> payload(codec::Zov2Encoder::MaxPayloadSize(W, H, false));
    // Sound in blocks of a fixed size as the capture writes it, each block once its samples are due.
    constexpr uint64_t kBlock = 1024;
    auto& card = simcard::Card::Instance();
    std::vector<int16_t> sound(2 * kBlock);
    uint64_t soundWritten = 0;
    for (uint32_t n = 0; n < kFrames; ++n) {
        const auto pic = Picture(n);
        const size_t len = enc.Encode(pic.data(), W * 2, W, H, false, payload.data(), payload.size());
        ASSERT_GT(len, 0u);
        ASSERT_TRUE(w.AddVideoFrame(payload.data(), uint32_t(len)));
        const uint64_t due = FirstSampleOfFrame(n + 1);
        while (soundWritten + kBlock <= due || (n + 1 == kFrames && soundWritten < due)) {
            const uint64_t count = std::min(kBlock, due - soundWritten);
            card.RenderAudio(sound.data(), count, kRate, soundWritten);
            ASSERT_TRUE(w.AddAudio(sound.data(), uint32_t(count * 4)));
            soundWritten += count;
        }
    }
    ASSERT_EQ(builder.Poll(1000, {}), vfw::IndexBuilder::State::Running);
    ASSERT_EQ(builder.VideoEntries(), kFrames);
    PlayAndCheck("c:\\rec\\ts.avi", true, TEngineKind::Index);
}
