#include "platform/audio/wave_feeder.h"

#include <algorithm>
#include <utility>

namespace vistrel::audio {

namespace {

// Every feeder of the process, so that one whose device does not open can ask the others to let theirs go.
struct Feeders {
    std::mutex lock;
    std::vector<WaveFeeder*> all;
};
Feeders& AllFeeders() {
    static Feeders feeders;
    return feeders;
}

bool SameFormat(const WaveFormat& a, const WaveFormat& b) {
    return a.channels == b.channels && a.samplesPerSecond == b.samplesPerSecond &&
           a.bitsPerSample == b.bitsPerSample;
}

} // namespace

WaveFeeder::WaveFeeder(int buffers) : bufferCount_(std::max(2, buffers)) {
    auto& f = AllFeeders();
    std::lock_guard g(f.lock);
    f.all.push_back(this);
}

WaveFeeder::~WaveFeeder() {
    Close();
    auto& f = AllFeeders();
    std::lock_guard g(f.lock);
    f.all.erase(std::remove(f.all.begin(), f.all.end(), this), f.all.end());
}

bool WaveFeeder::Open(const WaveFormat& format, size_t bufferBytes) {
    const size_t align = size_t(std::max(1, format.BlockAlign()));
    bufferBytes = bufferBytes / align * align;
    if (bufferBytes == 0) return false;
    {
        std::lock_guard g(lock_);
        if (device_ && SameFormat(format_, format) && bufferBytes_ == bufferBytes) return true;
    }
    Close();
    auto done = [this](int tag) { OnDone(tag); };
    auto device = OpenWaveOut(format, done);
    if (!device) {
        // The device may be held by another engine's sound that is still playing: stop it and try once more.
        std::vector<WaveFeeder*> others;
        {
            auto& f = AllFeeders();
            std::lock_guard g(f.lock);
            others = f.all;
        }
        for (WaveFeeder* other : others)
            if (other != this) other->Close();
        device = OpenWaveOut(format, done);
        if (!device) return false;
    }
    std::lock_guard g(lock_);
    device_ = std::move(device);
    format_ = format;
    bufferBytes_ = bufferBytes;
    scratch_.assign(bufferBytes, 0);
    playing_ = ended_ = quit_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

bool WaveFeeder::Play(Source source, uint64_t from, uint64_t to) {
    std::lock_guard g(lock_);
    if (!device_) return false;
    if (playing_) {
        end_ = to;
        wake_.notify_all();
        return true;
    }
    if (from >= to) return false;
    device_->Pause();
    device_->Reset();
    ++run_;
    source_ = std::move(source);
    current_ = from;
    end_ = to;
    queued_ = finished_ = 0;
    ended_ = readFailed_ = false;
    playing_ = true;
    Feed();
    device_->Restart();
    return playing_;
}

void WaveFeeder::StopLocked() {
    if (device_) device_->Reset();
    ++run_;
    playing_ = false;
    queued_ = 0;
    source_ = nullptr;
}

void WaveFeeder::Stop() {
    std::lock_guard g(lock_);
    StopLocked();
    finished_ = 0;
}

void WaveFeeder::Close() {
    std::unique_ptr<WaveOut> device;
    std::thread thread;
    {
        std::lock_guard g(lock_);
        StopLocked();
        finished_ = 0;
        device = std::move(device_);
        thread = std::move(thread_);
        quit_ = true;
    }
    wake_.notify_all();
    // Outside the lock: the thread may be waiting for it, and closing the device waits for its callback.
    if (thread.joinable()) thread.join();
    device.reset();
}

bool WaveFeeder::Playing() const {
    std::lock_guard g(lock_);
    return playing_;
}

bool WaveFeeder::IsOpen() const {
    std::lock_guard g(lock_);
    return device_ != nullptr;
}

uint64_t WaveFeeder::PositionSamples() {
    std::lock_guard g(lock_);
    return device_ ? device_->PositionSamples() : 0;
}

int WaveFeeder::TakeFinished() {
    std::lock_guard g(lock_);
    return std::exchange(finished_, 0);
}

bool WaveFeeder::TakeEnded() {
    std::lock_guard g(lock_);
    return std::exchange(ended_, false);
}

void WaveFeeder::OnDone(int tag) {
    // The device's thread: only noted here, the feeder's thread writes the next buffer.
    std::lock_guard g(lock_);
    if (tag != run_ || !playing_) return;
    if (queued_ > 0) --queued_;
    ++finished_;
    wake_.notify_all();
}

void WaveFeeder::Feed() {
    while (playing_ && !readFailed_ && queued_ < bufferCount_ && current_ < end_) {
        const size_t n = size_t(std::min<uint64_t>(bufferBytes_, end_ - current_));
        if (!source_(current_, n, scratch_.data()) || !device_->Write(scratch_.data(), n, run_)) {
            readFailed_ = true;
            break;
        }
        current_ += n;
        ++queued_;
    }
    if (playing_ && queued_ == 0 && (readFailed_ || current_ >= end_)) {
        // All played: the run is over and the owner hears of it when it asks. The device, silent with
        // nothing queued, is not reset: its position stays at the end of the run, where the picture is.
        ++run_;
        playing_ = false;
        source_ = nullptr;
        ended_ = true;
    }
}

void WaveFeeder::Run() {
    std::unique_lock g(lock_);
    while (!quit_) {
        wake_.wait(g, [this] {
            return quit_ || (playing_ &&
                             (queued_ == 0 || (!readFailed_ && queued_ < bufferCount_ && current_ < end_)));
        });
        if (!quit_) Feed();
    }
}

} // namespace vistrel::audio
