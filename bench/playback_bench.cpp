// The time-shift player's cost on a 704 × 576 ZOV2 recording, on both ways of presenting: through the
// overlay (UYVY) and through the device-independent bitmap drawn into the screen's format (the default,
// with the overlay setting off). For each: pictures presented per second at 4x, and CPU per played second
// at 1x (silent, and with the recording's sound on the null sound device), as a ratio to decoding the same
// payloads into the same output paced at the same rate, measured in the same run; and the bitmap path's
// CPU at 1x as a ratio to the overlay path's, the two played in turn. The player paces itself, so at 4x
// it cannot present more than four times the recording's rate (100 pictures a second here) however fast
// the decoder is. The file player's CPU per played second at 1x (it shows ZOV2 through the overlay) is
// measured the same way.
#include "core/main_info.h"
#include "codec/zov2_encoder.h"
#include "codec/zov2_quality.h"
#include "capture/capture_project.h"
#include "display/direct_draw.h"
#include "platform/audio/wave_out.h"
#include "platform/prefix/prefix.h"
#include "platform/vfw/avi_writer.h"
#include "platform/vfw/codec_manager.h"
#include "platform/vfw/index_files.h"
#include "playback/play_index.h"
#include "playback/play_vfw.h"
#include "playback/playback_control.h"
#include "simcard/render.h"
#include "tests/support/test_hosts.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using namespace vistrel;
namespace fs = std::filesystem;
constexpr int kW = 704, kH = 576, kFrames = 50; // two seconds at 25 frames a second
// The sound as the capture writes it: 44.1 kHz 16-bit stereo in blocks of the index's default size.
constexpr int kRate = 44100, kSoundBlock = 16376;
const char* const kStored = "c:\\bench\\pal.avi";

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint32_t QualityWord() {
    return codec::ConcreteQualityWord({8, 40}, false);
}

// Writes the recording and its index once; returns the compressed frames for the decoder baseline.
const std::vector<std::vector<uint8_t>>& Recording() {
    static const std::vector<std::vector<uint8_t>> frames = [] {
        static char dir[] = "/tmp/vistrel-playbench-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        setenv("VISTREL_PREFIX", dir, 1);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(dir, ec);
        });
        const fs::path avi = prefix::MapPath(kStored);
        fs::create_directories(avi.parent_path());
        vfw::AviWriter w;
        vfw::AviWriter::Config c;
        c.video = vfw::VideoFormat::Extended(kW, kH, 16, vfw::kFccZOV2, QualityWord(), vfw::kFccZOV2);
        c.microSecPerFrame = 40000;
        c.hasAudio = true;
        c.audio = vfw::WaveFormat::Pcm(kRate, 16, 2);
        if (!w.Create(avi, c)) std::abort();
        const std::vector<uint8_t> silence(kSoundBlock, 0);
        uint64_t soundBytes = 0;
        codec::Zov2Encoder enc;
        enc.SetQuality(8, 40);
        simcard::VideoState s;
        s.content = simcard::VideoState::Content::Studio;
        s.is525 = false;
        simcard::PictureLayout l = simcard::FullFrame(s);
        l.width = kW;
        std::vector<uint8_t> pic(size_t(kW) * kH * 2),
            payload(codec::Zov2Encoder::MaxPayloadSize(kW, kH, false));
        std::vector<std::vector<uint8_t>> out;
        for (int n = 0; n < kFrames; ++n) {
            simcard::RenderPicture(s, uint32_t(2 * n), l, pic.data(), size_t(kW) * 2);
            const size_t len = enc.Encode(pic.data(), kW * 2, kW, kH, false, payload.data(), payload.size());
            if (!len || !w.AddVideoFrame(payload.data(), uint32_t(len))) std::abort();
            out.emplace_back(payload.begin(), payload.begin() + ptrdiff_t(len));
            const uint64_t due = uint64_t(n + 1) * kRate / 25 * 4;
            for (; soundBytes + kSoundBlock <= due; soundBytes += kSoundBlock)
                if (!w.AddAudio(silence.data(), kSoundBlock)) std::abort();
        }
        if (!w.Close()) std::abort();
        vfw::IndexBuilder b(avi, prefix::MapPath(vfw::VideoIndexName(kStored)),
                            prefix::MapPath(vfw::AudioIndexName(kStored)));
        uint32_t now = 0;
        while (b.Poll(now += 20, {}) == vfw::IndexBuilder::State::Running || b.VideoEntries() == 0)
            if (now > 100000) std::abort();
        if (b.VideoEntries() != uint32_t(kFrames)) std::abort();
        return out;
    }();
    return frames;
}

// The output a path decodes into: UYVY for the overlay, a 24-bit bitmap for the bitmap path.
vfw::BitmapInfoHeader OutputOf(bool overlay) {
    return overlay ? vfw::MakeOutputHeader(kW, kH, true, 16) : vfw::MakeOutputHeader(kW, kH, false, 24);
}

// Decoding the recording's payloads alone into a path's output, paced at `fps` pictures a second for
// about `seconds`, as the player paces itself: CPU seconds per second of it.
double PacedDecodeCpuPerSecond(bool overlay, double fps, double seconds) {
    const auto& frames = Recording();
    auto d = vfw::OpenDecompressor(vfw::kFccVIDC, vfw::kFccZOV2);
    auto in = vfw::VideoFormat::Extended(kW, kH, 16, vfw::kFccZOV2, QualityWord(), vfw::kFccZOVA);
    if (!d || !d->Begin(in, OutputOf(overlay))) std::abort();
    std::vector<uint8_t> out(d->OutputBytes());
    const int count = int(fps * seconds);
    const auto period = std::chrono::duration<double>(1.0 / fps);
    const auto t0 = std::chrono::steady_clock::now();
    const double w0 = WallSeconds(), c0 = CpuSeconds();
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(
            t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * i));
        const auto& f = frames[size_t(i) % frames.size()];
        if (!d->Decompress(f.data(), f.size(), out.data(), out.size(), vfw::kDecompressHurryUp)) std::abort();
    }
    return (CpuSeconds() - c0) / (WallSeconds() - w0);
}

void SetUpOnce() {
    static const bool done = [] {
        Recording();
        MainInfo = new TMainInfo();
        MainInfo->VideoWidth = kW;
        MainInfo->VideoHeight = kH;
        MainInfo->PLAYBACKUSEOVERLAY = true;
        MainInfo->AudioChannels = 2;
        MainInfo->AudioSamplesPerSec = kRate;
        MainInfo->AudioBitsPerSample = 16;
        static test::TestCaptureHost captureHost;
        static test::TestPlaybackHost playbackHost;
        CaptureProject = new TCaptureProject(captureHost);
        CaptureProject->QualityWord = QualityWord();
        CaptureProject->FrameRate = 25000;
        CaptureProject->AudioFormatIndex = 0;
        DDraw = new TDirectDraw();
        if (!DDraw->OpenPlaybackDisplay()) std::abort();
        DDraw->playbackRect = {0, 0, kW, kH};
        DDraw->playbackSource = CurrentPlaybackSource;
        // What a machine without a sound card plays on, and the same on every machine.
        audio::SetPreferredBackend(audio::Backend::Null);
        return true;
    }();
    (void)done;
}

// Makes `e` the engine that presents through the overlay or the bitmap, opening the recording in it.
void Activate(PlayMovieProjectBaseType* e, bool timeShift, bool overlay) {
    SetUpOnce();
    const TDisplayMethod wanted = overlay ? TDisplayMethod::Overlay : TDisplayMethod::Dib;
    if (PlayMovieProject == e && e->displayMethod.load() == wanted) return;
    if (PlayMovieProject) {
        PlayMovieProject->Close();
        PlayMovieProject->active = false;
    }
    MainInfo->TimeShiftPlaying = timeShift;
    MainInfo->MixerPresent = true; // the sound's block size is taken at opening
    MainInfo->VideoWidth = kW;
    MainInfo->VideoHeight = kH;
    // Out of the live modes the overlay setting chooses the path, as in the program.
    MainInfo->PreviousMode = 3;
    MainInfo->PLAYBACKUSEOVERLAY = overlay;
    PlayMovieProject = e;
    e->active = true;
    e->movieName = kStored;
    if (!e->Open(false) || e->displayMethod.load() != wanted) std::abort();
    e->held = true; // no refresh restarts it behind the benchmark's back
}

// The player as time-shift playback opens it.
TPlayMovieUseIndex& Player(bool overlay) {
    Activate(&PlayMovieUseIndex, true, overlay);
    return PlayMovieUseIndex;
}

// The player of finished files.
TPlayMovieUseVFW& FilePlayer(bool overlay) {
    Activate(&PlayMovieUseVFW, false, overlay);
    return PlayMovieUseVFW;
}

// One play loop from frame 1 to the end on this thread; returns the pictures it presented.
uint32_t PlayThrough(PlayMovieProjectBaseType& e, TPlaySpeed speed, bool sound = false) {
    MainInfo->MixerPresent = sound;
    e.Stop();
    e.state = TPlayState::Stopped;
    e.position = 1;
    e.speed = speed;
    const uint32_t before = e.shownFrames.load();
    e.PlayForward();
    if (e.failedFrames.load() != 0) std::abort();
    return e.shownFrames.load() - before;
}

// Pictures presented per second at 4x, against the 100 a second the pacing allows; the path's decoding
// paced at that rate is the CPU baseline.
void Present4x(benchmark::State& state, bool overlay) {
    auto& e = Player(overlay);
    const double paced = PacedDecodeCpuPerSecond(overlay, 4 * e.framesPerSecond, 1.0);
    uint32_t shown = 0;
    double seconds = 0, cpu = 0;
    for (auto _ : state) {
        const double t0 = WallSeconds(), c0 = CpuSeconds();
        shown += PlayThrough(e, TPlaySpeed::Quadruple);
        seconds += WallSeconds() - t0;
        cpu += CpuSeconds() - c0;
    }
    const double presented = shown / seconds;
    state.counters["presented_fps"] = presented;
    state.counters["ratio_to_pacing"] = presented / (4 * e.framesPerSecond);
    state.counters["cpu_per_s"] = cpu / seconds;
    state.counters["ratio_to_paced_decode"] = (cpu / seconds) / paced;
}

// CPU per played second at 1x (all the process's threads: the sound device's too).
double PlayedCpuPerSecond(PlayMovieProjectBaseType& e, bool sound) {
    const double c0 = CpuSeconds(), t0 = WallSeconds();
    PlayThrough(e, TPlaySpeed::Normal, sound);
    return (CpuSeconds() - c0) / (WallSeconds() - t0);
}

void Cpu1x(benchmark::State& state, PlayMovieProjectBaseType& e, bool overlay, bool sound) {
    const double paced = PacedDecodeCpuPerSecond(overlay, e.framesPerSecond, 2.0);
    double sum = 0;
    int runs = 0;
    for (auto _ : state) {
        sum += PlayedCpuPerSecond(e, sound);
        ++runs;
    }
    const double perSecond = sum / std::max(1, runs);
    state.counters["cpu_ms_per_played_s"] = perSecond * 1000;
    state.counters["paced_decode_cpu_ms_per_s"] = paced * 1000;
    state.counters["ratio_to_paced_decode"] = perSecond / paced;
}

void BM_Present4xOverlay(benchmark::State& state) {
    Present4x(state, true);
}
void BM_Present4xBitmap(benchmark::State& state) {
    Present4x(state, false);
}
void BM_Cpu1xOverlay(benchmark::State& state) {
    Cpu1x(state, Player(true), true, false);
}
void BM_Cpu1xBitmap(benchmark::State& state) {
    Cpu1x(state, Player(false), false, false);
}
void BM_Cpu1xWithSoundBitmap(benchmark::State& state) {
    Cpu1x(state, Player(false), false, true);
}
// The file player shows ZOV2 through the overlay whatever the setting.
void BM_FileCpu1x(benchmark::State& state) {
    Cpu1x(state, FilePlayer(true), true, false);
}
void BM_FileCpu1xWithSound(benchmark::State& state) {
    Cpu1x(state, FilePlayer(true), true, true);
}

// The bitmap path against the overlay path at 1x, played in turn so that a change in the machine's load
// falls on both.
void BM_Cpu1xBitmapVsOverlay(benchmark::State& state) {
    double bitmap = 0, overlay = 0;
    for (auto _ : state) {
        overlay += PlayedCpuPerSecond(Player(true), false);
        bitmap += PlayedCpuPerSecond(Player(false), false);
    }
    state.counters["overlay_cpu_ms_per_s"] = overlay / double(state.iterations()) * 1000;
    state.counters["bitmap_cpu_ms_per_s"] = bitmap / double(state.iterations()) * 1000;
    state.counters["ratio_bitmap_to_overlay"] = bitmap / overlay;
}

BENCHMARK(BM_Present4xOverlay)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Present4xBitmap)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cpu1xOverlay)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cpu1xBitmap)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cpu1xWithSoundBitmap)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileCpu1x)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileCpu1xWithSound)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cpu1xBitmapVsOverlay)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
