// Muting, on the speaker side of the sound card's mixer, the source lines selected for recording, so that
// the live sound is silent while a recording plays back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vistrel::simcard {
class Card;
}

namespace vistrel::hardware {

// The mixer as this part needs it. Backends: ALSA (a sound card's simple elements) and the virtual card's.
class TMixerDevice {
public:
    virtual ~TMixerDevice() = default;
    // The wave-in destination's record selector: its item names and selection states. False when there is
    // no such destination, no selector control or no item.
    virtual bool RecordSelector(std::vector<std::string>& items, std::vector<bool>& selected) = 0;
    // The source lines of the destination that holds the wave-out source (the speakers). False when none.
    virtual bool SpeakerSources(std::vector<std::string>& names) = 0;
    // Sets the MUTE control of speaker source i; false when it has none.
    virtual bool SetSourceMute(size_t source, bool mute) = 0;
    // The speakers' destination line (destination 0): its master volume, 0..65535 a side, and its mute.
    // False when the mixer has no such control.
    virtual bool MasterVolume(uint32_t& left, uint32_t& right, bool& mute) {
        (void)left, (void)right, (void)mute;
        return false;
    }
    virtual bool SetMasterVolume(uint32_t left, uint32_t right, bool mute) {
        (void)left, (void)right, (void)mute;
        return false;
    }
};

// The mixer the main window opened (null: none).
void SetMixer(std::shared_ptr<TMixerDevice> mixer);
std::shared_ptr<TMixerDevice> CurrentMixer();

// The virtual card's mixer.
std::shared_ptr<TMixerDevice> OpenVirtualCardMixer(simcard::Card& card);
// The default ALSA card's mixer; null when ALSA is not built in or no card opens.
std::shared_ptr<TMixerDevice> OpenAlsaMixer(const std::string& device = "default");

} // namespace vistrel::hardware

// Mutes (or un-mutes) every speaker-side source line whose name equals a selected record item. True when
// the selector and the speaker destination were found, also when no name matched.
bool MuteRecordSources(bool mute);
