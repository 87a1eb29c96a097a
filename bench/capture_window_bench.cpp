// A whole capture as the application makes it: 704 × 576 ZOV2 with the card's sound, through the capture
// window, the driver's threads and the virtual card on the real clock, into an AVI file. Reports the
// frames dropped and the process's CPU seconds per captured second, as a ratio to the coder alone coding
// the same pictures (the card's pictures, rendered here) with the quality the driver codes with, measured
// in the same run.
//
// The process figure includes the virtual card: its field clock renders every field and writes it into
// video memory on a thread of this process, and the driver reads each kept picture back out.
// `card_cpu_per_s` estimates that share by doing the same alone for one second's fields with the port set
// up as the capture left it, and `ratio_without_card` leaves it out; `ratio_without_card_or_clock` also
// leaves out the CPU of the card's clock thread, measured. `card_field_to_memcpy` is the card's
// cost per field (render, write, the driver's read) as a ratio to a memcpy of the same bytes.
//
// Length: VISTREL_CAPTURE_SECONDS (default 10).
#include "codec/driver_settings.h"
#include "codec/zov2_encoder.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "platform/vfw/capture_window.h"
#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "simcard/render.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vistrel;
using namespace vistrel::vfw;
constexpr int kW = 704, kH = 576;
constexpr int kFramesPerSecond = 25;

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
// CPU seconds of this process's thread named `name` so far (0 when there is none), from the kernel's
// per-thread accounting.
double NamedThreadCpuSeconds(const char* name) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long ns = 0;
        stat >> ns;
        total += double(ns) / 1e9;
    }
    return total;
}
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int CaptureSeconds() {
    const char* v = std::getenv("VISTREL_CAPTURE_SECONDS");
    const int s = v != nullptr ? std::atoi(v) : 10;
    return s >= 1 && s <= 3600 ? s : 10;
}

// A private prefix with the driver set for a 625-line standard (704 × 576 needs it).
struct BenchPrefix {
    std::filesystem::path root;
    BenchPrefix() {
        char tmpl[] = "/tmp/vistrel-capbench-XXXXXX";
        root = ::mkdtemp(tmpl);
        ::setenv("VISTREL_PREFIX", root.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        profile::WriteString("system.ini", "Zovacap.drv", "VideoStandard", "3");
    }
    ~BenchPrefix() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void BM_CaptureWindowZov2(benchmark::State& state) {
    const int seconds = int(state.range(0));
    static int qargc = 1;
    static char qname[] = "capture_window_bench";
    static char* qargv[] = {qname, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (QCoreApplication::instance() == nullptr) app = std::make_unique<QCoreApplication>(qargc, qargv);
    BenchPrefix prefix;

    auto& card = simcard::Card::Instance();
    card.SetModel(simcard::Model::K400);
    card.SetInputSource(simcard::Input::Composite, {true, 3});
    card.Clock().SetMode(simcard::FieldClock::Mode::Real);

    CaptureWindow win;
    std::string error;
    win.SetErrorCallback([&](uint32_t id, const std::string& text) {
        error = std::to_string(id) + " " + text;
        return true;
    });
    if (!win.DriverConnect(0)) {
        state.SkipWithError("the capture driver cannot be connected");
        return;
    }
    VideoFormat vf = VideoFormat::Extended(kW, kH, 24, kFccZOV2, 0x9999, kFccZOVA);
    vf.header.sizeImage = uint32_t(kW) * kH * 3;
    std::vector<uint8_t> bytes;
    VideoFormat current;
    if (!win.SetVideoFormat(vf.Bytes()) || !win.GetVideoFormat(bytes) ||
        !VideoFormat::Parse(bytes, current)) {
        state.SkipWithError("704x576 ZOV2 refused");
        return;
    }
    if (!win.SetAudioFormat(WaveFormat::Pcm(44100, 16, 2))) {
        state.SkipWithError("audio format refused");
        return;
    }
    CaptureParms parms;
    parms.microSecPerFrame = 1000000 / kFramesPerSecond;
    parms.yield = 0;
    parms.makeUserHitOK = 0;
    parms.keyAbort = 0;
    parms.numVideoRequested = 32;
    parms.limitEnabled = 1;
    parms.timeLimit = uint32_t(seconds);
    parms.captureAudio = 1;
    win.SetSequenceSetup(parms);
    win.SetCaptureFile("c:\\bench.avi");

    // The coder alone: the card's pictures at the capture size, coded with the quality the driver reports.
    const uint32_t q = current.qualityWord & 0xFF, f = (current.qualityWord >> 8) & 0xFF;
    const simcard::VideoState video = card.CurrentVideo();
    simcard::PictureLayout layout = simcard::FullFrame(video);
    layout.width = kW;
    layout.height = kH;
    std::vector<std::vector<uint8_t>> pictures(kFramesPerSecond, std::vector<uint8_t>(size_t(kW) * kH * 2));
    for (int i = 0; i < kFramesPerSecond; ++i)
        simcard::RenderPicture(video, uint32_t(2 * i), layout, pictures[size_t(i)].data(), size_t(kW) * 2);
    codec::Zov2Encoder encoder;
    encoder.SetQuality(int(q), int(f));
    const bool fieldMode = capdriver::FieldModeSetting();
    std::vector<uint8_t> out(codec::Zov2Encoder::MaxPayloadSize(kW, kH, fieldMode));
    // One round first, not timed: the output's pages and the coder's tables are touched in it, which the
    // capture pays once for its whole length.
    for (const auto& p : pictures)
        encoder.Encode(p.data(), kW * 2, kW, kH, fieldMode, out.data(), out.size());
    constexpr int kCoderRounds = 8;
    size_t coded = 0;
    const double coderStart = ThreadCpuSeconds();
    for (int r = 0; r < kCoderRounds; ++r) {
        for (const auto& p : pictures)
            coded += encoder.Encode(p.data(), kW * 2, kW, kH, fieldMode, out.data(), out.size());
    }
    const double coderPerSecond = (ThreadCpuSeconds() - coderStart) / kCoderRounds;

    if (coded == 0) {
        state.SkipWithError("the coder produced nothing");
        return;
    }
    CaptureStatus status;
    double cpu = 0;
    double clockCpu = 0;
    for (auto _ : state) {
        const double cpuStart = ProcessCpuSeconds(), clockStart = NamedThreadCpuSeconds("fieldclock");
        const bool ok = win.Sequence();
        cpu = ProcessCpuSeconds() - cpuStart;
        clockCpu = NamedThreadCpuSeconds("fieldclock") - clockStart;
        win.GetStatus(status);
        if (!ok) state.SkipWithError(("the capture failed: " + error).c_str());
    }
    // The card's share, with the port as the capture set it up: every field rendered and written into
    // video memory, every kept picture read back as the driver reads it.
    const simcard::VideoPort::Setup setup = card.Port().CurrentSetup();
    win.DriverDisconnect();
    simcard::VideoPort port(card);
    if (!port.Start(setup)) {
        state.SkipWithError("the port's setup was refused");
        return;
    }
    const int fieldsPerSecond = 2 * kFramesPerSecond;
    const size_t rowBytes = size_t(setup.width & ~1) * 2;
    const int rows = setup.interleave ? 2 * setup.lines : setup.lines;
    std::vector<uint8_t> readBack(rowBytes * size_t(rows));
    const double cardStart = ThreadCpuSeconds();
    for (int i = 0; i < fieldsPerSecond; ++i) {
        port.WriteField(uint32_t(i), video);
        if (i % 2 == 1)
            port.ReadRows(setup.offset[i % setup.surfaces], setup.pitch[i % setup.surfaces],
                          uint32_t(rowBytes), uint32_t(rows), readBack.data());
    }
    const double cardPerSecond = ThreadCpuSeconds() - cardStart;
    port.Stop();
    std::vector<uint8_t> copy(readBack.size());
    constexpr int kCopies = 200;
    const double copyStart = ThreadCpuSeconds();
    for (int i = 0; i < kCopies; ++i) {
        std::memcpy(copy.data(), readBack.data(), readBack.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    const double copySeconds = (ThreadCpuSeconds() - copyStart) / kCopies;

    const double captured = double(status.currentVideoFrame) / kFramesPerSecond;
    const double perSecond = captured > 0 ? cpu / captured : 0;
    state.counters["frames"] = status.currentVideoFrame;
    state.counters["dropped"] = status.currentVideoFramesDropped;
    state.counters["driver_lost_fields"] = win.DriverLostFields();
    state.counters["captured_s"] = captured;
    state.counters["cpu_per_captured_s"] = perSecond;
    state.counters["coder_cpu_per_s"] = coderPerSecond;
    state.counters["coder_bytes_per_picture"] = double(coded) / (kCoderRounds * kFramesPerSecond);
    state.counters["card_cpu_per_s"] = cardPerSecond;
    state.counters["card_field_to_memcpy"] =
        copySeconds > 0 ? cardPerSecond / fieldsPerSecond / copySeconds : 0;
    state.counters["ratio_to_coder"] = coderPerSecond > 0 ? perSecond / coderPerSecond : 0;
    state.counters["ratio_without_card"] =
        coderPerSecond > 0 ? (perSecond - cardPerSecond) / coderPerSecond : 0;
    // The card's clock thread is the virtual card's hardware: its timer wake-ups, the sound it makes and
    // the fields it hands to video memory. With it left out as well, what remains is the driver, the
    // capture service and the coder.
    const double clockPerSecond = captured > 0 ? clockCpu / captured : 0;
    state.counters["card_clock_cpu_per_s"] = clockPerSecond;
    state.counters["ratio_without_card_or_clock"] =
        coderPerSecond > 0 ? (perSecond - cardPerSecond - clockPerSecond) / coderPerSecond : 0;
}
BENCHMARK(BM_CaptureWindowZov2)
    ->Arg(CaptureSeconds())
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
