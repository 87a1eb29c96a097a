#include "platform/clock/clock.h"
#include "platform/vfw/avi_writer.h"
#include "platform/vfw/index_files.h"
#include "tests/support/test_support.h"
#include "tests/vfw/test_pictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace vistrel::vfw;

namespace {

constexpr int W = 160, H = 120;
constexpr uint32_t kBlock = 1764; // audio block: 441 samples of 16-bit stereo

AviWriter::Config Config() {
    AviWriter::Config c;
    c.video = VideoFormat::Extended(W, H, 16, kFccUYVY, 0x9999, kFccZOVA);
    c.microSecPerFrame = 40000;
    c.hasAudio = true;
    c.audio = WaveFormat::Pcm(11025, 16, 2);
    return c;
}

std::vector<uint8_t> AudioBlock(uint32_t k, uint32_t size = kBlock) {
    std::vector<uint8_t> a(size);
    for (uint32_t i = 0; i < size; ++i) a[i] = uint8_t(k * 31 + i);
    return a;
}

// Every indexed frame is exactly the frame written, and the audio run reads back whole.
void ExpectIndexMatches(const fs::path& avi, const fs::path& vdx, const fs::path& adx, uint32_t frames,
                        uint32_t blocks, uint32_t lastBlock = kBlock) {
    IndexedRecording r;
    ASSERT_TRUE(r.Open(avi, vdx, adx));
    ASSERT_EQ(r.FrameCount(), frames);
    ASSERT_EQ(r.AudioBlockCount(), blocks);
    std::vector<uint8_t> f;
    for (uint32_t n = 0; n < frames; ++n) {
        ASSERT_TRUE(r.ReadFrame(n, f)) << n;
        ASSERT_EQ(f, test::CodedUyvy(W, H, n)) << "frame " << n;
    }
    if (blocks == 0) return;
    EXPECT_EQ(r.AudioBlockSize(), kBlock);
    std::vector<uint8_t> all, expect;
    for (uint32_t k = 0; k < blocks; ++k) {
        auto a = AudioBlock(k, k + 1 == blocks ? lastBlock : kBlock);
        expect.insert(expect.end(), a.begin(), a.end());
    }
    all.resize(expect.size());
    ASSERT_TRUE(r.ReadAudio(0, uint32_t(all.size()), all.data()));
    EXPECT_EQ(all, expect);
    // A range across a block border, and one past the end.
    std::vector<uint8_t> mid(1000);
    if (blocks >= 3) {
        ASSERT_TRUE(r.ReadAudio(kBlock - 300, 1000, mid.data()));
        EXPECT_TRUE(std::equal(mid.begin(), mid.end(), expect.begin() + kBlock - 300));
    }
    EXPECT_FALSE(r.ReadAudio(expect.size() - 10, 20, mid.data()));
}

} // namespace

TEST(IndexBuilder, FollowsAGrowingRecordingEntryByEntry) {
    test::TempPrefix tp;
    fs::path avi = tp.path() / "c1.avi", vdx = tp.path() / "c1.vdx", adx = tp.path() / "c1.adx";
    AviWriter w;
    ASSERT_TRUE(w.Create(avi, Config()));
    IndexBuilder b(avi, vdx, adx);
    IndexBuilder::Options opt;
    uint32_t now = 1000;
    uint32_t frames = 0, blocks = 0;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 5; ++i, ++frames) {
            auto f = test::CodedUyvy(W, H, frames);
            ASSERT_TRUE(w.AddVideoFrame(f.data(), uint32_t(f.size())));
        }
        auto a = AudioBlock(blocks++);
        ASSERT_TRUE(w.AddAudio(a.data(), kBlock));
        // Half a chunk at the end of the file (a write in progress) is not indexed yet.
        if (round == 2) {
            std::ofstream out(avi, std::ios::binary | std::ios::app);
            uint8_t h[8];
            Put32(h, kCkVideoCompressed);
            Put32(h + 4, 5000);
            out.write(reinterpret_cast<const char*>(h), 8);
        }
        EXPECT_EQ(b.Poll(now += 40, opt), IndexBuilder::State::Running);
        EXPECT_EQ(b.VideoEntries(), frames);
        EXPECT_EQ(b.AudioEntries(), blocks);
        EXPECT_EQ(fs::file_size(vdx), frames * 8u);
        if (round == 2) {
            // Take the half chunk away again; the writer carries on from its own end.
            fs::resize_file(avi, w.FileBytes());
        }
        ExpectIndexMatches(avi, vdx, adx, frames, blocks);
    }
    // The last audio block of a capture is short; the stop closes the file.
    auto last = AudioBlock(blocks++, 400);
    ASSERT_TRUE(w.AddAudio(last.data(), 400));
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(b.Poll(now += 40, opt), IndexBuilder::State::Ended);
    ExpectIndexMatches(avi, vdx, adx, frames, blocks, 400);
}

// On a full disk the writer gives up its last chunks to make room for idx1, after they were indexed:
// the finished index files end with the last chunk the file still holds.
TEST(IndexBuilder, ForgetsTheChunksAFullDiskTookBack) {
    test::TempPrefix tp;
    fs::path avi = tp.path() / "c3.avi", vdx = tp.path() / "c3.vdx", adx = tp.path() / "c3.adx";
    AviWriter::Config c = Config();
    uint64_t afterTen = 0;
    {
        AviWriter probe;
        ASSERT_TRUE(probe.Create(tp.path() / "probe.avi", c));
        for (uint32_t n = 0; n < 10; ++n) {
            auto f = test::CodedUyvy(W, H, n);
            ASSERT_TRUE(probe.AddVideoFrame(f.data(), uint32_t(f.size())));
            if (n % 4 == 0) {
                ASSERT_TRUE(probe.AddAudio(AudioBlock(n / 4).data(), kBlock));
            }
        }
        afterTen = probe.FileBytes();
    }
    // A file size limit stands for the full disk (the writer's own limit keeps room for idx1): ten
    // frames fit, their idx1 does not. The index files stay far below it.
    struct FileSizeLimit {
        rlimit old{};
        explicit FileSizeLimit(uint64_t bytes) {
            ::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit now = old;
            now.rlim_cur = rlim_t(bytes);
            ::setrlimit(RLIMIT_FSIZE, &now);
        }
        ~FileSizeLimit() {
            ::setrlimit(RLIMIT_FSIZE, &old);
            ::signal(SIGXFSZ, SIG_DFL);
        }
    } full(afterTen + 40);
    AviWriter w;
    ASSERT_TRUE(w.Create(avi, c));
    IndexBuilder b(avi, vdx, adx);
    IndexBuilder::Options opt;
    uint32_t now = 1000, written = 0;
    for (uint32_t n = 0; n < 20; ++n) {
        auto f = test::CodedUyvy(W, H, n);
        if (!w.AddVideoFrame(f.data(), uint32_t(f.size()))) break;
        ++written;
        if (n % 4 == 0) {
            ASSERT_TRUE(w.AddAudio(AudioBlock(n / 4).data(), kBlock));
        }
        b.Poll(now += 40, opt);
    }
    ASSERT_EQ(written, 10u);
    ASSERT_EQ(b.VideoEntries(), 10u);
    ASSERT_TRUE(w.Close());
    ASSERT_EQ(w.Error(), AviWriteError::DiskFull);
    ASSERT_LT(w.VideoFrames(), 10u); // the last chunk was a frame
    EXPECT_EQ(b.Poll(now += 40, opt), IndexBuilder::State::Ended);
    EXPECT_EQ(b.VideoEntries(), w.VideoFrames());
    EXPECT_EQ(fs::file_size(vdx), w.VideoFrames() * 8u);
    const uint32_t blocks = uint32_t(w.AudioBytes() / kBlock);
    EXPECT_EQ(b.AudioEntries(), blocks);
    ExpectIndexMatches(avi, vdx, adx, w.VideoFrames(), blocks);
}

TEST(IndexBuilder, EndsWhenTheRecordingStopsGrowingOrIsDeleted) {
    test::TempPrefix tp;
    fs::path avi = tp.path() / "c2.avi", vdx = tp.path() / "c2.vdx", adx = tp.path() / "c2.adx";
    IndexBuilder::Options opt;
    opt.idleTimeoutMs = 500;
    opt.startTimeoutMs = 300;
    {
        // No recording at all: it waits, then fails.
        IndexBuilder b(tp.path() / "none.avi", vdx, adx);
        EXPECT_EQ(b.Poll(0, opt), IndexBuilder::State::Waiting);
        EXPECT_EQ(b.Poll(299, opt), IndexBuilder::State::Waiting);
        EXPECT_EQ(b.Poll(300, opt), IndexBuilder::State::Failed);
    }
    AviWriter w;
    ASSERT_TRUE(w.Create(avi, Config()));
    auto f = test::CodedUyvy(W, H, 0);
    ASSERT_TRUE(w.AddVideoFrame(f.data(), uint32_t(f.size())));
    IndexBuilder b(avi, vdx, adx);
    EXPECT_EQ(b.Poll(0, opt), IndexBuilder::State::Running);
    EXPECT_EQ(b.Poll(499, opt), IndexBuilder::State::Running);
    EXPECT_EQ(b.Poll(500, opt), IndexBuilder::State::Ended); // the writer "crashed"
    EXPECT_EQ(b.VideoEntries(), 1u);

    IndexBuilder gone(avi, tp.path() / "g.vdx", tp.path() / "g.adx");
    EXPECT_EQ(gone.Poll(0, opt), IndexBuilder::State::Running);
    fs::remove(avi);
    EXPECT_EQ(gone.Poll(1, opt), IndexBuilder::State::Ended);
}

// The program itself, as the capture engine starts it, on a recording that a capture writes meanwhile.
TEST(IndexBuilder, MakeIndexProgramIndexesALiveCaptureToItsEnd) {
    test::TempPrefix tp;
    fs::path exe = test::AppDir() / "MakeIndex.exe";
    ASSERT_TRUE(fs::exists(exe)) << exe;
    // Stored the way the application names recordings: on drive c: of the prefix.
    fs::path dir = tp.path() / "prefix" / "drive_c" / "tv";
    fs::create_directories(dir);
    fs::path avi = dir / "c77.avi";
    AviWriter w;
    ASSERT_TRUE(w.Create(avi, Config()));
    std::atomic<bool> done{false};
    constexpr uint32_t kFrames = 120;
    std::thread capture([&] {
        for (uint32_t n = 0; n < kFrames; ++n) {
            auto f = test::CodedUyvy(W, H, n);
            w.AddVideoFrame(f.data(), uint32_t(f.size()));
            if (n % 4 == 3) {
                auto a = AudioBlock(n / 4);
                w.AddAudio(a.data(), kBlock);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        w.Close();
        done = true;
    });
    std::string cmd = "VISTREL_MAKEINDEX_IDLE_MS=5000 '" + exe.string() + "' 'c:\\tv\\c77.avi'";
    int rc = std::system(cmd.c_str());
    capture.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(rc, 0);
    ExpectIndexMatches(avi, dir / "c77.vdx", dir / "c77.adx", kFrames, kFrames / 4);
}

TEST(IndexedRecording, RefusesEntriesThatDoNotFitTheRecording) {
    test::TempPrefix tp;
    fs::path rec = tp.path() / "r.avi", vdx = tp.path() / "r.vdx", adx = tp.path() / "r.adx";
    { std::ofstream(rec, std::ios::binary) << std::string(10000, 'x'); }
    auto writeEntries = [](const fs::path& p, std::initializer_list<IndexEntry> es) {
        std::string b;
        for (auto e : es) {
            uint8_t x[8];
            Put32(x, e.offset);
            Put32(x + 4, e.size);
            b.append(reinterpret_cast<char*>(x), 8);
        }
        b += "abc"; // a partial entry at the end is not counted
        std::ofstream(p, std::ios::binary | std::ios::trunc) << b;
    };
    writeEntries(
        vdx,
        {{0, 100}, {9990, 10}, {9990, 11}, {100, 0}, {0, kMaxIndexedFrameBytes + 1}, {0xFFFFFFF0u, 0x20}});
    writeEntries(adx, {{0, 1000}, {1000, 500}, {2000, 1000}});
    IndexedRecording r;
    ASSERT_TRUE(r.Open(rec, vdx, adx));
    EXPECT_EQ(r.FrameCount(), 6u);
    std::vector<uint8_t> f;
    EXPECT_TRUE(r.ReadFrame(0, f));
    EXPECT_TRUE(r.ReadFrame(1, f));  // ends exactly at the end of the recording
    EXPECT_FALSE(r.ReadFrame(2, f)); // one byte past it
    EXPECT_FALSE(r.ReadFrame(3, f)); // not written yet
    EXPECT_FALSE(r.ReadFrame(4, f)); // larger than any picture
    EXPECT_FALSE(r.ReadFrame(5, f)); // offset + size wraps
    EXPECT_FALSE(r.ReadFrame(6, f)); // no such entry
    std::vector<uint8_t> a(2000);
    EXPECT_TRUE(r.ReadAudio(0, 1500, a.data()));
    EXPECT_FALSE(r.ReadAudio(0, 1600, a.data())); // a short block in the middle ends the run
}
