// Export of a 704 × 576 ZOV2 recording with sound: how its time splits between decoding our pictures and
// the rest (conversion, the standard encoder, the file), and the export on the machine's cores against one
// thread, run in turn in this process so both see the same load. Wall time counts the other processes'
// share of the cores, so the load average of the run is reported beside each ratio; "identical" is 1 when
// the two files hold the same packets (H.264 may show 0 here with one thread on both sides: libx264 behind
// the writer has been seen to code the same pictures differently in a process that exported before; the
// export test compares files made by separate programs).
#include "codec/ordered_pool.h"
#include "codec/zov2_encoder.h"
#include "codec/zov2_quality.h"
#include "media/export.h"
#include "media/writer.h"
#include "platform/vfw/avi_file.h"
#include "platform/vfw/avi_writer.h"
#include "platform/vfw/codec_manager.h"
#include "simcard/sample_pictures.h"
#include "tests/media/packets.h"

#include <benchmark/benchmark.h>

#include "bench/cpu_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace vistrel;
using bench::ProcessCpu;
using bench::ThreadCpu;

namespace fs = std::filesystem;
constexpr int kW = 704, kH = 576, kFrames = 75;

fs::path TempFile(const std::string& name) {
    return fs::temp_directory_path() / ("vistrel-export-bench-" + std::to_string(getpid()) + "-" + name);
}

// Three seconds at 25 fps, preset 9, 48 kHz stereo sound.
const fs::path& Recording() {
    static const fs::path file = [] {
        const fs::path path = TempFile("in.avi");
        const codec::Quality q = codec::kPresets[9];
        codec::Zov2Encoder enc;
        enc.SetQuality(q.q, q.f);
        vfw::AviWriter::Config c;
        c.video = vfw::VideoFormat::Extended(kW, kH, 16, vfw::kFccZOV2, codec::ConcreteQualityWord(q, false),
                                             vfw::kFccZOV2);
        c.microSecPerFrame = 40000;
        c.hasAudio = true;
        c.audio = vfw::WaveFormat::Pcm(48000, 16, 2);
        vfw::AviWriter w;
        if (!w.Create(path, c)) return fs::path();
        std::vector<uint8_t> payload(codec::Zov2Encoder::MaxPayloadSize(kW, kH, false));
        std::vector<int16_t> sound(1920 * 2);
        for (int n = 0; n < kFrames; ++n) {
            const auto pic = test::NaturalPicture(kW, kH, uint32_t(n));
            const size_t len = enc.Encode(pic.data(), kW * 2, kW, kH, false, payload.data(), payload.size());
            for (size_t i = 0; i < sound.size(); ++i) sound[i] = int16_t((i * 37 + size_t(n) * 11) % 2000);
            if (!w.AddVideoFrame(payload.data(), uint32_t(len)) ||
                !w.AddAudio(sound.data(), uint32_t(sound.size() * 2)))
                return fs::path();
        }
        if (!w.Close()) return fs::path();
        std::atexit([] { fs::remove(Recording()); });
        return path;
    }();
    return file;
}

// Seconds of wall time of one export on `threads` threads (1: one thread); *cpu gets its CPU seconds,
// *callerCpu those of the calling thread alone (the part no other thread can take over).
double Export(const std::string& codec, int threads, const fs::path& out, double* cpu = nullptr,
              double* callerCpu = nullptr) {
    media::ExportOptions o;
    o.codec = codec;
    o.threads = threads;
    std::string err;
    const double cpu0 = ProcessCpu(), thread0 = ThreadCpu();
    const auto t0 = std::chrono::steady_clock::now();
    if (media::ExportRecording(Recording(), out, o, nullptr, &err) != media::ExportResult::Done) {
        std::fprintf(stderr, "export_bench: %s\n", err.c_str());
        return 0;
    }
    if (cpu) *cpu = ProcessCpu() - cpu0;
    if (callerCpu) *callerCpu = ThreadCpu() - thread0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const char* const kCodecs[] = {"ffv1", "mjpeg", "h264"};

// The share of a one-thread export's CPU time that goes to decoding the recording's pictures.
void BM_DecodeShare(benchmark::State& state) {
    const std::string codec = kCodecs[state.range(0)];
    if (Recording().empty()) return state.SkipWithError("cannot write the recording");
    if (!media::Writer::HasEncoder(codec)) return state.SkipWithError("no encoder");
    const fs::path out = TempFile("share.mkv");
    double decode = 0, whole = 0;
    for (auto _ : state) {
        vfw::AviFile avi;
        avi.Open(Recording());
        vfw::AviFrameReader reader;
        const vfw::BitmapInfoHeader uyvy = vfw::MakeOutputHeader(kW, kH, true, 16);
        reader.Open(avi, 0, &uyvy);
        const double cpu0 = ProcessCpu();
        for (uint32_t n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(reader.GetFrame(n));
        decode += ProcessCpu() - cpu0;
        double cpu = 0;
        Export(codec, 1, out, &cpu);
        whole += cpu;
    }
    fs::remove(out);
    state.counters["decode_ms_per_frame"] = 1000 * decode / (kFrames * double(state.iterations()));
    state.counters["export_ms_per_frame"] = 1000 * whole / (kFrames * double(state.iterations()));
    state.counters["decode_share"] = decode / whole;
}
BENCHMARK(BM_DecodeShare)->DenseRange(0, 2)->ArgName("codec")->Iterations(2)->Unit(benchmark::kMillisecond);

// One thread against the machine's cores, in turn.
void BM_ExportPool(benchmark::State& state) {
    const std::string codec = kCodecs[state.range(0)];
    const int threads = codec::MachineCodingThreads();
    if (Recording().empty()) return state.SkipWithError("cannot write the recording");
    if (!media::Writer::HasEncoder(codec)) return state.SkipWithError("no encoder");
    const fs::path one = TempFile("one.mkv"), many = TempFile("many.mkv");
    double tOne = 0, tMany = 0, bestOne = 1e9, bestMany = 1e9, cpuOne = 0, cpuMany = 0, caller = 0;
    for (auto _ : state) {
        double ca = 0, cb = 0, cc = 0;
        const double a = Export(codec, 1, one, &ca), b = Export(codec, threads, many, &cb, &cc);
        cpuOne += ca;
        cpuMany += cb;
        caller += cc;
        tOne += a;
        tMany += b;
        bestOne = std::min(bestOne, a);
        bestMany = std::min(bestMany, b);
    }
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["threads"] = threads;
    state.counters["fps_one_thread"] = kFrames * double(state.iterations()) / tOne;
    state.counters["fps_pool"] = kFrames * double(state.iterations()) / tMany;
    state.counters["ratio_pool_to_one"] = tOne / tMany;
    // The fastest run of each: the one least disturbed by the other processes.
    state.counters["ratio_best"] = bestOne / bestMany;
    // CPU time of the whole process a frame, all threads: what the threads cost besides the work.
    state.counters["cpu_ms_one_thread"] = 1000 * cpuOne / (kFrames * double(state.iterations()));
    state.counters["cpu_ms_pool"] = 1000 * cpuMany / (kFrames * double(state.iterations()));
    // The calling thread's share of the pool's CPU time: at most one core's worth of work can be done
    // there, so 1 / max(share, 1 / threads) bounds the ratio on an idle machine.
    state.counters["caller_share_pool"] = caller / cpuMany;
    state.counters["load_avg"] = load[0];
    const std::string packets = test::PacketsOf(one);
    state.counters["identical"] = !packets.empty() && packets == test::PacketsOf(many) ? 1 : 0;
    fs::remove(one);
    fs::remove(many);
}
BENCHMARK(BM_ExportPool)
    ->DenseRange(0, 2)
    ->ArgName("codec")
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
