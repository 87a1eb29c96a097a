// Inner state of the virtual card, shared by card.cpp, pins.cpp and capture_device.cpp.
#pragma once

#include "platform/i2cport/i2cport.h"
#include "simcard/capture_device.h"
#include "simcard/card.h"

#include <map>
#include <memory>
#include <mutex>

namespace vistrel::simcard {

enum class Dev { None, Decoder, Tuner, AudioProcessor, StereoDecoder, CardPort };

// What the decoder sees on its selected input, and whether it can decode it.
struct Analysis {
    int input = -1; // physical input: 0 composite, 1 S-Video, 2 tuner, -1 none
    bool signal = false;
    int standard = -1; // of the signal
    int station = -1;  // station on the tuner input
    bool linesMatch = false;
    bool familyMatch = false;
};

class CardBus final : public i2cport::Bus {
public:
    explicit CardBus(Card::Impl& impl) : impl_(impl) {}
    bool Transfer(uint8_t address, const uint8_t* out, size_t outLen, uint8_t* in, size_t inLen) override;

private:
    Card::Impl& impl_;
};

// The slave side of the graphics chip's bit-banged I2C lines.
struct PinState {
    enum class Phase { Idle, Receive, AckOut, Send, AckIn };
    Phase phase = Phase::Idle;
    bool scl = true, sdaMaster = true, sdaSlave = true;
    int bits = 0;
    uint8_t shift = 0;
    bool addressPhase = false;
    bool reading = false;
    Dev dev = Dev::None;
    uint8_t written = 0xFF; // last value of the write register
};

struct Card::Impl {
    explicit Impl(Card& c);

    Card& card;
    mutable std::mutex mu; // guards everything below up to the objects

    Model model = Model::None;
    bool present[5] = {true, true, true, true, true}; // by Chip
    uint8_t dec[256] = {};
    uint8_t decPtr = 0;
    bool decFirst = true;
    uint16_t divider = 0;
    uint8_t tunerControl = 0, tunerBand = 0;
    int tunerExpect = 0; // 0 first byte, 1 divider low, 2 band
    uint8_t dividerHigh = 0;
    uint8_t ap[16] = {};
    uint8_t apPtr = 0;
    bool apFirst = true;
    uint8_t sd[16] = {};
    uint8_t sdPtr = 0;
    bool sdFirst = true;
    uint8_t portOut = 0xFF;
    int key = -1;
    int keyReads = 0; // < 0: held
    std::vector<Station> stations;
    SourceSetting composite, svideo;
    std::string compositeFeed, svideoFeed;
    // Running sources by target (station index, -1 composite, -2 S-Video), made to match the settings
    // above by Reconcile.
    std::map<int, std::shared_ptr<media::Source>> feeds;
    Card::MixerState mixer;
    PinState pins;

    // Bus primitives (mu held).
    Dev DeviceAt(uint8_t address) const;
    void Begin(Dev dev, bool read);
    void WriteByte(Dev dev, uint8_t value);
    uint8_t ReadByte(Dev dev);
    Analysis Analyze() const;
    uint8_t DecoderStatus() const;
    int TunedStation(int* adc = nullptr) const;
    uint32_t Oscillator10kHz() const { return (uint32_t(divider) * 100 + 8) / 16; }
    bool Has(Chip c) const { return present[static_cast<int>(c)]; }
    void PowerOn();
    VideoState Video() const;
    double Rate() const;
    // The feed the decoder looks at now, if any (mu held).
    std::shared_ptr<media::Source> SelectedFeed(const Analysis& a) const;
    // Starts and stops sources to match the settings; the stopped ones are handed back to be let go
    // outside mu (stopping a source may wait for its thread).
    std::vector<std::shared_ptr<media::Source>> Reconcile();
    std::mutex noticeMu;
    std::vector<std::string> notices;

    // Bit-level access from the register window (mu taken inside).
    void PinWrite(uint8_t value);
    uint8_t PinRead();
    uint8_t PinWritten() {
        std::lock_guard lock(mu);
        return pins.written;
    }

    CardBus bus;
    FieldClock clock;
    VideoPort port;
    RegisterWindow window;
    CaptureDevice capture;
};

} // namespace vistrel::simcard
