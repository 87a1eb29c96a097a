// The ALSA device: a writer thread hands the queued buffers to the PCM in order and reports each one
// done once written; the position is what was written minus what still waits in the device.
#include "platform/audio/wave_out.h"

#include <alsa/asoundlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vistrel::audio {

namespace {

// lock_ guards the queue, the sample count and the flags. The PCM write and the callback run
// outside it, so Write and Pause do not wait for sound to play. wake_ tells the writer there is
// work, idle_ tells Reset that the writer holds no buffer.
class AlsaWaveOut final : public WaveOut {
public:
    AlsaWaveOut(snd_pcm_t* pcm, const WaveFormat& f, DoneCallback done)
        : pcm_(pcm), format_(f), done_(std::move(done)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~AlsaWaveOut() override {
        {
            std::lock_guard g(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        // quit_ is looked at between buffers, so the join waits for a write in progress; after it
        // no other thread uses the PCM and it can be closed.
        thread_.join();
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    bool Write(const uint8_t* data, size_t bytes, int tag) override {
        std::lock_guard g(lock_);
        queue_.push_back({std::vector<uint8_t>(data, data + bytes), tag});
        wake_.notify_all();
        return true;
    }
    void Pause() override {
        std::lock_guard g(lock_);
        paused_ = true;
    }
    void Restart() override {
        std::lock_guard g(lock_);
        paused_ = false;
        wake_.notify_all();
    }
    void Reset() override {
        std::unique_lock g(lock_);
        // Cleared before the wait, which releases lock_: otherwise the writer could take the next
        // buffer as soon as it finished the current one.
        queue_.clear();
        // A buffer already taken by the writer is finished first, then the device is emptied.
        idle_.wait(g, [this] { return !writing_; });
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
        written_ = 0;
    }
    uint64_t PositionSamples() override {
        std::lock_guard g(lock_);
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) delay = 0;
        // With 8000 frames written and 2205 still waiting, the position is 5795. written_ grows
        // once a buffer has gone through, so during a write the delay can exceed it; the result
        // then stays at 0 instead of wrapping.
        return written_ > uint64_t(delay) ? written_ - uint64_t(delay) : 0;
    }
    const char* BackendName() const override { return "alsa"; }

private:
    struct Buffer {
        std::vector<uint8_t> data;
        int tag;
    };

    void Run() {
        std::unique_lock g(lock_);
        for (;;) {
            wake_.wait(g, [this] { return quit_ || (!paused_ && !queue_.empty()); });
            if (quit_) return;
            Buffer b = std::move(queue_.front());
            queue_.pop_front();
            writing_ = true;
            g.unlock();
            const int align = format_.BlockAlign();
            snd_pcm_uframes_t frames = b.data.size() / align, done = 0;
            while (done < frames) {
                snd_pcm_sframes_t n = snd_pcm_writei(pcm_, b.data.data() + done * align, frames - done);
                // A successful recovery (after an underrun, say) gives 0, so the loop offers the
                // same frames again; a failed one gives -1 and ends the buffer early, and it is
                // still reported done.
                if (n < 0) n = snd_pcm_recover(pcm_, int(n), 1) < 0 ? -1 : 0;
                if (n < 0) break;
                done += snd_pcm_uframes_t(n);
            }
            g.lock();
            written_ += done;
            writing_ = false;
            idle_.notify_all();
            // Unlocked because the callback may want a lock that the owner holds while calling
            // Write.
            g.unlock();
            if (done_) done_(b.tag);
            g.lock();
        }
    }

    snd_pcm_t* pcm_;
    const WaveFormat format_;
    const DoneCallback done_;
    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::deque<Buffer> queue_;
    uint64_t written_ = 0;
    bool paused_ = false, writing_ = false, quit_ = false;
    std::thread thread_;
};

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void QuietAlsaErrors() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(IgnoreAlsaError); });
}

std::unique_ptr<WaveOut> OpenAlsaWaveOut(const WaveFormat& format, DoneCallback done) {
    QuietAlsaErrors();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    // Opened non-blocking so that a busy device fails at once, then set to blocking so that
    // snd_pcm_writei waits for room and paces the writer.
    snd_pcm_nonblock(pcm, 0);
    const snd_pcm_format_t fmt = format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // Allows resampling and asks for 200000 microseconds of latency, which is 2205 frames at 11025
    // Hz.
    if (snd_pcm_set_params(pcm, fmt, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(format.channels),
                           unsigned(format.samplesPerSecond), 1, 200000) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<AlsaWaveOut>(pcm, format, std::move(done));
}

} // namespace vistrel::audio
