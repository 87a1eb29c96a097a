// The capturing wave device: timed like a sound card on the process clock, it keeps what it played and when.
#include "platform/audio/wave_out.h"
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace vistrel;

TEST(WaveOut, CaptureKeepsEachBufferWithTheMomentItBeganToPlay) {
    clock::ManualClock manual;
    clock::ScopedClock scoped(&manual);
    // Empties the list of played blocks, so that the three counted below are this test's own.
    audio::TakePlayedBlocks();
    audio::SetPreferredBackend(audio::Backend::Capture);
    std::atomic<int> done{0};
    // At 1000 Hz mono one sample lasts one millisecond and takes two bytes, so clock steps read
    // directly as sample counts.
    auto dev = audio::OpenWaveOut({1, 1000, 16}, [&](int) { ++done; });
    // The preference matters only while opening; putting it back here keeps a failed assertion
    // below from leaving Capture set.
    audio::SetPreferredBackend(audio::Backend::Null);
    ASSERT_NE(dev, nullptr);
    EXPECT_STREQ(dev->BackendName(), "capture");

    std::vector<int16_t> a(100, 7), b(100, -9), c(50, 3);
    const int64_t t0 = manual.Micros();
    ASSERT_TRUE(dev->Write(reinterpret_cast<const uint8_t*>(a.data()), 200, 1));
    ASSERT_TRUE(dev->Write(reinterpret_cast<const uint8_t*>(b.data()), 200, 2));
    manual.Advance(150);
    EXPECT_EQ(dev->PositionSamples(), 150u);
    // Paused for a second, the third buffer waits: it starts 100 ms after the restart, not before.
    ASSERT_TRUE(dev->Write(reinterpret_cast<const uint8_t*>(c.data()), 100, 3));
    dev->Pause();
    manual.Advance(1000);
    dev->Restart();
    manual.Advance(70);
    EXPECT_EQ(dev->PositionSamples(), 220u);
    // The callbacks are awaited in real time, as the manual clock stands still here. At sample 220
    // the buffers ending at 100 and 200 are done, the one ending at 250 is not.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(done.load(), 2);

    const auto blocks = audio::TakePlayedBlocks();
    ASSERT_EQ(blocks.size(), 3u);
    // The third start is 150 ms played, 1000 ms paused and the 50 ms left of the second buffer:
    // 1200000 microseconds, though its sample is 200.
    const struct {
        int tag;
        uint64_t start;
        int64_t micros;
        size_t bytes;
        int16_t value;
    } want[] = {{1, 0, 0, 200, 7}, {2, 100, 100000, 200, -9}, {3, 200, 1200000, 100, 3}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[i].tag, want[i].tag);
        EXPECT_EQ(blocks[i].startSample, want[i].start) << i;
        EXPECT_EQ(blocks[i].startMicros - t0, want[i].micros) << i;
        ASSERT_EQ(blocks[i].data.size(), want[i].bytes) << i;
        EXPECT_EQ(reinterpret_cast<const int16_t*>(blocks[i].data.data())[0], want[i].value) << i;
    }

    // A buffer dropped by Reset before it began was never heard.
    ASSERT_TRUE(dev->Write(reinterpret_cast<const uint8_t*>(a.data()), 200, 4));
    // Buffer 4 was queued behind the third, which had 30 samples left, so without the reset the
    // next 500 ms would have reached it.
    dev->Reset();
    manual.Advance(500);
    EXPECT_EQ(dev->PositionSamples(), 0u);
    EXPECT_TRUE(audio::TakePlayedBlocks().empty());
}

TEST(WaveOut, EnvironmentChoosesTheBackend) {
    const char* before = std::getenv("VISTREL_AUDIO");
    const std::string saved = before ? before : "";
    // Auto names no particular backend, so Capture and Null below can only come from the variable.
    audio::SetPreferredBackend(audio::Backend::Auto);
    const struct {
        const char* value;
        audio::Backend backend;
    } cases[] = {
        {"capture", audio::Backend::Capture}, {"null", audio::Backend::Null}, {"alsa", audio::Backend::Auto}};
    for (const auto& c : cases) {
        // The variable changes within one process, so PreferredBackend has to follow its current
        // value rather than keep the first one seen.
        setenv("VISTREL_AUDIO", c.value, 1);
        EXPECT_EQ(audio::PreferredBackend(), c.backend) << c.value;
    }
    if (before)
        setenv("VISTREL_AUDIO", saved.c_str(), 1);
    else
        unsetenv("VISTREL_AUDIO");
    audio::SetPreferredBackend(audio::Backend::Null);
}
