// The wave feeder over the capturing device on a test clock: what it plays, in which order, and how a run
// ends.
#include "platform/audio/wave_feeder.h"
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vistrel;

namespace {

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + i / 256);
    return v;
}

// Moves the test clock on until the feeder says its run has ended (or ten seconds of real time passed).
bool PlayToTheEnd(clock::ManualClock& manual, audio::WaveFeeder& feeder, int& finished) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        finished += feeder.TakeFinished();
        if (feeder.TakeEnded()) return true;
        manual.Advance(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::vector<uint8_t> Heard() {
    std::vector<uint8_t> all;
    for (const auto& b : audio::TakePlayedBlocks()) all.insert(all.end(), b.data.begin(), b.data.end());
    return all;
}

class WaveFeederTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio::SetPreferredBackend(audio::Backend::Capture);
        audio::TakePlayedBlocks();
    }
    void TearDown() override { audio::SetPreferredBackend(audio::Backend::Null); }
    clock::ManualClock manual;
    clock::ScopedClock scoped{&manual};
    const std::vector<uint8_t> sound = Pattern(4000);
    audio::WaveFeeder::Source source = [this](uint64_t at, size_t bytes, uint8_t* out) {
        if (at + bytes > sound.size()) return false;
        std::copy_n(sound.begin() + ptrdiff_t(at), bytes, out);
        return true;
    };
};

} // namespace

// The run is played once, in order, from where it begins; a second Play while it plays only moves its end;
// when all of it has played the run ends by itself.
TEST_F(WaveFeederTest, PlaysTheRunInOrderAndStopsAtItsEnd) {
    audio::WaveFeeder feeder(3);
    ASSERT_TRUE(feeder.Open({1, 1000, 8}, 400));
    ASSERT_TRUE(feeder.Play(source, 100, 500));
    ASSERT_TRUE(feeder.Play(source, 2000, 1700));
    EXPECT_TRUE(feeder.Playing());
    int finished = 0;
    ASSERT_TRUE(PlayToTheEnd(manual, feeder, finished));
    EXPECT_FALSE(feeder.Playing());
    EXPECT_EQ(finished, 4); // 400 bytes a buffer
    EXPECT_EQ(Heard(), std::vector<uint8_t>(sound.begin() + 100, sound.begin() + 1700));
    EXPECT_EQ(feeder.PositionSamples(), 1600u); // the end of the run, where the picture stands
}

// A read that fails ends the run: what was read before it is played, then the run ends. A stopped run
// plays nothing more and counts nothing more; the device stays open for the next.
TEST_F(WaveFeederTest, AFailedReadEndsTheRunAndStopKeepsTheDevice) {
    audio::WaveFeeder feeder(2);
    ASSERT_TRUE(feeder.Open({1, 1000, 8}, 1000));
    ASSERT_TRUE(feeder.Play(source, 1500, 9000));
    int finished = 0;
    ASSERT_TRUE(PlayToTheEnd(manual, feeder, finished));
    EXPECT_EQ(Heard(), std::vector<uint8_t>(sound.begin() + 1500, sound.begin() + 3500));

    ASSERT_TRUE(feeder.Play(source, 0, 4000));
    manual.Advance(300);
    EXPECT_EQ(feeder.PositionSamples(), 300u);
    feeder.Stop();
    EXPECT_FALSE(feeder.Playing());
    EXPECT_TRUE(feeder.IsOpen());
    manual.Advance(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(feeder.TakeFinished(), 0);
    EXPECT_FALSE(feeder.TakeEnded());
    EXPECT_EQ(Heard(), std::vector<uint8_t>(sound.begin(), sound.begin() + 1000));
}
