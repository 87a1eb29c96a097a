// The ALSA sound input: a reader thread owns the capture PCM and moves what it recorded into the queued
// buffers, handing back each full one. Stop and Reset are carried out by that thread (the PCM is used from
// one thread only); the caller waits for it and then hands the buffers back.
#include "platform/audio/in_buffers.h"
#include "platform/audio/wave_in.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vistrel::audio {

namespace {

class AlsaWaveIn final : public BufferedWaveIn {
public:
    AlsaWaveIn(snd_pcm_t* pcm, const WaveFormat& f, InDoneCallback done)
        : BufferedWaveIn(f, std::move(done)), pcm_(pcm) {
        snd_pcm_uframes_t buffer = 0;
        if (snd_pcm_get_params(pcm_, &buffer, &period_) < 0 || period_ == 0) period_ = 256;
        thread_ = std::thread([this] { Run(); });
    }
    ~AlsaWaveIn() override {
        {
            std::lock_guard g(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    void Start() override {
        std::lock_guard g(lock_);
        wanted_ = true;
        wake_.notify_all();
    }
    void Stop() override {
        std::vector<std::pair<int, size_t>> done;
        {
            // The reader hands back what it recorded, the partly filled buffer last, before it stops.
            std::unique_lock g(lock_);
            wanted_ = false;
            wake_.notify_all();
            idle_.wait(g, [this] { return !running_; });
            buffers_.FinishPartial();
            done = buffers_.TakeDone();
        }
        HandBack(done);
    }
    uint64_t PositionSamples() override {
        std::lock_guard g(lock_);
        return recorded_;
    }
    std::optional<uint64_t> CardStartSample() const override { return std::nullopt; }
    const char* BackendName() const override { return "alsa"; }

private:
    void Rewind() override { recorded_ = 0; }
    void Run() {
        std::unique_lock g(lock_);
        for (;;) {
            wake_.wait(g, [this] { return quit_ || (wanted_ && !running_); });
            if (quit_) return;
            if (wanted_ && !running_) {
                snd_pcm_prepare(pcm_);
                snd_pcm_start(pcm_);
                running_ = true;
            }
            while (running_) {
                g.unlock();
                snd_pcm_wait(pcm_, 20);
                g.lock();
                ReadAvailable();
                const bool ending = !wanted_ || quit_;
                if (ending) {
                    snd_pcm_drop(pcm_);
                    buffers_.FinishPartial();
                }
                auto done = buffers_.TakeDone();
                if (!done.empty()) {
                    g.unlock();
                    HandBack(done);
                    g.lock();
                }
                if (ending) {
                    running_ = false;
                    idle_.notify_all();
                }
            }
            if (quit_) return;
        }
    }

    // Moves what the PCM holds now into the buffers (into a scratch area when none is queued: that sound is
    // lost). Caller holds lock_; the PCM does not block.
    void ReadAvailable() {
        const size_t align = size_t(format_.BlockAlign());
        // A PCM that counts what it holds only once read from is asked for a period.
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        snd_pcm_uframes_t left = avail > 0 ? snd_pcm_uframes_t(avail) : period_;
        while (left > 0) {
            size_t room = 0;
            uint8_t* out = buffers_.Space(room);
            if (out == nullptr) {
                scratch_.resize(size_t(period_) * align);
                out = scratch_.data();
                room = size_t(period_);
            }
            const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, out, std::min(snd_pcm_uframes_t(room), left));
            if (n == -EAGAIN || n == 0) return;
            if (n < 0) {
                // An overrun (the owner handed buffers back too late): start again and go on.
                if (snd_pcm_recover(pcm_, int(n), 1) == 0) snd_pcm_start(pcm_);
                return;
            }
            left -= std::min(left, snd_pcm_uframes_t(n));
            recorded_ += uint64_t(n);
            if (out != scratch_.data()) buffers_.Wrote(size_t(n));
        }
    }

    snd_pcm_t* pcm_;
    snd_pcm_uframes_t period_ = 0;
    std::condition_variable wake_, idle_;
    std::vector<uint8_t> scratch_;
    uint64_t recorded_ = 0;
    bool wanted_ = false, running_ = false, quit_ = false;
    std::thread thread_;
};

} // namespace

std::unique_ptr<WaveIn> OpenAlsaWaveIn(const WaveFormat& format, InDoneCallback done,
                                       const std::string& device) {
    if (!UsableFormat(format)) return nullptr;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return nullptr;
    const snd_pcm_format_t fmt = format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_set_params(pcm, fmt, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(format.channels),
                           unsigned(format.samplesPerSecond), 1, 500000) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<AlsaWaveIn>(pcm, format, std::move(done));
}

} // namespace vistrel::audio
