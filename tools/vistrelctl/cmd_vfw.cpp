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
#include "platform/profile/profile.h"
#include "platform/vfw/capture_window.h"
#include "simcard/card.h"

#include <QCoreApplication>
#include <cstdlib>
#include <cstring>

#include "simcard/frame_code.h"
// Describes AVI files, reads the frame codes out of their pictures and records new files from the
// virtual card. This macro is set only where simcard/frame_code.h can be included; without it only
// avi-info is built. File names are mapped through the prefix before an AVI is opened. Recording
// runs in a fixed order: set the card's input, connect the driver, choose the formats and the
// file, run the sequence, deliver the held-back errors, and only then decide on the exit code.
#define VISTREL_HAVE_FRAME_CODE 1
#endif

namespace {

using namespace vistrel::vfw;

// Prints what the open file reports about itself, first for the whole file and then one line for
// each stream. The name is kept as typed, because the index file names are built from it and
// mapped afterwards.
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
            // The frame rate is a fraction, rate over scale: 30000 and 1001 give 29.970. The cast
            // to double keeps the decimals.
            std::printf(" handler %s, %.3f fps, %u frames", FourccText(si.handler).c_str(),
                        double(si.rate) / si.scale, si.length);
            // A format that does not parse only leaves this part out; the line for the stream is
            // still finished.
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
            // One sample lasts scale / rate seconds, so 441000 samples with a scale of 1 and a
            // rate of 44100 give 10.000 s.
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
        // The overload with an error code does not throw, so an ordinary capture without index
        // files just prints nothing here. The integer division leaves an unfinished last entry out
        // of the count.
        auto size = fs::file_size(vistrel::prefix::MapPath(name), ec);
        if (!ec)
            std::printf("index file %s: %ju entries\n", name.c_str(), uintmax_t(size / kIndexEntryBytes));
    }
    return 0;
}

#ifdef VISTREL_HAVE_FRAME_CODE
// Decodes each video frame and looks for the card's code in the picture. Every frame gets a line,
// with "-" when it could not be decoded or no code was found, and one such frame is enough to make
// the command return 1.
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
    // The result is kept because it also tells the loop how the pixels are laid out. The second
    // open, with no wanted header, runs only when the UYVY one failed.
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
                // The returned frame starts with its 40-byte bitmap header, and the pixels follow
                // it. These rows are read from the top down, two bytes per pixel.
                pv.pixels = dib + 40;
                pv.pitch = ptrdiff_t(out.width) * 2;
                pv.format = vistrel::simcard::PixelFormat::UYVY;
            } else {
                // Bottom-up 24-bit rows: start at the last row and walk backwards.
                pv.pitch = -ptrdiff_t(out.Stride());
                // The top line of the picture is the last one in memory. For 352x240 the stride is
                // 1056, so the start is 40 + 1056 * 239 = 252424, and the negative pitch leads
                // back to offset 40.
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
// A capture from the virtual card through the capture window, without a window on the screen: the same
// requests the capture engine makes, with the sequence waited for in this thread.
int CmdRecord(int argc, char** argv) {
    long long seconds = 0, rate = 0, audioIndex = -1;
    std::string format = "zov2", out;
    int width = 0, height = 0;
    bool extended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Fetches the argument after the option and moves i onto it; the loop's own increment then
        // steps past it. It returns false when the option is the last argument.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--seconds") {
            if (!value(v) || !vistrelctl::ParseNumber(v, seconds) || seconds < 1 || seconds > 86400) {
                std::fprintf(stderr, "record: --seconds takes 1..86400\n");
                return 2;
            }
        } else if (a == "--format") {
            // The text goes straight into format and is checked afterwards; a bad name ends the
            // command, so it is never used.
            if (!value(format) || (format != "zov2" && format != "uyvy" && format != "rgb24")) {
                std::fprintf(stderr, "record: --format is zov2, uyvy or rgb24\n");
                return 2;
            }
        } else if (a == "--size") {
            if (!value(v) || std::sscanf(v.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 ||
                height <= 0) {
                std::fprintf(stderr, "record: --size takes WxH\n");
                return 2;
            }
        } else if (a == "--rate") {
            if (!value(v) || !vistrelctl::ParseNumber(v, rate) || rate < 1000 || rate > 60000) {
                std::fprintf(stderr, "record: --rate takes frames per second in thousandths (1000..60000)\n");
                return 2;
            }
        } else if (a == "--audio") {
            if (!value(v) || !vistrelctl::ParseNumber(v, audioIndex) || audioIndex < 0 || audioIndex > 11) {
                std::fprintf(stderr, "record: --audio takes an audio format index 0..11\n");
                return 2;
            }
        } else if (a == "--extended") {
            extended = true;
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            std::fprintf(stderr, "record: unexpected argument %s\n", a.c_str());
            return 2;
        }
    }
    // A given --seconds is at least 1, so 0 can only mean that it was left out.
    if (seconds == 0 || out.empty()) {
        std::fprintf(stderr, "usage: vistrelctl record --seconds S [--format zov2|uyvy|rgb24] [--size WxH] "
                             "[--rate MILLIFPS] [--audio INDEX] [--extended] OUT.avi\n");
        return 2;
    }
    if (extended && format != "zov2") {
        std::fprintf(stderr, "record: --extended applies to the zov2 format only\n");
        return 2;
    }
    std::unique_ptr<QCoreApplication> app;
    // Qt keeps references to argc and argv for as long as the application object lives, so they
    // are static rather than temporary values.
    static int qargc = 1;
    static char qname[] = "vistrelctl";
    static char* qargv[] = {qname, nullptr};
    // Only one application object may exist in a process. It is declared before the capture
    // window, so it is destroyed after it.
    if (QCoreApplication::instance() == nullptr) app = std::make_unique<QCoreApplication>(qargc, qargv);

    // The card's studio input carries a picture of the standard the driver is set for.
    const int standard = vistrel::profile::GetInt("system.ini", "Zovacap.drv", "VideoStandard", 0);
    // Standards 0, 1, 2 and 4 get the 525-line defaults, 352x240 at 29.970 frames per second; the
    // others get 352x288 at 25.
    const bool is525 = standard == 0 || standard == 1 || standard == 2 || standard == 4;
    auto& card = vistrel::simcard::Card::Instance();
    if (card.GetModel() == vistrel::simcard::Model::None) {
        // A machine without a card model configured still records: the virtual card becomes a K400.
        card.SetModel(vistrel::simcard::Model::K400);
    }
    card.SetInputSource(vistrel::simcard::Input::Composite, {true, standard});
    // A typed size is always above 0, so a width of 0 means that --size was not given; the height
    // is then filled in with it.
    if (width == 0) {
        width = 352;
        height = is525 ? 240 : 288;
    }
    if (rate == 0) rate = is525 ? 29970 : 25000;

    CaptureWindow win;
    // An error that cut the recording short or kept it from starting makes the command fail; no sound
    // or dropped frames only warn.
    bool spoiled = false;
    // Prints each error as it is delivered and marks the recording as spoiled for the three kinds
    // that cost the file. The exit code depends on this flag as well as on the result of the
    // sequence.
    win.SetErrorCallback([&](uint32_t id, const std::string& text) {
        std::fprintf(stderr, "record: error %u: %s\n", id, text.c_str());
        if (id == kCapErrFileOpen || id == kCapErrWrite || id == kCapErrDriver) spoiled = true;
        return true;
    });
    // Connecting comes before the format, the setup and the file. On failure the waiting
    // notifications are delivered by hand first, so that the driver's own message is printed
    // before the command returns.
    if (!win.DriverConnect(0)) {
        std::fprintf(stderr, "record: the capture driver cannot be connected\n");
        win.DeliverNotifications();
        return 1;
    }
    VideoFormat vf;
    if (format == "zov2") {
        // With --extended both codes change together: the compression becomes ZOVX and the tag
        // ZOV2, in place of ZOV2 and ZOVA.
        vf = VideoFormat::Extended(width, height, 24, extended ? kFccZOVX : kFccZOV2, 0x9999,
                                   extended ? kFccZOV2 : kFccZOVA);
        // The size given is that of the uncompressed 24-bit picture, 253440 bytes for 352x240,
        // although the stored frames are compressed.
        vf.header.sizeImage = uint32_t(width) * uint32_t(height) * 3;
    } else if (format == "uyvy") {
        vf = VideoFormat::Extended(width, height, 16, kFccUYVY, 0x9999, kFccZOVA);
        vf.header.sizeImage = uint32_t(width) * uint32_t(height) * 2;
    } else {
        vf = VideoFormat::Plain(width, height, 24, kBiRgb);
        vf.header.sizeImage = uint32_t(width) * uint32_t(height) * 3;
    }
    if (!win.SetVideoFormat(vf.Bytes())) {
        std::fprintf(stderr,
                     "record: the driver cannot capture %dx%d in this format under video standard %d\n",
                     width, height, standard);
        return 1;
    }
    CaptureParms parms;
    // The rate is in thousandths of a frame per second, so the interval is 10^9 / rate, rounded
    // down: 25000 gives 40000 microseconds and 29970 gives 33366.
    parms.microSecPerFrame = uint32_t(1000000000LL / rate);
    parms.yield = 0;
    parms.makeUserHitOK = 0;
    parms.keyAbort = 0;
    parms.numVideoRequested = 32;
    // With no start prompt and no abort key, nobody ends this capture by hand; the time limit
    // does, and it counts only while this flag is set.
    parms.limitEnabled = 1;
    parms.timeLimit = uint32_t(seconds);
    parms.captureAudio = audioIndex >= 0 ? 1 : 0;
    if (audioIndex >= 0) {
        static constexpr uint32_t kRates[3] = {11025, 22050, 44100};
        const auto idx = uint32_t(audioIndex);
        // The index packs three choices: index / 4 picks the rate, bit 1 the sample size and bit 0
        // the channels. Index 5 is 22050 Hz, 8 bits, stereo; index 11 is 44100 Hz, 16 bits,
        // stereo. The limit of 11 keeps the rate lookup inside its three entries.
        win.SetAudioFormat(WaveFormat::Pcm(kRates[idx / 4], (idx & 2) ? 16 : 8, (idx & 1) ? 2 : 1));
    }
    win.SetSequenceSetup(parms);
    if (!win.SetCaptureFile(out)) {
        std::fprintf(stderr, "record: bad capture file name\n");
        return 1;
    }
    // The result is only stored for now, because the error callback may still set spoiled when the
    // notifications are delivered.
    const bool ok = win.Sequence();
    // Errors reach the callback through the event loop this command does not run.
    win.DeliverNotifications();
    CaptureStatus st;
    // The counters are read while the driver is still connected, and the line is printed for a
    // failed recording too, so the caller can see how far it got.
    win.GetStatus(st);
    std::printf("frames %u dropped %u audio-samples %u elapsed-ms %u file %s\n", st.currentVideoFrame,
                st.currentVideoFramesDropped, st.currentWaveSamples, st.currentTimeElapsedMs,
                vistrel::prefix::MapPath(out).c_str());
    win.DriverDisconnect();
    // Success needs both: the sequence reported no failure, and no delivered error concerned
    // opening the file, writing it or the driver.
    return ok && !spoiled ? 0 : 1;
}
VISTREL_CTL_COMMAND(
    "record",
    "record --seconds S [--format zov2|uyvy|rgb24] [--size WxH] [--rate MILLIFPS] [--audio INDEX] "
    "[--extended] OUT.avi  (capture from the virtual card)",
    CmdRecord);
#endif

} // namespace

// This registration stands outside the conditional block, so avi-info exists in every build.
VISTREL_CTL_COMMAND("avi-info", "avi-info FILE  (streams, formats, frame count, index state)", CmdAviInfo);
