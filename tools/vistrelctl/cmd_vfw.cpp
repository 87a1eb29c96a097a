// AVI commands: what a capture file holds, and the virtual card's frame codes of its frames.
#include "command.h"

#include "platform/prefix/prefix.h"
#include "platform/vfw/avi_file.h"
#include "platform/vfw/index_files.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#if __has_include("simcard/frame_code.h")
#include "simcard/frame_code.h"
#define VISTREL_HAVE_FRAME_CODE 1
#endif

namespace {

using namespace vistrel::vfw;

int CmdAviInfo(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vistrelctl avi-info FILE\n");
        return 2;
    }
    const std::string stored = argv[1];
    AviFile avi;
    std::string err;
    if (!avi.Open(vistrel::prefix::MapPath(stored), &err)) {
        std::fprintf(stderr, "avi-info: %s: %s\n", stored.c_str(), err.c_str());
        return 1;
    }
    const AviFileInfo& fi = avi.FileInfo();
    std::printf("file %s\n", stored.c_str());
    std::printf("state %s\n", avi.Complete() ? "complete" : "open (still being written, or cut short)");
    std::printf("index %s\n", avi.IndexState() == AviIndexState::Idx1 ? "idx1" : "none, chunks walked");
    std::printf("size %ux%u, %u us per frame, %u frames, %u streams\n", fi.width, fi.height,
                fi.microSecPerFrame, fi.length, fi.streams);
    for (size_t s = 0; s < avi.StreamCount(); ++s) {
        const AviStreamInfo& si = avi.StreamInfo(s);
        const auto& fmt = avi.StreamFormat(s);
        std::printf("stream %zu %s", s, FourccText(si.type).c_str());
        if (si.type == kStreamVideo) {
            VideoFormat vf;
            std::printf(" handler %s, %.3f fps, %u frames", FourccText(si.handler).c_str(),
                        double(si.rate) / si.scale, si.length);
            if (VideoFormat::Parse(fmt, vf)) {
                std::printf(", format %u bytes: %dx%d, %u bits, %s", unsigned(fmt.size()), vf.header.width,
                            vf.header.height, vf.header.bitCount,
                            vf.header.compression == kBiRgb ? "RGB"
                                                            : FourccText(vf.header.compression).c_str());
                if (vf.extended)
                    std::printf(", quality word 0x%X, tag %s", vf.qualityWord, FourccText(vf.tag).c_str());
            }
        } else if (si.type == kStreamAudio) {
            WaveFormat wf;
            if (WaveFormat::Parse(fmt.data(), fmt.size(), wf))
                std::printf(" format %u: %u Hz, %u bits, %u channels", wf.formatTag, wf.samplesPerSec,
                            wf.bitsPerSample, wf.channels);
            std::printf(", %u samples (%.3f s)", si.length, double(si.length) * si.scale / si.rate);
        } else {
            std::printf(", %u samples", si.length);
        }
        std::printf("\n");
    }
    // The index files of a time-shift recording, when they are there.
    namespace fs = std::filesystem;
    for (const std::string& name : {VideoIndexName(stored), AudioIndexName(stored)}) {
        std::error_code ec;
        auto size = fs::file_size(vistrel::prefix::MapPath(name), ec);
        if (!ec)
            std::printf("index file %s: %ju entries\n", name.c_str(), uintmax_t(size / kIndexEntryBytes));
    }
    return 0;
}

#ifdef VISTREL_HAVE_FRAME_CODE
int CmdFramecodes(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vistrelctl framecodes FILE.avi\n");
        return 2;
    }
    AviFile avi;
    std::string err;
    if (!avi.Open(vistrel::prefix::MapPath(argv[1]), &err)) {
        std::fprintf(stderr, "framecodes: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    int v = avi.FindStream(kStreamVideo);
    if (v < 0) {
        std::fprintf(stderr, "framecodes: %s: no video stream\n", argv[1]);
        return 1;
    }
    // UYVY keeps the picture as the card drew it; RGB where the codec cannot give UYVY.
    const int w = int(avi.FileInfo().width), h = int(avi.FileInfo().height);
    AviFrameReader reader;
    BitmapInfoHeader uyvy = MakeOutputHeader(w, h, true, 16);
    bool isUyvy = reader.Open(avi, size_t(v), &uyvy, &err);
    if (!isUyvy && !reader.Open(avi, size_t(v), nullptr, &err)) {
        std::fprintf(stderr, "framecodes: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    const BitmapInfoHeader& out = reader.OutputHeader();
    int failed = 0;
    for (uint32_t n = 0; n < avi.StreamInfo(size_t(v)).length; ++n) {
        const uint8_t* dib = reader.GetFrame(n);
        std::optional<uint32_t> code;
        if (dib) {
            vistrel::simcard::PictureView pv;
            pv.width = out.width;
            pv.height = int(out.AbsHeight());
            if (isUyvy) {
                pv.pixels = dib + 40;
                pv.pitch = ptrdiff_t(out.width) * 2;
                pv.format = vistrel::simcard::PixelFormat::UYVY;
            } else {
                // Bottom-up 24-bit rows: start at the last row and walk backwards.
                pv.pitch = -ptrdiff_t(out.Stride());
                pv.pixels = dib + 40 + size_t(out.Stride()) * (pv.height - 1);
                pv.format = vistrel::simcard::PixelFormat::BGR24;
            }
            code = vistrel::simcard::ReadFrameCode(pv);
        }
        if (code) {
            std::printf("%u %u\n", n, *code);
        } else {
            std::printf("%u -\n", n);
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
VISTREL_CTL_COMMAND("framecodes", "framecodes FILE.avi  (frame code of every video frame, decoded)",
                    CmdFramecodes);
#endif

} // namespace

VISTREL_CTL_COMMAND("avi-info", "avi-info FILE  (streams, formats, frame count, index state)", CmdAviInfo);
