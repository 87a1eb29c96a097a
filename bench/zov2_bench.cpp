// ZOV2 coder, decoder and converters at the card's two common sizes, on the virtual card's frames and on
// a natural-looking picture, timed on this thread's CPU clock. Each result carries "fps" and "x_memcpy":
// how many copies of the same UYVY picture (memcpy, measured in this run on the same clock) take as long as
// one operation; lower is faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "codec/converters.h"
#include "codec/ordered_pool.h"
#include "codec/zov2_encoder.h"
#include "codec/zov2_quality.h"
#include "codec/zov2_decoder.h"
#include "simcard/sample_pictures.h"

using namespace vistrel;
using namespace vistrel::codec;

namespace {

// CPU time of the calling thread: the machine may be shared, and wall time would count the others' share.
// The loops and the memcpy baseline run on one thread, so both are timed on this one clock.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double MemcpySeconds(size_t bytes) {
    static std::map<size_t, double> cache;
    auto it = cache.find(bytes);
    if (it != cache.end()) return it->second;
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const double t0 = ThreadSeconds();
        for (int i = 0; i < 200; ++i) {
            std::memcpy(b.data(), a.data(), bytes);
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
        }
        best = std::min(best, (ThreadSeconds() - t0) / 200);
    }
    return cache[bytes] = best;
}

std::vector<uint8_t> Picture(int kind, int w, int h, uint32_t i) {
    return kind == 0 ? test::CardFrame(w, h, i) : test::NaturalPicture(w, h, i);
}

// Times the loop itself on the clock the memcpy baseline uses (this thread's CPU time).
class LoopTimer {
public:
    LoopTimer() : start_(ThreadSeconds()) {}
    double Seconds() const { return ThreadSeconds() - start_; }

private:
    double start_;
};

void Report(benchmark::State& state, const LoopTimer& timer, int w, int h) {
    const double perOp = timer.Seconds() / double(std::max<int64_t>(1, state.iterations()));
    const double perCopy = MemcpySeconds(size_t(w) * h * 2);
    state.counters["fps"] = 1.0 / perOp;
    state.counters["x_memcpy"] = perOp / perCopy; // copies of the picture that take as long as one operation
}

// Args: width, height, picture kind (0 card, 1 natural), preset, isa (0 scalar, 1 sse2, 2 avx2)
void BM_Encode(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<std::vector<uint8_t>> pics;
    for (uint32_t i = 0; i < 4; ++i) pics.push_back(Picture(int(state.range(2)), w, h, i * 17));
    Zov2Encoder enc;
    const Quality q = kPresets[state.range(3)];
    enc.SetQuality(q.q, q.f);
    const Isa isa = Isa(state.range(4));
    if (enc.SetIsa(isa) != isa) {
        state.SkipWithError("variant not available");
        return;
    }
    std::vector<uint8_t> out(Zov2Encoder::MaxPayloadSize(w, h, false));
    size_t bytes = 0, i = 0;
    const LoopTimer timer;
    for (auto _ : state) {
        bytes += enc.Encode(pics[i++ % 4].data(), w * 2, w, h, false, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, timer, w, h);
    state.counters["payload_bytes"] = double(bytes) / double(state.iterations());
}

// Args: width, height, picture kind, preset, decoder path (0 fast, 1 reference)
void BM_Decode(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const Quality q = kPresets[state.range(3)];
    Zov2Encoder enc;
    enc.SetQuality(q.q, q.f);
    std::vector<std::vector<uint8_t>> payloads;
    for (uint32_t i = 0; i < 4; ++i) {
        auto pic = Picture(int(state.range(2)), w, h, i * 17);
        std::vector<uint8_t> out(Zov2Encoder::MaxPayloadSize(w, h, false));
        out.resize(enc.Encode(pic.data(), w * 2, w, h, false, out.data(), out.size()));
        payloads.push_back(std::move(out));
    }
    vfw::Zov2Decoder dec(q.q);
    if (state.range(4)) dec.SetPath(vfw::Zov2Decoder::Path::Reference);
    std::vector<uint8_t> picture(size_t(w) * h * 2);
    size_t i = 0;
    const LoopTimer timer;
    for (auto _ : state) {
        const auto& p = payloads[i++ % 4];
        benchmark::DoNotOptimize(dec.Decode(p.data(), p.size(), w, h, false, picture.data(), w * 2));
    }
    Report(state, timer, w, h);
}

// Args: width, height, output type, simd
void BM_Convert(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1)), type = int(state.range(2));
    const auto pic = test::NaturalPicture(w, h, 1);
    std::vector<uint8_t> out(ConvertedSize(type, w, h));
    SetConvertersUseSimd(state.range(3) != 0);
    const LoopTimer timer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConvertPicture(type, pic.data(), w * 2, w, h, out.data(), out.size()));
    }
    SetConvertersUseSimd(true);
    Report(state, timer, w, h);
}

// Coding a stream on a pool of two threads against one, in turn, natural 704 × 576 pictures at preset 9:
// pictures per second of wall time and the ratio two threads / one. Wall time counts other processes'
// share of the cores too: the load average of the run is reported beside the ratio.
void BM_EncodePool(benchmark::State& state) {
    const int w = 704, h = 576, n = 50;
    std::vector<std::vector<uint8_t>> pics;
    for (uint32_t i = 0; i < 4; ++i) pics.push_back(Picture(1, w, h, i * 17));
    const Quality q = kPresets[9];
    auto run = [&](int threads) {
        // A coder and an output buffer per thread; only the coded bytes travel to the writer.
        std::vector<Zov2Encoder> coders(size_t(std::max(1, threads)));
        std::vector<std::vector<uint8_t>> scratch(
            coders.size(), std::vector<uint8_t>(Zov2Encoder::MaxPayloadSize(w, h, false)));
        for (auto& c : coders) c.SetQuality(q.q, q.f);
        OrderedPool<std::vector<uint8_t>> pool(threads);
        size_t bytes = 0;
        auto write = [&](std::vector<uint8_t>& p) { bytes += p.size(); };
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i)
            pool.Submit(
                [&, i](int worker) {
                    auto& out = scratch[size_t(worker)];
                    const size_t len = coders[size_t(worker)].Encode(pics[size_t(i) % 4].data(), w * 2, w, h,
                                                                     false, out.data(), out.size());
                    return std::vector<uint8_t>(out.begin(), out.begin() + ptrdiff_t(len));
                },
                write);
        pool.Drain(write);
        benchmark::DoNotOptimize(bytes);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    double one = 0, two = 0;
    for (auto _ : state) {
        one += run(0);
        two += run(2);
    }
    state.counters["fps_one_thread"] = n * double(state.iterations()) / one;
    state.counters["fps_two_threads"] = n * double(state.iterations()) / two;
    state.counters["ratio_two_to_one"] = one / two;
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["load_avg"] = load[0];
}

void EncodeArgs(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{704, 576}, std::pair{352, 240}})
        for (int kind : {0, 1})
            for (int preset : {5, 9}) b->Args({w, h, kind, preset, 2});
    for (int isa : {0, 1}) b->Args({704, 576, 1, 9, isa});
}
void DecodeArgs(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{704, 576}, std::pair{352, 240}})
        for (int kind : {0, 1})
            for (int preset : {5, 9}) b->Args({w, h, kind, preset, 0});
    // The plain decoder the fast one is checked against, for the gain in the same run.
    for (int kind : {0, 1}) b->Args({704, 576, kind, 9, 1});
}
void ConvertArgs(benchmark::internal::Benchmark* b) {
    for (int type : {0, 1, 2})
        for (int simd : {0, 1}) b->Args({704, 576, type, simd});
}

} // namespace

BENCHMARK(BM_Encode)
    ->Apply(EncodeArgs)
    ->ArgNames({"w", "h", "natural", "preset", "isa"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode)
    ->Apply(DecodeArgs)
    ->ArgNames({"w", "h", "natural", "preset", "reference"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Convert)
    ->Apply(ConvertArgs)
    ->ArgNames({"w", "h", "type", "simd"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodePool)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
