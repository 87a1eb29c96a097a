// What a standard file holds, packet by packet, as a reader sees it: for comparing two files that must
// carry the same streams where the container itself differs from run to run (Matroska draws a random
// segment id for every file it writes).
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <string>

namespace vistrel::test {

// Each packet's stream, times, flags and bytes, in file order; empty when the file cannot be read.
inline std::string PacketsOf(const std::filesystem::path& file) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return {};
    std::string all;
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(fmt, p) >= 0) {
        const int64_t head[] = {p->stream_index, p->pts, p->dts, p->duration, p->flags, p->size};
        all.append(reinterpret_cast<const char*>(head), sizeof head);
        all.append(reinterpret_cast<const char*>(p->data), size_t(p->size));
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&fmt);
    return all;
}

} // namespace vistrel::test
