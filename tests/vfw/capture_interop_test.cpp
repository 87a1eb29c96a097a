// Captures made by `vistrelctl record` (the capture window on the virtual card, real clock) as outside
// tools see them: ffprobe reads streams, size, codec tag and frame count; ffmpeg decodes the uncompressed
// formats and the card's frame codes follow on; the sound is as long as the pictures.
#include "platform/vfw/avi_file.h"
#include "platform/profile/profile.h"
#include "simcard/frame_code.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace vistrel::vfw;

namespace {

std::string Field(const std::string& probe, const std::string& key, int stream) {
    // ffprobe prints each stream's keys between [STREAM] and [/STREAM].
    size_t at = 0;
    for (int i = 0; i <= stream; ++i) {
        at = probe.find("[STREAM]", at);
        if (at == std::string::npos) return {};
        at += 8;
    }
    const size_t end = probe.find("[/STREAM]", at);
    const size_t k = probe.find("\n" + key + "=", at);
    if (k == std::string::npos || k > end) return {};
    const size_t v = k + key.size() + 2;
    return probe.substr(v, probe.find('\n', v) - v);
}

TEST(CaptureInterop, RecordingsReadByOutsideTools) {
    if (test::CommandOutput("command -v ffprobe").empty() || test::CommandOutput("command -v ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg not installed";
    test::TempPrefix tp;
    profile::WriteString("system.ini", "Zovacap.drv", "VideoStandard", "3");
    const std::string ctl = "'" + (test::AppDir() / "vistrelctl").string() + "'";
    struct Case {
        const char* format;
        const char* size;
        int width, height;
        const char* tag;
        bool decodeWithFfmpeg;
    };
    for (const Case& c : {Case{"uyvy", "352x288", 352, 288, "UYVY", true},
                          Case{"rgb24", "352x288", 352, 288, "[0][0][0][0]", true},
                          Case{"zov2", "704x576", 704, 576, "ZOV2", false}}) {
        SCOPED_TRACE(c.format);
        const fs::path file = tp.path() / (std::string(c.format) + ".avi");
        int st = 0;
        const std::string rec =
            test::CommandOutput(ctl + " record --seconds 1 --audio 2 --format " + c.format + " --size " +
                                    c.size + " '" + file.string() + "' 2>&1",
                                &st);
        ASSERT_EQ(st, 0) << rec;

        const std::string probe =
            test::CommandOutput("ffprobe -v error -show_streams -count_packets '" + file.string() + "'");
        EXPECT_EQ(Field(probe, "codec_type", 0), "video") << probe;
        EXPECT_EQ(Field(probe, "codec_type", 1), "audio");
        EXPECT_EQ(Field(probe, "codec_type", 2), "");
        EXPECT_EQ(Field(probe, "width", 0), std::to_string(c.width));
        EXPECT_EQ(Field(probe, "height", 0), std::to_string(c.height));
        EXPECT_EQ(Field(probe, "codec_tag_string", 0), c.tag);
        EXPECT_EQ(Field(probe, "nb_read_packets", 0), "25");

        // The sound (11025 Hz, 16-bit mono) within one frame of the pictures.
        AviFile avi;
        ASSERT_TRUE(avi.Open(file));
        const int a = avi.FindStream(kStreamAudio);
        ASSERT_GE(a, 0);
        EXPECT_NEAR(double(avi.StreamInfo(size_t(a)).length), 11025.0, 441.0);

        if (!c.decodeWithFfmpeg) continue;
        const std::string raw = test::CommandOutput("ffmpeg -v error -i '" + file.string() +
                                                    "' -map 0:v -f rawvideo -pix_fmt rgb24 -");
        const size_t frameBytes = size_t(c.width) * c.height * 3;
        ASSERT_EQ(raw.size(), 25 * frameBytes);
        // The card's frames in their order; a loaded machine may drop one or repeat one to keep time.
        std::optional<uint32_t> previous;
        for (size_t n = 0; n < 25; ++n) {
            const auto code =
                simcard::ReadFrameCode({reinterpret_cast<const uint8_t*>(raw.data()) + n * frameBytes,
                                        c.width, c.height, c.width * 3, simcard::PixelFormat::RGB24});
            ASSERT_TRUE(code.has_value()) << "frame " << n;
            if (previous) EXPECT_GE(*code, *previous) << "frame " << n;
            previous = code;
        }
    }
}

} // namespace

// A recording that cannot start or is cut short by a full disk fails the command, and says why.
TEST(CaptureInterop, RecordFailsAndSaysSoWhenTheFileCannotBeWritten) {
    test::TempPrefix tp;
    const std::string ctl = "'" + (test::AppDir() / "vistrelctl").string() + "'";
    struct Case {
        std::string what, command, says;
    } cases[] = {
        {"missing folder", ctl + " record --seconds 1 '" + (tp.path() / "nowhere/x.avi").string() + "'",
         "error 406"},
        // A file size limit stands for the full disk: writes past it fail with EFBIG.
        {"full disk",
         "trap '' XFSZ; ulimit -f 2000; exec " + ctl + " record --seconds 3 --format rgb24 '" +
             (tp.path() / "full.avi").string() + "'",
         "error 415"},
    };
    for (const Case& c : cases) {
        int st = 0;
        const std::string out = test::CommandOutput("sh -c \"" + c.command + "\" 2>&1", &st);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << c.what << ": " << st << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.what << "\n" << out;
    }
}
