#include "core/main_info.h"
#include "display/direct_draw.h"
#include "platform/audio/wave_out.h"
#include "platform/prefix/prefix.h"
#include "playback/effects.h"
#include "playback/play_movie_base.h"
#include "playback/play_vfw.h"
#include "playback/playback_control.h"
#include "tests/support/test_hosts.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>

using namespace vistrel;

TEST(PlaybackTime, FormatTimeTable) {
    const struct {
        double seconds;
        const char* text;
    } rows[] = {{0, "00:00"},
                {45, "00:45"},
                {65, "1:05"},
                {600, "10:00"},
                {3665, "1:01:05"},
                {59.5, "1:00"},
                {3600 + 5 * 60, "1:05:00"}};
    for (const auto& r : rows) EXPECT_EQ(FormatTime(r.seconds), r.text) << r.seconds;
}

// A play loop waiting for a far frame must end as soon as it is paused or stopped, not when the frame
// is due.
TEST(PlaybackState, ChangeEndsAWaitForTheNextFrame) {
    for (TPlayState to : {TPlayState::Paused, TPlayState::Stopped, TPlayState::Closed}) {
        TPlayStateCell state(TPlayState::Playing);
        auto waiter = std::async(std::launch::async, [&] { state.WaitWhilePlaying(std::chrono::hours(1)); });
        // Before or during the wait, the change is seen either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state = to;
        ASSERT_EQ(waiter.wait_for(std::chrono::seconds(30)), std::future_status::ready) << int(to);
        EXPECT_EQ(state.load(), to);
    }
    // A wait that is not Playing returns at once; one that is, after its time.
    TPlayStateCell stopped(TPlayState::Stopped);
    stopped.WaitWhilePlaying(std::chrono::hours(1));
    TPlayStateCell playing(TPlayState::Playing);
    const auto t0 = std::chrono::steady_clock::now();
    playing.WaitWhilePlaying(std::chrono::milliseconds(30));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
}

// A start decided on one thread and carried out on another loses to a pause or stop in between.
TEST(PlaybackState, AStartLosesToAChangeMadeBeforeItRuns) {
    TPlayStateCell state(TPlayState::Paused);
    uint64_t ticket = state.Ticket();
    state = TPlayState::Paused; // the user paused again before the loop began
    EXPECT_FALSE(state.StartPlaying(ticket));
    EXPECT_EQ(state.load(), TPlayState::Paused);
    // Between the ticket and the start the state counts as starting, for those deciding between play
    // and pause; a pause before the join voids the start.
    ticket = state.Ticket();
    EXPECT_TRUE(state.PlayingOrStarting());
    EXPECT_FALSE(state.PauseAndVoidStarts());
    EXPECT_FALSE(state.PlayingOrStarting());
    EXPECT_FALSE(state.StartPlaying(ticket));
    ticket = state.Ticket();
    state.EndStart(); // a loop that gave up before it began
    EXPECT_FALSE(state.PlayingOrStarting());
    ticket = state.Ticket();
    EXPECT_TRUE(state.StartPlaying(ticket));
    EXPECT_EQ(state.load(), TPlayState::Playing);
    EXPECT_TRUE(state.PlayingOrStarting());
    EXPECT_FALSE(state.StartPlaying(std::nullopt)) << "already playing";
    state = TPlayState::Closed;
    EXPECT_FALSE(state.StartPlaying(std::nullopt));
    state = TPlayState::Stopped;
    EXPECT_TRUE(state.StartPlaying(std::nullopt));
}

namespace {
std::vector<uint8_t> ProjectBytes(uint32_t count, const std::vector<std::string>& names) {
    std::vector<uint8_t> b(4 + names.size() * kProjectEntryBytes, 0);
    vfw::Put32(b.data(), count);
    for (size_t i = 0; i < names.size(); ++i)
        std::memcpy(b.data() + 4 + i * kProjectEntryBytes, names[i].data(),
                    std::min<size_t>(names[i].size(), 256));
    return b;
}
} // namespace

TEST(PlaybackProject, ParserRejectsDamageAndBelievesOnlyWholeRecords) {
    std::vector<TProjectRecord> out;
    EXPECT_FALSE(ParseProjectFile(nullptr, 0, out, nullptr));
    // A huge count over two records reads the two and allocates nothing for the rest.
    auto b = ProjectBytes(0xFFFFFFFF, {"c:\\a.avi", "c:\\b.avi"});
    ASSERT_TRUE(ParseProjectFile(b.data(), b.size(), out, nullptr));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].fileName, "c:\\b.avi");
    // A cut record is skipped.
    b.resize(b.size() - 10);
    ASSERT_TRUE(ParseProjectFile(b.data(), b.size(), out, nullptr));
    EXPECT_EQ(out.size(), 1u);
    // A name filling all 256 bytes without its terminator is damage.
    auto bad = ProjectBytes(1, {std::string(256, 'x')});
    std::string err;
    EXPECT_FALSE(ParseProjectFile(bad.data(), bad.size(), out, &err));
    EXPECT_FALSE(err.empty());
}

TEST(PlaybackProject, ExtensionChoosesWhatANameMeans) {
    test::TempPrefix prefix;
    test::TestPlaybackHost windows;
    TPlayMovieUseVFW engine;
    EXPECT_TRUE(engine.OpenByExtension("c:\\MOVIE.AVI"));
    EXPECT_EQ(engine.movieName, "c:\\MOVIE.AVI");
    EXPECT_FALSE(engine.isProject);
    EXPECT_FALSE(engine.OpenByExtension("c:\\movie.mpg"));
    EXPECT_EQ(engine.movieName, "c:\\MOVIE.AVI");
    // A project naming a file that does not exist is unusable.
    const auto b = ProjectBytes(1, {"c:\\missing.avi"});
    ASSERT_TRUE(prefix::AtomicWriteFile(prefix::MapPath("c:\\p.avp"), std::string(b.begin(), b.end())));
    EXPECT_FALSE(engine.OpenByExtension("c:\\p.avp"));
}

TEST(PlaybackDisplay, BobCopiesEvenLinesTwiceAndStraightCopiesAll) {
    const int w = 32, lines = 480;
    std::vector<uint8_t> src(size_t(w) * 2 * lines), dst(src.size(), 0xEE);
    for (int y = 0; y < lines; ++y) std::memset(&src[size_t(y) * w * 2], y & 0xFF, size_t(w) * 2);
    display::CopyUyvyFrame(dst.data(), w * 2, src.data(), w * 2, w, lines, true);
    for (int y = 0; y < lines; ++y) ASSERT_EQ(dst[size_t(y) * w * 2 + 5], uint8_t((y & ~1) & 0xFF)) << y;
    display::CopyUyvyFrame(dst.data(), w * 2, src.data(), w * 2, w, lines, false);
    EXPECT_EQ(dst, src);
}

TEST(PlaybackDisplay, SourceIsCutInProportionOffTheScreen) {
    ddraw::Rect dest;
    // Panel 200 wide, its left half off the screen: the right half of the frame shows.
    const auto src = display::PlaybackSourceRect(704, 480, {-100, 0, 100, 240}, {0, 0, 1024, 768}, dest);
    EXPECT_EQ(dest, (ddraw::Rect{0, 0, 100, 240}));
    EXPECT_EQ(src, (ddraw::Rect{352, 0, 704, 480}));
    uint8_t table[1024];
    display::BuildCubePalette(table);
    EXPECT_EQ(table[4 * 0xFF + 2], 255);
    EXPECT_EQ(table[4 * 0x1C + 1], 255); // green bits only
    EXPECT_EQ(table[4 * 0x03 + 0], 255); // blue bits only
}

TEST(PlaybackEffects, SimdPathsMatchThePixelRuleAndGeometryIsExact) {
    TEffectImage im;
    im.width = 7; // not a multiple of four: the tail goes through the scalar path
    im.height = 3;
    for (int i = 0; i < 21; ++i) im.pixels.push_back(uint32_t(i * 0x0B0703 + 0x102030) & 0xFFFFFF);
    TEffectImage g = im, inv = im, flip = im, flop = im;
    playback::Grayscale(g);
    playback::Invert(inv);
    playback::ApplyEffectTo(flip, playback::kEffectFlip, 0, 0);
    playback::ApplyEffectTo(flop, playback::kEffectFlop, 0, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
            const uint32_t p = im.At(x, y);
            const uint32_t l = ((p >> 16 & 255) * 77 + (p >> 8 & 255) * 150 + (p & 255) * 29) >> 8;
            EXPECT_EQ(g.At(x, y), l << 16 | l << 8 | l);
            EXPECT_EQ(inv.At(x, y), p ^ 0xFFFFFF);
            EXPECT_EQ(flip.At(x, 2 - y), p);
            EXPECT_EQ(flop.At(6 - x, y), p);
        }
    TEffectImage same = im;
    playback::ApplyEffectTo(same, 99, 1, 1);
    EXPECT_EQ(same.pixels, im.pixels);
}

// An AVI written by ffmpeg (raw UYVY from its test source) opens, takes the overlay path, refuses to
// play past its last frame and steps by one slider unit.
class FfmpegAvi : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
        audio::SetPreferredBackend(audio::Backend::Null);
        prefix_ = std::make_unique<test::TempPrefix>();
        MainInfo = new TMainInfo();
        const auto file = prefix::MapPath("c:\\uyvy.avi");
        std::filesystem::create_directories(file.parent_path());
        const std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=15:duration=2 "
                                "-c:v rawvideo -pix_fmt uyvy422 '" +
                                file.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        DDraw = new TDirectDraw();
        ASSERT_TRUE(DDraw->OpenPlaybackDisplay());
        DDraw->playbackRect = {0, 0, 64, 48};
    }
    void TearDown() override {
        if (PlayMovieProject) ClosePlayback();
        PlayMovieProject = nullptr;
        delete DDraw;
        DDraw = nullptr;
        delete MainInfo;
        MainInfo = nullptr;
    }
    std::unique_ptr<test::TempPrefix> prefix_;
    test::TestCaptureHost captureHost_;
    test::TestPlaybackHost playbackHost_;
    test::TestOperationHost operationHost_;
};

TEST_F(FfmpegAvi, OpensPacesAndSteps) {
    AVIPlayInfo.autoPlay = false;
    AVIPlayInfo.fileName = "c:\\uyvy.avi";
    SetPlayMovieProjectActive();
    auto* e = PlayMovieProject;
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->state.load(), TPlayState::Stopped);
    EXPECT_EQ(e->frameCount.load(), 30);
    EXPECT_EQ(e->frameInterval.load(), 66); // 15 frames a second
    EXPECT_EQ(e->displayMethod.load(), TDisplayMethod::Overlay);
    EXPECT_EQ(e->slider->Max.load(), 29);
    ddraw::OverlayState ov;
    EXPECT_TRUE(ddraw::DisplayDevice::Instance().CurrentOverlay(ov));
    EXPECT_GE(e->shownFrames.load(), 1u);

    // Stepping lands on the next slider unit; at the maximum it stays.
    StepForward();
    EXPECT_EQ(e->position.load(), 2);
    e->slider->SetPosition(29);
    e->position = 29;
    StepForward();
    EXPECT_EQ(e->position.load(), 29);
    // Play forward at the last frame does nothing; reverse at frame 1 does nothing.
    PlayForwardNormal();
    EXPECT_EQ(PlaybackThread, nullptr);
    e->position = 1;
    PlayBackwardNormal();
    EXPECT_EQ(PlaybackThread, nullptr);
    // 4x twice: the second press changes nothing.
    SetSpeed(TPlaySpeed::Quadruple);
    EXPECT_EQ(e->speed.load(), TPlaySpeed::Quadruple);
    PausePlayback();
    EXPECT_TRUE(e->held.load());
}
