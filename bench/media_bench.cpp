// The cost of a file source feeding the virtual card (demux, decode, conversion to the card's frame,
// resampling), as CPU seconds per second of video, beside libavcodec decoding the same file alone. Both
// read the same 720x576 25 fps H.264 clip with the same single-threaded decoder; the ratio is the figure.
// (bench/media_vs_ffmpeg.sh sets the ffmpeg program against the export in the same way.)
#include "media/source.h"
#include "media/writer.h"
#include "tests/media/clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kFrames = 250; // ten seconds

const std::string& Clip() {
    static const std::string file = [] {
        const auto path = std::filesystem::temp_directory_path() /
                          ("vistrel-media-bench-" + std::to_string(getpid()) + ".mp4");
        vistrel::test::ClipShape shape;
        shape.frames = kFrames;
        shape.codec = "h264";
        std::string err;
        if (!vistrel::media::Writer::HasEncoder("h264") || !vistrel::test::MakeClip(path, shape, &err)) {
            std::fprintf(stderr, "media_bench: cannot make the H.264 clip: %s\n", err.c_str());
            return std::string();
        }
        std::atexit([] { std::filesystem::remove(Clip()); });
        return path.string();
    }();
    return file;
}

double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The whole source as the card runs it, on a clock that is always ahead so nothing waits.
void BM_FileSourceFeed(benchmark::State& state) {
    if (Clip().empty()) return state.SkipWithError("no H.264 encoder");
    for (auto _ : state) {
        std::atomic<double> now{0};
        vistrel::media::Source::Options o;
        o.name = Clip();
        o.lines = 576;
        o.now = [&] { return now.fetch_add(1.0) + 1.0; };
        const double cpu0 = ProcessCpu();
        vistrel::media::Source source(std::move(o));
        while (source.PicturesDecoded() < kFrames) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double cpu = ProcessCpu() - cpu0;
        state.SetIterationTime(cpu);
        state.counters["cpu_per_video_second"] = cpu / (kFrames / 25.0);
    }
}
BENCHMARK(BM_FileSourceFeed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: demux and decode only, as ffmpeg does to the same file with a null output.
void BM_DecodeOnly(benchmark::State& state) {
    if (Clip().empty()) return state.SkipWithError("no H.264 encoder");
    for (auto _ : state) {
        const double cpu0 = ProcessCpu();
        AVFormatContext* fmt = nullptr;
        if (avformat_open_input(&fmt, Clip().c_str(), nullptr, nullptr) < 0)
            return state.SkipWithError("open");
        avformat_find_stream_info(fmt, nullptr);
        const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(fmt->streams[vi]->codecpar->codec_id);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, fmt->streams[vi]->codecpar);
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int frames = 0;
        auto drain = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0) ++frames;
        };
        while (av_read_frame(fmt, packet) >= 0) {
            if (packet->stream_index == vi) avcodec_send_packet(ctx, packet), drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(ctx, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
        const double cpu = ProcessCpu() - cpu0;
        state.SetIterationTime(cpu);
        state.counters["cpu_per_video_second"] = cpu / (frames / 25.0);
    }
}
BENCHMARK(BM_DecodeOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
