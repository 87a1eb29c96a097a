// The capture threads' cost: pictures per second through grabber + worker at 704 × 576 ZOV2, with fields
// arriving as fast as the pipeline takes them, against the coder alone on the same picture in the same run.
#include "codec/zov2_encoder.h"
#include "capdriver/zovacap_capture.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace {

using namespace vistrel;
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

void BM_GrabberAndWorker(benchmark::State& state) {
    constexpr int kBatch = 120;
    auto encoder = std::make_shared<codec::Zov2Encoder>();
    encoder->SetQuality(10, 52);
    std::vector<uint8_t> scratch(size_t(kW) * kH * 2);
    const double coderFps = CoderFramesPerSecond(*encoder, scratch, 60);

    std::vector<uint8_t> grabArea(zovacap::kGrabAreaBytes);
    std::array<std::atomic<uint32_t>, 8> block{};
    struct Buffer {
        ZovaCapVideoHdr header{};
        std::vector<uint8_t> data = std::vector<uint8_t>(size_t(kW) * kH * 2);
    };
    std::vector<Buffer> buffers(8);
    std::mutex lock;
    std::condition_variable delivered;
    uint32_t done = 0;   // fields settled: delivered, or reported lost
    uint32_t frames = 0; // pictures delivered

    zovacap::CaptureStream stream;
    zovacap::StreamParameters p;
    const zovacap::SurfacePlace surfaces[2] = {{0, kW * 2}, {0, kW * 2}};
    zovacap::SetUpOutput(3, kW, kH, ZOVACAP_OUTPUT_ZOV2, false, 0, surfaces, &p.output);
    p.converter = [encoder](const uint8_t* in, uint8_t* out, uint32_t capacity) {
        return uint32_t(encoder->Encode(in, kW * 2, kW, kH, false, out, capacity));
    };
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
            frames += message == ZOVACAP_MM_DRVM_DATA ? 1 : 0;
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
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        std::unique_lock l(lock);
        const uint32_t last = produced + kBatch;
        while (done < last) {
            // A new field whenever the ring has room for it, so the grabber never has to drop one.
            if (produced < last && produced - done < 3) {
                l.unlock();
                block[2].store(++produced);
                stream.FrameEvent()->Set();
                l.lock();
                continue;
            }
            delivered.wait_for(l, std::chrono::milliseconds(50));
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    stream.Stop();
    stream.End();
    state.SetItemsProcessed(int64_t(frames));
    state.counters["coder_fps"] = coderFps;
    state.counters["pipeline_fps"] = frames / seconds;
    state.counters["ratio_to_coder"] = frames / seconds / coderFps;
    state.counters["lost"] = double(done - frames);
}
BENCHMARK(BM_GrabberAndWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
