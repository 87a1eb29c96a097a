#include "capdriver/zovacap_capture.h"

#include "platform/video/video_facts.h"

#include <cstring>
#include <pthread.h>
#include <system_error>

namespace vistrel::zovacap {

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    int64_t p = int64_t(a) * b;
    bool negative = (p < 0) != (c < 0);
    uint64_t up = p < 0 ? uint64_t(-p) : uint64_t(p);
    uint64_t uc = c < 0 ? uint64_t(-int64_t(c)) : uint64_t(c);
    uint64_t q = (up + uc / 2) / uc;
    if (q > 0x7FFFFFFFu) return -1;
    return negative ? -int32_t(q) : int32_t(q);
}

namespace {

// Horizontal byte offset b and top line c of the picture inside a field, by capture width.
struct FieldPlaceRow {
    uint32_t width;
    uint32_t b;
    uint32_t c525K20;
    uint32_t c525;
    uint32_t c625;
};
static constexpr FieldPlaceRow kFieldPlaces[] = {
    // width  b   c K20  c others  c 625-line
    {88, 0, 3, 2, 0},   {160, 20, 7, 2, 12},  {176, 4, 7, 2, 0},   {320, 40, 11, 2, 24},
    {352, 8, 11, 2, 0}, {640, 80, 22, 2, 24}, {704, 16, 22, 2, 0},
};

bool Is525(uint32_t standard) {
    return vistrel::video::Is525Line(int(standard));
}

} // namespace

uint32_t SetUpOutput(uint32_t standard, uint32_t width, uint32_t height, uint32_t type, bool k20,
                     int32_t scanLineOffset, const SurfacePlace surfaces[2], OutputSetup* out) {
    if (standard > 7) return ZOVACAP_E_STANDARD;
    const FieldPlaceRow* row = nullptr;
    for (const auto& r : kFieldPlaces) {
        if (r.width == width) row = &r;
    }
    if (row == nullptr || height == 0 || height > 576) return ZOVACAP_E_WIDTH;
    if (type > ZOVACAP_OUTPUT_ZOV2) return ZOVACAP_E_OUTPUT_TYPE;

    OutputSetup o;
    o.type = type;
    o.width = width;
    o.height = height;
    const uint32_t pixels = width * height;
    static constexpr uint32_t kBytesPerPixelTimes2[] = {2, 4, 6, 4, 4}; // ZOV2 reserves the UYVY size
    o.bytesPerPicture = pixels * kBytesPerPixelTimes2[type] / 2;
    o.framePeriod = Is525(standard) ? kFramePeriod525 : kFramePeriod625;

    int64_t c;
    if (Is525(standard)) {
        c = k20 ? row->c525K20 : row->c525;
    } else {
        c = row->c625;
        if (width == 640 && height == 480) c = 48;
    }
    c += int64_t(scanLineOffset) * (height / 240);
    if (c < 0) c = 0;
    o.fieldOffset[0] = surfaces[0].offset + row->b + uint32_t(c) * surfaces[0].pitch;
    o.fieldPitch[0] = surfaces[0].pitch;
    if (height == 480 || height == 576) {
        o.fieldOffset[1] = surfaces[1].offset + row->b + uint32_t(c) * surfaces[1].pitch;
        o.fieldPitch[1] = surfaces[1].pitch;
    } else {
        o.fieldOffset[1] = o.fieldOffset[0];
        o.fieldPitch[1] = o.fieldPitch[0];
    }
    *out = o;
    return ZOVACAP_OK;
}

uint64_t FrameSlot(uint32_t counter, uint32_t firstCounter, uint32_t framePeriod, uint64_t interval100ns) {
    const uint64_t t100 = uint64_t(counter - firstCounter) * framePeriod / 2;
    return (t100 + interval100ns / 4) / interval100ns;
}

CaptureStream::CaptureStream() : block_(localBlock_.data()) {}

CaptureStream::~CaptureStream() {
    End();
}

void CaptureStream::UseSharedBlock(std::atomic<uint32_t>* block) {
    block_.store(block != nullptr ? block : localBlock_.data());
}

void CaptureStream::Notify(uint32_t message, uint32_t parameter) {
    if (params_.notify) params_.notify(message, parameter);
}

void CaptureStream::ReleaseObjects() {
    frameEvent_.reset();
    ringMutex_.reset();
    queueMutex_.reset();
    ringFilled_.reset();
    bufferReady_.reset();
    stopped_.reset();
}

uint32_t CaptureStream::Create(StreamParameters params) {
    if (created_) End();
    params_ = std::move(params);
    if (!params_.reader || params_.grabArea == nullptr) return ZOVACAP_FAILED;

    frameEvent_ = CreateNamedEvent("ZovaCapEvent", false, false);
    if (!frameEvent_) return ZOVACAP_E_FRAME_EVENT;
    ringMutex_ = CreateNamedMutex("ZCap1");
    queueMutex_ = CreateNamedMutex("ZCap2");
    ringFilled_ = CreateNamedEvent("ZCap4", true, false);
    bufferReady_ = CreateNamedEvent("ZCap5", true, false);
    stopped_ = CreateNamedEvent("ZCap6", false, false);
    if (!ringMutex_ || !queueMutex_ || !ringFilled_ || !bufferReady_ || !stopped_) {
        ReleaseObjects();
        return ZOVACAP_FAILED;
    }

    for (uint32_t i = 0; i < kRingSize; ++i) {
        ring_[i] = Slot{};
        ring_[i].data = params_.grabArea + i * kSlotBytes;
        ring_[i].next = (i + 1) % kRingSize;
        ring_[i].previous = (i + kRingSize - 1) % kRingSize;
    }
    scheduleInterval_ = params_.keepInterval;
    schedulePeriod_ = params_.output.framePeriod;
    addPosition_ = takePosition_ = 0;
    queueCount_ = 0;
    currentSlot_ = oldestSlot_ = 0;
    filledSlots_ = 0;
    heldSlots_ = 0;
    quit_ = false;
    streaming_ = false;
    missed_ = 0;

    // The objects exist before the threads so a thread never sees one missing.
    try {
        if (params_.poolConverters.size() >= 2) {
            pool_ = std::make_unique<CodingPool>(int(params_.poolConverters.size()));
            if (!params_.converter) params_.converter = params_.poolConverters[0]; // a worker is needed
        }
        if (params_.converter) {
            grabber_ = std::thread([this] { GrabberLoop(); });
            try {
                worker_ = std::thread([this] { WorkerLoop(); });
            } catch (const std::system_error&) {
                quit_ = true;
                frameEvent_->Set();
                grabber_.join();
                throw;
            }
        } else {
            grabber_ = std::thread([this] { DirectGrabberLoop(); });
        }
    } catch (const std::system_error&) {
        pool_.reset();
        ReleaseObjects();
        return ZOVACAP_E_THREAD;
    }
    ringFilled_->Reset();
    bufferReady_->Reset();
    created_ = true;
    return ZOVACAP_OK;
}

uint32_t CaptureStream::AddBuffer(ZovaCapVideoHdr* header, uint32_t token, uint8_t* data) {
    if (!created_ || header == nullptr || data == nullptr) return ZOVACAP_FAILED;
    MutexHold hold(*queueMutex_, 5000);
    if (!hold.Held()) return ZOVACAP_E_NO_DC_TIMEOUT;
    if (queueCount_.load() >= kQueueSize) return ZOVACAP_E_QUEUE_FULL;
    queue_[addPosition_] = QueueEntry{header, token, data};
    addPosition_ = (addPosition_ + 1) % kQueueSize;
    header->dwBytesUsed = 0;
    header->dwFlags = (header->dwFlags & ~ZOVACAP_VHDR_DONE) | ZOVACAP_VHDR_INQUEUE;
    queueCount_.fetch_add(1);
    if (params_.converter) bufferReady_->Set();
    if (pool_) pool_->Interrupt();
    return ZOVACAP_OK;
}

bool CaptureStream::TakeQueued(QueueEntry* entry, uint32_t ms) {
    MutexHold hold(*queueMutex_, ms);
    if (!hold.Held() || queueCount_.load() == 0) return false;
    *entry = queue_[takePosition_];
    queue_[takePosition_] = QueueEntry{};
    takePosition_ = (takePosition_ + 1) % kQueueSize;
    if (queueCount_.fetch_sub(1) == 1) bufferReady_->Reset();
    return true;
}

void CaptureStream::Start() {
    if (!created_) return;
    stopped_->Reset();
    keyFrameBit_ = ZOVACAP_VHDR_KEYFRAME;
    missed_ = 0;
    lostTotal_ = 0;
    block_.load()[5].store(0);
    // Fields that came before the start are not lost ones: counting from the current field minus one
    // would report one lost field at every start.
    lastSeen_ = FieldCounter();
    keepRestart_ = true;
    keepGeneration_.fetch_add(1); // after the restart request: a grabber that sees it sees the request

    {
        // Stop wakes the worker by setting "ZCap5" whether or not buffers wait; bring it back in line so
        // the worker does not spin on a stale signal.
        // The flag goes up under "ZCap2" so a worker finishing the last stop either sees it or is done.
        MutexHold hold(*queueMutex_, 5000);
        if (hold.Held()) {
            if (queueCount_.load() > 0) {
                bufferReady_->Set();
            } else {
                bufferReady_->Reset();
            }
        }
        streaming_ = true;
    }
}

bool CaptureStream::Stop() {
    if (!created_ || !streaming_.load()) return false;
    streaming_ = false;
    ringFilled_->Set();
    bufferReady_->Set();
    // Wakes a grabber without a worker at once instead of at the next field.
    if (!params_.converter) frameEvent_->Set();
    return stopped_->Wait(2000);
}

void CaptureStream::ResetQueueLocked() {
    // With "ZCap2" held. The ring is reset separately under "ZCap1", never while "ZCap2" is held.
    queue_.fill(QueueEntry{});
    addPosition_ = takePosition_ = 0;
    queueCount_ = 0;
    bufferReady_->Reset();
}

void CaptureStream::ResetRing() {
    MutexHold hold(*ringMutex_, 5000);
    if (!hold.Held()) return;
    // The slots the worker holds stay its own until it frees them.
    uint32_t kept = oldestSlot_;
    for (uint32_t i = 0; i < heldSlots_; ++i) kept = ring_[kept].next;
    for (uint32_t i = kept, n = heldSlots_; n < kRingSize; i = ring_[i].next, ++n) {
        ring_[i].inUse = false;
        ring_[i].fieldCounter = 0;
        ring_[i].lost = 0;
    }
    if (heldSlots_ > 0) {
        currentSlot_ = kept;
        filledSlots_ = heldSlots_;
    } else {
        oldestSlot_ = currentSlot_ = 0;
        filledSlots_ = 0;
        ringFilled_->Reset();
    }
}

uint32_t CaptureStream::Flush() {
    if (!created_) return ZOVACAP_FAILED;
    std::array<QueueEntry, kQueueSize> taken{};
    uint32_t count = 0;
    {
        MutexHold hold(*queueMutex_, 2000);
        if (!hold.Held()) return ZOVACAP_E_NO_DC_TIMEOUT;
        while (queueCount_.load() > 0) {
            taken[count++] = queue_[takePosition_];
            takePosition_ = (takePosition_ + 1) % kQueueSize;
            queueCount_.fetch_sub(1);
        }
        ResetQueueLocked();
    }
    ResetRing();
    // The buffers go back after the mutex is released: a host that re-queues from its callback must not
    // find the queue locked by its own flush.
    for (uint32_t i = 0; i < count; ++i) {
        ZovaCapVideoHdr* h = taken[i].header;
        h->dwFlags = (h->dwFlags & ~ZOVACAP_VHDR_INQUEUE) | ZOVACAP_VHDR_DONE;
        h->dwBytesUsed = 0;
        Notify(ZOVACAP_MM_DRVM_DATA, taken[i].token);
    }
    return ZOVACAP_OK;
}

void CaptureStream::End() {
    if (!created_) return;
    UseSharedBlock(nullptr);
    quit_ = true;
    streaming_ = false;
    frameEvent_->Set();
    if (grabber_.joinable()) grabber_.join();
    if (worker_.joinable()) {
        ringFilled_->Set();
        bufferReady_->Set();
        worker_.join();
    }
    frameEvent_->Reset();
    pool_.reset();
    {
        MutexHold hold(*queueMutex_, 5000);
        ResetQueueLocked();
    }
    heldSlots_ = 0;
    ResetRing();
    ReleaseObjects();
    params_ = StreamParameters{};
    created_ = false;
}

void CaptureStream::CopyField(uint32_t counter, uint8_t* dst) {
    const uint32_t parity = counter % 2;
    const OutputSetup& o = params_.output;
    params_.reader(o.fieldOffset[parity], o.fieldPitch[parity], o.width * 2, o.height, dst);
}

bool CaptureStream::Wanted(uint32_t counter) {
    const uint32_t generation = keepGeneration_.load();
    if (keepRestart_.exchange(false)) keepStarted_ = false;
    keepGenerationSeen_ = generation;
    const uint64_t interval = params_.keepInterval;
    if (interval == 0 || !keepStarted_ || int32_t(counter - keepFirst_) < 0) return true;
    return FrameSlot(counter, keepFirst_, params_.output.framePeriod, interval) >= keepNext_;
}

void CaptureStream::Kept(uint32_t counter) {
    const uint64_t interval = params_.keepInterval;
    if (interval == 0) return;
    if (!keepStarted_) {
        keepStarted_ = true;
        keepFirst_ = counter;
        schedule_.store(uint64_t(keepGenerationSeen_) << 32 | counter);
    }
    keepNext_ = FrameSlot(counter, keepFirst_, params_.output.framePeriod, interval) + 1;
    // The fields up to the next one kept need not wake the grabber.
    uint32_t next = counter + 1;
    for (uint32_t n = 0; n < 0x10000; ++n, ++next) {
        if (FrameSlot(next, keepFirst_, params_.output.framePeriod, interval) >= keepNext_) {
            nextKept_ = next;
            passOver_.store(uint64_t(keepGenerationSeen_) << 32 | next);
            return;
        }
    }
}

bool CaptureStream::PassesOverNewest() const {
    const uint32_t counter = FieldCounter();
    const uint64_t published = passOver_.load();
    return uint32_t(published >> 32) == keepGeneration_.load() && int32_t(uint32_t(published) - counter) > 0;
}

bool CaptureStream::WillPassOver(uint32_t n) const {
    const uint64_t schedule = schedule_.load();
    const uint64_t interval = scheduleInterval_.load();
    const uint32_t first = uint32_t(schedule);
    if (interval == 0 || uint32_t(schedule >> 32) != keepGeneration_.load() || int32_t(n - 1 - first) < 0 ||
        filledSlots_.load() + 1 >= kRingSize)
        return false;
    const uint32_t period = schedulePeriod_.load();
    return FrameSlot(n, first, period, interval) == FrameSlot(n - 1, first, period, interval);
}

void CaptureStream::Deliver(const QueueEntry& entry, uint32_t bytesUsed, uint32_t timeCaptured) {
    ZovaCapVideoHdr* h = entry.header;
    h->dwBytesUsed = bytesUsed;
    h->dwTimeCaptured = timeCaptured;
    h->dwFlags = (h->dwFlags & ~(ZOVACAP_VHDR_INQUEUE | ZOVACAP_VHDR_KEYFRAME)) | keyFrameBit_.load() |
                 ZOVACAP_VHDR_DONE;
    Notify(ZOVACAP_MM_DRVM_DATA, entry.token);
    block_.load()[5].fetch_add(1);
}

void CaptureStream::GrabberLoop() {
    pthread_setname_np(pthread_self(), "grabber");
    for (;;) {
        const bool signalled = frameEvent_->Wait(2000);
        if (quit_.load()) break;
        if (!streaming_.load() || !signalled) continue;
        const uint32_t counter = FieldCounter();
        if (counter == lastSeen_.load()) {
            missed_.fetch_add(1);
            continue;
        }
        if (!Wanted(counter)) {
            // The host would throw this picture away: it is neither copied nor coded, and not lost.
            lastSeen_ = counter;
            continue;
        }
        MutexHold hold(*ringMutex_, 5000);
        if (!hold.Held()) {
            missed_.fetch_add(1);
            continue;
        }
        Slot& slot = ring_[currentSlot_];
        if (slot.inUse) {
            // The worker is three pictures behind; this field is dropped and the next slot's lost count
            // will tell the host.
            missed_.fetch_add(1);
            continue;
        }
        slot.inUse = true;
        slot.fieldCounter = counter;
        // Fields passed over since the last kept one (their frame event not raised) are not lost.
        uint32_t seen = lastSeen_.load();
        if (keepStarted_ && int32_t(nextKept_ - 1 - seen) > 0 && int32_t(counter - nextKept_) >= 0)
            seen = nextKept_ - 1;
        slot.lost = counter - seen - 1;
        lastSeen_ = counter;
        Kept(counter);
        CopyField(counter, slot.data);
        currentSlot_ = slot.next;
        filledSlots_.fetch_add(1);
        ringFilled_->Set();
        if (pool_) pool_->Interrupt();
    }
}

void CaptureStream::WorkerLoop() {
    pthread_setname_np(pthread_self(), "worker");
    // Without a pool the conversion runs here, in the Submit that takes it, as it always did.
    CodingPool inline0(0);
    CodingPool& pool = pool_ ? *pool_ : inline0;
    auto finish = [this](Taken& t) { Finish(t); };
    for (;;) {
        // Pictures in the pool and none to take: the oldest is waited for rather than the events, which
        // stay set while the pool holds slots.
        const uint64_t pending = pool.Pending();
        if (pending > 0 && (quit_.load() || filledSlots_.load() <= pending || queueCount_.load() == 0)) {
            // The grabber interrupts the wait with each new picture, AddBuffer with each buffer.
            if (quit_.load()) {
                pool.Drain(finish);
            } else {
                pool.DeliverNext(finish);
            }
            continue;
        }
        // Stopped, the worker only looks in now and then: taking the last buffer reset "ZCap5", perhaps
        // after the stop had set it to wake the worker, which would then sleep past the stop's wait.
        // Whether the worker waits for this picture: pictures that come slower than they are converted.
        const bool waited = filledSlots_.load() <= pending;
        const bool ready = Event::WaitAll(*ringFilled_, *bufferReady_, streaming_.load() ? 3000 : 50);
        if (quit_.load()) break;
        if (!streaming_.load()) {
            if (filledSlots_.load() == 0 || queueCount_.load() == 0) {
                // Stopped with nothing more to deliver: pictures left without a buffer are dropped.
                // ResetRing clears "ZCap4" under "ZCap1". "ZCap5" is brought back to the queue under
                // "ZCap2" and only while still stopped: a bare reset here could land after a new Start
                // had set it for the buffers that wait, and the worker would sleep on a full queue.
                // Pictures still in the pool are delivered first: a stop confirmed leaves none behind.
                pool.Drain(finish);
                ResetRing();
                {
                    MutexHold hold(*queueMutex_, 5000);
                    if (hold.Held() && !streaming_.load()) {
                        if (queueCount_.load() == 0) bufferReady_->Reset();
                        stopped_->Set();
                    }
                }
                continue;
            }
        }
        if (!ready || filledSlots_.load() <= pending || queueCount_.load() == 0) continue;

        Taken taken;
        {
            MutexHold hold(*ringMutex_, 10000);
            if (!hold.Held()) continue;
            uint32_t index = oldestSlot_;
            for (uint32_t i = 0; i < heldSlots_; ++i) index = ring_[index].next;
            Slot& slot = ring_[index];
            if (!slot.inUse || heldSlots_ == kRingSize) continue;
            ++heldSlots_;
            taken.slot = index;
            taken.counter = slot.fieldCounter;
            taken.lost = slot.lost;
            slot.lost = 0;
        }
        // A picture without a buffer still goes through the pool, so its slot is freed in its turn.
        if (!TakeQueued(&taken.entry, 10000)) taken.entry = QueueEntry{};
        const CodingPool::Work convert = [this, taken](int coder) { return Convert(taken, coder); };
        // A picture the worker waited for, that finds the pool idle and no other picture behind it, is
        // converted here: at the field rate, handing it to a thread and its result back costs more than
        // coding it. Pictures that come faster, or queue up, go to the pool's threads.
        if (!waited || filledSlots_.load() > 1 || !pool.RunHereWhenIdle(convert, finish))
            pool.Submit(convert, finish);
    }
    // Ended: the buffers of the pictures still in the pool go back filled, as a picture being converted
    // always did.
    pool.Drain(finish);
}

CaptureStream::Taken CaptureStream::Convert(Taken t, int coder) {
    if (t.entry.header == nullptr) return t;
    const PictureConverter& convert =
        params_.poolConverters.size() >= 2 ? params_.poolConverters[size_t(coder)] : params_.converter;
    const uint8_t* picture = ring_[t.slot].data; // fixed at Create; the slot is held
    const uint32_t length = t.entry.header->dwBufferLength;
    if (params_.sink == nullptr) {
        t.payload = convert(picture, t.entry.data, length);
    } else if (length > 24 + 12) {
        t.payload = convert(picture, t.entry.data + 12, length - 12);
    }
    return t;
}

void CaptureStream::Finish(Taken& t) {
    // The picture is converted: its slot is freed first, so the grabber has it back by the time the host
    // hears of the buffer.
    {
        MutexHold hold(*ringMutex_, 10000);
        if (hold.Held()) {
            if (heldSlots_ > 0) --heldSlots_;
            Slot& slot = ring_[t.slot];
            if (slot.inUse && t.slot == oldestSlot_) {
                slot.inUse = false;
                slot.fieldCounter = 0;
                oldestSlot_ = slot.next;
                if (filledSlots_.fetch_sub(1) == 1 && streaming_.load()) ringFilled_->Reset();
            }
        }
    }
    if (t.lost != 0) {
        lostTotal_.fetch_add(t.lost);
        Notify(ZOVACAP_MM_DRVM_ERROR, t.lost);
    }
    if (t.entry.header != nullptr) {
        uint32_t bytesUsed = t.payload;
        if (params_.sink != nullptr && t.payload != 0)
            bytesUsed = params_.sink->WritePicture(t.entry.data, t.payload, t.counter, true);
        if (bytesUsed == 0) {
            missed_.fetch_add(1);
            Notify(ZOVACAP_MM_DRVM_ERROR, 1);
        }
        const OutputSetup& o = params_.output;
        Deliver(t.entry, bytesUsed, uint32_t(MulDiv(int32_t(t.counter), int32_t(o.framePeriod), 10000)));
    }
}

void CaptureStream::DirectGrabberLoop() {
    const OutputSetup& o = params_.output;
    const uint32_t pictureBytes = o.width * o.height * 2;
    for (;;) {
        const bool signalled = frameEvent_->Wait(2000);
        if (quit_.load()) break;
        if (!streaming_.load()) {
            // Set rather than pulsed: a stop that begins waiting a moment later must still see it. Start
            // resets it.
            stopped_->Set();
            continue;
        }
        if (!signalled) continue;
        const uint32_t counter = FieldCounter();
        if (counter != lastSeen_.load() && !Wanted(counter)) {
            lastSeen_ = counter;
            continue;
        }
        QueueEntry entry;
        if (queueCount_.load() == 0 || counter == lastSeen_.load() || !TakeQueued(&entry, 5000)) {
            missed_.fetch_add(1);
            Notify(ZOVACAP_MM_DRVM_ERROR, 1);
            continue;
        }
        lastSeen_ = counter;
        const uint32_t time = uint32_t(MulDiv(int32_t(counter), int32_t(o.framePeriod), 10000));
        const uint32_t length = entry.header->dwBufferLength;
        uint32_t bytesUsed = 0;
        if (params_.sink == nullptr) {
            if (length >= pictureBytes) {
                CopyField(counter, entry.data);
                bytesUsed = pictureBytes;
            }
        } else if (length >= 20) {
            CopyField(counter, params_.grabArea + 12);
            const uint32_t ref = params_.sink->WritePicture(params_.grabArea, pictureBytes, counter, false);
            if (ref != 0) {
                std::memcpy(entry.data, params_.grabArea, ref);
                bytesUsed = ref;
            }
        }
        if (bytesUsed == 0) {
            // A buffer too small for the picture, or a failed stream-file write: it goes back empty.
            missed_.fetch_add(1);
            Notify(ZOVACAP_MM_DRVM_ERROR, 1);
        } else {
            Kept(counter);
        }
        Deliver(entry, bytesUsed, time);
    }
}

} // namespace vistrel::zovacap
