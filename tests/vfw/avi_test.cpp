/*
 * Records coded UYVY frames and patterned audio with AviWriter, reads them back through AviFile
 * and AviFrameReader, and compares the bytes. WriteUyvy returns what the writer accepted and
 * ExpectFramesRead checks a file against it, so the same pair serves finished, growing and cut-off
 * files. A frame's content depends on its number, which exposes lost or reordered frames. The
 * later tests use the decompressors and the bitmap reader and writer directly, with small pictures
 * whose bytes can be worked out by hand.
 */
#include "platform/vfw/avi_file.h"
#include "platform/vfw/avi_writer.h"
#include "platform/vfw/bitmap_file.h"
#include "platform/vfw/codec_manager.h"
#include "tests/support/test_support.h"
#include "tests/vfw/test_pictures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace vistrel::vfw;

namespace {

// The width is even because UYVY stores pixels in pairs. One frame takes 176 * 144 * 2 = 50688
// bytes.
constexpr int W = 176, H = 144;

// Holds what the writer accepted, not what was offered: frames one by one, audio as one run of
// bytes without chunk borders.
struct Recording {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> audio;
};

// Writes `frames` UYVY frames (with the extended 48-byte format) and, between them, audio chunks of
// 1/10 s of 16-bit stereo at 22050 Hz; leaves the writer open when close is false.
Recording WriteUyvy(AviWriter& w, const fs::path& file, int frames, bool close = true, uint64_t limit = 0) {
    AviWriter::Config c;
    c.video = VideoFormat::Extended(W, H, 16, kFccUYVY, 0x9999, kFccZOVA);
    c.microSecPerFrame = 40000;
    c.hasAudio = true;
    c.audio = WaveFormat::Pcm(22050, 16, 2);
    c.maxFileBytes = limit;
    Recording r;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one
    // to return.
    EXPECT_TRUE(w.Create(file, c));
    for (int i = 0; i < frames; ++i) {
        auto f = test::CodedUyvy(W, H, uint32_t(i));
        // A refused frame is not recorded, so the size of frames is the number accepted. The
        // caller can then ask the writer for the error.
        if (!w.AddVideoFrame(f.data(), uint32_t(f.size()))) break;
        r.frames.push_back(f);
        // A chunk follows every second frame, thus 100 ms of sound for 80 ms of picture, and the
        // audio stream ends up longer than the video.
        if (i % 2 == 1) {
            std::vector<uint8_t> a(2205 * 4 / 1);
            // The pattern runs on from chunk to chunk. A chunk has 8820 bytes, which is 116 more
            // than a multiple of 256, so neighbouring chunks start with different values and a
            // swap shows.
            for (size_t j = 0; j < a.size(); ++j) a[j] = uint8_t(r.audio.size() + j);
            if (!w.AddAudio(a.data(), uint32_t(a.size()))) break;
            r.audio.insert(r.audio.end(), a.begin(), a.end());
        }
    }
    if (close) {
        EXPECT_TRUE(w.Close());
    }
    return r;
}

// An ASSERT in here leaves this helper alone, and the calling test goes on after it.
void ExpectFramesRead(const AviFile& avi, const Recording& r) {
    int v = avi.FindStream(kStreamVideo);
    ASSERT_GE(v, 0);
    ASSERT_EQ(avi.StreamInfo(size_t(v)).length, r.frames.size());
    std::vector<uint8_t> buf(W * H * 2);
    for (size_t i = 0; i < r.frames.size(); ++i) {
        uint32_t bytes = 0;
        ASSERT_TRUE(avi.Read(size_t(v), uint32_t(i), 1, buf.data(), buf.size(), &bytes, nullptr)) << i;
        // The buffer is reused, so a short read could otherwise pass on bytes left from the frame
        // before.
        ASSERT_EQ(bytes, buf.size());
        ASSERT_EQ(buf, r.frames[i]) << "frame " << i;
    }
}

} // namespace

TEST(AviFiles, WrittenFileReadsBackWithFormatsSamplesAndTimes) {
    test::TempPrefix tp;
    fs::path file = tp.path() / "a.avi";
    AviWriter w;
    Recording r = WriteUyvy(w, file, 12);

    AviFile avi;
    std::string err;
    ASSERT_TRUE(avi.Open(file, &err)) << err;
    EXPECT_TRUE(avi.Complete());
    EXPECT_EQ(avi.IndexState(), AviIndexState::Idx1);
    EXPECT_EQ(avi.FileInfo().width, uint32_t(W));
    EXPECT_EQ(avi.FileInfo().height, uint32_t(H));
    EXPECT_EQ(avi.FileInfo().length, 12u);
    ASSERT_EQ(avi.StreamCount(), 2u);

    // The driver's 48-byte header travels unchanged, quality word and tag included.
    VideoFormat vf;
    ASSERT_TRUE(VideoFormat::Parse(avi.StreamFormat(0), vf));
    EXPECT_TRUE(vf.extended);
    EXPECT_EQ(vf.header.size, 48u);
    EXPECT_EQ(vf.qualityWord, 0x9999u);
    EXPECT_EQ(vf.tag, kFccZOVA);
    EXPECT_EQ(avi.StreamInfo(0).handler, kFccUYVY);
    ExpectFramesRead(avi, r);

    // Audio: one run of samples across chunk borders.
    int a = avi.FindStream(kStreamAudio);
    // Streams are numbered in the order video, audio, and the fixed indexes 0 and 1 below depend
    // on it.
    ASSERT_EQ(a, 1);
    WaveFormat wf;
    ASSERT_TRUE(WaveFormat::Parse(avi.StreamFormat(1).data(), avi.StreamFormat(1).size(), wf));
    EXPECT_EQ(wf.samplesPerSec, 22050u);
    // Length counts samples of 4 bytes, left and right together: six chunks of 2205 make 13230.
    EXPECT_EQ(avi.StreamInfo(1).length, r.audio.size() / 4);
    std::vector<uint8_t> all(r.audio.size());
    uint32_t bytes = 0, samples = 0;
    // Asks for more samples than the 13230 there are. The read succeeds and reports what it
    // delivered.
    ASSERT_TRUE(avi.Read(1, 0, 100000, all.data(), all.size(), &bytes, &samples));
    EXPECT_EQ(bytes, r.audio.size());
    EXPECT_EQ(all, r.audio);
    std::vector<uint8_t> mid(400 * 4);
    // Samples 2000 to 2399 cross the first chunk border at 2205, so the read has to join two
    // chunks.
    ASSERT_TRUE(avi.Read(1, 2000, 400, mid.data(), mid.size(), &bytes, &samples));
    EXPECT_EQ(samples, 400u);
    EXPECT_TRUE(std::equal(mid.begin(), mid.end(), r.audio.begin() + 2000 * 4));
    // A read that starts at the length, one past the last sample, fails instead of succeeding with
    // zero bytes.
    EXPECT_FALSE(avi.Read(1, avi.StreamInfo(1).length, 1, mid.data(), mid.size(), &bytes, &samples));

    // 25 frames per second: 40 ms a frame, both ways.
    EXPECT_EQ(avi.SampleToTime(0, 5), 200);
    EXPECT_EQ(avi.TimeToSample(0, 200), 5);
    // Times round down to the frame on show: frame 5 covers 200 to 239 ms.
    EXPECT_EQ(avi.TimeToSample(0, 239), 5);
    EXPECT_EQ(avi.TimeToSample(0, -1), -1);
    // The stream ends at sample 13230, so the result is not limited to its length. Callers must
    // check the range themselves.
    EXPECT_EQ(avi.TimeToSample(1, 1000), 22050);
}

TEST(AviFiles, FrameTimesRoundTripAtNtscRate) {
    test::TempPrefix tp;
    AviWriter w;
    AviWriter::Config c;
    c.video = VideoFormat::Plain(W, H, 24, kBiRgb);
    // The division gives 33366 microseconds, so frame times are not whole milliseconds.
    c.microSecPerFrame = 1000000000 / 29970;
    ASSERT_TRUE(w.Create(tp.path() / "n.avi", c));
    std::vector<uint8_t> f(W * H * 3);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(w.AddVideoFrame(f.data(), uint32_t(f.size())));
    ASSERT_TRUE(w.Close());
    AviFile avi;
    ASSERT_TRUE(avi.Open(tp.path() / "n.avi"));
    // The two conversions must round in ways that fit. If both rounded down, frame 1 would become
    // 33 ms, and 33 / 33.366 would lead back to frame 0.
    for (int n = 0; n < 40; ++n) EXPECT_EQ(avi.TimeToSample(0, avi.SampleToTime(0, n)), n);
}

TEST(AviFiles, GrowingFileIsReadUpToItsLastWholeChunk) {
    test::TempPrefix tp;
    fs::path file = tp.path() / "grow.avi";
    AviWriter w;
    Recording r = WriteUyvy(w, file, 7, /*close=*/false);

    AviFile avi;
    ASSERT_TRUE(avi.Open(file));
    EXPECT_FALSE(avi.Complete());
    // The writer is still open and has written no index, so the reader finds the chunks by walking
    // through the file.
    EXPECT_EQ(avi.IndexState(), AviIndexState::Walked);
    ExpectFramesRead(avi, r);

    // A chunk whose bytes are not all there yet is not counted.
    {
        // The inner block ends the stream's life, which flushes these bytes before the file is
        // opened again.
        std::ofstream out(file, std::ios::binary | std::ios::app);
        uint8_t hdr[8];
        Put32(hdr, kCkVideoCompressed);
        // The header promises a full frame of 50688 bytes, but 7 follow.
        Put32(hdr + 4, W * H * 2);
        out.write(reinterpret_cast<const char*>(hdr), 8);
        out.write("partial", 7);
    }
    ASSERT_TRUE(avi.Open(file));
    EXPECT_EQ(avi.StreamInfo(0).length, 7u);
    avi.Close();

    // A crash leaves exactly this; the writer's own close repairs nothing here, but a later normal
    // close of another writer on the same frames gives a complete file.
    ASSERT_TRUE(w.Close());
    ASSERT_TRUE(avi.Open(file));
    EXPECT_TRUE(avi.Complete());
    EXPECT_EQ(avi.IndexState(), AviIndexState::Idx1);
    ExpectFramesRead(avi, r);
}

TEST(AviFiles, FullDiskStopsCleanlyWithAValidFile) {
    test::TempPrefix tp;
    // The 8 bytes are the chunk's code and size in front of the picture data: 50696 in all.
    const uint64_t frameChunk = 8 + W * H * 2;
    // The writer's own limit keeps room for idx1; a device that fails under it (here the process's
    // file-size limit, in a child process) makes the writer give up frames to fit idx1.
    struct Case {
        uint64_t limit;
        bool processLimit;
        const char* what;
    } cases[] = {
        {12 * frameChunk, false, "writer limit"},
        {9 * frameChunk + 4000, true, "device fails mid-chunk"},
    };
    for (const auto& c : cases) {
        fs::path file = tp.path() / "full.avi";
        size_t written = 0;
        if (!c.processLimit) {
            AviWriter w;
            // Forty frames need far more than the twelve frame chunks allowed, so the limit is
            // sure to be reached.
            Recording r = WriteUyvy(w, file, 40, /*close=*/false, c.limit);
            EXPECT_EQ(w.Error(), AviWriteError::DiskFull) << c.what;
            written = r.frames.size();
            ASSERT_TRUE(w.Close()) << c.what;
        } else {
            // The file-size limit holds for a whole process. In a child it cannot hurt the other
            // tests.
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::signal(SIGXFSZ, SIG_IGN);
                // Exceeding the limit normally raises SIGXFSZ, which ends the process. With the
                // signal ignored, the write fails with an error that the writer can handle.
                rlimit rl{rlim_t(c.limit), rlim_t(c.limit)};
                ::setrlimit(RLIMIT_FSIZE, &rl);
                AviWriter w;
                Recording r = WriteUyvy(w, file, 40, /*close=*/false);
                // The child reports through its exit status: the number of frames, below 40 and so
                // within 8 bits, or 255 for failure. It leaves by _exit so that it does not run
                // the exit handlers inherited from the test program.
                bool ok = w.Error() == AviWriteError::DiskFull && w.Close();
                ::_exit(ok ? int(r.frames.size()) : 255);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_NE(WEXITSTATUS(status), 255) << c.what;
            written = size_t(WEXITSTATUS(status));
        }
        // Shows that the limit really cut the recording short.
        EXPECT_LT(written, 40u);
        EXPECT_LE(fs::file_size(file), c.limit);

        AviFile avi;
        ASSERT_TRUE(avi.Open(file)) << c.what;
        EXPECT_TRUE(avi.Complete());
        EXPECT_EQ(avi.IndexState(), AviIndexState::Idx1);
        // Every frame the file claims is one that was captured, in order.
        const uint32_t n = avi.StreamInfo(0).length;
        // A lower bound, so that a writer which gives up nearly all its frames to fit the index
        // does not pass.
        EXPECT_GE(n, 5u) << c.what;
        // Fewer frames than were accepted is allowed, since some may be given up to make room for
        // idx1.
        EXPECT_LE(n, written);
        Recording expect;
        // Frames are made again from their numbers, because in the second case the recording
        // existed in the child process.
        for (uint32_t i = 0; i < n; ++i) expect.frames.push_back(test::CodedUyvy(W, H, i));
        ExpectFramesRead(avi, expect);
    }
}

TEST(AviFiles, WriterRefusesFormatsItCannotStore) {
    test::TempPrefix tp;
    AviWriter w;
    AviWriter::Config c;
    // A width of 0 is refused.
    c.video = VideoFormat::Plain(0, 10, 24, kBiRgb);
    EXPECT_FALSE(w.Create(tp.path() / "x.avi", c));
    c.video = VideoFormat::Plain(10, 10, 24, kBiRgb);
    c.hasAudio = true;
    // With a block size of 0, bytes could not be turned into samples.
    c.audio.blockAlign = 0;
    EXPECT_FALSE(w.Create(tp.path() / "x.avi", c));
    c.hasAudio = false;
    EXPECT_FALSE(w.Create(tp.path() / "no/such/dir/x.avi", c));
    // The same writer works after three refusals, so a failed Create must leave it usable.
    ASSERT_TRUE(w.Create(tp.path() / "x.avi", c));
    EXPECT_FALSE(w.AddAudio("abcd", 4)); // no audio stream
}

// Random damage to a valid file must give clean errors, never a crash or a read outside the file
// (this runs under AddressSanitizer in CI).
TEST(AviFiles, ReaderSurvivesDamagedFiles) {
    test::TempPrefix tp;
    fs::path good = tp.path() / "good.avi";
    {
        // The inner block destroys the writer before the file is read.
        AviWriter w;
        WriteUyvy(w, good, 6);
    }
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(1234);
    fs::path bad = tp.path() / "bad.avi";
    int opened = 0;
    for (int round = 0; round < 400; ++round) {
        std::string m = bytes;
        // Four kinds take turns, 100 rounds each: a cut file, damage in the first 400 bytes, in
        // the last 300, or anywhere.
        int kind = round % 4;
        if (kind == 0) {
            // The new size is smaller than the old one and may be 0, so an empty file is possible.
            m.resize(rng() % m.size());
        } else {
            // Damage concentrated in the headers and idx1, where the sizes and offsets are.
            int hits = 1 + int(rng() % 8);
            for (int i = 0; i < hits; ++i) {
                size_t at = kind == 1   ? rng() % 400
                            : kind == 2 ? m.size() - 1 - rng() % 300
                                        : rng() % m.size();
                m[at] = char(rng());
            }
        }
        // The temporary stream is destroyed at the end of the statement, so the bytes are in the
        // file before it is opened.
        std::ofstream(bad, std::ios::binary | std::ios::trunc).write(m.data(), std::streamsize(m.size()));
        AviFile avi;
        // Refusing the file is a valid outcome. The rest checks those that were accepted.
        if (!avi.Open(bad)) continue;
        ++opened;
        std::vector<uint8_t> buf(W * H * 2);
        for (size_t s = 0; s < avi.StreamCount(); ++s) {
            // A damaged header may claim a huge length, so the count is capped at 50.
            for (uint32_t i = 0; i < std::min<uint32_t>(avi.StreamInfo(s).length, 50); ++i) {
                uint32_t b = 0;
                // Up to 3000 samples are requested into a buffer for one frame, so the reader has
                // to respect the buffer size. The result may be failure, and b then keeps its 0.
                avi.Read(s, i, 3000, buf.data(), buf.size(), &b, nullptr);
                EXPECT_LE(b, buf.size());
            }
            avi.SampleToTime(s, 10);
            avi.TimeToSample(s, 1000);
        }
        AviFrameReader fr;
        int v = avi.FindStream(kStreamVideo);
        if (v >= 0 && fr.Open(avi, size_t(v), nullptr))
            for (uint32_t i = 0; i < avi.StreamInfo(size_t(v)).length; ++i) fr.GetFrame(i);
    }
    // Guards the test itself: if nearly all files were refused, the reads above would hardly run.
    EXPECT_GT(opened, 50); // most light damage still leaves a readable file
}

TEST(AviFiles, FrameReaderDecodesToRequestedFormatsWithFallback) {
    test::TempPrefix tp;
    fs::path file = tp.path() / "f.avi";
    AviWriter w;
    Recording r = WriteUyvy(w, file, 4);
    AviFile avi;
    ASSERT_TRUE(avi.Open(file));

    AviFrameReader fr;
    ASSERT_TRUE(fr.Open(avi, 0, nullptr)); // default: 24-bit RGB, bottom-up
    EXPECT_EQ(fr.OutputHeader().bitCount, 24);
    for (uint32_t n = 0; n < 4; ++n) {
        // The result is a 40-byte header followed directly by the pixel rows.
        const uint8_t* dib = fr.GetFrame(n);
        ASSERT_NE(dib, nullptr);
        BitmapInfoHeader h;
        ASSERT_TRUE(BitmapInfoHeader::Read(dib, 40, h));
        EXPECT_EQ(h.width, W);
        // Green channel of the bottom-up rows, read from the top row downwards.
        const uint8_t* bits = dib + 40;
        int stride = int(h.Stride());
        // The top row is the last in memory, so reading starts there and moves by a negative
        // stride. The + 1 picks green out of blue, green, red, and 3 is the distance between
        // pixels.
        EXPECT_EQ(test::ReadCode(bits + size_t(stride) * (H - 1) + 1, W, -stride, 3), n);
    }
    // Frames are numbered 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(fr.GetFrame(4), nullptr);

    // UYVY out, top-down: the picture as written.
    BitmapInfoHeader uyvy = MakeOutputHeader(W, -H, true, 16);
    // The negative height asks for top-down rows. Format and row order then match the source, and
    // the bytes must be identical.
    ASSERT_TRUE(fr.Open(avi, 0, &uyvy));
    const uint8_t* dib = fr.GetFrame(2);
    ASSERT_NE(dib, nullptr);
    EXPECT_TRUE(std::equal(r.frames[2].begin(), r.frames[2].end(), dib + 40));

    // An 8-bit request is refused by the codec; the RGB open falls back to 24 bits.
    uint16_t bits = 0;
    ASSERT_TRUE(fr.OpenRgbWithFallback(avi, 0, W, H, 8, &bits));
    // The depth actually used comes back through the last argument, so a caller must read it
    // rather than assume the 8 it asked for.
    EXPECT_EQ(bits, 24);
    // Not a video stream.
    EXPECT_FALSE(fr.Open(avi, 1, nullptr));
}

TEST(CodecManager, FindsDecompressorsByTypeAndCode) {
    EXPECT_NE(OpenDecompressor(kFccVIDC, kFccUYVY), nullptr);
    // Codes match in either case.
    EXPECT_NE(OpenDecompressor(MakeFourcc("vidc"), MakeFourcc("uyvy")), nullptr);
    EXPECT_NE(OpenDecompressor(kFccVIDC, MakeFourcc("DIB ")), nullptr);
    // The type has to fit as well as the code: VIDX fails although UYVY is known.
    EXPECT_EQ(OpenDecompressor(MakeFourcc("VIDX"), kFccUYVY), nullptr);
    EXPECT_EQ(OpenDecompressor(kFccVIDC, MakeFourcc("cvid")), nullptr);
    VideoFormat odd = VideoFormat::Plain(33, 10, 16, kFccUYVY);
    EXPECT_EQ(LocateDecompressor(odd, nullptr), nullptr); // UYVY needs pixel pairs
}

TEST(CodecManager, ConvertsBetweenUyvyAndRgbDepths) {
    // Pure colours survive UYVY -> RGB of every depth and back within rounding.
    struct Colour {
        uint8_t y, u, v, r, g, b;
    } colours[] = {
        {235, 128, 128, 255, 255, 255},
        {16, 128, 128, 0, 0, 0},
        {82, 90, 240, 255, 0, 0},
        {145, 54, 34, 0, 255, 0},
    };
    for (const auto& c : colours) {
        // A pixel pair shares one U and one V. All four pixels have the same colour, so row order
        // plays no part here.
        uint8_t uyvy[8] = {c.u, c.y, c.v, c.y, c.u, c.y, c.v, c.y}; // 2 x 2 picture
        // Rows are padded to 4 bytes: two pixels take 6 bytes, stored as 8, at 24 bits and exactly
        // 4 at 16 bits.
        uint8_t rgb24[16] = {}, rgb16[8] = {};
        UyvyToRgb(uyvy, 2, 2, rgb24, 24, false);
        EXPECT_NEAR(rgb24[2], c.r, 2);
        EXPECT_NEAR(rgb24[1], c.g, 2);
        EXPECT_NEAR(rgb24[0], c.b, 2);
        UyvyToRgb(uyvy, 2, 2, rgb16, 16, false);
        uint16_t w = uint16_t(rgb16[0] | rgb16[1] << 8);
        // The 16-bit form has 5 bits per colour with red on top, so it equals the 24-bit value
        // without its low 3 bits: 255 becomes 31.
        EXPECT_EQ(w >> 10, rgb24[2] >> 3);
        EXPECT_EQ((w >> 5) & 31, rgb24[1] >> 3);
        uint8_t back[8];
        ASSERT_TRUE(RgbToUyvy(rgb24, 2, 2, 24, false, nullptr, back));
        // Checks the first pixel pair, U, Y, V, Y. The tolerance covers the rounding of both
        // conversions.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], uyvy[i], 2) << i;
    }

    // Row order: a bottom-up RGB source turned into a top-down RGB output flips the rows.
    VideoFormat in = VideoFormat::Plain(2, 2, 24, kBiRgb);
    auto d = LocateDecompressor(in, nullptr);
    ASSERT_NE(d, nullptr);
    // The negative height means top-down. At 32 bits a row of two pixels has 8 bytes, so dst[8]
    // begins the second row.
    BitmapInfoHeader out = MakeOutputHeader(2, -2, false, 32);
    ASSERT_TRUE(d->Begin(in, out));
    uint8_t src[16] = {1, 1, 1, 1, 1, 1, 0, 0, 9, 9, 9, 9, 9, 9, 0, 0}; // bottom row 1s, top row 9s
    uint8_t dst[16] = {};
    ASSERT_TRUE(d->Decompress(src, sizeof src, dst, sizeof dst));
    EXPECT_EQ(dst[0], 9);
    EXPECT_EQ(dst[8], 1);
    // Both rows need 16 bytes, and 8 hold just one. A short source or target is refused before it
    // can be overrun.
    EXPECT_FALSE(d->Decompress(src, 8, dst, sizeof dst)); // short frame
    EXPECT_FALSE(d->Decompress(src, sizeof src, dst, 8)); // short output
}

TEST(BitmapFiles, RoundTripAtEachDepthAndRejectDamage) {
    test::TempPrefix tp;
    for (uint16_t bits : {8, 16, 24}) {
        // The padded rows have 8, 12 and 16 bytes at 8, 16 and 24 bits.
        BitmapInfoHeader h = MakeOutputHeader(5, 3, false, bits); // 5 pixels: rows need padding
        std::vector<uint8_t> px(h.DibImageBytes());
        // The pattern fills the padding too, so the comparison below requires it to be stored
        // unchanged.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
        fs::path file = tp.path() / ("b" + std::to_string(bits) + ".bmp");
        std::string err;
        ASSERT_TRUE(WriteBitmapFile(file, h, px.data(), px.size(), {}, &err)) << err;
        Bitmap b;
        ASSERT_TRUE(ReadBitmapFile(file, b, &err)) << err;
        EXPECT_EQ(b.header.bitCount, bits);
        EXPECT_EQ(b.header.width, 5);
        EXPECT_EQ(b.header.height, 3);
        EXPECT_EQ(b.bits, px);
        // No palette was passed in, yet an 8-bit file has one: 256 entries of 4 bytes.
        EXPECT_EQ(b.palette.size(), bits == 8 ? 1024u : 0u);

        std::string data;
        {
            std::ifstream in(file, std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The cuts fall inside the 14-byte file header, right after both headers (14 + 40), and
        // one byte before the end.
        for (size_t cut : {size_t(10), size_t(54), data.size() - 1})
            EXPECT_FALSE(ParseBitmap(reinterpret_cast<const uint8_t*>(data.data()), cut, b))
                << bits << " " << cut;
        std::string big = data;
        // The width stands 4 bytes into the info header, which follows the 14-byte file header: 14
        // + 4 = 18. Sizes worked out from such a width must not overflow into something that looks
        // valid.
        Put32(reinterpret_cast<uint8_t*>(big.data()) + 18, 0x7FFFFFFF); // absurd width
        EXPECT_FALSE(ParseBitmap(reinterpret_cast<const uint8_t*>(big.data()), big.size(), b));
    }
    BitmapInfoHeader h = MakeOutputHeader(4, 4, true, 16);
    // 4 * 4 * 2 = 32 is the right size, so the refusal below comes from the format and not from
    // the length.
    std::vector<uint8_t> px(32);
    EXPECT_FALSE(WriteBitmapFile(tp.path() / "u.bmp", h, px.data(), px.size())); // compressed: refused
}
