// The card's capture device and video port, as the capture driver library (and the overlay) reach them.
//
// Field clock. Fields come at 59.94 Hz (525-line signal) or 50 Hz (625-line) on the real clock, or — in
// manual mode — only when a test calls Step(). Each field: the video port (when started) writes the picture
// into video memory, the field counter moves on, and the capture device raises its frame event. On the real
// clock a field that no listener needs at its own time (AddListener) comes with the next one.
//
// Video memory and the video port. The card's video memory is one block of bytes addressed by offset. The
// port writes each field into the surfaces it was started with:
//   - interleave (frame sizes): the whole frame k = counter / 2 is written, lines woven, into surface
//     counter % 2 (surface 0 when there is one), so at counter c surface c % 2 holds frame c / 2 complete;
//   - otherwise: the lines of field counter % 2 are written to the top of surface counter % 2 (surface 0
//     when there is one).
// Video memory is written by the clock's thread while others read it, as on the real card: read and write
// it only through Read/Write/Read32/Write32 (word-wise, tear-tolerant, race-free for the tools).
//
// Register window. The graphics chip's registers: 32-bit words (Read32/Write32) and the CRTC index/data
// port pair at 0x6013D4 / 0x6013D5. Extended CRTC registers answer only after index 0x1F <- 0x57 (unlock).
// The graphics chip's I2C lines sit on two CRTC registers (0x3E read / 0x3F write on K100/K200 cards,
// 0x36 / 0x37 on the others): write bit 5 = clock, bit 4 = data (1 releases the line), bit 0 always 1;
// read >> 2: bit 0 = clock level, bit 1 = data level. The lines are the card's one I2C bus: the decoder,
// tuner, audio chips and card port answer there exactly as through the I2C library.
//
// Capture device (the capture VxD's part): probe answer with the model tag and the register window, the
// shared capture block, the frame event raised once per delivered field between BeginStream and EndStream.
#pragma once

#include "simcard/render.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vistrel::simcard {

class Card;

class FieldClock {
public:
    enum class Mode { Real, Manual };
    explicit FieldClock(Card& card);
    ~FieldClock();

    void SetMode(Mode mode); // Real by default
    Mode GetMode() const;
    // Runs n fields now, in the calling thread (manual mode; in real mode it adds n fields at once).
    void Step(int n = 1);
    // Fields since the card started (including dropped ones).
    uint32_t Counter() const { return counter_.load(std::memory_order_acquire); }
    void Drop(int n) { drop_.fetch_add(n); }

    // Called on the clock's thread after each delivered field, with the new counter. Remove returns only
    // when the callback is no longer running (do not call it from inside the callback). `needs`, when
    // given, says whether the listener must hear of field n when it comes (without it, of every field): in
    // real mode a field that no listener needs comes together with the next one, one field late, so the
    // thread wakes once for both. Asked on the clock's thread, outside the field.
    int AddListener(std::function<void(uint32_t)> listener, std::function<bool(uint32_t)> needs = {});
    void RemoveListener(int id);
    // Somebody needs fields: in real mode the clock's thread starts (it then runs until manual mode).
    void Demand();

private:
    void Field();
    void Run();
    void UpdateThread();
    // Whether some listener needs field n at its own time (none listening: every field is needed).
    bool Needed(uint32_t n);
    struct Listener {
        std::function<void(uint32_t)> call;
        std::function<bool(uint32_t)> needs;
    };
    Card& card_;
    std::atomic<uint32_t> counter_{0};
    std::atomic<int> drop_{0};
    std::mutex fieldMu_; // one field at a time; held while listeners run
    std::mutex listMu_;  // guards listeners_
    std::map<int, Listener> listeners_;
    int nextId_ = 1;
    std::mutex threadMu_; // guards the thread, mode and its wake-up
    std::condition_variable wake_;
    std::thread thread_;
    bool quit_ = false;
    Mode mode_ = Mode::Real;
    bool wanted_ = false;
};

class VideoPort {
public:
    static constexpr uint32_t kMemorySize = 8u << 20;

    struct Setup {
        uint32_t offset[2] = {0, 0}; // surface offsets in video memory (4-byte aligned)
        uint32_t pitch[2] = {1440, 1440};
        int surfaces = 1;        // 1 or 2
        int width = 720;         // pixels per line written: 720 >> prescale shift
        int lines = 240;         // lines per field (the port's field height)
        bool interleave = false; // weave both fields into one surface
    };

    explicit VideoPort(Card& card);
    ~VideoPort();

    bool Start(const Setup& setup, std::string* err = nullptr); // also updates a running port
    void Stop();
    bool Running() const { return running_.load(); }
    Setup CurrentSetup() const;
    uint32_t FieldsWritten() const { return written_.load(); }

    void Read(uint32_t offset, void* dst, size_t len) const;
    // `rows` rows of `rowBytes`, `pitch` apart in video memory, packed into `dst` in one go (no field is
    // written meanwhile); a row reaching past video memory reads as zeros.
    void ReadRows(uint32_t offset, uint32_t pitch, uint32_t rowBytes, uint32_t rows, uint8_t* dst) const;
    void Write(uint32_t offset, const void* src, size_t len);
    uint32_t Read32(uint32_t offset) const;
    void Write32(uint32_t offset, uint32_t value);

    // Called by the field clock.
    void WriteField(uint32_t counter, const VideoState& state);

private:
    Card& card_;
    // A field the port has taken but not drawn into video memory yet. It is drawn, as it would have been
    // when it came, as soon as anything reads or writes memory it covers or a field of another shape
    // replaces it; a field of the same shape in the same place replaces it undrawn. So every byte read
    // is the byte the card would have written, and a field that nobody reads costs nothing.
    struct HeldField {
        VideoState state;
        uint32_t counter = 0;
        PictureLayout layout;
        uint32_t offset = 0, pitch = 0;
        uint64_t end = 0; // one past its last byte
        bool SameShape(const HeldField& o) const;
    };
    // With memoryMu_ held: draws the held fields that touch [from, to).
    void DrawHeld(uint64_t from, uint64_t to) const;

    // The port writes a field while the driver copies a picture out, as on the card; each does its part
    // whole under this lock, so neither sees half of the other's.
    mutable std::mutex memoryMu_;
    mutable std::vector<uint8_t> memory_;      // drawn into by readers too (held fields)
    mutable std::optional<HeldField> held_[2]; // per surface
    mutable std::mutex mu_;                    // guards setup_
    Setup setup_;
    std::atomic<bool> running_{false};
    std::atomic<uint32_t> written_{0};
};

class RegisterWindow {
public:
    static constexpr uint32_t kCrtcIndex = 0x6013D4;
    static constexpr uint32_t kCrtcData = 0x6013D5;
    static constexpr uint32_t kCrtcIndexUnit1 = 0x6033D4; // a second display unit: absent on this card
    static constexpr uint32_t kCrtcDataUnit1 = 0x6033D5;
    static constexpr uint8_t kUnlockIndex = 0x1F;
    static constexpr uint8_t kUnlockValue = 0x57;

    explicit RegisterWindow(Card& card) : card_(card) {}
    uint8_t Read8(uint32_t offset);
    void Write8(uint32_t offset, uint8_t value);
    uint32_t Read32(uint32_t offset);
    void Write32(uint32_t offset, uint32_t value);
    void Reset();

private:
    uint8_t ReadCrtc(uint8_t index);
    void WriteCrtc(uint8_t index, uint8_t value);
    Card& card_;
    std::mutex mu_;
    uint8_t crtcIndex_ = 0;
    bool unlocked_ = false;
    uint8_t crtc_[256] = {};
    std::map<uint32_t, uint32_t> words_;
};

// The shared capture block: 32-bit words the device keeps up to date.
//   word 0, 1  offsets of the two field buffers in video memory (the driver writes them at begin stream)
//   word 2     field counter, increased by the device on every field
//   word 5     count of buffers delivered (the driver increases it)
struct CaptureBlock {
    static constexpr int kWords = 8;
    std::atomic<uint32_t> word[kWords] = {};
};
static_assert(sizeof(CaptureBlock) == 32);

struct ProbeAnswer {
    uint32_t modelTag = 0;            // four characters, the first in the most significant byte
    RegisterWindow* window = nullptr; // the chip's register window
    uint32_t reserved = 0;
    uint32_t word3 = 0; // the value the driver's entry 9 reports
};

class CaptureDevice {
public:
    explicit CaptureDevice(Card& card);
    ~CaptureDevice();

    bool Open();  // false when the card's capture device is switched off (a test control)
    void Close(); // also ends a stream
    bool IsOpen() const { return open_.load(); }
    void SetAvailable(bool available) { available_.store(available); }

    ProbeAnswer Probe();
    // Begins a stream: resets words 0, 1 and 5 of the block, and from now until EndStream raises
    // `frameEvent` once per delivered field (on the field clock's thread, after the picture is in video
    // memory and word 2 holds the new counter). `wantsField`, when given, tells the clock which fields
    // the stream needs at their own time (FieldClock::AddListener). Returns nullptr when the device is not
    // open.
    CaptureBlock* BeginStream(std::function<void()> frameEvent,
                              std::function<bool(uint32_t)> wantsField = {});
    void Start() { capturing_.store(true); }
    void Stop() { capturing_.store(false); }
    bool Capturing() const { return capturing_.load(); }
    void EndStream();
    bool Streaming() const { return listener_.load() != 0; }
    // Any other request: refused (0xFFFFFFFF), as the real device does with codes it does not know.
    uint32_t Forward(uint32_t code) {
        (void)code;
        return 0xFFFFFFFFu;
    }
    CaptureBlock& Block() { return block_; }

    // Called by the field clock for every field, dropped or not.
    void OnCounter(uint32_t counter) { block_.word[2].store(counter, std::memory_order_release); }

private:
    Card& card_;
    std::atomic<bool> open_{false}, available_{true}, capturing_{false};
    CaptureBlock block_;
    std::mutex mu_;
    std::atomic<int> listener_{0};
};

} // namespace vistrel::simcard
