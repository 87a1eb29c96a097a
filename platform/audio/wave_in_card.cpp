// The virtual card's sound input. The card's sound is a function of its field clock (sample 0 at field 0),
// so the device records what the clock has passed: after every field, and at Stop up to the present field.
// The done callback runs on the field clock's thread, which is the device's own.
#include "platform/audio/in_buffers.h"
#include "platform/audio/wave_in.h"

#include "simcard/capture_device.h"
#include "simcard/card.h"

#include <algorithm>
#include <mutex>

namespace vistrel::audio {

namespace {

void Put16(uint8_t* p, int16_t v) {
    p[0] = uint8_t(uint16_t(v) & 0xFF);
    p[1] = uint8_t(uint16_t(v) >> 8);
}

class CardWaveIn final : public BufferedWaveIn {
public:
    using BufferedWaveIn::BufferedWaveIn;
    ~CardWaveIn() override { Detach(); }

    void Start() override {
        auto& card = simcard::Card::Instance();
        {
            std::lock_guard g(lock_);
            if (listener_ != 0) return;
            start_ = position_ = card.AudioPosition(format_.samplesPerSecond);
        }
        // The sound is rendered up to the clock's present field whenever the listener runs: no field
        // needs it at its own time.
        listener_ =
            card.Clock().AddListener([this](uint32_t) { Record(false); }, [](uint32_t) { return false; });
    }
    void Stop() override {
        if (listener_ == 0) return;
        Detach();
        Record(true);
    }
    uint64_t PositionSamples() override {
        std::lock_guard g(lock_);
        return position_ - start_;
    }
    std::optional<uint64_t> CardStartSample() const override {
        std::lock_guard g(lock_);
        return start_;
    }
    const char* BackendName() const override { return "card"; }

private:
    void Rewind() override { start_ = position_; }
    void Detach() {
        if (listener_ == 0) return;
        simcard::Card::Instance().Clock().RemoveListener(listener_);
        listener_ = 0;
    }

    // Renders the sound from the last recorded sample to the clock's present one into the queued
    // buffers and hands back the full ones (at the end of recording, the partly filled one too).
    void Record(bool ending) {
        auto& card = simcard::Card::Instance();
        std::vector<std::pair<int, size_t>> done;
        {
            std::lock_guard g(lock_);
            const uint64_t now = card.AudioPosition(format_.samplesPerSecond);
            while (position_ < now) {
                size_t room = 0;
                uint8_t* out = buffers_.Space(room);
                if (out == nullptr) {
                    position_ = now; // no buffer: the sound is lost, as on a card whose owner is late
                    break;
                }
                const size_t frames = size_t(std::min<uint64_t>(room, now - position_));
                stereo_.resize(frames * 2);
                card.RenderAudio(stereo_.data(), frames, format_.samplesPerSecond, position_);
                Convert(out, frames);
                position_ += frames;
                buffers_.Wrote(frames);
            }
            if (ending) buffers_.FinishPartial();
            done = buffers_.TakeDone();
        }
        HandBack(done);
    }

    // The card's 16-bit stereo in the recorded format: mono is the mean of the two sides, 8-bit the high
    // byte made unsigned.
    void Convert(uint8_t* p, size_t frames) const {
        for (size_t i = 0; i < frames; ++i) {
            const int l = stereo_[2 * i], r = stereo_[2 * i + 1];
            const int ch[2] = {format_.channels == 1 ? (l + r) / 2 : l, r};
            for (int c = 0; c < format_.channels; ++c) {
                if (format_.bitsPerSample == 8) {
                    *p++ = uint8_t((ch[c] >> 8) + 128);
                } else {
                    Put16(p, int16_t(ch[c]));
                    p += 2;
                }
            }
        }
    }

    uint64_t start_ = 0, position_ = 0;
    std::vector<int16_t> stereo_;
    int listener_ = 0; // the owner's thread only
};

} // namespace

std::unique_ptr<WaveIn> OpenCardWaveIn(const WaveFormat& format, InDoneCallback done) {
    if (!UsableFormat(format)) return nullptr;
    return std::make_unique<CardWaveIn>(format, std::move(done));
}

} // namespace vistrel::audio
