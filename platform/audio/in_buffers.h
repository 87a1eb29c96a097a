// The queue of buffers a wave-in device records into, and the part of a device every backend shares:
// taking buffers, handing them back outside the lock, and Reset.
#pragma once

#include "platform/audio/wave_in.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace vistrel::audio {

// Not thread-safe: the device guards it with its lock.
class InBuffers {
public:
    explicit InBuffers(int blockAlign) : align_(size_t(blockAlign)) {}

    // A buffer of fewer bytes than one sample frame cannot hold anything: refused.
    bool Add(uint8_t* data, size_t bytes, int tag) {
        if (data == nullptr || bytes < align_) return false;
        queue_.push_back({data, bytes / align_, 0, tag});
        return true;
    }
    bool Empty() const { return queue_.empty(); }
    // Where the next sample frame goes and how many fit in the front buffer; null when none is queued.
    uint8_t* Space(size_t& frames) {
        if (queue_.empty()) {
            frames = 0;
            return nullptr;
        }
        Buffer& b = queue_.front();
        frames = b.frames - b.filled;
        return b.data + b.filled * align_;
    }
    // The front buffer got `frames` more; a full one is handed back.
    void Wrote(size_t frames) {
        Buffer& b = queue_.front();
        b.filled += frames;
        if (b.filled >= b.frames) Finish();
    }
    // The front buffer goes back with what it holds, if it holds anything.
    void FinishPartial() {
        if (!queue_.empty() && queue_.front().filled > 0) Finish();
    }
    void FinishAll() {
        while (!queue_.empty()) Finish();
    }
    // The buffers handed back since the last call: tag and bytes recorded.
    std::vector<std::pair<int, size_t>> TakeDone() { return std::exchange(done_, {}); }

private:
    struct Buffer {
        uint8_t* data;
        size_t frames, filled;
        int tag;
    };
    void Finish() {
        done_.emplace_back(queue_.front().tag, queue_.front().filled * align_);
        queue_.pop_front();
    }

    const size_t align_;
    std::deque<Buffer> queue_;
    std::vector<std::pair<int, size_t>> done_;
};

class BufferedWaveIn : public WaveIn {
public:
    BufferedWaveIn(const WaveFormat& f, InDoneCallback done)
        : format_(f), done_(std::move(done)), buffers_(f.BlockAlign()) {}

    bool AddBuffer(uint8_t* data, size_t bytes, int tag) override {
        std::lock_guard g(lock_);
        Added();
        return buffers_.Add(data, bytes, tag);
    }
    void Reset() final {
        Stop();
        std::vector<std::pair<int, size_t>> done;
        {
            std::lock_guard g(lock_);
            buffers_.FinishAll();
            done = buffers_.TakeDone();
            Rewind();
        }
        HandBack(done);
    }

protected:
    // A buffer was queued; the position goes back to 0. Both with lock_ held.
    virtual void Added() {}
    virtual void Rewind() = 0;
    // Without lock_ held: the owner may take its own locks in the callback.
    void HandBack(const std::vector<std::pair<int, size_t>>& done) const {
        for (const auto& [tag, bytes] : done) done_(tag, bytes);
    }

    const WaveFormat format_;
    const InDoneCallback done_;
    mutable std::mutex lock_; // guards buffers_ and the backend's state; never held while calling back
    InBuffers buffers_;
};

} // namespace vistrel::audio
