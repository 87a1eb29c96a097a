// The null device: plays nothing and keeps the time of a sound card. The position advances with the
// system clock while the device runs and stops at the end of what was queued (an underrun), as a
// card's does; buffers come back in order once their last sample has "played". The capturing device is
// the same device keeping each buffer and the moment its first sample was reached.
#include "platform/audio/wave_out.h"

#include "platform/clock/clock.h"

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace vistrel::audio {

namespace {

std::mutex playedLock;
std::vector<PlayedBlock> played; // guarded by playedLock

class NullWaveOut final : public WaveOut {
public:
    NullWaveOut(const WaveFormat& f, DoneCallback done, bool capture)
        : format_(f), done_(std::move(done)), capture_(capture) {
        thread_ = std::thread([this] { Run(); });
    }
    ~NullWaveOut() override {
        {
            std::lock_guard g(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    bool Write(const uint8_t* data, size_t bytes, int tag) override {
        const int align = format_.BlockAlign();
        if (align <= 0) return false;
        std::lock_guard g(lock_);
        Advance();
        const uint64_t start = queuedEnd_;
        queuedEnd_ += bytes / align;
        Pending p{queuedEnd_, tag, start, {}, !capture_};
        if (capture_ && data) p.data.assign(data, data + (bytes / align) * align);
        queue_.push_back(std::move(p));
        wake_.notify_all();
        return true;
    }
    void Pause() override {
        std::lock_guard g(lock_);
        Advance();
        running_ = false;
    }
    void Restart() override {
        std::lock_guard g(lock_);
        Advance();
        running_ = true;
        wake_.notify_all();
    }
    void Reset() override {
        std::lock_guard g(lock_);
        queue_.clear();
        played_ = 0;
        queuedEnd_ = 0;
        lastMicros_ = clock::Current().Micros();
    }
    uint64_t PositionSamples() override {
        std::lock_guard g(lock_);
        Advance();
        return uint64_t(played_);
    }
    const char* BackendName() const override { return capture_ ? "capture" : "null"; }

private:
    struct Pending {
        uint64_t endSample;
        int tag;
        uint64_t startSample;
        std::vector<uint8_t> data; // capturing device only
        bool logged;               // its start has been reached (or nobody keeps it)
    };

    // Moves the play position by the time since the last look. Caller holds lock_.
    void Advance() {
        const int64_t now = clock::Current().Micros();
        if (running_ && played_ < double(queuedEnd_)) {
            const double from = played_;
            played_ += double(now - lastMicros_) * format_.samplesPerSecond / 1e6;
            if (played_ > double(queuedEnd_)) played_ = double(queuedEnd_);
            if (capture_) LogStarted(from, lastMicros_);
        }
        lastMicros_ = now;
    }

    // Keeps every buffer whose first sample lies in [from, played_), timed by where it falls between
    // the last look (at fromMicros) and now. Caller holds lock_.
    void LogStarted(double from, int64_t fromMicros) {
        for (auto& p : queue_) {
            if (p.logged || double(p.startSample) >= played_) continue;
            p.logged = true;
            const double into = std::max(0.0, double(p.startSample) - from);
            const int64_t at = fromMicros + int64_t(into * 1e6 / format_.samplesPerSecond);
            std::lock_guard g(playedLock);
            played.push_back({std::move(p.data), format_, p.startSample, at, p.tag});
        }
    }

    void Run() {
        std::unique_lock g(lock_);
        while (!quit_) {
            Advance();
            while (!queue_.empty() && double(queue_.front().endSample) <= played_) {
                const int tag = queue_.front().tag;
                queue_.pop_front();
                g.unlock();
                if (done_) done_(tag);
                g.lock();
            }
            wake_.wait_for(g, NextLook());
        }
    }

    // How long the thread may sleep: on the real clock until the front buffer has played (every
    // wake-up costs the processor), on a test's clock, which moves without telling, a short look.
    // Write and Restart wake it early. Caller holds lock_.
    std::chrono::microseconds NextLook() const {
        using std::chrono::microseconds;
        const bool idle = queue_.empty() || !running_;
        if (!dynamic_cast<clock::RealClock*>(&clock::Current())) return microseconds(idle ? 20000 : 2000);
        if (idle) return microseconds(200000);
        const double left = double(queue_.front().endSample) - played_;
        const double us = left * 1e6 / std::max(1, format_.samplesPerSecond);
        return microseconds(std::clamp<int64_t>(int64_t(us) + 1, 1, 200000));
    }

    const WaveFormat format_;
    const DoneCallback done_;
    const bool capture_;
    std::mutex lock_; // guards everything below
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    uint64_t queuedEnd_ = 0;
    double played_ = 0;
    int64_t lastMicros_ = clock::Current().Micros();
    bool running_ = true;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace

std::unique_ptr<WaveOut> OpenNullWaveOut(const WaveFormat& format, DoneCallback done) {
    return std::make_unique<NullWaveOut>(format, std::move(done), false);
}

std::unique_ptr<WaveOut> OpenCaptureWaveOut(const WaveFormat& format, DoneCallback done) {
    return std::make_unique<NullWaveOut>(format, std::move(done), true);
}

std::vector<PlayedBlock> TakePlayedBlocks() {
    std::lock_guard g(playedLock);
    return std::exchange(played, {});
}

} // namespace vistrel::audio
