// The capture threads' cost: pictures per second through grabber + worker at 704 × 576 ZOV2, with fields
// arriving as fast as the pipeline takes them, against the coder alone on the same picture in the same run;
// and the same pipeline coding on a pool of the machine's cores against one thread.
#include "codec/zov2_encoder.h"
#include "capdriver/zovacap_capture.h"
#include "codec/ordered_pool.h"

#include <benchmark/benchmark.h>

#include "bench/cpu_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace vistrel;
using bench::ProcessCpu;

constexpr int kW = 704, kH = 576;

// A natural-looking picture: smooth gradients, a few edges and some grain.
const std::vector<uint8_t>& Picture() {
    static const std::vector<uint8_t> picture = [] {
        std::vector<uint8_t> p(size_t(kW) * kH * 2);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> grain(-6, 6);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const double v =
                    128 + 60 * std::sin(x * 0.02) * std::cos(y * 0.015) + ((x / 64 + y / 48) % 2) * 30;
                const int luma = std::clamp(int(v) + grain(rng), 16, 235);
                uint8_t* px = &p[(size_t(y) * kW + x) * 2];
                px[0] = uint8_t((x & 1) ? 128 + (y % 40) : 128 - (x % 50)); // V on odd, U on even
                px[1] = uint8_t(luma);
            }
        }
        return p;
    }();
    return picture;
}

double CoderFramesPerSecond(codec::Zov2Encoder& encoder, std::vector<uint8_t>& out, int frames) {
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        benchmark::DoNotOptimize(
            encoder.Encode(Picture().data(), kW * 2, kW, kH, false, out.data(), out.size()));
    }
    return frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void BM_CoderAlone(benchmark::State& state) {
    codec::Zov2Encoder encoder;
    encoder.SetQuality(10, 52);
    std::vector<uint8_t> out(size_t(kW) * kH * 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            encoder.Encode(Picture().data(), kW * 2, kW, kH, false, out.data(), out.size()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoderAlone)->Unit(benchmark::kMillisecond);

// Pictures per second of wall time through grabber + worker coding on `coders` threads (1: on the worker
// as ever), `frames` of them, fields arriving as fast as the pipeline takes them; `lost` counts fields
// reported lost (there should be none); *cpu gets the process's CPU seconds over the same span.
double PipelineFramesPerSecond(int coders, uint32_t frames, uint32_t* lost, double* cpu = nullptr) {
    std::vector<uint8_t> grabArea(zovacap::kGrabAreaBytes);
    std::array<std::atomic<uint32_t>, 8> block{};
    struct Buffer {
        ZovaCapVideoHdr header{};
        std::vector<uint8_t> data = std::vector<uint8_t>(size_t(kW) * kH * 2);
    };
    std::vector<Buffer> buffers(8);
    std::mutex lock;
    std::condition_variable delivered;
    uint32_t done = 0;     // fields settled: delivered, or reported lost
    uint32_t delivers = 0; // pictures delivered

    zovacap::CaptureStream stream;
    zovacap::StreamParameters p;
    const zovacap::SurfacePlace surfaces[2] = {{0, kW * 2}, {0, kW * 2}};
    zovacap::SetUpOutput(3, kW, kH, ZOVACAP_OUTPUT_ZOV2, false, 0, surfaces, &p.output);
    auto converter = [] {
        auto encoder = std::make_shared<codec::Zov2Encoder>();
        encoder->SetQuality(10, 52);
        return [encoder](const uint8_t* in, uint8_t* out, uint32_t capacity) {
            return uint32_t(encoder->Encode(in, kW * 2, kW, kH, false, out, capacity));
        };
    };
    p.converter = converter();
    if (coders >= 2)
        for (int i = 0; i < coders; ++i) p.poolConverters.push_back(converter());
    p.grabArea = grabArea.data();
    p.reader = [](uint32_t offset, uint32_t pitch, uint32_t rowBytes, uint32_t rows, uint8_t* dst) {
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(dst + y * rowBytes, Picture().data() + offset + y * pitch, rowBytes);
    };
    p.notify = [&](uint32_t message, uint32_t token) {
        if (message == ZOVACAP_MM_DRVM_DATA)
            stream.AddBuffer(&buffers[token].header, token, buffers[token].data.data());
        {
            // A field the grabber skipped because two came before it woke is reported lost: it settles too.
            std::lock_guard g(lock);
            done += message == ZOVACAP_MM_DRVM_DATA ? 1 : token;
            delivers += message == ZOVACAP_MM_DRVM_DATA ? 1 : 0;
        }
        delivered.notify_all();
    };
    stream.Create(std::move(p));
    stream.UseSharedBlock(block.data());
    for (uint32_t i = 0; i < buffers.size(); ++i) {
        buffers[i].header.lpData = buffers[i].data.data();
        buffers[i].header.dwBufferLength = uint32_t(buffers[i].data.size());
        stream.AddBuffer(&buffers[i].header, i, buffers[i].data.data());
    }
    stream.Start();
    uint32_t produced = 0;
    const auto begin = std::chrono::steady_clock::now();
    const double cpu0 = ProcessCpu();
    {
        std::unique_lock l(lock);
        while (done < frames) {
            // A new field whenever the ring has room for it, so the grabber never has to drop one (a
            // picture's slot is free again before its buffer is delivered).
            if (produced < frames && produced - done < zovacap::kRingSize) {
                l.unlock();
                block[2].store(++produced);
                stream.FrameEvent()->Set();
                // The next field only once the grabber has seen this one: a busy machine may wake it
                // late, and two fields before it wakes would lose one.
                while (stream.LastField() != produced)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                l.lock();
                continue;
            }
            delivered.wait_for(l, std::chrono::milliseconds(50));
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (cpu) *cpu = ProcessCpu() - cpu0;
    stream.Stop();
    stream.End();
    *lost += done - delivers;
    return delivers / seconds;
}

void BM_GrabberAndWorker(benchmark::State& state) {
    auto encoder = std::make_shared<codec::Zov2Encoder>();
    encoder->SetQuality(10, 52);
    std::vector<uint8_t> scratch(size_t(kW) * kH * 2);
    const double coderFps = CoderFramesPerSecond(*encoder, scratch, 60);
    uint32_t lost = 0;
    double fps = 0;
    int runs = 0;
    for (auto _ : state) {
        fps += PipelineFramesPerSecond(1, 120, &lost);
        ++runs;
    }
    state.counters["coder_fps"] = coderFps;
    state.counters["pipeline_fps"] = fps / runs;
    state.counters["ratio_to_coder"] = fps / runs / coderFps;
    state.counters["lost"] = double(lost);
}
BENCHMARK(BM_GrabberAndWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pipeline coding on the machine's cores against one thread, run in turn in this process so both see
// the same load: pictures per second of wall time each, and the ratio. Wall time counts the other
// processes' share of the cores too, so the load average of the run is reported beside it.
void BM_CodingPool(benchmark::State& state) {
    const int coders = int(state.range(0));
    uint32_t lost = 0;
    double one = 0, many = 0, bestOne = 1e9, bestMany = 1e9, cpuOne = 0, cpuMany = 0;
    for (auto _ : state) {
        double ca = 0, cb = 0;
        const double a = 80 / PipelineFramesPerSecond(1, 80, &lost, &ca);
        const double b = 80 / PipelineFramesPerSecond(coders, 80, &lost, &cb);
        cpuOne += ca;
        cpuMany += cb;
        one += a;
        many += b;
        bestOne = std::min(bestOne, a);
        bestMany = std::min(bestMany, b);
    }
    const double runs = double(state.iterations());
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["fps_one_thread"] = 80 * runs / one;
    state.counters["fps_pool"] = 80 * runs / many;
    state.counters["ratio_pool_to_one"] = one / many;
    // The fastest run of each: the one least disturbed by the other processes.
    state.counters["ratio_best"] = bestOne / bestMany;
    // CPU time of the whole process a picture, all threads: what the pool costs besides the coding.
    state.counters["cpu_ms_one_thread"] = 1000 * cpuOne / (80 * runs);
    state.counters["cpu_ms_pool"] = 1000 * cpuMany / (80 * runs);
    state.counters["load_avg"] = load[0];
    state.counters["lost"] = double(lost);
}
BENCHMARK(BM_CodingPool)
    ->Arg(codec::MachineCodingThreads())
    ->ArgName("coders")
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
