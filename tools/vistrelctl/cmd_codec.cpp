// Codec commands: ZOV2 encode / decode of raw UYVY pictures, stream-file listing, and test pictures for the
// outside comparison script (bench/codec_vs_ffmpeg.sh).
#include "command.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/driver_settings.h"
#include "codec/stream_file.h"
#include "codec/zov2_encoder.h"
#include "codec/zov2_quality.h"
#include "codec/zov2_tables.h"
#include "codec/zov2_decoder.h"
#include "simcard/sample_pictures.h"

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// Moves raw UYVY pictures and ZOV2 payloads between files, lists the records of a stream file and
// writes test pictures. The picture commands share one path: the options are parsed, size and
// count are checked, the files are opened, and a loop handles one picture at a time. The --frames
// option sets the layout of the coded file as well as the count: without it the file is one bare
// payload, with it each payload follows a 4-byte length, so encode and decode need the same
// choice. Wrong usage returns 2, failed work 1.
FilePtr Open(const char* path, const char* mode) {
    return FilePtr(std::fopen(path, mode), &std::fclose);
}

// The options shared by the commands; positional arguments collected in order.
struct Options {
    // The value -1 means not given, which lets the commands tell a missing --q from --q 0 and a
    // missing --frames from --frames 1. Width and height start at 0, so leaving them out is left
    // to the size check to catch.
    long long width = 0, height = 0, preset = -1, q = -1, f = -1, frames = -1;
    bool fieldMode = false, natural = false;
    std::vector<std::string> files;
};

// Options and file names may be mixed in any order, and a repeated option keeps its last value.
// The number of files is not checked here; each caller compares files.size() with what it needs.
bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option and steps i past it, so the loop does not see the
        // value again as a file name or an unknown option. It captures i by reference for that
        // reason, and leaves i alone on failure.
        auto number = [&](long long& out) {
            if (i + 1 >= argc || !vistrelctl::ParseNumber(argv[i + 1], out)) {
                std::fprintf(stderr, "%s: %s needs a number\n", argv[0], a.c_str());
                return false;
            }
            ++i;
            return true;
        };
        bool ok = true;
        if (a == "--width")
            ok = number(o.width);
        else if (a == "--height")
            ok = number(o.height);
        else if (a == "--preset")
            ok = number(o.preset);
        else if (a == "--q")
            ok = number(o.q);
        else if (a == "--f")
            ok = number(o.f);
        else if (a == "--frames")
            ok = number(o.frames);
        else if (a == "--field-mode")
            o.fieldMode = true;
        else if (a == "--natural")
            o.natural = true;
        else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" does not come here: the size test sends it on to the file names.
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], a.c_str());
            return false;
        } else {
            o.files.push_back(a);
        }
        if (!ok) return false;
    }
    return true;
}

bool CheckSize(const char* cmd, const Options& o) {
    if (!vistrel::codec::ValidPictureSize(int(o.width), int(o.height)) || o.width != int(o.width)) {
        std::fprintf(stderr, "%s: --width and --height must give a picture of 1..4096 lines, even width\n",
                     cmd);
        return false;
    }
    // Here -1 is the untouched default and passes; the commands then work on a single picture.
    if (o.frames == 0 || o.frames < -1) {
        std::fprintf(stderr, "%s: --frames must be at least 1\n", cmd);
        return false;
    }
    return true;
}

bool WriteWord(FILE* f, uint32_t v) {
    // The bytes are laid out by hand, lowest first, so the file is the same whatever the byte
    // order of the machine: 300 is written as 2C 01 00 00. Zov2Decode puts the word together in
    // the same order.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return std::fwrite(b, 1, 4, f) == 4;
}

int Zov2Encode(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o) || o.files.size() != 2 || !CheckSize(argv[0], o)) return 2;
    vistrel::codec::Quality quality{};
    // Exactly one way of choosing the quality is accepted: a preset alone, or q and f together. A
    // mix such as --preset 3 --q 8, or --q without --f, matches neither branch and ends in the
    // error below.
    if (o.preset >= 0 && o.q < 0 && o.f < 0) {
        if (o.preset > 10) {
            std::fprintf(stderr, "%s: --preset is 0-10\n", argv[0]);
            return 2;
        }
        // The preset is turned into a q and f pair, so from here on both ways of asking look the
        // same to the encoder.
        quality = vistrel::capdriver::PresetFromSettings(int(o.preset)).quality;
    } else if (o.preset < 0 && o.q >= 0 && o.f >= 0) {
        if (!vistrel::codec::DirectQualityValid(int(o.q), int(o.f))) {
            std::fprintf(stderr, "%s: --q is 4-32 and --f 24-64\n", argv[0]);
            return 2;
        }
        quality = {int(o.q), int(o.f)};
    } else {
        std::fprintf(stderr, "%s: give either --preset or both --q and --f\n", argv[0]);
        return 2;
    }
    const int w = int(o.width), h = int(o.height);
    auto in = Open(o.files[0].c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "%s: cannot open %s\n", argv[0], o.files[0].c_str());
        return 1;
    }
    auto out = Open(o.files[1].c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "%s: cannot create %s\n", argv[0], o.files[1].c_str());
        return 1;
    }
    vistrel::codec::Zov2Encoder enc;
    enc.SetQuality(quality.q, quality.f);
    // UYVY takes two bytes per pixel, so a 352x288 picture is 202752 bytes. Both buffers are sized
    // once for the worst case and reused for every frame.
    std::vector<uint8_t> picture(size_t(w) * h * 2),
        payload(vistrel::codec::Zov2Encoder::MaxPayloadSize(w, h, o.fieldMode));
    const long long frames = o.frames < 0 ? 1 : o.frames;
    for (long long i = 0; i < frames; ++i) {
        // A short read is an error even on the first picture, so a size that is too large for the
        // input is reported instead of encoding a partly filled buffer.
        if (std::fread(picture.data(), 1, picture.size(), in.get()) != picture.size()) {
            std::fprintf(stderr, "%s: %s holds fewer than %lld pictures of %dx%d\n", argv[0],
                         o.files[0].c_str(), frames, w, h);
            return 1;
        }
        const size_t n = enc.Encode(picture.data(), w * 2, w, h, o.fieldMode, payload.data(), payload.size());
        // The length word is written only when --frames was given, even for --frames 1. The
        // decoder needs it to find where one payload ends and the next begins.
        if ((o.frames >= 0 && !WriteWord(out.get(), uint32_t(n))) ||
            std::fwrite(payload.data(), 1, n, out.get()) != n) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], o.files[1].c_str());
            return 1;
        }
    }
    // After the last picture the input must be at its end. Bytes left over mean that the size or
    // the count does not fit the file; the output has already been written by then, but the
    // command still fails.
    if (std::fgetc(in.get()) != EOF) {
        std::fprintf(stderr, "%s: %s is longer than %lld pictures of %dx%d\n", argv[0], o.files[0].c_str(),
                     frames, w, h);
        return 1;
    }
    // The deleter throws away the result of fclose, so the buffered bytes are flushed here, where
    // a failed write can still change the exit code.
    return std::fflush(out.get()) == 0 ? 0 : 1;
}

int Zov2Decode(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o) || o.files.size() != 2 || !CheckSize(argv[0], o)) return 2;
    // The default of -1 fails this test, so decoding cannot go on without --q; 1 to 3 are refused
    // and 0 is passed to the decoder as it is.
    if (o.q < 0 || o.q > 32 || (o.q > 0 && o.q < 4)) {
        std::fprintf(stderr, "%s: --q is 4-32 (0 means 10)\n", argv[0]);
        return 2;
    }
    const int w = int(o.width), h = int(o.height);
    auto in = Open(o.files[0].c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "%s: cannot open %s\n", argv[0], o.files[0].c_str());
        return 1;
    }
    auto out = Open(o.files[1].c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "%s: cannot create %s\n", argv[0], o.files[1].c_str());
        return 1;
    }
    vistrel::vfw::Zov2Decoder dec(int(o.q));
    std::vector<uint8_t> picture(size_t(w) * h * 2), payload;
    // Nothing legitimate is larger than the coder's bound.
    const size_t maxPayload = vistrel::codec::Zov2Encoder::MaxPayloadSize(w, h, o.fieldMode);
    int status = 0;
    const long long frames = o.frames < 0 ? 1 : o.frames;
    for (long long i = 0; i < frames; ++i) {
        if (o.frames < 0) {
            // Asking for one byte more than the bound shows an oversized file without reading all
            // of it: if that extra byte arrives, the size check after this branch rejects the
            // file. The second resize cuts the buffer to what was really read.
            payload.resize(maxPayload + 1);
            payload.resize(std::fread(payload.data(), 1, payload.size(), in.get()));
        } else {
            uint8_t b[4];
            if (std::fread(b, 1, 4, in.get()) != 4) {
                std::fprintf(stderr, "%s: %s ends before frame %lld\n", argv[0], o.files[0].c_str(), i);
                return 1;
            }
            const uint32_t n =
                uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            // The length comes from the file, so it is compared with the bound before the buffer
            // grows to it. A false length of 4 GB is refused instead of allocated.
            if (n > maxPayload) {
                std::fprintf(stderr, "%s: frame %lld claims %u bytes, more than a picture can need\n",
                             argv[0], i, n);
                return 1;
            }
            payload.resize(n);
            if (std::fread(payload.data(), 1, n, in.get()) != n) {
                std::fprintf(stderr, "%s: %s ends inside frame %lld\n", argv[0], o.files[0].c_str(), i);
                return 1;
            }
        }
        if (payload.size() > maxPayload) {
            std::fprintf(stderr, "%s: %s is larger than a %dx%d picture can need\n", argv[0],
                         o.files[0].c_str(), w, h);
            return 1;
        }
        if (!dec.Decode(payload.data(), payload.size(), w, h, o.fieldMode, picture.data(), w * 2)) {
            std::fprintf(stderr, "%s: frame %lld is damaged\n", argv[0], i);
            // A damaged frame does not stop the loop. The picture buffer is written all the same,
            // so the output keeps one picture for each frame and later frames stay in their
            // places; the exit code remembers the damage.
            status = 1;
        }
        if (std::fwrite(picture.data(), 1, picture.size(), out.get()) != picture.size()) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], o.files[1].c_str());
            return 1;
        }
    }
    if (std::fflush(out.get()) != 0) return 1;
    return status;
}

int StreamInfo(int argc, char** argv) {
    if (argc != 2) return 2;
    vistrel::capdriver::StreamFileReader reader;
    if (!reader.Open(argv[1])) {
        std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
        return 1;
    }
    const uint64_t size = reader.Size();
    uint64_t offset = 0;
    uint32_t firstStream = 0;
    // Walks the file from record to record. Each check has to pass before the offset moves, so the
    // loop ends with 0 only when the last record finishes exactly at the end of the file.
    for (uint64_t n = 0; offset < size; ++n) {
        vistrel::capdriver::StreamFileReader::RecordHeader h;
        if (!reader.ReadHeader(offset, h)) {
            std::fprintf(stderr, "%s: damaged: %llu stray bytes at offset %llu\n", argv[0],
                         static_cast<unsigned long long>(size - offset),
                         static_cast<unsigned long long>(offset));
            return 1;
        }
        if (h.tag != vistrel::capdriver::FrameRecordTag()) {
            std::fprintf(stderr, "%s: damaged: no frame record at offset %llu\n", argv[0],
                         static_cast<unsigned long long>(offset));
            return 1;
        }
        // The first record decides which stream the file belongs to; every later one must carry
        // the same number.
        if (n == 0) firstStream = h.stream;
        if (h.stream != firstStream) {
            std::fprintf(stderr, "%s: damaged: record at offset %llu belongs to stream %08x, not %08x\n",
                         argv[0], static_cast<unsigned long long>(offset), h.stream, firstStream);
            return 1;
        }
        // The announced payload must lie inside the file before the record is printed or stepped
        // over. A record that ends exactly at the file size is whole.
        if (offset + vistrel::capdriver::kFrameHeaderSize + h.payloadSize > size) {
            std::fprintf(stderr, "%s: damaged: record at offset %llu is cut short (%u bytes announced)\n",
                         argv[0], static_cast<unsigned long long>(offset), h.payloadSize);
            return 1;
        }
        std::printf("%llu %08x %u\n", static_cast<unsigned long long>(offset), h.stream, h.payloadSize);
        offset += vistrel::capdriver::kFrameHeaderSize + h.payloadSize;
    }
    return 0;
}

int TestFrames(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o) || o.files.size() != 1 || !CheckSize(argv[0], o)) return 2;
    auto out = Open(o.files[0].c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "%s: cannot create %s\n", argv[0], o.files[0].c_str());
        return 1;
    }
    const long long frames = o.frames < 0 ? 1 : o.frames;
    for (long long i = 0; i < frames; ++i) {
        // The frame index is passed to the picture generator, so a run with the same size and
        // count asks for the same sequence of pictures.
        const auto pic = o.natural ? vistrel::test::NaturalPicture(int(o.width), int(o.height), uint32_t(i))
                                   : vistrel::test::CardFrame(int(o.width), int(o.height), uint32_t(i));
        if (std::fwrite(pic.data(), 1, pic.size(), out.get()) != pic.size()) return 1;
    }
    return std::fflush(out.get()) == 0 ? 0 : 1;
}

} // namespace

VISTREL_CTL_COMMAND("zov2-encode",
                    "zov2-encode --width W --height H (--preset P | --q Q --f F) [--field-mode] [--frames N] "
                    "IN.uyvy OUT.bin",
                    Zov2Encode);
VISTREL_CTL_COMMAND("zov2-decode",
                    "zov2-decode --width W --height H --q Q [--field-mode] [--frames N] IN.bin OUT.uyvy",
                    Zov2Decode);
VISTREL_CTL_COMMAND("stream-info",
                    "stream-info FILE.zov   (one line per record: offset, stream number, length)",
                    StreamInfo);
VISTREL_CTL_COMMAND(
    "zov2-testframes",
    "zov2-testframes --width W --height H [--frames N] [--natural] OUT.uyvy   (card or natural "
    "test pictures)",
    TestFrames);
