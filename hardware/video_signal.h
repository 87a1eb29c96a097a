// The one video-signal description of the program, signal detection, applying the stored picture values
// and input at start-up, and the VBI capture object.
#pragma once

#include "hardware/i2c.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// The picture values brightness, contrast, saturation and hue (0..255) are the record's first four fields;
// the settings object keeps them in PictureValues (core/main_info.h), where they are loaded, saved and
// written to the driver section. The rest is the geometry and connection of the decoder's digital output.
struct TVideoSignal {
    int32_t FieldHeight525 = 242;
    int32_t FieldHeight625 = 288;
    int32_t FieldWidth = 720;
    int32_t FieldHeight = 242;
    int32_t MicrosecondsPerField = 1;
    int32_t MaxPixelsPerSecond = 1;
    int32_t VrefLines = 0;
    int32_t PortWidth = 8;
    struct Guid {
        uint32_t data1;
        uint16_t data2, data3;
        uint8_t data4[8];
    } ConnectionType = {};
    int32_t ConnectionFlags = 0;
    char InputFourCC[4] = {};
};

extern TVideoSignal VideoSignal;

// The video-port connection type of a CCIR 656 connection: {FCA326A0-DA60-11CF-9B06-00A0C903A3B8}.
inline constexpr TVideoSignal::Guid kCcir656Connection = {
    0xFCA326A0, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}};

// Every field but the picture values, from the card model; then UpdateFieldHeight.
void BuildVideoSignal();
// FieldHeight for the settings' VIDEOSTANDARD (525-line 0, 1, 2, 4; 625-line 3, 5, 6, 7; else unchanged).
void UpdateFieldHeight();
// Probes standards and inputs on the current decoder; on success stores VIDEOSTANDARD and VIDEOCONNECTOR.
bool DetectVideoSignal();
// Up to two detections; when neither finds a signal, the stored standard (0 when out of range).
void ApplyVideoStandard();
// The picture values to the decoder and, unless pictureOnly, the stored input.
void ApplyPictureAndInput(bool pictureOnly);

class TVBI {
public:
    virtual ~TVBI() = default;
    virtual void Initialize() = 0;
    virtual void Capture() = 0;
    uint8_t* Buffer = nullptr;
};

// Where the VBI lines come from: the overlay's VBI surface.
class IVbiLineSource {
public:
    virtual ~IVbiLineSource() = default;
    // Copies the lines one after another into buffer (at most size bytes); false when there are none.
    virtual bool ReadVbiLines(uint8_t* buffer, size_t size) = 0;
};

class TVBI_SAA7133 final : public TVBI {
public:
    static constexpr size_t kBufferSize = 43200;
    explicit TVBI_SAA7133(IVbiLineSource& source);
    void Initialize() override;
    // Asks the overlay to copy the VBI lines into Buffer.
    void Capture() override;

private:
    IVbiLineSource& source_;
};

// The VBI object of the run (created at start-up, deleted at shutdown).
extern TVBI* VBI;

namespace vistrel::hardware {

// Operations of higher layers that this one calls. The tuner object and the overlay set them at start-up;
// until they do, the tuner's bus operations are done here directly through the current decoder's entries
// (the same bus traffic), and the rest does nothing.
struct THardwareHooks {
    std::function<bool()> IsTunerPresent;     // tuner object
    std::function<void(int)> SelectInputPort; // tuner object
    std::function<void(TI2C*)> SetI2CPort;    // tuner object: its I2CPort = the decoder
    std::function<void(bool)> SetAudioOn;     // tuner object
    std::function<void(int)> TuneChannel;     // tuner object
    std::function<void(bool)> SetMute;        // tuner object
};
THardwareHooks& Hooks();

// The defaults above, callable by the tuner object's own code too.
bool BusTunerPresent();
void BusSelectInputPort(int connector);

} // namespace vistrel::hardware
