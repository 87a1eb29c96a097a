// ZOV2 through the codec manager: pictures stored in the AVI itself, and reference records into a
// stream file that lies beside the recording.
#include "codec/stream_file.h"
#include "codec/zov2_encoder.h"
#include "codec/zov2_quality.h"
#include "platform/vfw/avi_file.h"
#include "platform/vfw/avi_writer.h"
#include "tests/support/test_support.h"
#include "tests/vfw/test_pictures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace vistrel::vfw;

namespace {

// Encodes eight numbered pictures, records them in an AVI and checks that the same numbers come
// back. One test stores the encoded pictures as the video samples, the other writes them to a
// stream file and stores 24-byte records instead. ExpectCodes takes either recording: it first
// goes through two frame readers, then drives decompressors by hand, one pair for each output
// format. Both tests close their writers before the recording is opened for reading.
constexpr int W = 352, H = 288, kFrames = 8;

// Reads the frame codes of every frame through the frame reader, as 24-bit RGB and as UYVY.
void ExpectCodes(const fs::path& file) {
    AviFile avi;
    std::string err;
    ASSERT_TRUE(avi.Open(file, &err)) << err;
    ASSERT_EQ(avi.StreamInfo(0).length, uint32_t(kFrames));
    AviFrameReader rgb, uyvy;
    ASSERT_TRUE(rgb.Open(avi, 0, nullptr, &err)) << err;
    BitmapInfoHeader want = MakeOutputHeader(W, H, true, 16);
    ASSERT_TRUE(uyvy.Open(avi, 0, &want, &err)) << err;
    for (uint32_t n = 0; n < kFrames; ++n) {
        const uint8_t* dib = rgb.GetFrame(n);
        ASSERT_NE(dib, nullptr) << rgb.LastError();
        const int stride = W * 3;
        // The RGB picture is stored bottom row first, so reading starts 40 header bytes and 287
        // rows in and goes back 1056 bytes for each row down. The extra 1 picks the green byte of
        // each 3-byte pixel, which serves as luma. For n = 5 the code is 105 = 1 + 8 + 32 + 64, so
        // cells 2, 5, 7 and 8 are white.
        EXPECT_EQ(test::ReadCode(dib + 40 + size_t(stride) * (H - 1) + 1, W, -stride, 3), n + 100);
        dib = uyvy.GetFrame(n);
        ASSERT_NE(dib, nullptr) << uyvy.LastError();
        // UYVY rows run top-down and luma sits in the odd bytes, hence the offset of 1, the step
        // of 2 and a positive stride of 704.
        EXPECT_EQ(test::ReadCode(dib + 40 + 1, W, W * 2, 2), n + 100);
    }
    // Frame after frame over the same buffer: the bytes Decompress gives, and the rows that changed
    // marked (every row for output that cannot tell).
    VideoFormat in;
    ASSERT_TRUE(VideoFormat::Parse(avi.StreamFormat(0), in));
    for (const bool toUyvy : {true, false}) {
        auto d = LocateDecompressor(in, nullptr), plain = LocateDecompressor(in, nullptr);
        ASSERT_TRUE(d && plain);
        d->SetSourceFile(file);
        plain->SetSourceFile(file);
        const BitmapInfoHeader out = MakeOutputHeader(W, H, toUyvy, toUyvy ? 16 : 24);
        ASSERT_TRUE(d->Begin(in, out) && plain->Begin(in, out));
        std::vector<uint8_t> over(d->OutputBytes()), fresh(over.size());
        const size_t rowBytes = over.size() / H;
        // Frame 1 comes twice so that UYVY output meets a picture with no changed row, and the
        // jump to 5 shows that a frame decodes without those before it.
        for (uint32_t n : {0u, 1u, 1u, 5u}) {
            // The 0xEE fill makes a row mark that was never written differ from both valid values,
            // 0 and 1.
            std::vector<uint8_t> frame(size_t(avi.SampleBytes(0, n))), changed(H, 0xEE), expected(H, 1);
            ASSERT_TRUE(avi.Read(0, n, 1, frame.data(), frame.size(), nullptr, nullptr));
            ASSERT_TRUE(plain->Decompress(frame.data(), frame.size(), fresh.data(), fresh.size()));
            // The comparison has to run before DecompressOver, while `over` still holds the
            // previous picture; afterwards both buffers are equal and no row would count as
            // changed.
            for (int y = 0; y < H && toUyvy; ++y)
                expected[size_t(y)] = std::memcmp(&over[y * rowBytes], &fresh[y * rowBytes], rowBytes) != 0;
            ASSERT_TRUE(
                d->DecompressOver(frame.data(), frame.size(), over.data(), over.size(), 0, changed.data(), H))
                << d->LastError();
            EXPECT_TRUE(over == fresh) << "frame " << n;
            EXPECT_EQ(changed, expected) << "frame " << n;
        }
    }
}

AviWriter::Config ZovConfig(uint32_t compression, uint32_t word) {
    AviWriter::Config c;
    c.video = VideoFormat::Extended(W, H, 16, compression, word, kFccZOV2);
    c.microSecPerFrame = 33367;
    return c;
}

} // namespace

TEST(Zov2Codec, DecodesPicturesStoredInTheRecording) {
    test::TempPrefix tp;
    codec::Zov2Encoder enc;
    enc.SetQuality(8, 40);
    // The word is made from the same pair as SetQuality above, because the decoder learns Q from
    // the stream format.
    const uint32_t word = codec::ConcreteQualityWord({8, 40}, false);
    fs::path file = tp.path() / "z.avi";
    AviWriter w;
    ASSERT_TRUE(w.Create(file, ZovConfig(kFccZOV2, word)));
    std::vector<uint8_t> payload(codec::Zov2Encoder::MaxPayloadSize(W, H, false));
    for (uint32_t n = 0; n < kFrames; ++n) {
        auto pic = test::CodedUyvy(W, H, n + 100);
        size_t len = enc.Encode(pic.data(), W * 2, W, H, false, payload.data(), payload.size());
        ASSERT_GT(len, 0u);
        ASSERT_TRUE(w.AddVideoFrame(payload.data(), uint32_t(len)));
    }
    ASSERT_TRUE(w.Close());
    ExpectCodes(file);

    // A damaged picture fails alone; the decompressor stays usable.
    AviFile avi;
    ASSERT_TRUE(avi.Open(file));
    auto d = OpenDecompressor(kFccVIDC, kFccZOV2);
    VideoFormat in;
    ASSERT_TRUE(VideoFormat::Parse(avi.StreamFormat(0), in));
    BitmapInfoHeader out = MakeOutputHeader(W, H, false, 24);
    ASSERT_TRUE(d->Begin(in, out));
    std::vector<uint8_t> pic(d->OutputBytes());
    uint8_t junk[3] = {1, 2, 3};
    EXPECT_FALSE(d->Decompress(junk, sizeof junk, pic.data(), pic.size()));
    std::vector<uint8_t> frame(size_t(avi.SampleBytes(0, 0)));
    ASSERT_TRUE(avi.Read(0, 0, 1, frame.data(), frame.size(), nullptr, nullptr));
    EXPECT_TRUE(d->Decompress(frame.data(), frame.size(), pic.data(), pic.size()));

    // Without the quality word (a 40-byte header) Q is unknown: no decompressor takes it.
    VideoFormat plain = VideoFormat::Plain(W, H, 16, kFccZOV2);
    EXPECT_EQ(LocateDecompressor(plain, nullptr), nullptr);
}

TEST(Zov2Codec, FollowsReferenceRecordsIntoAStreamFileBesideTheRecording) {
    test::TempPrefix tp;
    codec::Zov2Encoder enc;
    enc.SetQuality(10, 52);
    const uint32_t word = codec::ConcreteQualityWord({10, 52}, false);
    const uint32_t stream = 0x4c3a1234;
    fs::path dir = tp.path() / "rec";
    fs::create_directories(dir);
    capdriver::StreamFileWriter zov;
    ASSERT_EQ(zov.OpenPath((dir / capdriver::GeneratedStreamFileName(stream)).string(), stream),
              capdriver::StreamFileWriter::OpenResult::Ok);
    fs::path file = dir / "c1.avi";
    AviWriter w;
    ASSERT_TRUE(w.Create(file, ZovConfig(kFccZOVX, word)));
    // The payload is encoded 12 bytes into the buffer, yet WriteFrame gets the buffer's start and
    // the length without those 12. After the call the first 24 bytes are what goes into the AVI.
    // They reach 12 bytes into the payload's place, so each picture is encoded afresh before the
    // next write.
    std::vector<uint8_t> buf(12 + codec::Zov2Encoder::MaxPayloadSize(W, H, false));
    for (uint32_t n = 0; n < kFrames; ++n) {
        auto pic = test::CodedUyvy(W, H, n + 100);
        size_t len = enc.Encode(pic.data(), W * 2, W, H, false, buf.data() + 12, buf.size() - 12);
        size_t ref = zov.WriteFrame(buf.data(), uint32_t(len), true, 2 * n);
        ASSERT_EQ(ref, 24u);
        ASSERT_TRUE(w.AddVideoFrame(buf.data(), uint32_t(ref)));
    }
    zov.Close();
    ASSERT_TRUE(w.Close());
    EXPECT_LT(fs::file_size(file), 2000u); // the recording holds only the references
    ExpectCodes(file);
}
