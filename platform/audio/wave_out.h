// Wave output: PCM buffers queued to a sound device, a callback when each one has been played, and the
// play position in samples. Three backends stand behind the one interface: ALSA; a null device that
// plays nothing but keeps time exactly as a sound card would (position moves with the clock, buffers
// come back when their time has passed); and a capturing device, timed like the null one, that keeps
// every buffer with the moment it began to play, so tests can tell what was heard when. The null
// device is chosen quietly when no real device opens, so a machine without sound plays video with the
// same pacing.
//
// Threads: Write/Pause/Restart/Reset/Position may be called from any one thread at a time (the
// owner). The done callback runs on the device's own thread; it must not call back into the device
// (as with the platform's wave out, resetting or closing a device from its own callback deadlocks),
// so owners only note the event there and act on it from their own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vistrel::audio {

struct WaveFormat {
    int channels = 1;
    int samplesPerSecond = 11025;
    int bitsPerSample = 8; // 8 (unsigned) or 16 (signed little-endian)
    int BlockAlign() const { return channels * bitsPerSample / 8; }
};

// Called once per buffer handed to Write, with the tag given there, when the device has played it.
using DoneCallback = std::function<void(int tag)>;

class WaveOut {
public:
    virtual ~WaveOut() = default;
    // Queues a copy of the buffer; false when the device refuses it.
    virtual bool Write(const uint8_t* data, size_t bytes, int tag) = 0;
    // Stops the clock of the device; queued buffers wait.
    virtual void Pause() = 0;
    virtual void Restart() = 0;
    // Drops every queued buffer without calling back and sets the position to 0.
    virtual void Reset() = 0;
    // Samples played since opening or the last Reset.
    virtual uint64_t PositionSamples() = 0;
    virtual const char* BackendName() const = 0;
};

enum class Backend { Auto, Null, Alsa, Capture };
// Which backend OpenWaveOut tries first (tests and machines without sound choose Null).
void SetPreferredBackend(Backend backend);
Backend PreferredBackend();

// Opens the default device for the format. Auto: ALSA when it opens, else the null device. Returns
// nullptr only for a format no backend can play (channels 1-2, bits 8 or 16, rate 1000-192000).
std::unique_ptr<WaveOut> OpenWaveOut(const WaveFormat& format, DoneCallback done);

// Keeps the sound library's own complaints (a machine without a sound card makes it print dozens of lines
// while it looks for one) off the terminal: the program falls back to silence and says once which output it
// uses. Call before any other use of ALSA; harmless without it.
void QuietAlsaErrors();

// The backends, for the factory and for tests.
std::unique_ptr<WaveOut> OpenNullWaveOut(const WaveFormat& format, DoneCallback done);
std::unique_ptr<WaveOut> OpenAlsaWaveOut(const WaveFormat& format, DoneCallback done);
std::unique_ptr<WaveOut> OpenCaptureWaveOut(const WaveFormat& format, DoneCallback done);

// A buffer as a capturing device played it.
struct PlayedBlock {
    std::vector<uint8_t> data;
    WaveFormat format;
    uint64_t startSample = 0; // the device's position at its first sample
    int64_t startMicros = 0;  // clock::Current().Micros() when its first sample played
    int tag = 0;
};
// Takes the buffers every capturing device of the process has begun to play, in the order they
// began. Buffers dropped by Reset before they began are not among them.
std::vector<PlayedBlock> TakePlayedBlocks();

} // namespace vistrel::audio
