// The null sound input: records silence at the rate a sound card would, on the process clock, so that a
// recording without a working input still gets a sound track of the right length.
#include "platform/audio/in_buffers.h"
#include "platform/audio/wave_in.h"

#include "platform/clock/clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace vistrel::audio {

namespace {

class NullWaveIn final : public BufferedWaveIn {
public:
    NullWaveIn(const WaveFormat& f, InDoneCallback done) : BufferedWaveIn(f, std::move(done)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~NullWaveIn() override {
        {
            std::lock_guard g(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void Start() override {
        std::lock_guard g(lock_);
        if (running_) return;
        running_ = true;
        lastMicros_ = clock::Current().Micros();
        wake_.notify_all();
    }
    void Stop() override {
        std::vector<std::pair<int, size_t>> done;
        {
            std::unique_lock g(lock_);
            if (!running_) return;
            // Buffers the thread is handing back go first: the owner sees them in order.
            idle_.wait(g, [this] { return !delivering_; });
            Advance();
            running_ = false;
            buffers_.FinishPartial();
            done = buffers_.TakeDone();
        }
        HandBack(done);
    }
    uint64_t PositionSamples() override {
        std::lock_guard g(lock_);
        Advance();
        return recorded_;
    }
    std::optional<uint64_t> CardStartSample() const override { return std::nullopt; }
    const char* BackendName() const override { return "null"; }

private:
    void Added() override { wake_.notify_all(); }
    void Rewind() override {
        recorded_ = 0;
        fraction_ = 0;
    }
    // Records the silence of the time since the last look. Caller holds lock_.
    void Advance() {
        const int64_t now = clock::Current().Micros();
        if (!running_) return;
        fraction_ += double(now - lastMicros_) * format_.samplesPerSecond / 1e6;
        lastMicros_ = now;
        uint64_t frames = uint64_t(fraction_);
        fraction_ -= double(frames);
        recorded_ += frames;
        const uint8_t silence = format_.bitsPerSample == 8 ? 0x80 : 0;
        const size_t align = size_t(format_.BlockAlign());
        while (frames > 0) {
            size_t room = 0;
            uint8_t* out = buffers_.Space(room);
            if (out == nullptr) break; // no buffer: the silence is lost
            const size_t n = size_t(std::min<uint64_t>(room, frames));
            std::memset(out, silence, n * align);
            buffers_.Wrote(n);
            frames -= n;
        }
    }

    void Run() {
        std::unique_lock g(lock_);
        while (!quit_) {
            Advance();
            auto done = buffers_.TakeDone();
            if (!done.empty()) {
                delivering_ = true;
                g.unlock();
                HandBack(done);
                g.lock();
                delivering_ = false;
                idle_.notify_all();
                continue;
            }
            wake_.wait_for(g, NextLook());
        }
    }

    // On the real clock until the front buffer is full; on a test's clock, which moves without telling,
    // a short look.
    std::chrono::microseconds NextLook() {
        using std::chrono::microseconds;
        const bool idle = buffers_.Empty() || !running_;
        if (!dynamic_cast<clock::RealClock*>(&clock::Current())) return microseconds(idle ? 20000 : 2000);
        if (idle) return microseconds(200000);
        size_t room = 0;
        buffers_.Space(room);
        const double us = (double(room) - fraction_) * 1e6 / std::max(1, format_.samplesPerSecond);
        return microseconds(std::clamp<int64_t>(int64_t(us) + 1, 1, 200000));
    }

    std::condition_variable wake_, idle_;
    uint64_t recorded_ = 0;
    double fraction_ = 0;
    int64_t lastMicros_ = 0;
    bool running_ = false, delivering_ = false, quit_ = false;
    std::thread thread_;
};

} // namespace

std::unique_ptr<WaveIn> OpenNullWaveIn(const WaveFormat& format, InDoneCallback done) {
    if (!UsableFormat(format)) return nullptr;
    return std::make_unique<NullWaveIn>(format, std::move(done));
}

} // namespace vistrel::audio
