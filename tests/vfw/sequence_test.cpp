/*
 * Drives SequenceCapture by hand with made-up input and checks what it records, counts and
 * reports. Feed supplies pictures with time stamps 40 ms apart, RampAudio answers the requests for
 * sound, and Notes logs both callbacks in the order they arrive. A capture runs through Begin,
 * OnFrame and OnLost, then End, and only after End is the file opened again with AviFile and
 * compared with the counters. The last test needs no capture: it checks the byte form of the
 * parameter and status records.
 */
#include "platform/vfw/avi_file.h"
#include "platform/vfw/sequence_capture.h"
#include "tests/support/test_support.h"
#include "tests/vfw/test_pictures.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace vistrel::vfw;

namespace {

constexpr int W = 176, H = 144;

// Sound as a source records it: a running byte pattern, `share` of what is asked for at a time.
class RampAudio : public AudioFeed {
public:
    explicit RampAudio(double share = 1.0) : share_(share) {}
    bool Start(const WaveFormat&) override { return started_ = true; }
    size_t Read(uint8_t* out, size_t bytes) override {
        size_t n = size_t(double(bytes) * share_);
        // The position carries on from one read to the next, so the pattern runs unbroken across
        // block borders. A block of 16376 bytes is 65 * 251 + 61, so losing or repeating one would
        // shift the pattern by 61 and show up.
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(pos_++ % 251);
        return n;
    }
    void Stop() override { started_ = false; }
    bool started_ = false;

private:
    double share_;
    uint64_t pos_ = 0;
};

struct Notes {
    std::vector<uint32_t> status, errors;
    // Both callbacks hold a pointer to this object, so it must stay where it is and outlive the
    // capture. The tests declare it before the capture, which is therefore destroyed first.
    SequenceCapture Make() {
        return SequenceCapture(
            [this](uint32_t id, const std::string&) {
                status.push_back(id);
                return true;
            },
            [this](uint32_t id, const std::string&) {
                errors.push_back(id);
                return true;
            });
    }
};

// A limitSec of 0 switches the time limit off; it does not mean a recording of no length.
SequenceCapture::Setup MakeSetup(const fs::path& file, bool audio, uint32_t limitSec = 0) {
    SequenceCapture::Setup s;
    s.file = file;
    s.video = VideoFormat::Extended(W, H, 16, kFccUYVY, 0x9999, kFccZOVA);
    s.parms.microSecPerFrame = 40000;
    s.parms.captureAudio = audio;
    s.parms.limitEnabled = limitSec != 0;
    s.parms.timeLimit = limitSec;
    s.audio = WaveFormat::Pcm(44100, 16, 2);
    return s;
}

// Feeds frames until the sequence wants to stop (or `most` frames).
uint32_t Feed(SequenceCapture& seq, uint32_t most) {
    uint32_t n = 0;
    for (; n < most; ++n) {
        auto f = test::CodedUyvy(W, H, n);
        // The frame on which the sequence asks to stop is counted too, hence n + 1. A result equal
        // to `most` may mean either outcome, so callers that care also ask Finished.
        if (!seq.OnFrame({f.data(), uint32_t(f.size()), n * 40, true})) return n + 1;
    }
    return n;
}

} // namespace

TEST(SequenceCapture, RecordsPictureAndSoundOfEqualLengthWithNotifications) {
    test::TempPrefix tp;
    // A source that keeps up, and one that delivers only part of the sound (the rest becomes silence).
    for (double share : {1.0, 0.5}) {
        Notes notes;
        SequenceCapture seq = notes.Make();
        RampAudio audio(share);
        fs::path file = tp.path() / "s.avi";
        ASSERT_TRUE(seq.Begin(MakeSetup(file, true), &audio));
        EXPECT_TRUE(audio.started_);
        Feed(seq, 75);
        // Lost frames raise only the dropped count: the 75 captured frames, the length of the
        // picture stream and the number of notifications stay as they were.
        seq.OnLost(3);
        ASSERT_TRUE(seq.End(0));
        EXPECT_FALSE(audio.started_);
        EXPECT_EQ(seq.FramesCaptured(), 75u);
        EXPECT_EQ(seq.FramesDropped(), 3u);

        // 502, 300, 411 first; then one notification a frame; 503 and 301 last.
        ASSERT_EQ(notes.status.size(), 3u + 75u + 2u);
        EXPECT_EQ(notes.status[2], uint32_t(kCapSeqMsgStop));
        EXPECT_EQ(notes.status[3], uint32_t(kCapStatVideoCurrent));
        EXPECT_EQ(notes.status[78], uint32_t(kCapStatCapFini));
        EXPECT_EQ(notes.status[79], uint32_t(kCapEnd));
        EXPECT_TRUE(notes.errors.empty());

        AviFile avi;
        ASSERT_TRUE(avi.Open(file));
        ASSERT_EQ(avi.StreamCount(), 2u);
        EXPECT_EQ(avi.StreamInfo(0).length, 75u);
        // 3 s of picture, 3 s of sound.
        EXPECT_EQ(avi.StreamInfo(1).length, 3u * 44100);
        // Every sound chunk but the last has the one block size the time-shift player relies on.
        const auto& chunks = avi.StreamAt(1).chunks;
        ASSERT_GT(chunks.size(), 2u);
        // 3 s of sound are 132300 samples of 4 bytes, 529200 bytes in all: 32 blocks of 16376 and
        // a last one of 5168.
        for (size_t i = 0; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].size, 16376u) << i;
        EXPECT_LE(chunks.back().size, 16376u);
        // Only the source that keeps up leaves an unbroken ramp; with half the sound delivered,
        // silence interrupts it.
        if (share == 1.0) {
            std::vector<uint8_t> pcm(4 * 1000);
            ASSERT_TRUE(avi.Read(1, 0, 1000, pcm.data(), pcm.size(), nullptr, nullptr));
            for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], i % 251) << i;
        }
    }
}

TEST(SequenceCapture, StopsItselfAtTheTimeLimit) {
    test::TempPrefix tp;
    Notes notes;
    SequenceCapture seq = notes.Make();
    ASSERT_TRUE(seq.Begin(MakeSetup(tp.path() / "t.avi", false, 2), nullptr));
    EXPECT_EQ(Feed(seq, 500), 50u); // 2 s at 25 frames a second
    EXPECT_TRUE(seq.Finished());
    // After the limit even an empty frame with a null pointer must be turned down, and the length
    // checked below stays at 50.
    EXPECT_FALSE(seq.OnFrame({nullptr, 0, 0, true}));
    ASSERT_TRUE(seq.End(0));
    AviFile avi;
    ASSERT_TRUE(avi.Open(tp.path() / "t.avi"));
    EXPECT_EQ(avi.StreamInfo(0).length, 50u);
    EXPECT_EQ(avi.StreamCount(), 1u);
}

TEST(SequenceCapture, FullDiskStopsWithAValidFileAndAWriteError) {
    test::TempPrefix tp;
    Notes notes;
    SequenceCapture seq = notes.Make();
    RampAudio audio;
    auto setup = MakeSetup(tp.path() / "d.avi", true);
    // A UYVY picture takes 176 * 144 * 2 = 50688 bytes and its 40 ms of sound 7056, so 2 MiB hold
    // about 36 frames: well over the 10 asked for below and far short of the 1000 offered.
    setup.maxFileBytes = 2 * 1024 * 1024;
    ASSERT_TRUE(seq.Begin(setup, &audio));
    uint32_t fed = Feed(seq, 1000);
    EXPECT_LT(fed, 1000u);
    EXPECT_TRUE(seq.Finished());
    ASSERT_TRUE(seq.End(0));
    ASSERT_FALSE(notes.errors.empty());
    EXPECT_EQ(notes.errors[0], uint32_t(kCapErrWrite));
    AviFile avi;
    ASSERT_TRUE(avi.Open(tp.path() / "d.avi"));
    EXPECT_TRUE(avi.Complete());
    // The file is compared with FramesCaptured and not with `fed`, which also counts the frame
    // that met the stop.
    EXPECT_EQ(avi.StreamInfo(0).length, seq.FramesCaptured());
    EXPECT_GT(seq.FramesCaptured(), 10u);
}

TEST(SequenceCapture, ManyDroppedFramesAreReportedAsAnError) {
    test::TempPrefix tp;
    Notes notes;
    SequenceCapture seq = notes.Make();
    ASSERT_TRUE(seq.Begin(MakeSetup(tp.path() / "x.avi", false), nullptr));
    Feed(seq, 20);
    seq.OnLost(5); // 5 of 25 is above the 10 percent allowed
    // Too many lost frames are reported through the error callback, yet End still succeeds.
    ASSERT_TRUE(seq.End(0));
    ASSERT_EQ(notes.errors.size(), 1u);
    EXPECT_EQ(notes.errors[0], uint32_t(kCapStatFramesDropped));
    EXPECT_EQ(seq.Status().currentVideoFramesDropped, 5u);

    // A file that cannot be created fails the start with its own error.
    Notes bad;
    SequenceCapture s2 = bad.Make();
    EXPECT_FALSE(s2.Begin(MakeSetup(tp.path() / "no/dir/x.avi", false), nullptr));
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors[0], uint32_t(kCapErrFileOpen));
}

TEST(SequenceCapture, ParameterRecordsHaveTheirWireSizes) {
    CaptureParms p;
    p.timeLimit = 77;
    p.keyAbort = 27;
    auto b = p.Bytes();
    ASSERT_EQ(b.size(), 96u);
    // The time limit is the fifteenth 32-bit field, at byte 56 of 96.
    EXPECT_EQ(Get32(b.data() + 4 * 14), 77u);
    CaptureParms q;
    ASSERT_TRUE(CaptureParms::Parse(b.data(), b.size(), q));
    EXPECT_EQ(q.timeLimit, 77u);
    EXPECT_EQ(q.keyAbort, 27u);
    // A record one byte short is refused.
    EXPECT_FALSE(CaptureParms::Parse(b.data(), 95, q));
    EXPECT_EQ(CaptureStatus().Bytes().size(), 76u);
}
