// Keeps a wave-out device supplied with a run of sound read from a source, for the playback engines.
//
// The device's done callback only notes the finished buffer: the feeder's own thread reads the next one
// and writes it to the device, and ends the run by itself when all of it has been played, so that nothing
// acts on the device from inside its callback. The owner learns of finished buffers and of
// the end of the run by asking (TakeFinished, TakeEnded) from its own thread.
//
// Threads: every member may be called from any thread; the source is called on the feeder's thread and
// from Play, never at the same time.
#pragma once

#include "platform/audio/wave_out.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vistrel::audio {

class WaveFeeder {
public:
    // Reads `bytes` bytes of the sound at byte position `at` into `out`; false when they cannot be read
    // (the run then ends there).
    using Source = std::function<bool(uint64_t at, size_t bytes, uint8_t* out)>;

    explicit WaveFeeder(int buffers = 16);
    ~WaveFeeder();
    WaveFeeder(const WaveFeeder&) = delete;
    WaveFeeder& operator=(const WaveFeeder&) = delete;

    // Opens the default device for the format with buffers of `bufferBytes` (whole sample frames), or keeps
    // the one open for it. A device that does not open is tried once more after every other feeder of the
    // process has closed its own; false when that fails too.
    bool Open(const WaveFormat& format, size_t bufferBytes);
    // Plays bytes [from, to) of the source, the device's position counting from 0. When a run is playing
    // already only its end moves. False when nothing is open or the new range is empty.
    bool Play(Source source, uint64_t from, uint64_t to);
    // Ends the run and empties the device; it stays open.
    void Stop();
    // Ends the run and closes the device.
    void Close();

    bool Playing() const;
    bool IsOpen() const;
    // Samples the device has played since the run began (after a run that ended by itself, all of it).
    uint64_t PositionSamples();
    // Buffers of the running run the device has finished since the last call.
    int TakeFinished();
    // Whether a run has ended by itself (all of it played, or a read failed and what came before it
    // played) since the last call.
    bool TakeEnded();

private:
    void Run();
    // Reads and writes buffers while the device has room. Caller holds lock_.
    void Feed();
    void OnDone(int tag);
    void StopLocked();

    const int bufferCount_;
    mutable std::mutex lock_; // guards everything below
    std::condition_variable wake_;
    std::unique_ptr<WaveOut> device_;
    WaveFormat format_;
    size_t bufferBytes_ = 0;
    std::vector<uint8_t> scratch_; // the device keeps a copy of what it is given
    Source source_;
    uint64_t current_ = 0, end_ = 0;
    int queued_ = 0, finished_ = 0;
    int run_ = 0; // tags carry it: a buffer of an earlier run that comes back late is not counted
    bool playing_ = false, ended_ = false, readFailed_ = false, quit_ = false;
    std::thread thread_;
};

} // namespace vistrel::audio
