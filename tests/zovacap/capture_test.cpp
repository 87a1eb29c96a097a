// The capture threads on their own: a fixture plays the capture device (a field counter in a shared block
// and the frame event) and video memory (each picture is filled with its field counter).
#include "capdriver/zovacap_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vistrel::zovacap {
namespace {

using namespace std::chrono_literals;

struct Message {
    uint32_t message, parameter;
};

class Pipeline : public ::testing::Test {
protected:
    static constexpr uint32_t kW = 88, kH = 72;
    int coders = 1;                              // 2 or more: the converter runs on a pool of that many
    std::function<void(uint32_t counter)> delay; // called in the converter with the picture's counter

    std::vector<uint8_t> grabArea = std::vector<uint8_t>(kGrabAreaBytes);
    std::array<std::atomic<uint32_t>, 8> block{};
    std::atomic<uint32_t> videoCounter{0}; // what "video memory" shows
    std::mutex lock;
    std::vector<Message> messages;
    CaptureStream stream;

    struct Buffer {
        ZovaCapVideoHdr header{};
        std::vector<uint8_t> data;
    };
    std::vector<Buffer> buffers = std::vector<Buffer>(40);

    uint32_t Create(uint32_t type, StreamSink* sink = nullptr, uint64_t keepInterval = 0) {
        StreamParameters p;
        p.keepInterval = keepInterval;
        SurfacePlace surfaces[2] = {{0, 1440}, {0, 1440}};
        EXPECT_EQ(SetUpOutput(3, kW, kH, type, false, 0, surfaces, &p.output), ZOVACAP_OK);
        if (type != ZOVACAP_OUTPUT_UYVY) {
            // Type 0 stand-in: one byte per pixel, the picture's first byte everywhere.
            p.converter = [this](const uint8_t* in, uint8_t* out, uint32_t capacity) -> uint32_t {
                if (delay) delay(in[0]);
                if (capacity < kW * kH) return 0;
                std::memset(out, in[0], kW * kH);
                return kW * kH;
            };
            if (coders >= 2) p.poolConverters.assign(size_t(coders), p.converter);
        }
        p.sink = sink;
        p.grabArea = grabArea.data();
        p.reader = [this](uint32_t, uint32_t, uint32_t rowBytes, uint32_t rows, uint8_t* dst) {
            std::memset(dst, int(videoCounter.load() & 0xFF), size_t(rowBytes) * rows);
        };
        p.notify = [this](uint32_t m, uint32_t v) {
            std::lock_guard g(lock);
            messages.push_back({m, v});
        };
        const uint32_t status = stream.Create(std::move(p));
        stream.UseSharedBlock(block.data());
        return status;
    }

    uint32_t Add(int i, uint32_t length = kW * kH * 2) {
        buffers[i].data.assign(length, 0xEE);
        buffers[i].header.lpData = buffers[i].data.data();
        buffers[i].header.dwBufferLength = length;
        return stream.AddBuffer(&buffers[i].header, 1000 + i, buffers[i].data.data());
    }

    // One field from the capture device: the picture is in video memory, then the counter, then the event.
    void Field(uint32_t counter) {
        videoCounter = counter;
        block[2].store(counter);
        stream.FrameEvent()->Set();
    }

    std::vector<Message> Messages() {
        std::lock_guard g(lock);
        return messages;
    }
    // Waits (bounded) until n messages arrived.
    bool WaitMessages(size_t n) {
        for (int i = 0; i < 500; ++i) {
            if (Messages().size() >= n) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    // Sends fields `counters` one after another as fast as the ring takes them without dropping one (never
    // more than three kept fields undelivered), each once the grabber has seen the one before.
    void Feed(const std::vector<uint32_t>& counters) {
        uint32_t sent = 0;
        for (uint32_t c : counters) {
            for (int i = 0; i < 2000 && sent - block[5].load() >= 3; ++i) std::this_thread::sleep_for(1ms);
            Field(c);
            ++sent;
            for (int i = 0; i < 2000 && stream.LastField() != c; ++i) std::this_thread::sleep_for(1ms);
            ASSERT_EQ(stream.LastField(), c);
        }
    }
    // Steps one field and waits until the pipeline has taken it.
    void FieldAndSettle(uint32_t counter, size_t expectMessages) {
        Field(counter);
        EXPECT_TRUE(WaitMessages(expectMessages)) << "field " << counter;
    }
};

// The tests of the worker's path run with the conversion on the worker and on a pool of three.
class Coders : public Pipeline, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { coders = GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Worker, Coders, ::testing::Values(1, 3));

TEST(CaptureMath, MulDivAndOutputSetup) {
    EXPECT_EQ(MulDiv(300, int32_t(kFramePeriod525), 10000), 10010);
    EXPECT_EQ(MulDiv(1, 5, 10), 1); // rounds half up
    EXPECT_EQ(MulDiv(1, 1, 0), -1);

    const SurfacePlace s[2] = {{1000, 1440}, {900000, 1440}};
    OutputSetup o;
    // 704 × 480 NTSC on a K200: b = 16, c = 22; frame sizes use surface 1 for the second field.
    ASSERT_EQ(SetUpOutput(0, 704, 480, 4, true, 0, s, &o), ZOVACAP_OK);
    EXPECT_EQ(o.fieldOffset[0], 1000u + 16 + 22 * 1440);
    EXPECT_EQ(o.fieldOffset[1], 900000u + 16 + 22 * 1440);
    EXPECT_EQ(o.framePeriod, kFramePeriod525);
    // 640 × 480 PAL: c = 48; ScanLineOffset 1 adds H / 240 = 2 lines.
    ASSERT_EQ(SetUpOutput(3, 640, 480, 2, false, 1, s, &o), ZOVACAP_OK);
    EXPECT_EQ(o.fieldOffset[0], 1000u + 80 + 50 * 1440);
    EXPECT_EQ(o.bytesPerPicture, 640u * 480 * 3);
    EXPECT_EQ(o.framePeriod, kFramePeriod625);
    // Field sizes read both fields from surface 0.
    ASSERT_EQ(SetUpOutput(3, 352, 288, 3, false, 0, s, &o), ZOVACAP_OK);
    EXPECT_EQ(o.fieldOffset[1], o.fieldOffset[0]);

    EXPECT_EQ(SetUpOutput(8, 704, 576, 4, false, 0, s, &o), ZOVACAP_E_STANDARD);
    EXPECT_EQ(SetUpOutput(3, 700, 576, 4, false, 0, s, &o), ZOVACAP_E_WIDTH);
    EXPECT_EQ(SetUpOutput(3, 704, 576, 5, false, 0, s, &o), ZOVACAP_E_OUTPUT_TYPE);
}

TEST_P(Coders, ConvertedFieldsReachBuffersInOrderWithTimeAndFlags) {
    ASSERT_EQ(Create(ZOVACAP_OUTPUT_Y8), ZOVACAP_OK);
    block[2] = 299;
    stream.Start();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Add(i), ZOVACAP_OK);
    for (uint32_t c = 300; c < 303; ++c) FieldAndSettle(c, c - 299);

    const auto m = Messages();
    ASSERT_EQ(m.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m[i].message, ZOVACAP_MM_DRVM_DATA);
        EXPECT_EQ(m[i].parameter, 1000u + i);
        const auto& h = buffers[i].header;
        EXPECT_EQ(h.dwBytesUsed, kW * kH);
        EXPECT_EQ(h.dwFlags, ZOVACAP_VHDR_DONE | ZOVACAP_VHDR_KEYFRAME);
        EXPECT_EQ(buffers[i].data[0], uint8_t(300 + i));
    }
    EXPECT_EQ(buffers[0].header.dwTimeCaptured, 12000u); // 300 × 400 000 / 10 000 (625 lines)
    EXPECT_EQ(block[5].load(), 3u);
    EXPECT_TRUE(stream.Stop());
    stream.End();
}

TEST_P(Coders, FieldsTheHostWouldNotKeepAreNeitherConvertedNorLost) {
    // The host keeps the first picture of each 40 ms: of 50 fields a second every other one. A field
    // that never came is lost (the worker's path reports it), and the next one takes its interval. A
    // device that raises the frame event only for fields the grabber does not pass over (as the driver's
    // does) gives the same pictures and the same losses as one that raises it for every field.
    const struct {
        uint32_t type;
        std::vector<uint32_t> lost;
    } paths[] = {{ZOVACAP_OUTPUT_Y8, {1}}, {ZOVACAP_OUTPUT_UYVY, {}}};
    for (const bool deviceAsks : {false, true})
        for (const auto& path : paths) {
            stream.End();
            messages.clear();
            ASSERT_EQ(Create(path.type, nullptr, 400000), ZOVACAP_OK);
            block[2] = 99;
            stream.Start();
            for (int i = 0; i < 8; ++i) ASSERT_EQ(Add(i), ZOVACAP_OK);
            const std::vector<uint32_t> kept{100, 102, 104, 107, 108};
            size_t keptSoFar = 0;
            std::vector<uint32_t> passedOver;
            std::vector<bool> forecasts; // for fields 101 to 105, each asked when the one before it came
            for (uint32_t c : {100u, 101u, 102u, 103u, 104u, 105u, 107u, 108u}) {
                videoCounter = c;
                block[2].store(c);
                if (deviceAsks && stream.PassesOverNewest()) {
                    passedOver.push_back(c);
                    if (c < 105) forecasts.push_back(stream.WillPassOver(c + 1));
                    continue;
                }
                stream.FrameEvent()->Set();
                if (std::find(kept.begin(), kept.end(), c) != kept.end()) ++keptSoFar;
                // Each field is seen, and each kept one delivered, before the next comes.
                for (int i = 0; i < 500 && (stream.LastField() != c || block[5].load() < keptSoFar); ++i)
                    std::this_thread::sleep_for(2ms);
                ASSERT_EQ(stream.LastField(), c);
                if (deviceAsks && c < 105) forecasts.push_back(stream.WillPassOver(c + 1));
            }
            EXPECT_EQ(forecasts,
                      (deviceAsks ? std::vector<bool>{true, false, true, false, true} : std::vector<bool>{}));
            EXPECT_EQ(passedOver,
                      (deviceAsks ? std::vector<uint32_t>{101, 103, 105} : std::vector<uint32_t>{}));
            ASSERT_TRUE(WaitMessages(kept.size() + path.lost.size())) << path.type;
            std::vector<uint32_t> delivered, lost;
            for (const auto& m : Messages())
                (m.message == ZOVACAP_MM_DRVM_DATA ? delivered : lost).push_back(m.parameter);
            EXPECT_EQ(delivered, (std::vector<uint32_t>{1000, 1001, 1002, 1003, 1004})) << path.type;
            EXPECT_EQ(lost, path.lost) << path.type;
            for (size_t i = 0; i < kept.size(); ++i)
                EXPECT_EQ(buffers[i].data[0], uint8_t(kept[i])) << path.type << " buffer " << i;
            EXPECT_TRUE(stream.Stop());
        }
    stream.End();
}

TEST_P(Coders, SkippedFieldsGiveOneLostReportWithTheirCount) {
    ASSERT_EQ(Create(ZOVACAP_OUTPUT_Y8), ZOVACAP_OK);
    block[2] = 10;
    stream.Start();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Add(i), ZOVACAP_OK);
    FieldAndSettle(11, 1);
    FieldAndSettle(15, 3); // 12, 13, 14 never came
    const auto m = Messages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[1].message, ZOVACAP_MM_DRVM_ERROR);
    EXPECT_EQ(m[1].parameter, 3u);
    EXPECT_EQ(m[2].message, ZOVACAP_MM_DRVM_DATA);
    EXPECT_EQ(stream.LostFields(), 3u);
    stream.End();
}

TEST_F(Pipeline, APoolDeliversWhatOneThreadDelivers) {
    // Pictures finish out of order (every third one is slow to convert) and fields go missing between
    // them; the stream file, the messages and the buffers are the same on one thread and on three, and a
    // stop right after the last field still delivers every picture taken.
    struct FileRecords : StreamSink {
        std::vector<std::pair<uint32_t, uint8_t>> records; // field counter, first payload byte
        uint32_t WritePicture(uint8_t* buffer, uint32_t, uint32_t counter, bool) override {
            records.emplace_back(counter, buffer[12]);
            return 24;
        }
    };
    delay = [](uint32_t counter) {
        if (counter % 3 == 1) std::this_thread::sleep_for(6ms);
    };
    std::vector<uint32_t> counters;
    for (uint32_t c = 1; c <= 33; ++c)
        if (c != 8 && c != 9 && c != 20) counters.push_back(c);
    struct Run {
        std::vector<std::pair<uint32_t, uint8_t>> records;
        std::vector<std::pair<uint32_t, uint32_t>> messages;
        std::vector<uint32_t> used, times;
    } runs[2];
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r ? "three coders" : "one coder");
        coders = r ? 3 : 1;
        FileRecords file;
        stream.End();
        messages.clear();
        ASSERT_EQ(Create(ZOVACAP_OUTPUT_Y8, &file), ZOVACAP_OK);
        block[2] = 0;
        block[5] = 0;
        stream.Start();
        for (int i = 0; i < 30; ++i) ASSERT_EQ(Add(i), ZOVACAP_OK);
        Feed(counters);
        EXPECT_TRUE(stream.Stop());
        stream.End();
        runs[r].records = file.records;
        for (const auto& m : Messages()) runs[r].messages.emplace_back(m.message, m.parameter);
        for (const auto& b : buffers) {
            runs[r].used.push_back(b.header.dwBytesUsed);
            runs[r].times.push_back(b.header.dwTimeCaptured);
        }
    }
    ASSERT_EQ(runs[0].records.size(), counters.size());
    for (size_t i = 0; i < counters.size(); ++i) {
        EXPECT_EQ(runs[0].records[i].first, counters[i]);
        EXPECT_EQ(runs[0].records[i].second, uint8_t(counters[i]));
    }
    EXPECT_EQ(runs[1].records, runs[0].records);
    EXPECT_EQ(runs[1].messages, runs[0].messages);
    EXPECT_EQ(runs[1].used, runs[0].used);
    EXPECT_EQ(runs[1].times, runs[0].times);
    EXPECT_EQ(std::count(runs[1].messages.begin(), runs[1].messages.end(),
                         std::pair<uint32_t, uint32_t>{ZOVACAP_MM_DRVM_ERROR, 2}),
              1);
}

TEST_F(Pipeline, DirectPathWithoutBuffersReportsEachFieldMissed) {
    ASSERT_EQ(Create(ZOVACAP_OUTPUT_UYVY), ZOVACAP_OK);
    block[2] = 0;
    stream.Start();
    for (uint32_t c = 1; c <= 3; ++c) FieldAndSettle(c, c);
    for (const auto& m : Messages()) {
        EXPECT_EQ(m.message, ZOVACAP_MM_DRVM_ERROR);
        EXPECT_EQ(m.parameter, 1u);
    }
    EXPECT_EQ(stream.MissedFields(), 3u);

    // A buffer too small for the picture comes back empty instead of being overrun.
    ASSERT_EQ(Add(0, 100), ZOVACAP_OK);
    FieldAndSettle(4, 5);
    EXPECT_EQ(buffers[0].header.dwBytesUsed, 0u);
    EXPECT_TRUE(
        std::all_of(buffers[0].data.begin(), buffers[0].data.end(), [](uint8_t b) { return b == 0xEE; }));

    ASSERT_EQ(Add(1), ZOVACAP_OK);
    FieldAndSettle(5, 6);
    EXPECT_EQ(buffers[1].header.dwBytesUsed, kW * kH * 2);
    EXPECT_EQ(buffers[1].data[0], 5);
    EXPECT_TRUE(stream.Stop());
    stream.End();
}

TEST_F(Pipeline, QueueHoldsThirtyTwoAndFlushReturnsEveryOne) {
    ASSERT_EQ(Create(ZOVACAP_OUTPUT_Y8), ZOVACAP_OK);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(Add(i), ZOVACAP_OK);
    EXPECT_EQ(Add(32), ZOVACAP_E_QUEUE_FULL);
    EXPECT_EQ(buffers[5].header.dwFlags & ZOVACAP_VHDR_INQUEUE, ZOVACAP_VHDR_INQUEUE);

    ASSERT_EQ(stream.Flush(), ZOVACAP_OK);
    const auto m = Messages();
    ASSERT_EQ(m.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(m[i].parameter, 1000u + i);
        EXPECT_EQ(buffers[i].header.dwFlags & (ZOVACAP_VHDR_DONE | ZOVACAP_VHDR_INQUEUE), ZOVACAP_VHDR_DONE);
    }
    EXPECT_EQ(stream.QueuedBuffers(), 0u);
    EXPECT_EQ(Add(32), ZOVACAP_OK); // room again
    stream.End();
}

TEST_F(Pipeline, AddBufferTimesOutWhileTheQueueMutexIsHeld) {
    ASSERT_EQ(Create(ZOVACAP_OUTPUT_Y8), ZOVACAP_OK);
    // Another holder of "ZCap2" (the name opens the stream's own mutex).
    auto queueMutex = CreateNamedMutex("ZCap2");
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        queueMutex->Lock(kInfinite);
        held = true;
        while (!release) std::this_thread::sleep_for(1ms);
        queueMutex->Unlock();
    });
    while (!held) std::this_thread::sleep_for(1ms);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Add(0), ZOVACAP_E_NO_DC_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 4900ms);
    release = true;
    holder.join();
    EXPECT_EQ(Add(0), ZOVACAP_OK);
    stream.End();
}

TEST_P(Coders, StopWithPicturesLeftButNoBufferStillStops) {
    ASSERT_EQ(Create(ZOVACAP_OUTPUT_Y8), ZOVACAP_OK);
    block[2] = 0;
    stream.Start();
    // Four pictures fill the ring with no buffer to take them.
    for (uint32_t c = 1; c <= 4; ++c) {
        Field(c);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(stream.Stop());
    // The next start begins clean: the next buffer gets a new picture, not a stale one.
    stream.Start();
    ASSERT_EQ(Add(0), ZOVACAP_OK);
    FieldAndSettle(9, 1);
    EXPECT_EQ(buffers[0].data[0], 9);
    stream.End();
}

TEST_P(Coders, EndWithPicturesBeingConvertedReturnsTheirBuffers) {
    // Every buffer taken for a picture comes back filled, in order; the others stay queued.
    std::atomic<uint32_t> converting{0};
    delay = [&](uint32_t counter) {
        converting = counter;
        std::this_thread::sleep_for(20ms);
    };
    ASSERT_EQ(Create(ZOVACAP_OUTPUT_Y8), ZOVACAP_OK);
    block[2] = 0;
    stream.Start();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Add(i), ZOVACAP_OK);
    Feed({1, 2, 3});
    for (int i = 0; i < 2000 && converting.load() == 0; ++i) std::this_thread::sleep_for(1ms);
    stream.End();
    const auto m = Messages();
    ASSERT_GE(m.size(), 1u);
    for (size_t i = 0; i < 4; ++i) {
        const uint32_t flags = buffers[i].header.dwFlags & (ZOVACAP_VHDR_DONE | ZOVACAP_VHDR_INQUEUE);
        if (i < m.size()) {
            EXPECT_EQ(m[i].parameter, 1000u + i);
            EXPECT_EQ(flags, ZOVACAP_VHDR_DONE) << i;
            EXPECT_EQ(buffers[i].data[0], 1 + i);
        } else {
            EXPECT_EQ(flags, ZOVACAP_VHDR_INQUEUE) << i;
        }
    }
}

TEST_P(Coders, EndWhileStreamingJoinsThreadsAndClosesObjects) {
    const int before = OpenObjectCount();
    ASSERT_EQ(Create(ZOVACAP_OUTPUT_Y8), ZOVACAP_OK);
    EXPECT_EQ(OpenObjectCount(), before + 6);
    stream.Start();
    ASSERT_EQ(Add(0), ZOVACAP_OK);
    Field(1);
    stream.End();
    stream.End(); // twice is harmless
    EXPECT_EQ(OpenObjectCount(), before);
    EXPECT_FALSE(stream.Created());
}

// The events the capture threads meet on: a wait ends only on its own events, a wait for two only when
// both are set at once, and an automatic event is taken by the one wait that ends on it.
TEST(Events, WaitsEndOnTheirOwnEvents) {
    Event frame(false, false), ring(true, false), buffer(true, false);
    EXPECT_FALSE(frame.Wait(0));
    EXPECT_FALSE(Event::WaitAll(ring, buffer, 0));

    std::atomic<int> stage{0};
    std::thread waiter([&] {
        EXPECT_TRUE(frame.Wait(kInfinite));
        stage = 1;
        EXPECT_TRUE(Event::WaitAll(ring, buffer, kInfinite));
        stage = 2;
        EXPECT_TRUE(frame.Wait(kInfinite)); // ended by a pulse
        stage = 3;
    });
    frame.Set();
    while (stage.load() < 1) std::this_thread::yield();
    EXPECT_FALSE(frame.IsSet()); // taken by the wait
    ring.Set();
    frame.Set(); // an event the wait is not for: it goes on waiting for the buffer
    EXPECT_EQ(stage.load(), 1);
    buffer.Set();
    while (stage.load() < 2) std::this_thread::yield();
    EXPECT_TRUE(ring.IsSet() && buffer.IsSet()); // manual events stay set
    // The frame event is still set from before: the wait takes it at once.
    while (stage.load() < 3) std::this_thread::yield();
    EXPECT_FALSE(frame.IsSet());
    waiter.join();

    // A pulse releases a wait already begun and leaves the event reset; one before the wait begins is
    // not kept, so the pulses go on until the wait has ended.
    std::atomic<bool> released{false};
    std::thread pulsed([&] {
        EXPECT_TRUE(frame.Wait(kInfinite));
        released = true;
    });
    while (!released.load()) {
        frame.Pulse();
        std::this_thread::yield();
    }
    pulsed.join();
    EXPECT_FALSE(frame.IsSet());
}

} // namespace
} // namespace vistrel::zovacap
