// A clip bound to the card's composite input, captured as the program captures: the recording carries the
// clip's frame codes in order, and each of the clip's ticks lies within a frame of its picture.
#include "platform/prefix/prefix.h"
#include "platform/vfw/avi_file.h"
#include "platform/vfw/codec_manager.h"
#include "platform/vfw/formats.h"
#include "simcard/frame_code.h"
#include "tests/media/clip.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;
using namespace vistrel;

TEST(FeedCapture, CaptureOfAClipKeepsItsFramesInOrderAndItsTicksWithThem) {
    test::TempPrefix prefix;
    const fs::path clip = prefix.path() / "clip.mkv", avi = prefix.path() / "capture.avi";
    std::string err;
    test::ClipShape shape;
    shape.frames = 100; // four seconds: longer than the capture, so it does not wrap twice
    ASSERT_TRUE(test::MakeClip(clip, shape, &err)) << err;
    const fs::path card = prefix::Root() / "simcard";
    fs::create_directories(card);
    std::ofstream(card / "card.ini") << "model=K400\ncomposite.source=" << clip.string() << "\n";

    const std::string said = test::CommandOutput(
        "'" + (test::AppDir() / "vistrelctl").string() +
        "' record --seconds 3 --format uyvy --size 352x240 --audio 11 '" + avi.string() + "'");
    unsigned frames = 0, dropped = 0;
    ASSERT_EQ(std::sscanf(said.c_str(), "frames %u dropped %u", &frames, &dropped), 2) << said;

    vfw::AviFile f;
    ASSERT_TRUE(f.Open(avi));
    const int v = f.FindStream(vfw::kStreamVideo), a = f.FindStream(vfw::kStreamAudio);
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);
    const auto& vi = f.StreamInfo(size_t(v));
    const double fps = double(vi.rate) / vi.scale;
    vfw::AviFrameReader reader;
    const vfw::BitmapInfoHeader uyvy = vfw::MakeOutputHeader(352, 240, true, 16);
    ASSERT_TRUE(reader.Open(f, size_t(v), &uyvy));
    // The capture may begin while the source is still opening (no signal: noise); from its first picture on,
    // every frame is one of the clip's.
    std::vector<uint32_t> codes; // of frames skip, skip + 1, ...
    size_t skip = 0;
    for (uint32_t n = 0; n < vi.length; ++n) {
        const uint8_t* dib = reader.GetFrame(n);
        ASSERT_TRUE(dib);
        const auto code = simcard::ReadFrameCode({dib + 40, 352, 240, 704});
        if (!code && codes.empty()) {
            skip = n + 1;
            continue;
        }
        ASSERT_TRUE(code) << "frame " << n;
        codes.push_back(*code);
    }
    EXPECT_LT(skip, 30u);
    ASSERT_GT(codes.size(), 50u);
    // In order: each frame shows the clip's next picture or the same again (the capture runs at 29.97 frames
    // a second, the clip at 25; a loaded machine drops some), once round the loop at most.
    int wraps = 0;
    for (size_t n = 1; n < codes.size(); ++n) {
        if (codes[n] < codes[n - 1]) {
            ++wraps;
            EXPECT_LT(codes[n], 5u) << "frame " << n;
        }
    }
    EXPECT_LE(wraps, 1);

    // Each tick (clip seconds: pictures 0, 25, 50, 75) starts within a frame of the first frame showing it.
    vfw::WaveFormat wf;
    const auto& fmt = f.StreamFormat(size_t(a));
    ASSERT_TRUE(vfw::WaveFormat::Parse(fmt.data(), fmt.size(), wf));
    ASSERT_EQ(wf.bitsPerSample, 16);
    const uint32_t samples = f.StreamInfo(size_t(a)).length;
    std::vector<int16_t> sound(size_t(samples) * wf.channels);
    uint32_t bytes = 0, got = 0;
    ASSERT_TRUE(f.Read(size_t(a), 0, samples, sound.data(), sound.size() * 2, &bytes, &got));
    if (wf.channels == 1) {
        std::vector<int16_t> stereo(sound.size() * 2);
        for (size_t i = 0; i < sound.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = sound[i];
        sound.swap(stereo);
    }
    // Frames the capture dropped are missing from the file, and a frame's place no longer tells its time.
    // A loaded machine makes the capture drop frames and stand others in for them late: a frame's place then
    // no longer tells its time.
    if (dropped > 0)
        GTEST_SKIP() << "the capture dropped " << dropped << " frames: the ticks cannot be placed";
    // A source decoder kept from the processor leaves its sound silent for a moment, and a tick in that
    // moment is not heard; every tick that is heard is with its picture.
    const auto onsets = test::TickOnsets(sound, int(wf.samplesPerSec / 20));
    ASSERT_FALSE(onsets.empty());
    for (int64_t onset : onsets) {
        const double t = double(onset) / wf.samplesPerSec;
        // A tick at either end of the capture may have its picture outside it.
        if (t < (skip + 2) / fps || t > (skip + codes.size() - 2) / fps) continue;
        // The frame where the tick's picture first shows.
        size_t first = codes.size();
        for (size_t n = 0; n < codes.size(); ++n)
            if (codes[n] % 25 == 0 && n > 0 && codes[n - 1] != codes[n] &&
                std::abs((skip + n) / fps - t) < 0.5) {
                first = n;
                break;
            }
        ASSERT_LT(first, codes.size()) << "no picture of a whole second near the tick at " << t;
        // The picture fell due in the frame before the one that first shows it; the card draws a field's
        // picture a field ahead of the sound at that moment: within a frame and a half of that frame.
        EXPECT_NEAR(t, (skip + first) / fps, 1.5 / fps) << "tick at " << t << ", picture " << codes[first];
    }
}
