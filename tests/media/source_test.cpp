// Sources for the virtual card: a clip's pictures and ticks arrive on the card's time line in order and
// together; sources that cannot be opened, stall or drop show what a TV shows.
#include "media/picture.h"
#include "media/source.h"
#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "simcard/frame_code.h"
#include "simcard/render.h"
#include "simcard/stations.h"
#include "tests/media/clip.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace std::chrono_literals;

namespace {

template <class F>
bool WaitFor(F condition, std::chrono::milliseconds limit = 20000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::optional<uint32_t> CodeOf(const media::Picture& p) {
    return simcard::ReadFrameCode({p.uyvy.data(), p.width, p.height, ptrdiff_t(p.width) * 2});
}

std::optional<uint32_t> CodeOf(const std::vector<uint8_t>& uyvy, int w, int h) {
    return simcard::ReadFrameCode({uyvy.data(), w, h, ptrdiff_t(w) * 2});
}

class SourceTest : public ::testing::Test {
protected:
    test::TempPrefix prefix;
    std::atomic<double> now{0};
    std::atomic<int> notices{0};
    std::string lastNotice;
    std::mutex noticeMu;

    media::Source::Options Options(const std::string& name) {
        media::Source::Options o;
        o.name = name;
        o.lines = 576;
        o.now = [this] { return now.load(); };
        o.notice = [this](const std::string& text) {
            std::lock_guard lock(noticeMu);
            lastNotice = text;
            ++notices;
        };
        o.retryMs = 30;
        return o;
    }
};

} // namespace

TEST(Placement, KeepsTheShapeWithBars) {
    struct Case {
        int w, h, sarNum, sarDen, left, top, width, height;
    } cases[] = {
        {720, 576, 0, 0, 0, 0, 720, 576},    // a card-shaped picture without an aspect is 4:3
        {640, 480, 1, 1, 0, 0, 720, 576},    // square pixels, 4:3
        {1280, 720, 1, 1, 0, 72, 720, 432},  // 16:9: bars above and below
        {720, 576, 64, 45, 0, 72, 720, 432}, // anamorphic 16:9
        {480, 640, 1, 1, 158, 0, 404, 576},  // portrait: bars at the sides, even left and width
    };
    for (const Case& c : cases) {
        const media::Placement p = media::PlaceIn43(c.w, c.h, c.sarNum, c.sarDen, 720, 576);
        EXPECT_EQ(p.left, c.left) << c.w << "x" << c.h;
        EXPECT_EQ(p.top, c.top) << c.w << "x" << c.h;
        EXPECT_EQ(p.width, c.width) << c.w << "x" << c.h;
        EXPECT_EQ(p.height, c.height) << c.w << "x" << c.h;
    }
}

TEST(Protocols, OnlyFilePipeAndTheNamedNetworkProtocol) {
    EXPECT_EQ(media::ProtocolWhitelist("/home/a/clip.mkv"), "file,pipe");
    EXPECT_EQ(media::ProtocolWhitelist("file:clip.mkv"), "file,pipe");
    EXPECT_EQ(media::ProtocolWhitelist("udp://239.0.0.1:1234"), "file,pipe,udp");
    EXPECT_EQ(media::ProtocolWhitelist("RTSP://cam/stream"), "file,pipe,rtsp,rtp,tcp,udp");
    EXPECT_EQ(media::ProtocolWhitelist("http://host/a.ts"), "file,pipe,http,tcp");
    EXPECT_EQ(media::ProtocolWhitelist("gopher://host/x"), "file,pipe"); // unknown: nothing more
}

TEST_F(SourceTest, FilePlaysInOrderLoopsAndKeepsTicksWithTheirPictures) {
    const fs::path clip = prefix.path() / "clip.mkv";
    std::string err;
    ASSERT_TRUE(test::MakeClip(clip, {}, &err)) << err;
    media::Source source(Options(clip.string()));
    ASSERT_TRUE(WaitFor([&] { return source.DecodedUntil() >= 0; })) << source.Problem();
    EXPECT_TRUE(source.Signal());
    EXPECT_TRUE(source.HasSound());

    // Step the card's time a frame at a time over the clip's end (75 frames) and back into it.
    const double start = source.DecodedUntil();
    std::vector<uint32_t> codes;
    for (int i = 0; i < 110; ++i) {
        const double t = start + i / 25.0 + 0.001;
        now = t;
        ASSERT_TRUE(WaitFor([&] { return source.DecodedUntil() >= t; })) << i;
        auto picture = source.PictureAt(t);
        ASSERT_TRUE(picture);
        const auto code = CodeOf(*picture);
        ASSERT_TRUE(code) << i;
        codes.push_back(*code);
    }
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], (codes[i - 1] + 1) % 75) << i;

    // The ticks at the clip's whole seconds start with the pictures 0, 25, 50 of the clip.
    const int64_t first = int64_t(start * 48000);
    std::vector<int16_t> sound(size_t(48000 * 4) * 2);
    source.ReadSound(sound.data(), sound.size() / 2, 48000, uint64_t(first));
    const auto onsets = test::TickOnsets(sound);
    ASSERT_GE(onsets.size(), 3u);
    for (int64_t onset : onsets) {
        const double t = double(first + onset) / 48000;
        const size_t i = size_t(std::lround((t - start) * 25));
        ASSERT_LT(i, codes.size());
        EXPECT_EQ(codes[i] % 25, 0u) << "tick at " << t << " shows picture " << codes[i];
        EXPECT_NEAR(t, start + i / 25.0, 1 / 25.0);
    }
    // Another rate reads the same sound.
    std::vector<int16_t> at44(size_t(44100) * 2);
    source.ReadSound(at44.data(), 44100, 44100, uint64_t(double(first + onsets[0]) / 48000 * 44100) - 10);
    EXPECT_EQ(test::TickOnsets(at44).size(), 1u);
}

TEST_F(SourceTest, PictureAndSoundFromTwoInputs) {
    const fs::path mute = prefix.path() / "mute.mkv", sound = prefix.path() / "sound.mkv";
    test::ClipShape shape;
    shape.codec = "mjpeg";
    shape.frames = 30;
    shape.sound = false;
    std::string err;
    ASSERT_TRUE(test::MakeClip(mute, shape, &err)) << err;
    shape.sound = true;
    ASSERT_TRUE(test::MakeClip(sound, shape, &err)) << err;
    media::Source source(Options(mute.string() + "|" + sound.string()));
    ASSERT_TRUE(WaitFor([&] { return source.DecodedUntil() >= 0 && source.HasSound(); })) << source.Problem();
    EXPECT_TRUE(source.PictureAt(source.DecodedUntil()));
    // The sound's own input is placed on the card's time line when it first delivers, which may be late
    // (on a busy machine, after the clock has moved on): the clock runs on while the three seconds before
    // it are searched for a tick.
    std::vector<int16_t> pcm(3 * 48000 * 2);
    ASSERT_TRUE(WaitFor([&] {
        const double t = now.load() + 0.01;
        now = t;
        const uint64_t end = uint64_t(t * 48000);
        source.ReadSound(pcm.data(), 3 * 48000, 48000, end > 3 * 48000 ? end - 3 * 48000 : 0);
        return !test::TickOnsets(pcm).empty();
    }));
}

TEST_F(SourceTest, MissingFileAndUnreachableStreamHaveNoSignalAndSayWhyOnce) {
    for (const std::string& name :
         {(prefix.path() / "missing.mkv").string(), std::string("tcp://127.0.0.1:1"),
          std::string("ftp://127.0.0.1/clip.ts")}) {
        notices = 0;
        media::Source source(Options(name));
        ASSERT_TRUE(WaitFor([&] { return notices.load() > 0; })) << name;
        std::this_thread::sleep_for(200ms); // several retries
        EXPECT_EQ(notices.load(), 1) << name;
        EXPECT_FALSE(source.Signal());
        EXPECT_EQ(source.PictureAt(1e9), nullptr);
        std::lock_guard lock(noticeMu);
        EXPECT_NE(lastNotice.find(name), std::string::npos) << lastNotice;
        EXPECT_NE(source.Problem(), "");
    }
}

// A stream read from a pipe that stops sending: the card's field clock goes on with the last picture; when
// the pipe closes the input has no signal and says so once.
TEST_F(SourceTest, StalledStreamRepeatsItsLastPictureAndADroppedOneHasNoSignal) {
    const fs::path clip = prefix.path() / "clip.mkv", fifo = prefix.path() / "stream";
    std::string err;
    test::ClipShape shape;
    shape.codec = "mjpeg";
    shape.frames = 50;
    ASSERT_TRUE(test::MakeClip(clip, shape, &err)) << err;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ifstream in(clip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::atomic<bool> release{false};
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        size_t done = 0;
        while (done < bytes.size() / 2) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() / 2 - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        while (!release.load()) std::this_thread::sleep_for(5ms);
        ::close(fd);
    });

    simcard::Card card;
    card.SetModel(simcard::Model::K300); // composite input, 525 lines at power-on
    card.Clock().SetMode(simcard::FieldClock::Mode::Manual);
    card.SetInputFeed(simcard::Input::Composite, fifo.string());
    auto feed = card.Feed(-1);
    ASSERT_TRUE(feed);
    ASSERT_TRUE(WaitFor([&] { return card.Status().signal && feed->PicturesDecoded() >= 5; }));
    // Everything the pipe holds is decoded once the count stops moving.
    uint64_t seen = 0;
    ASSERT_TRUE(WaitFor([&] {
        const uint64_t n = feed->PicturesDecoded();
        const bool still = n == seen;
        seen = n;
        if (!still) std::this_thread::sleep_for(300ms);
        return still;
    }));
    std::vector<uint8_t> pic(720 * 2 * 480);
    auto shot = [&] {
        const simcard::VideoState v = card.CurrentVideo();
        simcard::RenderPicture(v, card.Clock().Counter(), simcard::FullFrame(v), pic.data(), 1440);
        return v.content;
    };
    // The same picture again and again, once the decoder has taken in all the pipe held: a decoder kept
    // from the processor on a busy machine may still have been at it above, so the two pictures count only
    // when nothing was decoded between them.
    simcard::VideoState::Content content{};
    std::optional<uint32_t> code, again;
    ASSERT_TRUE(WaitFor([&] {
        const uint64_t decoded = feed->PicturesDecoded();
        card.Clock().Step(600); // ten seconds past the last picture; the clock does not wait for the source
        content = shot();
        code = CodeOf(pic, 720, 480);
        card.Clock().Step(100);
        shot();
        again = CodeOf(pic, 720, 480);
        if (feed->PicturesDecoded() == decoded) return true;
        std::this_thread::sleep_for(100ms);
        return false;
    }));
    EXPECT_EQ(content, simcard::VideoState::Content::Source);
    ASSERT_TRUE(code);
    EXPECT_EQ(again, code);
    EXPECT_TRUE(card.Status().signal);

    release = true;
    writer.join();
    std::vector<std::string> said;
    ASSERT_TRUE(WaitFor([&] {
        for (auto& n : card.TakeFeedNotices()) said.push_back(n);
        return !said.empty();
    }));
    EXPECT_FALSE(card.Status().signal);
    EXPECT_EQ(shot(), simcard::VideoState::Content::Noise);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("ended"), std::string::npos) << said[0];
    // The source now waits for a writer to reopen the pipe: one that comes and goes lets it go on.
    EXPECT_TRUE(WaitFor(
        [&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            return fd >= 0;
        },
        5000ms));
}

TEST(StationSources, SourceTakesTheRestOfTheLine) {
    std::vector<simcard::Station> stations;
    std::string err;
    ASSERT_TRUE(simcard::ParseStations("55.25 NTSC-M CAM stereo source=/dev/video0|alsa:hw:1,0  \n"
                                       "61.25 NTSC-M FILM source=/home/a b/clip.mkv # a comment\n"
                                       "67.25 NTSC-M PLAIN\n",
                                       stations, &err))
        << err;
    ASSERT_EQ(stations.size(), 3u);
    EXPECT_EQ(stations[0].source, "/dev/video0|alsa:hw:1,0");
    EXPECT_TRUE(stations[0].stereo);
    EXPECT_EQ(stations[1].source, "/home/a b/clip.mkv");
    EXPECT_EQ(stations[2].source, "");
    EXPECT_FALSE(simcard::ParseStations("55.25 NTSC-M CAM source=\n", stations, &err));
    EXPECT_NE(err.find("line 1"), std::string::npos);
}
