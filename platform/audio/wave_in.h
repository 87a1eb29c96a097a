// Wave input: PCM recorded into buffers the owner hands over, each given back full through a callback, and
// the record position in samples. Three backends stand behind the one interface: the virtual card's sound,
// rendered field by field as the card's field clock runs; ALSA capture (a real sound input); and a null
// device that records silence on the process clock, chosen when nothing else opens so that a recording
// keeps its pacing and its sound track.
//
// Threads: AddBuffer/Start/Stop/Reset/PositionSamples may be called from any one thread at a time (the
// owner). The done callback runs on the device's own thread, and for the buffers Stop and Reset hand back,
// on the caller's thread before they return. It must not call back into the device: owners note the
// buffer there and hand it in again from their own thread.
#pragma once

#include "platform/audio/wave_out.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vistrel::audio {

// Called once per buffer handed to AddBuffer, with the tag given there and the bytes recorded into it
// (whole sample frames; the whole buffer unless Stop or Reset handed it back early).
using InDoneCallback = std::function<void(int tag, size_t bytesRecorded)>;

class WaveIn {
public:
    virtual ~WaveIn() = default;
    // Queues a buffer to record into. The device writes it until it comes back through the callback, so
    // the memory must stay valid until then. False when the device refuses it.
    virtual bool AddBuffer(uint8_t* data, size_t bytes, int tag) = 0;
    // Begins recording into the queued buffers; sound that finds no buffer is lost.
    virtual void Start() = 0;
    // Ends recording: the buffer being filled comes back with what it holds; the others stay queued.
    virtual void Stop() = 0;
    // Stops and hands every queued buffer back; the position returns to 0.
    virtual void Reset() = 0;
    // Samples recorded since Start (lost ones included).
    virtual uint64_t PositionSamples() = 0;
    // The virtual card's sound shares the card's field clock with its pictures: where recording began on
    // that clock (sample 0 being field 0), so that the sound can be lined up with a picture exactly. Empty
    // for every other device, whose sound is lined up by time.
    virtual std::optional<uint64_t> CardStartSample() const = 0;
    virtual const char* BackendName() const = 0;
};

enum class InputBackend { Auto, Card, Alsa, Null };
// Which device OpenWaveIn uses. Auto: the one named in the prefix's settings (system.ini, [WaveIn]
// Device=card, null or an ALSA device name), else the virtual card while it is the card, else ALSA's
// "default"; the null device when the chosen one does not open.
void SetPreferredInput(InputBackend backend);

// Opens the sound input for the format and says once on stderr which input records. Returns nullptr only
// for a format no backend can record (channels 1-2, bits 8 or 16, rate 1000-192000).
std::unique_ptr<WaveIn> OpenWaveIn(const WaveFormat& format, InDoneCallback done);

// The backends, for the factory and for tests.
std::unique_ptr<WaveIn> OpenCardWaveIn(const WaveFormat& format, InDoneCallback done);
std::unique_ptr<WaveIn> OpenAlsaWaveIn(const WaveFormat& format, InDoneCallback done,
                                       const std::string& device);
std::unique_ptr<WaveIn> OpenNullWaveIn(const WaveFormat& format, InDoneCallback done);

} // namespace vistrel::audio
