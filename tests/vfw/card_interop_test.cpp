// The virtual card's pictures compressed with ZOV2 into an AVI: ffprobe reads the file, and
// `vistrelctl framecodes` decodes every frame through the codec manager and finds the card's codes in
// order.
#include "codec/zov2_encoder.h"
#include "codec/zov2_quality.h"
#include "platform/vfw/avi_writer.h"
#include "simcard/render.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace vistrel::vfw;

TEST(CardInterop, Zov2RecordingOfCardPicturesReadsBackFrameCodes) {
    test::TempPrefix tp;
    constexpr int W = 352, H = 288, kFrames = 30;
    simcard::VideoState state;
    state.content = simcard::VideoState::Content::Studio;
    state.is525 = false;
    simcard::PictureLayout layout = simcard::FullFrame(state);
    // The full-frame layout is cut to the recording's own size, because the picture buffer, the
    // encoder and the AVI format below all use 352 x 288.
    layout.width = W;
    layout.height = H;
    codec::Zov2Encoder enc;
    enc.SetQuality(24, 64); // the coarsest preset: the code must still read back
    fs::path file = tp.path() / "card.avi";
    AviWriter w;
    AviWriter::Config c;
    // The quality word in the format is built from the same pair, 24 and 64, that the encoder was
    // set to above.
    c.video =
        VideoFormat::Extended(W, H, 16, kFccZOV2, codec::ConcreteQualityWord({24, 64}, false), kFccZOV2);
    c.microSecPerFrame = 40000;
    ASSERT_TRUE(w.Create(file, c));
    std::vector<uint8_t> pic(size_t(W) * H * 2), out(codec::Zov2Encoder::MaxPayloadSize(W, H, false));
    for (uint32_t n = 0; n < kFrames; ++n) {
        // Frame n is drawn with 2 * (n + 10) and must read back as n + 10: frame 0 passes 20 and
        // reads 10, frame 29 passes 78 and reads 39. The offset keeps the code different from the
        // frame's index, so a tool that merely printed the index twice would fail.
        simcard::RenderPicture(state, 2 * (n + 10), layout, pic.data(), W * 2);
        size_t len = enc.Encode(pic.data(), W * 2, W, H, false, out.data(), out.size());
        ASSERT_TRUE(w.AddVideoFrame(out.data(), uint32_t(len)));
    }
    ASSERT_TRUE(w.Close());

    std::string ctl = (test::AppDir() / "vistrelctl").string();
    std::istringstream lines(test::CommandOutput("'" + ctl + "' framecodes '" + file.string() + "'"));
    uint32_t n = 0, code = 0, count = 0;
    // Reading stops at the first text that is not a pair of numbers, so empty or broken output is
    // caught only by the count after the loop.
    while (lines >> n >> code) {
        EXPECT_EQ(n, count);
        EXPECT_EQ(code, count + 10);
        ++count;
    }
    EXPECT_EQ(count, uint32_t(kFrames));

    // The skip comes after the framecodes checks, so these still run where ffprobe is missing.
    if (test::CommandOutput("command -v ffprobe").empty()) GTEST_SKIP() << "ffprobe not installed";
    std::string probe =
        test::CommandOutput("ffprobe -v error -show_streams -count_packets -of default=noprint_wrappers=1 '" +
                            file.string() + "'");
    EXPECT_NE(probe.find("codec_tag_string=ZOV2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=352"), std::string::npos);
    EXPECT_NE(probe.find("height=288"), std::string::npos);
    EXPECT_NE(probe.find("nb_read_packets=30"), std::string::npos) << probe;
}
