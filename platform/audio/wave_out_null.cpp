// The null device: plays nothing and keeps the time of a sound card. The position advances with the
// system clock while the device runs and stops at the end of what was queued (an underrun), as a
// card's does; buffers come back in order once their last sample has "played".
#include "platform/audio/wave_out.h"

#include "platform/clock/clock.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vistrel::audio {

namespace {

class NullWaveOut final : public WaveOut {
public:
    NullWaveOut(const WaveFormat& f, DoneCallback done) : format_(f), done_(std::move(done)) {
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

    bool Write(const uint8_t*, size_t bytes, int tag) override {
        const int align = format_.BlockAlign();
        if (align <= 0) return false;
        std::lock_guard g(lock_);
        Advance();
        queuedEnd_ += bytes / align;
        queue_.push_back({queuedEnd_, tag});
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
    const char* BackendName() const override { return "null"; }

private:
    struct Pending {
        uint64_t endSample;
        int tag;
    };

    // Moves the play position by the time since the last look. Caller holds lock_.
    void Advance() {
        const int64_t now = clock::Current().Micros();
        if (running_ && played_ < double(queuedEnd_)) {
            played_ += double(now - lastMicros_) * format_.samplesPerSecond / 1e6;
            if (played_ > double(queuedEnd_)) played_ = double(queuedEnd_);
        }
        lastMicros_ = now;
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
            wake_.wait_for(g, std::chrono::milliseconds(queue_.empty() || !running_ ? 20 : 2));
        }
    }

    const WaveFormat format_;
    const DoneCallback done_;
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
    return std::make_unique<NullWaveOut>(format, std::move(done));
}

} // namespace vistrel::audio
