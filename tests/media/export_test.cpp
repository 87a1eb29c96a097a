// Export of the program's recordings (ZOV2 in the AVI, ZOV2 through reference records into a stream
// file, UYVY) to standard files: an outside reader counts the same frames at the same rate, finds the
// frame codes in order, and FFV1 gives back exactly the pictures our decoder gives.
#include "media/export.h"
#include "media/writer.h"
#include "platform/vfw/avi_file.h"
#include "platform/vfw/codec_manager.h"
#include "simcard/frame_code.h"
#include "tests/media/packets.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>

namespace fs = std::filesystem;
using namespace vistrel;

namespace {

std::string Output(const std::string& cmd) {
    return test::CommandOutput(cmd);
}

std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

std::string Probe(const fs::path& file, const char* entries) {
    return Output("ffprobe -v error -select_streams v:0 -count_frames -show_entries " + std::string(entries) +
                  " -of default=noprint_wrappers=1:nokey=1 " + Quote(file));
}

// Our decoder's UYVY pictures of a recording.
std::vector<std::vector<uint8_t>> OurPictures(const fs::path& avi, int& w, int& h) {
    std::vector<std::vector<uint8_t>> out;
    vfw::AviFile f;
    if (!f.Open(avi)) return out;
    const int v = f.FindStream(vfw::kStreamVideo);
    w = int(f.FileInfo().width);
    h = int(f.FileInfo().height);
    vfw::AviFrameReader reader;
    const vfw::BitmapInfoHeader uyvy = vfw::MakeOutputHeader(w, h, true, 16);
    if (v < 0 || !reader.Open(f, size_t(v), &uyvy)) return out;
    for (uint32_t n = 0; n < f.StreamInfo(size_t(v)).length; ++n) {
        const uint8_t* dib = reader.GetFrame(n);
        if (!dib) break;
        out.emplace_back(dib + 40, dib + 40 + size_t(w) * 2 * h);
    }
    return out;
}

class ExportTest : public ::testing::Test {
protected:
    test::TempPrefix prefix;
    fs::path ctl = test::AppDir() / "vistrelctl";

    void SetUp() override {
        if (Output("command -v ffprobe").empty() || Output("command -v ffmpeg").empty())
            GTEST_SKIP() << "ffmpeg and ffprobe are the outside reader";
    }
    fs::path Record(const std::string& name, std::vector<std::string> options) {
        const fs::path avi = prefix.path() / name;
        std::vector<std::string> args = {"record", "--seconds", "1", "--size", "352x240"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(avi.string());
        EXPECT_EQ(test::RunProgram(ctl, args, 60000), 0) << name;
        return avi;
    }
};

} // namespace

TEST_F(ExportTest, RecordingsOfEveryKindExportFrameForFrame) {
    struct Case {
        const char* name;
        std::vector<std::string> record;
    } cases[] = {
        {"zov2.avi", {"--format", "zov2", "--audio", "11"}},
        {"zovx.avi", {"--format", "zov2", "--extended"}},
        {"uyvy.avi", {"--format", "uyvy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path avi = Record(c.name, c.record), mkv = prefix.path() / (std::string(c.name) + ".mkv");
        int w = 0, h = 0;
        const auto ours = OurPictures(avi, w, h);
        ASSERT_GT(ours.size(), 10u);
        vfw::AviFile f;
        ASSERT_TRUE(f.Open(avi));
        const auto& vi = f.StreamInfo(size_t(f.FindStream(vfw::kStreamVideo)));

        ASSERT_EQ(test::RunProgram(ctl, {"export", avi.string(), mkv.string()}, 120000), 0);
        std::istringstream probe(Probe(mkv, "stream=codec_name,avg_frame_rate,nb_read_frames"));
        std::string codec, rate, frames;
        probe >> codec >> rate >> frames;
        EXPECT_EQ(codec, "ffv1");
        // Matroska states the frame duration in nanoseconds (exact here: 33366000 for 500000/16683), which
        // the reader shows as a fraction reduced to terms below 30000.
        double num = 0, den = 1;
        ASSERT_EQ(std::sscanf(rate.c_str(), "%lf/%lf", &num, &den), 2) << rate;
        EXPECT_NEAR(num / den, double(vi.rate) / vi.scale, 1e-6) << rate;
        EXPECT_EQ(frames, std::to_string(ours.size()));
        if (std::find(c.record.begin(), c.record.end(), "--audio") != c.record.end()) {
            EXPECT_NE(
                Output("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 " +
                       Quote(mkv))
                    .find("pcm_s16le"),
                std::string::npos);
        }

        // Decoded by ffmpeg: every picture equals our decoder's, so the frame codes are in order too (a
        // recording made on a loaded machine may repeat a frame to keep time, never go back).
        const std::string raw =
            Output("ffmpeg -v error -i " + Quote(mkv) + " -f rawvideo -pix_fmt uyvy422 -");
        const size_t frameBytes = size_t(w) * 2 * h;
        ASSERT_EQ(raw.size(), frameBytes * ours.size());
        std::optional<uint32_t> previous;
        for (size_t n = 0; n < ours.size(); ++n) {
            const auto* p = reinterpret_cast<const uint8_t*>(raw.data()) + n * frameBytes;
            EXPECT_TRUE(std::equal(ours[n].begin(), ours[n].end(), p)) << "frame " << n;
            const auto code = simcard::ReadFrameCode({p, w, h, ptrdiff_t(w) * 2});
            ASSERT_TRUE(code) << "frame " << n;
            if (previous) {
                EXPECT_GE(*code, *previous) << "frame " << n;
            }
            previous = code;
        }
    }
}

TEST_F(ExportTest, LossyCodecsKeepCountAndCodes) {
    const fs::path avi = Record("zov2.avi", {"--format", "zov2", "--audio", "11"});
    int w = 0, h = 0;
    const auto ours = OurPictures(avi, w, h);
    const size_t count = ours.size();
    ASSERT_GT(count, 1u);
    // The recording's own first and last frames (a loaded machine may have dropped or repeated some
    // between them).
    const auto ourFirst = simcard::ReadFrameCode({ours.front().data(), w, h, ptrdiff_t(w) * 2});
    const auto ourLast = simcard::ReadFrameCode({ours.back().data(), w, h, ptrdiff_t(w) * 2});
    ASSERT_TRUE(ourFirst && ourLast);
    vfw::AviFile f;
    ASSERT_TRUE(f.Open(avi));
    const auto& vi = f.StreamInfo(size_t(f.FindStream(vfw::kStreamVideo)));
    const uint32_t g = std::gcd(vi.rate, vi.scale);
    const std::string exactRate = std::to_string(vi.rate / g) + "/" + std::to_string(vi.scale / g);
    std::vector<std::pair<std::string, std::string>> runs = {{"mjpeg", "out.avi"}};
    if (Output("ffmpeg -hide_banner -encoders").find("libx264") != std::string::npos)
        runs.push_back({"h264", "out.mp4"});
    for (const auto& [codec, name] : runs) {
        SCOPED_TRACE(codec);
        const fs::path out = prefix.path() / name;
        ASSERT_EQ(test::RunProgram(
                      ctl, {"export", avi.string(), out.string(), "--codec", codec, "--crf", "18"}, 120000),
                  0);
        EXPECT_EQ(Probe(out, "stream=r_frame_rate,nb_read_frames"),
                  exactRate + "\n" + std::to_string(count) + "\n");
        const std::string raw =
            Output("ffmpeg -v error -i " + Quote(out) + " -f rawvideo -pix_fmt uyvy422 -");
        ASSERT_EQ(raw.size(), size_t(w) * 2 * h * count);
        const auto* p = reinterpret_cast<const uint8_t*>(raw.data());
        const auto first = simcard::ReadFrameCode({p, w, h, ptrdiff_t(w) * 2});
        const auto last =
            simcard::ReadFrameCode({p + size_t(w) * 2 * h * (count - 1), w, h, ptrdiff_t(w) * 2});
        ASSERT_TRUE(first && last);
        EXPECT_EQ(*first, *ourFirst);
        EXPECT_EQ(*last, *ourLast);
    }
}

TEST_F(ExportTest, SeveralThreadsMakeTheFileOneThreadMakes) {
    // Pictures decoded on three threads, and encoded on three where the encoder's stream does not depend
    // on them, give the packets one thread gives (a Matroska file differs from run to run by its random
    // segment id only), and the very same AVI and MP4 files. Each export runs in a program of its own:
    // libx264 behind the writer has been seen to code the same pictures differently in a process that
    // exported before, with one thread as with several.
    std::vector<std::pair<std::string, std::string>> runs = {{"ffv1", ".mkv"}, {"mjpeg", ".avi"}};
    if (media::Writer::HasEncoder("h264")) runs.push_back({"h264", ".mp4"});
    const fs::path recordings[] = {Record("zov2.avi", {"--format", "zov2", "--audio", "11"}),
                                   Record("zovx.avi", {"--format", "zov2", "--extended"})};
    auto bytes = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const fs::path& avi : recordings) {
        for (const auto& [codec, ext] : runs) {
            SCOPED_TRACE(avi.filename().string() + " to " + codec);
            fs::path files[2];
            for (int threads : {1, 3}) {
                files[threads > 1] = prefix.path() / (codec + std::to_string(threads) + ext);
                ASSERT_EQ(test::RunProgram(ctl,
                                           {"export", avi.string(), files[threads > 1].string(), "--codec",
                                            codec, "--threads", std::to_string(threads)},
                                           120000),
                          0);
            }
            const std::string packets = test::PacketsOf(files[0]);
            EXPECT_FALSE(packets.empty());
            EXPECT_TRUE(packets == test::PacketsOf(files[1]));
            if (ext != ".mkv") {
                EXPECT_TRUE(bytes(files[0]) == bytes(files[1]));
            }
        }
    }
}

TEST_F(ExportTest, FailuresSayWhyAndLeaveNoFile) {
    const fs::path avi = Record("uyvy.avi", {"--format", "uyvy"});
    const fs::path out = prefix.path() / "out.mkv";
    // A missing recording, an unknown container, a codec the container cannot hold.
    EXPECT_EQ(test::RunProgram(ctl, {"export", (prefix.path() / "none.avi").string(), out.string()}), 1);
    EXPECT_EQ(test::RunProgram(ctl, {"export", avi.string(), (prefix.path() / "out.mov").string()}), 1);
    EXPECT_EQ(test::RunProgram(
                  ctl, {"export", avi.string(), (prefix.path() / "out.mp4").string(), "--codec", "ffv1"}),
              1);
    EXPECT_EQ(test::RunProgram(ctl, {"export", avi.string()}), 2);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(prefix.path() / "out.mov"));
    EXPECT_FALSE(fs::exists(prefix.path() / "out.mp4"));

    // Cancelled half-way: the half-written file goes.
    std::string err;
    uint32_t seen = 0;
    const auto result = media::ExportRecording(
        avi, out, {},
        [&](uint32_t done, uint32_t) {
            seen = done;
            return done < 5;
        },
        &err);
    EXPECT_EQ(result, media::ExportResult::Cancelled);
    EXPECT_EQ(seen, 5u);
    EXPECT_FALSE(fs::exists(out));
}
