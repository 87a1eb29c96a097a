// Rendering one 720 x 576 frame of the virtual card, as a ratio to copying the same frame. The card draws
// 50 such frames a second (one per field, woven) on top of everything else, so it must cost little more
// than the copy the port does anyway.
#include "simcard/render.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace vistrel::simcard;

constexpr size_t kBytes = 720 * 576 * 2;

void BM_CopyFrame(benchmark::State& state) {
    std::vector<uint8_t> src(kBytes, 0x80), dst(kBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_CopyFrame);

void Render(benchmark::State& state, VideoState::Content content) {
    VideoState s;
    s.content = content;
    s.is525 = false;
    s.sourceNumber = 17;
    s.brightness = 0x90;
    std::vector<uint8_t> dst(kBytes);
    uint32_t counter = 0;
    for (auto _ : state) {
        RenderPicture(s, counter += 2, FullFrame(s), dst.data(), 1440);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_RenderStation(benchmark::State& state) {
    Render(state, VideoState::Content::Station);
}
BENCHMARK(BM_RenderStation);

void BM_RenderNoise(benchmark::State& state) {
    Render(state, VideoState::Content::Noise);
}
BENCHMARK(BM_RenderNoise);

} // namespace

BENCHMARK_MAIN();
