// The ALSA device against a PCM of ALSA's own that writes what it plays to a file (over the null PCM), so
// the path through the sound library is exercised on a machine without a sound card.
#include "platform/audio/wave_out.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

using namespace vistrel;

#if VISTREL_TEST_HAVE_ALSA

namespace {

// A file that cannot be opened reads as an empty string, which the comparison with the expected
// bytes then reports.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

} // namespace

TEST(AlsaWaveOut, PlaysEachBufferInOrderAndCallsBackOncePerBuffer) {
    test::TempPrefix prefix;
    const auto out = prefix.path() / "played.raw";
    const auto conf = prefix.path() / "asound.conf";
    {
        // The inner block closes the stream, so the whole configuration is written before a device
        // is opened. The raw format adds no header, which lets the file be compared byte for byte.
        std::ofstream c(conf);
        c << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" << out.string()
          << "\"\n  format \"raw\"\n}\n";
    }
    const char* before = std::getenv("ALSA_CONFIG_PATH");
    // Copied because setenv may invalidate the pointer getenv returned; afterwards `before` only
    // tells whether the variable was set.
    const std::string saved = before ? before : "";
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);

    for (const int bits : {16, 8}) {
        std::filesystem::remove(out);
        // Lock and tags are declared before the device so that they outlive it, since its callback
        // uses both.
        std::mutex lock;
        std::vector<int> tags;
        auto dev = audio::OpenAlsaWaveOut({2, 22050, bits}, [&](int tag) {
            std::lock_guard g(lock);
            tags.push_back(tag);
        });
        ASSERT_NE(dev, nullptr) << bits;
        EXPECT_STREQ(dev->BackendName(), "alsa");
        std::string expected;
        for (int tag = 1; tag <= 4; ++tag) {
            std::string block(size_t(4410) * 2 * bits / 8, '\0');
            // Bytes step by 7 from a start set by the tag (37, 44, 51 for tag 1; 74, 81 for tag
            // 2), so swapped or lost blocks change the file.
            for (size_t i = 0; i < block.size(); ++i) block[i] = char(tag * 37 + i * 7);
            expected += block;
            ASSERT_TRUE(dev->Write(reinterpret_cast<const uint8_t*>(block.data()), block.size(), tag));
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::lock_guard g(lock);
                if (tags.size() >= 4 || std::chrono::steady_clock::now() > until) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        {
            std::lock_guard g(lock);
            EXPECT_EQ(tags, (std::vector<int>{1, 2, 3, 4})) << bits;
        }
        // The position counts sample frames, not bytes: the limit is 17640 at both depths.
        EXPECT_LE(dev->PositionSamples(), 4u * 4410u) << bits;
        dev->Reset();
        EXPECT_EQ(dev->PositionSamples(), 0u) << bits;
        dev.reset(); // closing the PCM flushes the file
        EXPECT_EQ(ReadAll(out), expected) << bits;
    }
    if (before)
        ::setenv("ALSA_CONFIG_PATH", saved.c_str(), 1);
    else
        ::unsetenv("ALSA_CONFIG_PATH");
}

#endif
