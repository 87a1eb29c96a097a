// Writing one field through the display's video port at the live view's sizes, as a ratio to writing the
// field of the 704-wide view (the port's whole 720-pixel line, unscaled), both measured in the same run on
// this thread's CPU clock. The source hands over a field
// prepared once, so what is timed is the port's own work: the blanking, the horizontal scaling and the
// copy into the overlay.
#include "platform/ddraw/ddraw.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using namespace vistrel::ddraw;

double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct PreparedSource : VideoPortSource {
    uint64_t counter = 0;
    std::vector<uint8_t> line = std::vector<uint8_t>(720 * 2);
    PreparedSource() {
        for (size_t i = 0; i < line.size(); ++i) line[i] = uint8_t(i * 13);
    }
    int FieldRateMilli() const override { return 50000; }
    uint64_t FieldCounter() const override { return counter; }
    void RenderField(uint64_t, uint8_t* dst, int pitch, int width, int lines) override {
        for (int y = 0; y < lines; ++y) std::memcpy(dst + size_t(y) * pitch, line.data(), size_t(width) * 2);
    }
};

// A port writing 288-line fields into an overlay, prescaled to `width` (0: not prescaled).
struct Port {
    std::shared_ptr<PreparedSource> source = std::make_shared<PreparedSource>();
    std::unique_ptr<DirectDraw> dd;
    std::shared_ptr<Surface> overlay;
    std::unique_ptr<VideoPort> port;
    explicit Port(int width) {
        auto& dev = DisplayDevice::Instance();
        dev.SetAvailable(true);
        dev.SetCaps(HardwareCaps{});
        dev.SetPortThreads(false);
        dev.SetVideoSource(source);
        dd = DirectDraw::Create();
        SurfaceDesc d;
        d.caps = kCapsOverlay | kCapsVideoPort | kCapsFlip;
        d.width = 720;
        d.height = 576;
        d.format = FourCCFormat(kFourCCUYVY);
        if (!dd || dd->CreateSurface(d, overlay) != kOk) std::abort();
        VideoPortDesc desc;
        desc.fieldHeight = 288;
        desc.connection.type = kConnectionBt656;
        if (dd->GetPortContainer()->CreateVideoPort(desc, port) != kOk) std::abort();
        port->SetTargetSurface(overlay, false);
        VideoPortInfo info;
        info.flags = kVpConvert | (width ? kVpPrescale : 0);
        info.prescaleWidth = width;
        info.prescaleHeight = 288;
        info.inputFormat = FourCCFormat(kFourCCUYVY);
        if (port->StartVideo(info) != kOk) std::abort();
    }
    // CPU seconds per field over n fields.
    double Fields(int n) {
        const double t0 = ThreadSeconds();
        for (int i = 0; i < n; ++i) {
            ++source->counter;
            port->DeliverPending();
        }
        return (ThreadSeconds() - t0) / n;
    }
};

void BM_FieldVs704(benchmark::State& state) {
    const int width = int(state.range(0));
    Port at(width), base(0);
    double mine = 0, reference = 0;
    for (auto _ : state) {
        mine += at.Fields(50);
        reference += base.Fields(50);
    }
    state.counters["us_per_field"] = mine / double(state.iterations()) * 1e6;
    state.counters["us_per_704_field"] = reference / double(state.iterations()) * 1e6;
    state.counters["ratio_to_704"] = mine / reference;
}
BENCHMARK(BM_FieldVs704)
    ->Arg(704)
    ->Arg(352)
    ->Arg(176)
    ->Arg(88)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
