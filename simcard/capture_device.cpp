/*
 * Models a video capture card in software, driven by a clock that counts video fields. Run or Step
 * calls Field, which hands the picture to the video port, publishes the new counter, informs the
 * capture device and then calls the listeners. The port holds a picture as a description and draws
 * it into its memory only when something needs those bytes there. A stream is a clock listener
 * plus a block of words shared with the client; EndStream removes the listener and waits for a
 * field in progress.
 */
#include "simcard/capture_device.h"

#include "simcard/card_impl.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <cstring>

namespace vistrel::simcard {

// ---------------------------------------------------------------------------------------------------------
// Field clock

FieldClock::FieldClock(Card& card) : card_(card) {}

FieldClock::~FieldClock() {
    SetMode(Mode::Manual);
}

// For manual mode the thread is taken out under the lock but joined outside it, because Run needs
// threadMu_ to wake and see quit_. quit_ is cleared only after the join; cleared earlier, Run
// could miss it and never end.
void FieldClock::SetMode(Mode mode) {
    std::thread old;
    {
        std::lock_guard lock(threadMu_);
        mode_ = mode;
        if (mode == Mode::Manual && thread_.joinable()) {
            quit_ = true;
            wake_.notify_all();
            old = std::move(thread_);
        }
    }
    if (old.joinable()) old.join();
    std::lock_guard lock(threadMu_);
    quit_ = false;
    if (mode == Mode::Real && wanted_) UpdateThread();
}

FieldClock::Mode FieldClock::GetMode() const {
    std::lock_guard lock(const_cast<std::mutex&>(threadMu_));
    return mode_;
}

void FieldClock::UpdateThread() {
    // threadMu_ held. The real-time thread starts with the first consumer and runs until manual mode.
    wanted_ = true;
    if (mode_ == Mode::Real && !thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void FieldClock::Run() {
    pthread_setname_np(pthread_self(), "fieldclock");
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    int fields = 1; // run at the next wake-up
    std::unique_lock lock(threadMu_);
    while (!quit_) {
        const double rate = card_.FieldRate();
        // next moves on by whole periods from its own last value, not from the time of waking, so
        // small delays do not add up. At a rate of 50, one field is 20 ms and two are 40 ms.
        next += fields * std::chrono::nanoseconds(int64_t(1e9 / rate));
        const auto now = Clock::now();
        if (next < now - std::chrono::milliseconds(500)) next = now; // after a stall, resume from now
        if (wake_.wait_until(lock, next, [this] { return quit_; })) break;
        lock.unlock();
        for (int i = 0; i < fields; ++i) Field();
        // A field no listener needs at its own time comes with the one after it.
        fields = Needed(Counter() + 1) ? 1 : 2;
        lock.lock();
    }
}

void FieldClock::Step(int n) {
    for (int i = 0; i < n; ++i) Field();
}

void FieldClock::Field() {
    std::lock_guard field(fieldMu_);
    Card::Impl& impl = *card_.impl_;
    int d = drop_.load();
    // Takes one pending drop, if there is one, without a lock; d keeps the count from before, so d
    // > 0 means this field is dropped. It still advances the counter and reaches the capture
    // device, but writes no picture and calls no listener.
    while (d > 0 && !drop_.compare_exchange_weak(d, d - 1)) {}
    const uint32_t c = counter_.load(std::memory_order_relaxed) + 1;
    if (d > 0) {
        counter_.store(c, std::memory_order_release);
        impl.capture.OnCounter(c);
        return;
    }
    if (impl.port.Running()) impl.port.WriteField(c, card_.CurrentVideo());
    // Stored after WriteField with release order, so a reader that loads the new counter with
    // acquire finds that field already in the port.
    counter_.store(c, std::memory_order_release);
    impl.capture.OnCounter(c);
    std::vector<std::function<void(uint32_t)>*> calls;
    {
        std::lock_guard lock(listMu_);
        for (auto& [id, l] : listeners_) calls.push_back(&l.call);
        // Entries are only erased under fieldMu_ as well (RemoveListener), so the pointers stay valid.
    }
    for (auto* fn : calls) (*fn)(c);
}

void FieldClock::Demand() {
    std::lock_guard lock(threadMu_);
    UpdateThread();
}

// With no listeners a field counts as needed, and so it does for a listener without a needs
// function. When the next field is not needed, Run waits two periods and runs both, so the counter
// skips none.
bool FieldClock::Needed(uint32_t n) {
    std::lock_guard lock(listMu_);
    if (listeners_.empty()) return true;
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [n](const auto& l) { return !l.second.needs || l.second.needs(n); });
}

int FieldClock::AddListener(std::function<void(uint32_t)> listener, std::function<bool(uint32_t)> needs) {
    int id;
    {
        std::lock_guard lock(listMu_);
        id = nextId_++;
        listeners_[id] = {std::move(listener), std::move(needs)};
    }
    std::lock_guard lock(threadMu_);
    UpdateThread();
    return id;
}

// Once this returns, the listener is neither running nor called again. The locks are taken in the
// order Field uses, fieldMu_ before listMu_.
void FieldClock::RemoveListener(int id) {
    std::lock_guard field(fieldMu_); // waits for a field in progress
    std::lock_guard lock(listMu_);
    listeners_.erase(id);
}

// ---------------------------------------------------------------------------------------------------------
// Video port

VideoPort::VideoPort(Card& card) : card_(card), memory_(kMemorySize) {}

VideoPort::~VideoPort() = default;

// Refuses a bad setup before anything is stored, so the earlier one stays. A pixel takes two
// bytes, so width 720 needs a pitch of at least 1440. Interleaving doubles the rows of a surface.
bool VideoPort::Start(const Setup& s, std::string* err) {
    auto fail = [&](const char* why) {
        if (err) *err = why;
        return false;
    };
    if (s.surfaces != 1 && s.surfaces != 2) return fail("one or two surfaces");
    if (s.width < 2 || s.width > 720) return fail("width must be 2..720");
    if (s.lines < 1 || s.lines > 320) return fail("lines must be 1..320");
    const int rows = s.interleave ? 2 * s.lines : s.lines;
    for (int i = 0; i < s.surfaces; ++i) {
        if (s.offset[i] % 4 || s.pitch[i] % 4) return fail("offsets and pitches must be multiples of 4");
        if (s.pitch[i] < uint32_t(s.width) * 2) return fail("pitch below the line length");
        if (uint64_t(s.offset[i]) + uint64_t(s.pitch[i]) * rows > kMemorySize)
            return fail("surface outside video memory");
    }
    {
        std::lock_guard lock(mu_);
        setup_ = s;
    }
    running_.store(true);
    card_.Clock().Demand();
    return true;
}

void VideoPort::Stop() {
    running_.store(false);
}

VideoPort::Setup VideoPort::CurrentSetup() const {
    std::lock_guard lock(mu_);
    return setup_;
}

// Records the field instead of drawing it. With two surfaces, odd counters go to surface 1 and
// even ones to surface 0; with one, each field replaces the last.
void VideoPort::WriteField(uint32_t counter, const VideoState& state) {
    const Setup s = CurrentSetup();
    const int parity = counter & 1;
    const int surface = s.surfaces == 2 ? parity : 0;
    PictureLayout l;
    l.width = s.width;
    if (s.interleave) {
        l.height = l.srcHeight = 2 * s.lines;
    } else {
        l.height = l.srcHeight = s.lines;
        l.field = parity;
    }
    // The picture goes straight into the surface (Start checked that its rows fit video memory), when
    // something looks at it.
    HeldField field{state, counter, l, s.offset[surface], s.pitch[surface], 0};
    // One past the last byte written, without the padding after the last row: width 720, height
    // 288 and pitch 2048 give 287 * 2048 + 1440 = 589216 above the offset. An odd width is rounded
    // down.
    field.end = uint64_t(field.offset) + uint64_t(field.pitch) * uint64_t(std::max(0, l.height - 1)) +
                uint64_t(std::max(0, l.width & ~1)) * 2;
    {
        std::lock_guard lock(memoryMu_);
        // A field of the same shape may replace an undrawn one outright. Otherwise the old one is
        // drawn first, since bytes outside the new picture must still show it.
        std::optional<HeldField>& slot = held_[surface];
        if (slot && slot->SameShape(field))
            slot.reset(); // every byte of it is written again
        else if (slot)
            DrawHeld(slot->offset, slot->end);
        // What this field leaves of another surface's held field must be there before it.
        DrawHeld(field.offset, field.end);
        slot = std::move(field);
    }
    written_.fetch_add(1);
}

bool VideoPort::HeldField::SameShape(const HeldField& o) const {
    // The bytes a picture writes: every one of its rows and columns, unless it has none.
    auto whole = [](const PictureLayout& l) {
        return (l.width & ~1) > 0 && l.height > 0 && l.srcWidth > 0 && l.srcHeight > 0;
    };
    return offset == o.offset && pitch == o.pitch && (layout.width & ~1) == (o.layout.width & ~1) &&
           layout.height == o.layout.height && whole(layout) && whole(o.layout);
}

// The caller holds memoryMu_. Ranges are half-open, so a field that ends where the request begins
// stays held. A drawn field is cleared so that it cannot be drawn again over later writes.
void VideoPort::DrawHeld(uint64_t from, uint64_t to) const {
    for (std::optional<HeldField>& f : held_) {
        if (!f || f->end <= from || to <= f->offset) continue;
        RenderPicture(f->state, f->counter, f->layout, memory_.data() + f->offset, f->pitch);
        f.reset();
    }
}

void VideoPort::Read(uint32_t offset, void* dst, size_t len) const {
    if (offset >= kMemorySize) return;
    len = std::min<size_t>(len, kMemorySize - offset);
    std::lock_guard lock(memoryMu_);
    DrawHeld(offset, uint64_t(offset) + len);
    std::memcpy(dst, memory_.data() + offset, len);
}

void VideoPort::ReadRows(uint32_t offset, uint32_t pitch, uint32_t rowBytes, uint32_t rows,
                         uint8_t* dst) const {
    std::lock_guard lock(memoryMu_);
    if (rows == 0 || rowBytes == 0) return;
    const uint64_t end = uint64_t(offset) + uint64_t(pitch) * (rows - 1) + rowBytes;
    // Rows inside one held field, and no other: drawn from the field straight into dst.
    for (const std::optional<HeldField>& f : held_) {
        if (!f || offset < f->offset || pitch != f->pitch || pitch == 0 || f->layout.srcWidth <= 0 ||
            f->layout.srcHeight <= 0)
            continue;
        // Locates the request in the held picture: 2900 bytes past its offset at pitch 1440 is row
        // 2, column 20. A request reaching beyond the row's pixels or the last row is read from
        // memory instead.
        const uint64_t into = offset - f->offset, row = into / pitch, column = into % pitch;
        if (column + rowBytes > uint64_t(f->layout.width & ~1) * 2 || row + rows > uint64_t(f->layout.height))
            continue;
        const bool alone = std::none_of(std::begin(held_), std::end(held_), [&](const auto& o) {
            return o && &o != &f && o->offset < end && uint64_t(offset) < o->end;
        });
        if (!alone) break;
        // The field stays held, so a later field of the same shape can still replace it without
        // its ever reaching memory.
        RenderPictureWindow(f->state, f->counter, f->layout, int(row), int(rows), size_t(column), rowBytes,
                            dst, rowBytes);
        return;
    }
    DrawHeld(offset, end);
    for (uint32_t y = 0; y < rows; ++y, dst += rowBytes) {
        const uint64_t from = uint64_t(offset) + uint64_t(y) * pitch;
        // A row that would pass the end of memory comes out as zeros. dst is packed, with rowBytes
        // to a row whatever the pitch.
        if (from + rowBytes > kMemorySize)
            std::memset(dst, 0, rowBytes);
        else
            std::memcpy(dst, memory_.data() + from, rowBytes);
    }
}

void VideoPort::Write(uint32_t offset, const void* src, size_t len) {
    if (offset >= kMemorySize) return;
    len = std::min<size_t>(len, kMemorySize - offset);
    std::lock_guard lock(memoryMu_);
    // Held fields in this range are older than the write, so they go into memory first; drawn
    // later they would cover the new bytes.
    DrawHeld(offset, uint64_t(offset) + len);
    std::memcpy(memory_.data() + offset, src, len);
}

uint32_t VideoPort::Read32(uint32_t offset) const {
    uint32_t v = 0;
    Read(offset, &v, 4);
    return v;
}

void VideoPort::Write32(uint32_t offset, uint32_t value) {
    Write(offset, &value, 4);
}

// ---------------------------------------------------------------------------------------------------------
// Register window

void RegisterWindow::Reset() {
    std::lock_guard lock(mu_);
    crtcIndex_ = 0;
    unlocked_ = false;
    std::memset(crtc_, 0, sizeof crtc_);
    words_.clear();
}

uint8_t RegisterWindow::Read8(uint32_t offset) {
    std::lock_guard lock(mu_);
    if (offset == kCrtcIndex) return crtcIndex_;
    if (offset == kCrtcData) return ReadCrtc(crtcIndex_);
    if (offset == kCrtcIndexUnit1 || offset == kCrtcDataUnit1) return 0xFF;
    // Other bytes come from the 32-bit word at the aligned offset, lowest byte first: two bytes
    // into a word takes bits 16 to 23. A word never written reads as 0.
    auto it = words_.find(offset & ~3u);
    return it == words_.end() ? 0 : uint8_t(it->second >> (8 * (offset & 3)));
}

void RegisterWindow::Write8(uint32_t offset, uint8_t value) {
    std::lock_guard lock(mu_);
    if (offset == kCrtcIndex)
        crtcIndex_ = value;
    else if (offset == kCrtcData)
        WriteCrtc(crtcIndex_, value);
}

uint32_t RegisterWindow::Read32(uint32_t offset) {
    std::lock_guard lock(mu_);
    auto it = words_.find(offset);
    return it == words_.end() ? 0 : it->second;
}

void RegisterWindow::Write32(uint32_t offset, uint32_t value) {
    std::lock_guard lock(mu_);
    words_[offset] = value;
}

uint8_t RegisterWindow::ReadCrtc(uint8_t index) {
    // Registers past the standard set (0x19 and up) answer only while unlocked.
    if (index == kUnlockIndex) return unlocked_ ? 0x03 : 0x00;
    if (index >= 0x19 && !unlocked_) return 0xFF; // reads as idle lines: nobody answers
    const ModelInfo& info = InfoOf(card_.GetModel());
    if (info.crtcI2cRead && index == info.crtcI2cRead) return card_.impl_->PinRead();
    if (info.crtcI2cWrite && index == info.crtcI2cWrite) return card_.impl_->PinWritten();
    return crtc_[index];
}

void RegisterWindow::WriteCrtc(uint8_t index, uint8_t value) {
    // Tested before the lock check, so the window can be unlocked while it is locked. A value
    // other than kUnlockValue locks it again.
    if (index == kUnlockIndex) {
        unlocked_ = value == kUnlockValue;
        return;
    }
    if (index >= 0x19 && !unlocked_) return;
    const ModelInfo& info = InfoOf(card_.GetModel());
    if (info.crtcI2cWrite && index == info.crtcI2cWrite) {
        card_.impl_->PinWrite(value);
        return;
    }
    crtc_[index] = value;
}

// ---------------------------------------------------------------------------------------------------------
// Capture device

CaptureDevice::CaptureDevice(Card& card) : card_(card) {}

CaptureDevice::~CaptureDevice() = default;

bool CaptureDevice::Open() {
    if (!available_.load()) return false;
    open_.store(true);
    return true;
}

void CaptureDevice::Close() {
    EndStream();
    open_.store(false);
}

ProbeAnswer CaptureDevice::Probe() {
    ProbeAnswer a;
    const ModelInfo& info = InfoOf(card_.GetModel());
    const char* t = info.tag;
    // Packs the four tag characters with the first one on top: "ABCD" becomes 0x41424344. The cast
    // to uint8_t keeps a negative char from spreading its sign into the upper bits.
    a.modelTag = uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
                 uint32_t(uint8_t(t[2])) << 8 | uint32_t(uint8_t(t[3]));
    a.window = &card_.Window();
    a.word3 = info.pciDevice;
    return a;
}

// Only one stream runs at a time: an earlier one is ended first. The returned block belongs to the
// device and serves the next stream too. It is reset before the listener is added, so the first
// frame event does not meet old values.
CaptureBlock* CaptureDevice::BeginStream(std::function<void()> frameEvent,
                                         std::function<bool(uint32_t)> wantsField) {
    if (!open_.load()) return nullptr;
    EndStream();
    std::lock_guard lock(mu_);
    for (int w : {0, 1, 5}) block_.word[w].store(0);
    block_.word[2].store(card_.Clock().Counter());
    listener_ = card_.Clock().AddListener(
        [ev = std::move(frameEvent)](uint32_t) {
            if (ev) ev();
        },
        std::move(wantsField));
    return &block_;
}

void CaptureDevice::EndStream() {
    int id;
    {
        std::lock_guard lock(mu_);
        id = listener_.exchange(0);
    }
    // Done without mu_, because RemoveListener waits for a field in progress. The exchange with 0
    // above lets only one caller remove a given listener.
    if (id) card_.Clock().RemoveListener(id);
    capturing_.store(false);
}

} // namespace vistrel::simcard
