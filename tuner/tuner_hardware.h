// The chips the tuner drives, seen through two thin wrappers: the I2C bus of the current decoder (tuner
// PLL at 0xC0/0xC2, card port at 0x42) and the tuner audio (audio processor, stereo/SAP decoder).
//
// Every bus access of the tuner goes through TunerBus, so a test can put a recording or scripted bus
// underneath and compare the traffic byte for byte. The hardware layer hands the tuner its decoder's
// I2C record wrapped as a TunerBus, and its audio chips as a TunerAudio.
#pragma once

#include <cstdint>

namespace vistrel::tuner {

// The four I2C operations of the card's I2C library, one byte per argument; results are not checked.
class TunerBus {
public:
    virtual ~TunerBus() = default;
    virtual void WriteI2CByte(uint8_t address, uint8_t subaddress, uint8_t value) = 0;
    virtual uint8_t ReadI2C(uint8_t address) = 0;
    virtual void WriteI2C(uint8_t address, uint8_t value) = 0;
    virtual uint8_t DetectI2CDevice(uint8_t address) = 0;
};

// The audio chips as the tuner uses them. The defaults stand for a card without them: an operation
// that needs a missing chip is skipped.
class TunerAudio {
public:
    virtual ~TunerAudio() = default;
    // Audio processor.
    virtual bool HasProcessor() { return false; }
    virtual void SetVolume(int32_t /*volume*/) {}
    virtual void Mute() {}
    // The volume range the processor takes; the user's steps are 0 .. MaxVolume - MinVolume. A card without
    // a processor keeps the same range, so the tuner panel's bar still moves and stores the volume.
    virtual int MinVolume() { return 235; }
    virtual int MaxVolume() { return 255; }
    // Stereo / SAP decoder.
    virtual bool HasStereoDecoder() { return false; }
    virtual void SetStereo() {}
    virtual void SetSAP(bool /*withStereo*/) {}
    // Reception state 0..3: bit 1 stereo received, bit 0 second audio programme received.
    virtual int ReadStatus() { return 0; }
};

// The audio chips in force (none until the hardware layer installs its own).
TunerAudio& Audio();
// nullptr restores the chip-less default. The caller keeps ownership.
void SetAudio(TunerAudio* audio);

} // namespace vistrel::tuner
