// The virtual card: the default hardware of the system. A model of the card, not a mock — the system reaches
// it only through the interfaces it would use with a real card (the I2C library's entries, the capture and
// video-port devices of capture_device.h, the PCI list), and what it writes there changes what the card does.
//
// On the card's I2C bus (8-bit addresses):
//   0x48  SAA7111A / SAA7113A video decoder   (models K100, K200: 7111A; the others: 7113A)
//   0x40  SAA7108 video decoder               (models K700U, K800)
//   0xC0  tuner PLL, answering at 0xC2 too
//   0x82  TDA8425 audio processor
//   0xB4  TDA9850 stereo / SAP decoder
//   0x42  card port: written byte = input switch (bit 1: tuner routed to the decoder) and SAP line (bit 0);
//         read byte = infrared receiver (bit 2 set: no key, else key = byte >> 3)
// Addresses without a device do not acknowledge and read as 0xFF.
//
// Thread safety: every public operation may be called from any thread. One mutex guards the chip state;
// the field clock and the picture rendering run outside it on a snapshot (VideoState).
#pragma once

#include "simcard/stations.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::i2cport {
class Bus;
}
namespace vistrel::media {
class Source;
}

namespace vistrel::simcard {

class CaptureDevice;
class VideoPort;
class RegisterWindow;
class FieldClock;
struct VideoState;

enum class Model { None, K100, K200, K300, K300U, K300M, K300X, K400, K500, K600, K700, K700U, K800 };

enum class DecoderKind { None, SAA7111A, SAA7113A, SAA7108 };

struct ModelInfo {
    Model model;
    const char* name;   // "K600"; "none" for a card no probe recognises
    uint16_t pciVendor; // 0 for none: no PCI device is listed
    uint16_t pciDevice;
    int modelCode; // what the settings object makes of the probes
    DecoderKind decoder;
    uint8_t decoderAddress;
    const char* tag;     // model tag of the capture device, first character most significant
    uint8_t crtcI2cRead; // CRTC registers wired to the graphics chip's I2C lines (0: none)
    uint8_t crtcI2cWrite;
    uint8_t tunerMode; // decoder analogue input mode (register 0x02 low nibble) that carries the tuner
};

const ModelInfo& InfoOf(Model model);
// "K600", "k600", "none" ... ; nullopt for an unknown name.
std::optional<Model> ModelFromName(std::string_view name);
// The model named by the last "model=" line of card.ini; none without such a line or for an unknown name.
std::optional<Model> ModelFromCardIni(std::string_view text);
const std::vector<Model>& AllModels();

enum class Input { Composite = 0, SVideo = 1, Tuner = 2 };

// What a studio input (composite or S-Video socket) carries. Nothing is plugged in until a user or a
// test turns the pattern on, or a source feeds the input.
struct SourceSetting {
    bool on = false;
    int standard = 0; // colour standard index 0..7
};

// Chips that a test can take off the card.
enum class Chip { Decoder, Tuner, AudioProcessor, StereoDecoder, CardPort };

// A summary of the card's state, for tests and `vistrelctl card status`.
struct CardStatus {
    Model model;
    uint8_t decoderMode;      // register 0x02
    int decoderInput;         // physical input the decoder sees: 0 composite, 1 S-Video, 2 tuner, -1 none
    bool signal;              // the selected input carries a signal
    bool locked;              // ... and the decoder is programmed for its standard family
    int signalStandard;       // standard of the signal, -1 without one
    uint8_t status1F;         // the decoder's status byte
    uint32_t oscillator10kHz; // tuner oscillator from the programmed divider
    int tunedStation;         // index into Stations(), -1 when none is within the capture range
    uint8_t portByte;         // last byte written to the card port
    bool muted;               // audio processor switch has mute set
    uint32_t fieldCounter;
    double fieldRate;
};

class Card {
public:
    Card();
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // The card of this process, created on first use at power-on state with the model and stations chosen
    // in the prefix (<prefix>/simcard/card.ini "model=K600", <prefix>/simcard/stations.txt) or by the
    // environment (VISTREL_CARD_MODEL); card.ini may also give the studio inputs sources
    // ("composite.source=NAME", "svideo.source=NAME"). It installs its bus into the I2C library.
    static Card& Instance();

    // --- The I2C bus, as the I2C library's entries use it.
    i2cport::Bus& Bus();

    // --- Controls (tests, users through `vistrelctl card`).
    void
    Reset(); // power-on register state, default stations, studio inputs empty, no keys, all chips present
    void SetModel(Model model);
    Model GetModel() const;
    void SetStations(std::vector<Station> stations);
    std::vector<Station> Stations() const;
    bool SetStationOn(size_t index, bool on);
    void SetInputSource(Input input, SourceSetting setting); // Composite or SVideo only
    SourceSetting InputSource(Input input) const;

    // --- Real sources (media/source.h): a station or a studio input takes its picture and sound from a
    // file, device or stream instead of the drawn pattern; "" gives the drawn pattern back. The source
    // runs from now on; the card shows it whenever the decoder looks at that station or input, with no
    // signal while the source fails. (Station sources also come with SetStations.)
    bool SetStationFeed(size_t index, const std::string& name); // false: no such station
    void SetInputFeed(Input input, const std::string& name);    // Composite or SVideo
    std::string InputFeed(Input input) const;
    // What the sources said since the last call (a source that cannot be opened, or ended), oldest first.
    std::vector<std::string> TakeFeedNotices();
    // The feed of a station (index >= 0) or an input (-1 composite, -2 S-Video); nullptr when it has none.
    std::shared_ptr<media::Source> Feed(int target) const;
    void SetChipPresent(Chip chip, bool present);
    // Infrared receiver: the key (0..31) is seen by the next `reads` port reads.
    void PressKey(int key, int reads = 1);
    // ... or until ReleaseKey.
    void HoldKey(int key);
    void ReleaseKey();
    // The next n fields are skipped: the field counter moves on, but no picture is written and no frame
    // event is raised for them.
    void DropFields(int n);

    // --- Observations.
    CardStatus Status() const;
    uint8_t DecoderRegister(uint8_t sub) const;
    uint8_t AudioRegister(uint8_t sub) const; // TDA8425 registers 0x00..0x08

    // --- Video: a snapshot of what the decoder outputs now (see render.h for drawing it).
    VideoState CurrentVideo() const;
    // Field rate of the picture the decoder outputs: 59.94 or 50.
    double FieldRate() const;

    // --- Audio: interleaved 16-bit stereo at `sampleRate`, sample 0 being field 0 of the field clock.
    // A tone per station or input, a short tick at each whole second; silent while the audio processor mutes.
    void RenderAudio(int16_t* interleaved, size_t frames, int sampleRate, uint64_t firstSample) const;
    // The sample index that corresponds to the field clock's present position.
    uint64_t AudioPosition(int sampleRate) const;

    // --- The capture device and the video port with its register window (capture_device.h).
    FieldClock& Clock();
    CaptureDevice& Capture();
    VideoPort& Port();
    RegisterWindow& Window();

    // --- The sound card's mixer as the virtual card sets it up: the wave-in record selector with its items
    // and the speaker-side sources with their mute controls.
    struct MixerState {
        std::vector<std::string> recordItems;
        std::vector<bool> recordSelected;
        std::vector<std::string> speakerSources;
        std::vector<bool> speakerHasMute;
        std::vector<bool> speakerMuted;
        // The speakers' destination line: its master volume (0..65535 a side) and mute.
        uint32_t masterLeft = 0xC000, masterRight = 0xC000;
        bool masterMuted = false;
    };
    MixerState Mixer() const;
    void SetMixer(MixerState state);
    void SetMaster(uint32_t left, uint32_t right, bool mute); // volumes above 65535 are taken as 65535
    bool SetSpeakerMute(size_t source, bool mute);            // false when the source has no mute control

    // Implementation pieces shared with the bus and the pin model (card.cpp, pins.cpp).
    struct Impl;

private:
    friend class RegisterWindow;
    friend class FieldClock;
    std::unique_ptr<Impl> impl_;
};

} // namespace vistrel::simcard

// Loads and attaches the process card (used by the I2C library when it loads the card by name).
extern "C" void VistrelSimcardAttach();
