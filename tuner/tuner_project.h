// The one tuner object of the program: per-channel data of 130 channels (persisted in VISTREL.cfg),
// the current country table, the tuner PLL and card port over I2C, the tuner audio, and the two
// channel searches.
//
// Everything here runs on the user-interface thread, except TuneChannel, which the channel-index
// worker also calls.
#pragma once

#include "core/channel_block.h"
#include "core/main_info.h"
#include "tuner/tuner_hardware.h"
#include "tuner/tuner_table.h"

#include <cstdint>
#include <memory>
#include <string>

// The tuner owns the channel data of the configuration file: it binds itself as the settings object's
// channel owner for as long as it lives.
class TTunerProject final : public vistrel::appcore::TChannelOwner {
public:
    TTunerProject();
    ~TTunerProject();
    TTunerProject(const TTunerProject&) = delete;
    TTunerProject& operator=(const TTunerProject&) = delete;

    // Settings and channel data back to the defaults of country 55, air (no configuration file yet).
    void Reset();
    // Builds the table of a country (mode 0 air, 1 cable, 2 auto find) and takes its words and
    // frequencies; selection, names and fine tuning stay. With the main window up, also applies the
    // table's colour standard and retunes the current channel.
    void SetCountry(int32_t country, uint8_t mode);

    TChannelData& OwnedChannels() override { return Channels; }
    void ApplyCountry(int32_t country, uint8_t cableMode) override { SetCountry(country, cableMode); }
    void ResetChannels() override { Reset(); }
    bool IsTunerPresent();
    // Switches the card's input port: the tuner (connector 2) or the other inputs.
    void SelectInputPort(int connector);
    // Programs the PLL for channel n through ChannelMap, with the slot's fine tune.
    void TuneChannel(int n);
    void WriteTunerWord(int32_t word);
    // Changes channel with the sound off while the PLL settles.
    void SetChannel(int n);
    void SetVolume(int32_t v);
    void SetAudioOn(bool on);
    void SetMute(bool m);
    // true: stereo, false: second audio programme.
    void SetStereoMode(bool s);
    std::string TunerDisplayText() const;

    int CountSelected() const;
    int NthSelected(int k) const; // 0 when fewer are selected
    int FirstSelected() const;    // 130 when none
    int LastSelected() const;     // 1 when none

    // Tunes every channel of the table and selects those that lock; tunes the first found.
    void ScanChannels();
    // Sweeps 850 MHz in 250 kHz probes for the auto-find code (1000..1005) and records each station
    // found as channels 1, 2, …; writes the list to c:\FreqMap.cfg.
    void AutoFind(int32_t code);

    // The slot of channel n in the per-channel arrays (ChannelMap[n]); a map entry outside 1..130 (a
    // damaged configuration file) plays channel n's own slot rather than reading past the arrays.
    int Slot(int n) const;
    // True when the PLL reports lock.
    bool TunerLocked();

    uint8_t TunerMode = 1; // 0 air, 1 cable, 2 auto find
    int32_t Country = vistrel::tuner::kDefaultCountry;
    // The current decoder's I2C record, through which the tuner PLL and the card port are reached;
    // nullptr until the hardware layer sets it (every bus step is then skipped).
    vistrel::tuner::TunerBus* I2CPort = nullptr;
    int32_t CurrentChannel = 1;
    int32_t RecallChannel = 1;
    int32_t Reserved[2] = {0, 0};
    uint8_t RemoteKey = 0xFF; // last remote key handled, 0xFF none
    uint8_t Muted = 0;
    uint8_t StereoMode = 1; // 1 stereo, 0 SAP
    int32_t& Volume;        // the persisted tuner volume
    int32_t RemoteTick = 0;

    // The channel block and map, laid out as VISTREL.cfg stores them, and the arrays by their names.
    TChannelData Channels{};
    uint8_t (&ChannelSelected)[kChannelEntries] = Channels.Block.ChannelSelected;
    uint8_t (&ChannelFlag)[kChannelEntries] = Channels.Block.ChannelFlag;
    char (&ChannelName)[kChannelEntries][kChannelTextSize] = Channels.Block.ChannelName;
    char (&ChannelPassword)[kChannelEntries][kChannelTextSize] = Channels.Block.ChannelPassword;
    int32_t (&ChannelWord)[kChannelEntries] = Channels.Block.ChannelWord;
    int32_t (&ChannelFrequency)[kChannelEntries] = Channels.Block.ChannelFrequency;
    int32_t (&ChannelFineTune)[kChannelEntries] = Channels.Block.ChannelFineTune;
    int32_t (&ChannelOrder)[kChannelEntries] = Channels.Block.ChannelOrder;
    int32_t (&ChannelSpare)[kChannelEntries] = Channels.Block.ChannelSpare;
    int32_t (&ChannelMap)[kChannelEntries] = Channels.ChannelMap;

    // The table of the current country and reception; never null.
    std::unique_ptr<TTunerTable> Table;

private:
    void BuildTable(int32_t country, bool cable);
    void CopyTableToChannels();
};

// The tuner object.
extern TTunerProject TunerProject;

namespace vistrel::tuner {

// Auto-find parameters of a code (1000..1005; other codes sweep as NTSC, 1001).
struct AutoFindRow {
    int32_t code;
    const char* listText; // text of the setup dialog's auto-find list
    int start10kHz;       // first probe carrier
    int if10kHz;
    BandLimits oscillatorLimits; // compared with the oscillator, not the carrier
    int standard;                // decoder standard 0..7
    int modelFiveOffset;
};
const AutoFindRow& AutoFindParameters(int32_t code);

// The decoder standard (0..7) for a table's colour-standard code; -1 leaves the standard alone.
int DecoderStandardFor(uint8_t standardCode);

// "FreqMap.cfg" path of the auto find, as stored.
inline constexpr const char* kFreqMapFile = "c:\\FreqMap.cfg";

} // namespace vistrel::tuner
