// The capture threads of one stream: the buffer queue the host fills, the grab ring between the grabber and
// the worker, and the named synchronisation objects they meet on.
//
// Who touches what
//   host thread (dispatcher):  Begin, AddBuffer, Start, Stop, Flush, End — one call at a time.
//   grabber thread:            the ring's current slot, the field counters; the queue only on the direct
//   path.
//   worker thread:             the ring's oldest slots, the queue's take side, the coding pool (its
//   threads only run the converters, on a slot's picture into a taken buffer; the worker writes the stream
//   file, delivers and frees the slots in the order it took them).
//   queue (entries, positions) only under "ZCap2"; ring (slots, positions, held slots) only under "ZCap1";
//   never both. atomic: the streaming and quit flags, every counter, the count of queued buffers and of
//   filled slots (read outside the mutex to decide whether to wait), the shared capture block's words.
#pragma once

#include "capdriver/zovacap.h"
#include "capdriver/zovacap_machine.h"
#include "capdriver/zovacap_sync.h"
#include "codec/ordered_pool.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vistrel::zovacap {

// Size of one ring slot: the largest picture (704 × 576 × 2) plus the 12 bytes of a frame-record header.
constexpr uint32_t kSlotBytes = 704 * 576 * 2 + 12;
constexpr uint32_t kGrabAreaBytes = 4 * kSlotBytes; // 3 244 080
constexpr uint32_t kQueueSize = 32;
constexpr uint32_t kRingSize = 4;

// Frame periods in units of 100 ns.
constexpr uint32_t kFramePeriod525 = 333667; // 29.97 Hz
constexpr uint32_t kFramePeriod625 = 400000; // 25 Hz

// MulDiv: a × b ÷ c rounded to the nearest, computed in 64 bits; −1 when c is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// A surface of the video port as the capture threads see it.
struct SurfacePlace {
    uint32_t offset = 0; // from the start of video memory
    uint32_t pitch = 0;
};

// The output of a stream or of a single grab.
struct OutputSetup {
    uint32_t type = 0;
    uint32_t width = 0, height = 0;
    uint32_t bytesPerPicture = 0;
    uint32_t framePeriod = 0;
    uint32_t fieldOffset[2] = {0, 0};
    uint32_t fieldPitch[2] = {0, 0};
};

// Fills `out` for the standard, size and output type; 0 or the status word that refuses them
// (0xFF000005 standard, 0xFF000006 width, 0xFF000007 type). k20 selects the K200 line offsets.
uint32_t SetUpOutput(uint32_t standard, uint32_t width, uint32_t height, uint32_t type, bool k20,
                     int32_t scanLineOffset, const SurfacePlace surfaces[2], OutputSetup* out);

// Converts one W × H UYVY picture (rows top-down, pitch W × 2) into the output type; returns the payload
// length, 0 when it does not fit into capacity.
using PictureConverter = std::function<uint32_t(const uint8_t* uyvy, uint8_t* out, uint32_t capacity)>;

// The stream file of a stream.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    // buffer holds the payload at byte 12; writes the frame record (header in bytes 0–11 and payload) and
    // then puts the reference record at the start of buffer: 24 bytes with the field counter, 20 without.
    // Returns the reference record's length, 0 when the write failed.
    virtual uint32_t WritePicture(uint8_t* buffer, uint32_t payload, uint32_t fieldCounter,
                                  bool withCounter) = 0;
};

// Reads a picture out of video memory: rows of rowBytes from offset with pitch.
using PictureReader =
    std::function<void(uint32_t offset, uint32_t pitch, uint32_t rowBytes, uint32_t rows, uint8_t* dst)>;

// The host keeps the first picture of each of its frame intervals: the interval (in 100 ns) that field
// `counter` falls in, counting from the first kept field. Rounded as the host rounds it, so both sides
// agree on which fields start an interval.
uint64_t FrameSlot(uint32_t counter, uint32_t firstCounter, uint32_t framePeriod, uint64_t interval100ns);

struct StreamParameters {
    OutputSetup output;
    // The host's frame interval in 100 ns; fields it would not keep are neither converted nor delivered.
    // 0: every field.
    uint64_t keepInterval = 0;
    PictureConverter converter; // empty for output type 3
    // Two or more: the pictures are converted on that many threads, each with its own converter, and
    // delivered in the order they were taken (converter is then unused). Fewer: on the worker thread.
    std::vector<PictureConverter> poolConverters;
    StreamSink* sink = nullptr; // null without a stream file
    PictureReader reader;
    uint8_t* grabArea = nullptr; // kGrabAreaBytes, owned by the caller for the stream's life
    std::function<void(uint32_t message, uint32_t parameter)> notify;
};

class CaptureStream {
public:
    CaptureStream();
    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    // Creates the frame event, the threads and the synchronisation objects ("ZovaCapEvent", grabber,
    // worker, "ZCap1", "ZCap2", "ZCap4", "ZCap5", "ZCap6"); a status word. On failure everything made is
    // released again.
    uint32_t Create(StreamParameters params);
    std::shared_ptr<Event> FrameEvent() const { return frameEvent_; }
    // The capture device's shared block from begin stream on (null: the local block again).
    void UseSharedBlock(std::atomic<uint32_t>* block);
    std::atomic<uint32_t>* SharedBlock() const { return block_.load(); }

    uint32_t AddBuffer(ZovaCapVideoHdr* header, uint32_t token, uint8_t* data);
    // Prepares the counters and sets the streaming flag; the caller forwards the code to the device.
    void Start();
    // True when the threads confirmed the stop within 2000 ms (the device is then not told).
    bool Stop();
    uint32_t Flush();
    // Stops and joins the threads, closes every object. Safe to call twice.
    void End();

    bool Created() const { return created_; }
    bool Streaming() const { return streaming_.load(); }
    uint32_t MissedFields() const { return missed_.load(); }
    uint32_t LostFields() const { return lostTotal_.load(); }
    // The newest field the grabber has looked at (taken or passed over).
    uint32_t LastField() const { return lastSeen_.load(); }
    // Whether the grabber would pass over the newest field (the shared block's counter) without a look:
    // one the host would not keep, after a kept one. The device need not raise the frame event for it,
    // and the grabber does not count it lost. Any thread; false whenever in doubt.
    bool PassesOverNewest() const;
    // Whether the grabber will pass over field n, which comes right after a field it is taking or passed
    // over: n falls in the host's interval of the field before it, and the ring has room. A forecast, for
    // a device that may hold back a field nobody needs at its own time; false whenever in doubt.
    bool WillPassOver(uint32_t n) const;
    uint32_t QueuedBuffers() const { return queueCount_.load(); }

private:
    struct QueueEntry {
        ZovaCapVideoHdr* header = nullptr;
        uint32_t token = 0;
        uint8_t* data = nullptr;
    };
    struct Slot {
        bool inUse = false;
        uint32_t fieldCounter = 0;
        uint32_t lost = 0;
        uint8_t* data = nullptr;
        uint32_t previous = 0, next = 0;
    };

    void GrabberLoop();
    void DirectGrabberLoop();
    // A picture taken by the worker: slot `slot` of the ring (its field and lost count) and the buffer
    // it goes into (no header: none was left, the picture is dropped); payload is the converter's length.
    struct Taken {
        uint32_t slot = 0, counter = 0, lost = 0;
        QueueEntry entry;
        uint32_t payload = 0;
    };
    using CodingPool = codec::OrderedPool<Taken>;

    void WorkerLoop();
    Taken Convert(Taken taken, int coder);
    void Finish(Taken& taken);
    bool TakeQueued(QueueEntry* entry, uint32_t ms);
    void ResetQueueLocked();
    void ResetRing();
    void Deliver(const QueueEntry& entry, uint32_t bytesUsed, uint32_t timeCaptured);
    void Notify(uint32_t message, uint32_t parameter);
    uint32_t FieldCounter() const { return block_.load()[2].load(std::memory_order_acquire); }
    void CopyField(uint32_t counter, uint8_t* dst);
    // Whether the host would keep field `counter`; Kept records one that went out. Grabber thread only.
    bool Wanted(uint32_t counter);
    void Kept(uint32_t counter);
    void ReleaseObjects();

    StreamParameters params_;
    bool created_ = false;

    // The local block stands in for the device's until a stream begins.
    std::array<std::atomic<uint32_t>, 8> localBlock_{};
    std::atomic<std::atomic<uint32_t>*> block_;

    std::shared_ptr<Event> frameEvent_;  // "ZovaCapEvent", automatic
    std::shared_ptr<Mutex> ringMutex_;   // "ZCap1"
    std::shared_ptr<Mutex> queueMutex_;  // "ZCap2"
    std::shared_ptr<Event> ringFilled_;  // "ZCap4", manual
    std::shared_ptr<Event> bufferReady_; // "ZCap5", manual
    std::shared_ptr<Event> stopped_;     // "ZCap6", automatic
    std::thread grabber_, worker_;

    // Under "ZCap2".
    std::array<QueueEntry, kQueueSize> queue_{};
    uint32_t addPosition_ = 0, takePosition_ = 0;
    std::atomic<uint32_t> queueCount_{0};

    // Under "ZCap1".
    std::array<Slot, kRingSize> ring_{};
    uint32_t currentSlot_ = 0, oldestSlot_ = 0;
    std::atomic<uint32_t> filledSlots_{0};
    // The slots the worker took and has not freed, from oldestSlot_ on: they stay its own until it frees
    // them (while converted outside "ZCap1", or waiting in the pool to be delivered).
    uint32_t heldSlots_ = 0;
    std::unique_ptr<CodingPool> pool_; // the worker's; null without pool converters

    std::atomic<bool> streaming_{false};
    std::atomic<bool> quit_{false};
    std::atomic<uint32_t> keyFrameBit_{ZOVACAP_VHDR_KEYFRAME};
    std::atomic<uint32_t> lastSeen_{0};
    std::atomic<uint32_t> missed_{0};
    std::atomic<uint32_t> lostTotal_{0};

    // Only the grabber thread; Start asks it to forget the first kept field through keepRestart_.
    std::atomic<bool> keepRestart_{true};
    bool keepStarted_ = false;
    uint32_t keepFirst_ = 0;
    uint64_t keepNext_ = 0;
    uint32_t keepGenerationSeen_ = 0;
    uint32_t nextKept_ = 0; // the first field after the last kept one that the host would keep
    // The fields before nextKept_ are passed over: published for PassesOver as (keep generation << 32 |
    // nextKept_). Start moves the generation on, so a schedule of an earlier start is never trusted.
    std::atomic<uint32_t> keepGeneration_{1};
    std::atomic<uint64_t> passOver_{0};
    // For WillPassOver: (keep generation << 32 | first kept field) once the host's intervals began, and the
    // stream's interval and frame period.
    std::atomic<uint64_t> schedule_{0};
    std::atomic<uint64_t> scheduleInterval_{0};
    std::atomic<uint32_t> schedulePeriod_{0};
};

} // namespace vistrel::zovacap
