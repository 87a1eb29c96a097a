// The queue of buffers a wave-in device records into, shared by its backends. Not thread-safe: each
// device guards it with its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace vistrel::audio {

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

} // namespace vistrel::audio
