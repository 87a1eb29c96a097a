// The sound input's backends: the virtual card's sound as its field clock runs, the null device's silence on
// the process clock, ALSA capture from a PCM of ALSA's own that reads a file, and the choice among them.
#include "platform/audio/wave_in.h"
#include "platform/clock/clock.h"
#include "platform/profile/profile.h"
#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>

using namespace vistrel;

namespace {

// What a device handed back, in order.
struct Returned {
    std::mutex lock;
    std::vector<std::pair<int, size_t>> buffers;
    audio::InDoneCallback Callback() {
        return [this](int tag, size_t bytes) {
            std::lock_guard g(lock);
            buffers.emplace_back(tag, bytes);
        };
    }
    std::vector<std::pair<int, size_t>> Take() {
        std::lock_guard g(lock);
        return std::exchange(buffers, {});
    }
    // Waits (on the real clock) until n buffers are back.
    bool WaitFor(size_t n) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard g(lock);
                if (buffers.size() >= n) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

} // namespace

// Two and a half seconds of the card's sound, field by field, come back buffer by buffer in order, equal to
// the card's own rendering from the field where recording began, with the ticks of seconds 1 and 2 in it.
TEST(WaveIn, CardRecordsItsSoundExactlyAsTheFieldClockRuns) {
    test::TempPrefix prefix;
    auto& card = simcard::Card::Instance();
    card.SetModel(simcard::Model::K400);
    card.SetInputSource(simcard::Input::Composite, {true, 3});
    card.Clock().SetMode(simcard::FieldClock::Mode::Manual);
    for (const audio::WaveFormat f : {audio::WaveFormat{1, 11025, 8}, audio::WaveFormat{2, 22050, 16}}) {
        const size_t align = size_t(f.BlockAlign()), bufferFrames = size_t(f.samplesPerSecond) / 4;
        std::vector<std::vector<uint8_t>> buffers(12, std::vector<uint8_t>(bufferFrames * align));
        Returned back;
        auto dev = audio::OpenCardWaveIn(f, back.Callback());
        ASSERT_NE(dev, nullptr);
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(dev->AddBuffer(buffers[size_t(i)].data(), buffers[0].size(), i));
        const uint64_t start = card.AudioPosition(f.samplesPerSecond);
        dev->Start();
        ASSERT_EQ(dev->CardStartSample(), start);
        const int fields = int(std::lround(2.5 * card.FieldRate()));
        card.Clock().Step(fields);
        const uint64_t recorded = card.AudioPosition(f.samplesPerSecond) - start;
        EXPECT_EQ(dev->PositionSamples(), recorded);
        EXPECT_EQ(back.Take().size(), recorded / bufferFrames) << "full buffers come back as they fill";
        dev->Stop();
        const auto last = back.Take();
        ASSERT_EQ(last.size(), 1u);
        EXPECT_EQ(last[0].second, (recorded % bufferFrames) * align);

        std::vector<uint8_t> sound;
        for (size_t i = 0; i <= recorded / bufferFrames; ++i)
            sound.insert(sound.end(), buffers[i].begin(), buffers[i].end());
        sound.resize(recorded * align);
        std::vector<int16_t> stereo(2 * recorded);
        card.RenderAudio(stereo.data(), recorded, f.samplesPerSecond, start);
        std::vector<uint8_t> expected;
        for (size_t i = 0; i < recorded; ++i) {
            const int l = stereo[2 * i], r = stereo[2 * i + 1];
            if (f.channels == 1) {
                expected.push_back(uint8_t(((l + r) / 2 >> 8) + 128));
            } else {
                for (const int v : {l, r}) {
                    expected.push_back(uint8_t(uint16_t(v) & 0xFF));
                    expected.push_back(uint8_t(uint16_t(v) >> 8));
                }
            }
        }
        ASSERT_EQ(sound, expected) << f.channels;
        // The tick of each whole second is there, where the second begins: a jump far above the tone.
        auto sample = [&](uint64_t n) {
            const size_t i = size_t(n - start) * align;
            return f.bitsPerSample == 8 ? (int(sound[i]) - 128) * 256
                                        : int(int16_t(sound[i] | sound[i + 1] << 8));
        };
        for (const uint64_t second : {1, 2}) {
            const uint64_t at = second * uint64_t(f.samplesPerSecond);
            if (at < start + 8 || at >= start + recorded) continue;
            EXPECT_GT(std::abs(sample(at) - sample(at - 8)), 6000) << second;
        }
        // Reset hands back the buffers still queued, empty.
        dev->Reset();
        EXPECT_EQ(back.Take().size(), 12 - recorded / bufferFrames - 1);
        EXPECT_EQ(dev->PositionSamples(), 0u);
    }
    card.Clock().SetMode(simcard::FieldClock::Mode::Real);
}

// Silence at the rate of the process clock: full buffers while the clock runs, the partly filled one at
// Stop, every other at Reset; 8-bit silence is 0x80.
TEST(WaveIn, NullRecordsSilenceOnTheProcessClock) {
    clock::ManualClock manual;
    clock::ScopedClock scoped(&manual);
    Returned back;
    auto dev = audio::OpenNullWaveIn({1, 1000, 8}, back.Callback());
    ASSERT_NE(dev, nullptr);
    EXPECT_FALSE(dev->CardStartSample().has_value());
    std::vector<std::vector<uint8_t>> buffers(4, std::vector<uint8_t>(100, 0x11));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(dev->AddBuffer(buffers[size_t(i)].data(), 100, i));
    dev->Start();
    manual.Advance(250);
    ASSERT_TRUE(back.WaitFor(2));
    dev->Stop();
    EXPECT_EQ(back.Take(), (std::vector<std::pair<int, size_t>>{{0, 100}, {1, 100}, {2, 50}}));
    EXPECT_EQ(dev->PositionSamples(), 250u);
    EXPECT_EQ(buffers[1], std::vector<uint8_t>(100, 0x80));
    EXPECT_EQ(buffers[2][49], 0x80);
    EXPECT_EQ(buffers[2][50], 0x11);
    manual.Advance(500); // stopped: nothing more is recorded
    dev->Reset();
    EXPECT_EQ(back.Take(), (std::vector<std::pair<int, size_t>>{{3, 0}}));
    EXPECT_EQ(dev->PositionSamples(), 0u);
}

// The device named in the settings, the virtual card by default, and silence when the named one does not
// open.
TEST(WaveIn, SettingsChooseTheInput) {
    test::TempPrefix prefix;
    simcard::Card::Instance().SetModel(simcard::Model::K300);
    const struct {
        const char* device;
        const char* backend;
    } cases[] = {{"", "card"}, {"card", "card"}, {"null", "null"}, {"no-such-device", "null"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(profile::WriteString("system.ini", "WaveIn", "Device", c.device));
        auto dev = audio::OpenWaveIn({1, 11025, 8}, [](int, size_t) {});
        ASSERT_NE(dev, nullptr) << c.device;
        EXPECT_STREQ(dev->BackendName(), c.backend) << c.device;
    }
    EXPECT_EQ(audio::OpenWaveIn({3, 11025, 8}, [](int, size_t) {}), nullptr);
}

#if VISTREL_TEST_HAVE_ALSA

// ALSA capture from a PCM that reads a file: the file's bytes come back in order, in whole buffers and the
// partly filled last one.
TEST(WaveIn, AlsaRecordsWhatThePcmDelivers) {
    test::TempPrefix prefix;
    const auto in = prefix.path() / "heard.raw";
    const auto conf = prefix.path() / "asound.conf";
    std::vector<uint8_t> heard(5000);
    for (size_t i = 0; i < heard.size(); ++i) heard[i] = uint8_t(i * 7 + i / 251);
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(heard.data()), std::streamsize(heard.size()));
        std::ofstream c(conf);
        c << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n  infile \""
          << in.string() << "\"\n  format \"raw\"\n}\n";
    }
    const char* before = std::getenv("ALSA_CONFIG_PATH");
    const std::string saved = before ? before : "";
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);

    Returned back;
    auto dev = audio::OpenAlsaWaveIn({1, 8000, 8}, back.Callback(), "default");
    ASSERT_NE(dev, nullptr);
    EXPECT_STREQ(dev->BackendName(), "alsa");
    std::vector<std::vector<uint8_t>> buffers(3, std::vector<uint8_t>(1000));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(dev->AddBuffer(buffers[size_t(i)].data(), 1000, i));
    dev->Start();
    EXPECT_TRUE(back.WaitFor(3));
    dev->Stop();
    const auto got = back.Take();
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[size_t(i)], std::make_pair(i, size_t(1000)));
        EXPECT_TRUE(
            std::equal(buffers[size_t(i)].begin(), buffers[size_t(i)].end(), heard.begin() + i * 1000))
            << i;
    }
    EXPECT_GE(dev->PositionSamples(), 3000u);
    dev.reset();
    if (before)
        ::setenv("ALSA_CONFIG_PATH", saved.c_str(), 1);
    else
        ::unsetenv("ALSA_CONFIG_PATH");
}

#endif
