// The time-shift player's cost on a 704 × 576 ZOV2 recording: pictures presented per second at 4x, and CPU
// per played second at 1x (silent, and with the recording's sound on the null sound device), each as a
// ratio to decoding the same frames alone in the same run. The player paces itself, so at 4x it cannot
// present more than four times the recording's rate (100 pictures a second here) however fast the
// decoder is. The file player's CPU per played second at 1x is measured the same way.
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
        char dir[] = "/tmp/vistrel-playbench-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        setenv("VISTREL_PREFIX", dir, 1);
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

// Decoding alone, to UYVY as the overlay path asks: wall and CPU seconds per frame.
void DecodeAlone(double& wallPerFrame, double& cpuPerFrame) {
    const auto& frames = Recording();
    auto d = vfw::OpenDecompressor(vfw::kFccVIDC, vfw::kFccZOV2);
    auto in = vfw::VideoFormat::Extended(kW, kH, 16, vfw::kFccZOV2, QualityWord(), vfw::kFccZOVA);
    if (!d || !d->Begin(in, vfw::MakeOutputHeader(kW, kH, true, 16))) std::abort();
    std::vector<uint8_t> out(d->OutputBytes());
    const int rounds = 3;
    const double w0 = WallSeconds(), c0 = CpuSeconds();
    for (int r = 0; r < rounds; ++r)
        for (const auto& f : frames)
            if (!d->Decompress(f.data(), f.size(), out.data(), out.size(), vfw::kDecompressHurryUp))
                std::abort();
    wallPerFrame = (WallSeconds() - w0) / (rounds * kFrames);
    cpuPerFrame = (CpuSeconds() - c0) / (rounds * kFrames);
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

// Makes `e` the engine that presents through the overlay, opening the recording in it.
void Activate(PlayMovieProjectBaseType* e, bool timeShift) {
    SetUpOnce();
    if (PlayMovieProject == e) return;
    if (PlayMovieProject) {
        PlayMovieProject->Close();
        PlayMovieProject->active = false;
    }
    MainInfo->TimeShiftPlaying = timeShift;
    MainInfo->MixerPresent = true; // the sound's block size is taken at opening
    MainInfo->VideoWidth = kW;
    MainInfo->VideoHeight = kH;
    PlayMovieProject = e;
    e->active = true;
    e->movieName = kStored;
    if (!e->Open(false) || e->displayMethod.load() != TDisplayMethod::Overlay) std::abort();
    e->held = true; // no refresh restarts it behind the benchmark's back
}

// The player as time-shift playback opens it, presenting through the overlay.
TPlayMovieUseIndex& Player() {
    Activate(&PlayMovieUseIndex, true);
    return PlayMovieUseIndex;
}

// The player of finished files.
TPlayMovieUseVFW& FilePlayer() {
    Activate(&PlayMovieUseVFW, false);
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

void BM_DecodeAlone(benchmark::State& state) {
    double wall = 0, cpu = 0;
    for (auto _ : state) DecodeAlone(wall, cpu);
    state.counters["decode_fps"] = 1.0 / wall;
    state.counters["cpu_ms_per_frame"] = cpu * 1000;
}

void BM_Present4xVsDecode(benchmark::State& state) {
    auto& e = Player();
    double wall = 0, cpu = 0;
    DecodeAlone(wall, cpu);
    uint32_t shown = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = WallSeconds();
        shown += PlayThrough(e, TPlaySpeed::Quadruple);
        seconds += WallSeconds() - t0;
    }
    const double presented = shown / seconds;
    state.counters["presented_fps"] = presented;
    state.counters["decode_fps"] = 1.0 / wall;
    state.counters["ratio_to_decode"] = presented * wall;
}

// CPU per played second at 1x (all the process's threads: the sound device's too).
void Cpu1x(benchmark::State& state, PlayMovieProjectBaseType& e, bool sound) {
    double wall = 0, cpu = 0;
    DecodeAlone(wall, cpu);
    double cpuUsed = 0, played = 0;
    for (auto _ : state) {
        const double c0 = CpuSeconds(), t0 = WallSeconds();
        PlayThrough(e, TPlaySpeed::Normal, sound);
        cpuUsed += CpuSeconds() - c0;
        played += WallSeconds() - t0;
    }
    // Decoding one played second's frames alone is the baseline.
    const double decodeSecond = cpu * e.framesPerSecond;
    state.counters["cpu_ms_per_played_s"] = cpuUsed / played * 1000;
    state.counters["decode_cpu_ms_per_s"] = decodeSecond * 1000;
    state.counters["ratio_to_decode"] = (cpuUsed / played) / decodeSecond;
}

void BM_Cpu1xVsDecode(benchmark::State& state) {
    Cpu1x(state, Player(), false);
}

void BM_Cpu1xWithSoundVsDecode(benchmark::State& state) {
    Cpu1x(state, Player(), true);
}

void BM_FileCpu1xVsDecode(benchmark::State& state) {
    Cpu1x(state, FilePlayer(), false);
}

void BM_FileCpu1xWithSoundVsDecode(benchmark::State& state) {
    Cpu1x(state, FilePlayer(), true);
}

BENCHMARK(BM_DecodeAlone)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Present4xVsDecode)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cpu1xVsDecode)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cpu1xWithSoundVsDecode)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileCpu1xVsDecode)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileCpu1xWithSoundVsDecode)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
