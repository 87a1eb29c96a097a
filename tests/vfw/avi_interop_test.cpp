// Our AVI files as another program sees them: ffprobe must read the streams and ffmpeg must decode the
// frames, whose codes must come back in order.
#include "platform/vfw/avi_writer.h"
#include "platform/vfw/codec_manager.h"
#include "tests/support/test_support.h"
#include "tests/vfw/test_pictures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace vistrel::vfw;

namespace {

bool HaveFfmpeg() {
    return test::CommandOutput("command -v ffprobe && command -v ffmpeg").find("ffmpeg") != std::string::npos;
}

// ffprobe's flat output of one stream: key=value lines.
std::map<std::string, std::string> Probe(const fs::path& file, const char* stream) {
    std::map<std::string, std::string> kv;
    std::istringstream in(
        test::CommandOutput("ffprobe -v error -count_frames -select_streams " + std::string(stream) +
                            " -show_streams -of default=noprint_wrappers=1 '" + file.string() + "'"));
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

constexpr int W = 352, H = 288, kFrames = 50;

// 25 frames a second with 44.1 kHz 16-bit stereo audio, one audio chunk every 5 frames.
void WriteCoded(const fs::path& file, bool rgb) {
    AviWriter w;
    AviWriter::Config c;
    c.video = rgb ? VideoFormat::Plain(W, H, 24, kBiRgb)
                  : VideoFormat::Extended(W, H, 16, kFccUYVY, 0x9905, kFccZOVA);
    c.microSecPerFrame = 40000;
    c.hasAudio = true;
    c.audio = WaveFormat::Pcm(44100, 16, 2);
    ASSERT_TRUE(w.Create(file, c));
    for (int i = 0; i < kFrames; ++i) {
        auto f = test::CodedUyvy(W, H, uint32_t(i * 3 + 1));
        if (rgb) {
            std::vector<uint8_t> out(size_t(W) * H * 3);
            UyvyToRgb(f.data(), W, H, out.data(), 24, false);
            f = std::move(out);
        }
        ASSERT_TRUE(w.AddVideoFrame(f.data(), uint32_t(f.size())));
        if (i % 5 == 4) {
            std::vector<uint8_t> a(1764 * 5 * 4, 0);
            ASSERT_TRUE(w.AddAudio(a.data(), uint32_t(a.size())));
        }
    }
    ASSERT_TRUE(w.Close());
}

} // namespace

TEST(AviInterop, FfmpegReadsOurUyvyAndRgbFilesFrameByFrame) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh)";
    test::TempPrefix tp;
    struct Case {
        bool rgb;
        const char* codecTag;
    } cases[] = {{false, "UYVY"}, {true, "[0][0][0][0]"}};
    for (const auto& c : cases) {
        fs::path file = tp.path() / (c.rgb ? "rgb.avi" : "uyvy.avi");
        WriteCoded(file, c.rgb);

        auto v = Probe(file, "v");
        EXPECT_EQ(v["codec_type"], "video");
        EXPECT_EQ(v["width"], std::to_string(W));
        EXPECT_EQ(v["height"], std::to_string(H));
        EXPECT_EQ(v["nb_read_frames"], std::to_string(kFrames));
        EXPECT_EQ(v["r_frame_rate"], "25/1");
        if (!c.rgb) {
            EXPECT_EQ(v["codec_tag_string"], c.codecTag);
        }
        auto a = Probe(file, "a");
        EXPECT_EQ(a["codec_type"], "audio");
        EXPECT_EQ(a["sample_rate"], "44100");
        EXPECT_EQ(a["channels"], "2");
        // The sound, as ffmpeg decodes it, lasts as long as the picture, within one frame.
        std::string pcm =
            test::CommandOutput("ffmpeg -v error -i '" + file.string() + "' -map 0:a -f s16le -");
        EXPECT_NEAR(double(pcm.size()) / 4 / 44100, kFrames / 25.0, 0.04);

        // Decoded by ffmpeg to grey, every frame carries its code, in order.
        std::string grey = test::CommandOutput("ffmpeg -v error -i '" + file.string() +
                                               "' -map 0:v -f rawvideo -pix_fmt gray -");
        ASSERT_EQ(grey.size(), size_t(W) * H * kFrames) << (c.rgb ? "rgb" : "uyvy");
        for (int i = 0; i < kFrames; ++i) {
            const uint8_t* plane = reinterpret_cast<const uint8_t*>(grey.data()) + size_t(i) * W * H;
            EXPECT_EQ(test::ReadCode(plane, W, W), i * 3 + 1) << "frame " << i << (c.rgb ? " rgb" : " uyvy");
        }
    }
}
