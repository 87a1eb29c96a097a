// The tuner on the card: the current decoder's I2C record as the tuner's bus (the PLL and the card port
// hang on the decoder's bus), the audio processor and the stereo decoder as the tuner audio, and the
// tuner object as the settings object's channel owner and the hardware layer's tuner link.
#pragma once

#include "tuner/tuner_hardware.h"

#include <atomic>

struct TI2C;

namespace vistrel::tuner {

// A decoder's I2C record as the tuner's bus. The hardware layer hands over the decoder whenever it
// applies the picture settings; an unbound record does nothing.
class DecoderTunerBus final : public TunerBus {
public:
    void SetRecord(TI2C* record) { record_.store(record); }
    TI2C* Record() const { return record_.load(); }
    void WriteI2CByte(uint8_t address, uint8_t subaddress, uint8_t value) override;
    uint8_t ReadI2C(uint8_t address) override;
    void WriteI2C(uint8_t address, uint8_t value) override;
    uint8_t DetectI2CDevice(uint8_t address) override;

private:
    TI2C* Bound() const;
    std::atomic<TI2C*> record_{nullptr}; // the channel-index worker tunes through it too
};

// AudioProcessor and AudioDecoder as start-up found them; a missing chip is skipped.
class ChipTunerAudio final : public TunerAudio {
public:
    bool HasProcessor() override;
    void SetVolume(int32_t volume) override;
    void Mute() override;
    int MinVolume() override;
    int MaxVolume() override;
    bool HasStereoDecoder() override;
    void SetStereo() override;
    void SetSAP(bool withStereo) override;
    int ReadStatus() override;
};

// Start-up: the tuner links itself to the hardware layer, which hands it its decoder's record and calls
// the tuner's bus operations,
// the tuner reaches the audio chips above, and the settings object loads and saves the tuner's channel
// block, builds its country table and resets it. Safe to call again.
void InstallTuner();
// Undoes InstallTuner (shutdown, tests).
void UninstallTuner();

} // namespace vistrel::tuner
