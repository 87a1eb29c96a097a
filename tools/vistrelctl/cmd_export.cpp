// Export of a recording into a standard file any player opens.
#include "command.h"

#include "media/export.h"
#include "platform/prefix/prefix.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Turns a recording into another container or codec and shows the progress on the terminal. The
// arguments fill an options structure, both paths are mapped through the prefix, and one call does
// the whole export while calling back with the frame count. The signal handlers and that callback
// share only this flag: a signal sets it, and the next callback returns false to end the export.
std::atomic<bool> interrupted{false};

int CmdExport(int argc, char** argv) {
    std::string in, out;
    vistrel::media::ExportOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option at the very end, with no value after it, fails the count test and is reported
        // further down as an unexpected argument.
        if (a == "--codec" && i + 1 < argc) {
            options.codec = argv[++i];
            if (options.codec != "ffv1" && options.codec != "h264" && options.codec != "mjpeg") {
                std::fprintf(stderr, "export: --codec is ffv1, h264 or mjpeg\n");
                return 2;
            }
        } else if (a == "--crf" && i + 1 < argc) {
            long long crf = 0;
            if (!vistrelctl::ParseNumber(argv[++i], crf) || crf < 0 || crf > 51) {
                std::fprintf(stderr, "export: --crf takes 0..51\n");
                return 2;
            }
            options.crf = int(crf);
        } else if (a == "--threads" && i + 1 < argc) {
            long long threads = 0;
            if (!vistrelctl::ParseNumber(argv[++i], threads) || threads < 1 || threads > 16) {
                std::fprintf(stderr, "export: --threads takes 1..16\n");
                return 2;
            }
            options.threads = int(threads);
        } else if (!a.empty() && a[0] != '-' && in.empty()) {
            in = a;
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            // The first bare name is the input and the second the output; a third one falls
            // through to the error.
            out = a;
        } else {
            std::fprintf(stderr, "export: unexpected argument %s\n", a.c_str());
            return 2;
        }
    }
    if (in.empty() || out.empty()) {
        std::fprintf(stderr,
                     "usage: vistrelctl export IN.avi OUT.mkv|OUT.mp4|OUT.avi [--codec ffv1|h264|mjpeg] "
                     "[--crf N] [--threads N]\n");
        return 2;
    }
    // Ctrl-C ends the export and takes the half-written file away.
    std::signal(SIGINT, [](int) { interrupted.store(true); });
    // The handler only stores to an atomic, and the flag lives outside the function because a
    // signal handler cannot capture local variables.
    std::signal(SIGTERM, [](int) { interrupted.store(true); });
    const bool terminal = isatty(STDERR_FILENO);
    int shown = -1;
    std::string err;
    const auto result = vistrel::media::ExportRecording(
        vistrel::prefix::MapPath(in), vistrel::prefix::MapPath(out), options,
        [&](uint32_t done, uint32_t total) {
            // The product is widened to 64 bits, since done * 100 would overflow 32 bits above
            // 42949672 frames.
            const int percent = int(uint64_t(done) * 100 / total);
            // Redrawing only when the percentage changes keeps the output small on long
            // recordings. As shown starts at -1, 0% is drawn too. When stderr goes to a file or
            // pipe, no progress is written.
            if (terminal && percent != shown) {
                std::fprintf(stderr, "\rexport: %u/%u frames (%d%%)", done, total, percent);
                shown = percent;
            }
            return !interrupted.load();
        },
        &err);
    // The progress line ends without a newline, so one is added before other text, but only if
    // something was drawn.
    if (terminal && shown >= 0) std::fprintf(stderr, "\n");
    if (result != vistrel::media::ExportResult::Done) {
        std::fprintf(stderr, "export: %s\n", err.c_str());
        return 1;
    }
    std::printf("exported %s\n", vistrel::prefix::MapPath(out).c_str());
    return 0;
}

} // namespace

VISTREL_CTL_COMMAND("export",
                    "export IN.avi OUT.mkv|OUT.mp4|OUT.avi [--codec ffv1|h264|mjpeg] [--crf N] [--threads N]  "
                    "(a recording into a standard file)",
                    CmdExport);
