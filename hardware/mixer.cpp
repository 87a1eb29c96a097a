/*
 * Finds the playback lines that have the same names as the selected recording inputs and switches
 * their mute, through either an ALSA or a virtual-card backend. An opened backend is published
 * with SetMixer and fetched as a shared pointer, so a caller keeps its mixer alive even if it is
 * replaced meanwhile. The mutex covers that pointer, not the operations on the mixer itself. With
 * ALSA, a source number is a position in the list SpeakerSources last built, so that list must be
 * read before a source is muted.
 */
#include "hardware/mixer.h"

#include "simcard/card.h"

#include <algorithm>
#include <mutex>

#ifdef VISTREL_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace vistrel::hardware {
namespace {

std::mutex mixerMu;
std::shared_ptr<TMixerDevice> currentMixer;

// Keeps a reference to the card and owns nothing, so the card must outlive every shared pointer to
// this mixer.
class VirtualCardMixer final : public TMixerDevice {
public:
    explicit VirtualCardMixer(simcard::Card& card) : card_(card) {}
    bool RecordSelector(std::vector<std::string>& items, std::vector<bool>& selected) override {
        // Both vectors are filled from this one copy, so names and selection flags describe the
        // same state.
        auto m = card_.Mixer();
        items = m.recordItems;
        selected = m.recordSelected;
        return !items.empty();
    }
    bool SpeakerSources(std::vector<std::string>& names) override {
        names = card_.Mixer().speakerSources;
        return !names.empty();
    }
    bool SetSourceMute(size_t source, bool mute) override { return card_.SetSpeakerMute(source, mute); }
    bool MasterVolume(uint32_t& left, uint32_t& right, bool& mute) override {
        const auto m = card_.Mixer();
        left = m.masterLeft;
        right = m.masterRight;
        mute = m.masterMuted;
        return true;
    }
    bool SetMasterVolume(uint32_t left, uint32_t right, bool mute) override {
        card_.SetMaster(left, right, mute);
        return true;
    }

private:
    simcard::Card& card_;
};

#ifdef VISTREL_HAVE_ALSA
// The handler is variadic because ALSA's error handler type is; it drops the message.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA's simple elements: those with a capture switch form the record selector (switch on = selected),
// those with a playback switch are the speaker-side sources (switch off = muted).
class AlsaMixer final : public TMixerDevice {
public:
    ~AlsaMixer() override {
        if (handle_) snd_mixer_close(handle_);
    }
    bool Open(const std::string& device) {
        // Without a sound card ALSA reports every device it fails to find on stderr; the program says
        // itself which output it uses, once.
        static std::once_flag quiet;
        // The handler is process-wide, so it is installed once, before the first open could report
        // anything.
        std::call_once(quiet, [] { snd_lib_error_set_handler(IgnoreAlsaError); });
        if (snd_mixer_open(&handle_, 0) < 0) return false;
        if (snd_mixer_attach(handle_, device.c_str()) < 0 ||
            snd_mixer_selem_register(handle_, nullptr, nullptr) < 0 || snd_mixer_load(handle_) < 0) {
            // Closing here and clearing the handle keeps the destructor from closing it a second
            // time.
            snd_mixer_close(handle_);
            handle_ = nullptr;
            return false;
        }
        return true;
    }
    bool RecordSelector(std::vector<std::string>& items, std::vector<bool>& selected) override {
        items.clear();
        selected.clear();
        for (auto* e = snd_mixer_first_elem(handle_); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_capture_switch(e)) continue;
            int on = 0;
            // The front left switch stands for the whole element.
            snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on);
            items.push_back(snd_mixer_selem_get_name(e));
            selected.push_back(on != 0);
        }
        return !items.empty();
    }
    bool SpeakerSources(std::vector<std::string>& names) override {
        names.clear();
        sources_.clear();
        for (auto* e = snd_mixer_first_elem(handle_); e; e = snd_mixer_elem_next(e)) {
            // An element with a volume but no switch is listed too; SetSourceMute later returns
            // false for it.
            if (!snd_mixer_selem_is_active(e) ||
                !(snd_mixer_selem_has_playback_switch(e) || snd_mixer_selem_has_playback_volume(e)))
                continue;
            names.push_back(snd_mixer_selem_get_name(e));
            // Pushed in step with names, so index i means the same element in both lists.
            sources_.push_back(e);
        }
        return !names.empty();
    }
    // The master element, scaled between its own range and 0..65535; its playback switch off is mute.
    bool MasterVolume(uint32_t& left, uint32_t& right, bool& mute) override {
        snd_mixer_elem_t* e = Master();
        long lo = 0, hi = 0, l = 0, r = 0;
        // Rejecting an empty range also protects the divisions by hi - lo below.
        if (!e || snd_mixer_selem_get_playback_volume_range(e, &lo, &hi) < 0 || hi <= lo) return false;
        snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &l);
        // When the right channel cannot be read, the left value is reported for both sides.
        if (snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_RIGHT, &r) < 0) r = l;
        // With a range of 0..64, position 32 gives 32 * 65535 / 64 = 32767 and position 64 gives
        // 65535.
        left = uint32_t((l - lo) * 65535 / (hi - lo));
        right = uint32_t((r - lo) * 65535 / (hi - lo));
        int on = 1;
        if (snd_mixer_selem_has_playback_switch(e))
            snd_mixer_selem_get_playback_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on);
        mute = on == 0;
        return true;
    }
    bool SetMasterVolume(uint32_t left, uint32_t right, bool mute) override {
        snd_mixer_elem_t* e = Master();
        long lo = 0, hi = 0;
        if (!e || snd_mixer_selem_get_playback_volume_range(e, &lo, &hi) < 0 || hi <= lo) return false;
        // Inputs above 65535 are clamped, so the result stays within lo..hi. With a range of
        // 0..64, 32768 gives 32 and 65535 gives 64.
        auto scale = [&](uint32_t v) { return lo + long(std::min<uint32_t>(v, 65535)) * (hi - lo) / 65535; };
        bool ok = snd_mixer_selem_set_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, scale(left)) >= 0;
        // The call stands before "&& ok" so that the right side is still set when the left one
        // failed; the switch below follows the same pattern.
        if (!snd_mixer_selem_is_playback_mono(e))
            ok = snd_mixer_selem_set_playback_volume(e, SND_MIXER_SCHN_FRONT_RIGHT, scale(right)) >= 0 && ok;
        if (snd_mixer_selem_has_playback_switch(e))
            ok = snd_mixer_selem_set_playback_switch_all(e, mute ? 0 : 1) >= 0 && ok;
        return ok;
    }
    bool SetSourceMute(size_t source, bool mute) override {
        // Before SpeakerSources has run the list is empty, so every index is refused here.
        if (source >= sources_.size() || !snd_mixer_selem_has_playback_switch(sources_[source])) return false;
        return snd_mixer_selem_set_playback_switch_all(sources_[source], mute ? 0 : 1) >= 0;
    }

private:
    // "Master" when the card has it, else the first element with a playback volume.
    snd_mixer_elem_t* Master() {
        snd_mixer_elem_t* first = nullptr;
        for (auto* e = snd_mixer_first_elem(handle_); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_playback_volume(e)) continue;
            // An exact "Master" ends the search at once, even when another usable element came
            // earlier.
            if (std::string(snd_mixer_selem_get_name(e)) == "Master") return e;
            if (!first) first = e;
        }
        return first;
    }

    snd_mixer_t* handle_ = nullptr;
    // The elements belong to handle_ and are not freed here; they must not be used after it is
    // closed.
    std::vector<snd_mixer_elem_t*> sources_;
};
#endif

} // namespace

void SetMixer(std::shared_ptr<TMixerDevice> mixer) {
    std::lock_guard lock(mixerMu);
    currentMixer = std::move(mixer);
}

std::shared_ptr<TMixerDevice> CurrentMixer() {
    std::lock_guard lock(mixerMu);
    return currentMixer;
}

std::shared_ptr<TMixerDevice> OpenVirtualCardMixer(simcard::Card& card) {
    return std::make_shared<VirtualCardMixer>(card);
}

std::shared_ptr<TMixerDevice> OpenAlsaMixer(const std::string& device) {
#ifdef VISTREL_HAVE_ALSA
    auto m = std::make_shared<AlsaMixer>();
    if (m->Open(device)) return m;
#else
    (void)device;
#endif
    return nullptr;
}

} // namespace vistrel::hardware

bool MuteRecordSources(bool mute) {
    auto mixer = vistrel::hardware::CurrentMixer();
    if (!mixer) return false;
    // The item and line tables hold 32 entries; further selector items and speaker sources are not handled.
    constexpr size_t kTable = 32;
    std::vector<std::string> items, sources;
    std::vector<bool> selected;
    if (!mixer->RecordSelector(items, selected)) return false;
    // Besides the names, this call fills the ALSA backend's element list that SetSourceMute
    // indexes below.
    if (!mixer->SpeakerSources(sources)) return false;
    items.resize(std::min(items.size(), kTable));
    sources.resize(std::min(sources.size(), kTable));
    // Gives every remaining item a flag; an item without one counts as not selected.
    selected.resize(items.size(), false);
    // Each speaker source goes to the first item of exactly its name that has no line yet.
    std::vector<int> line(items.size(), -1);
    // Duplicate names pair up in order. Items Line, CD, Line with sources Line, Line, CD give line
    // = {0, 2, 1}: the second Line source skips item 0, which is taken, and goes to item 2.
    for (size_t s = 0; s < sources.size(); ++s)
        for (size_t i = 0; i < items.size(); ++i)
            if (line[i] < 0 && items[i] == sources[s]) {
                line[i] = int(s);
                break;
            }
    // The result of SetSourceMute is ignored, so a source without a mute switch does not stop the
    // others.
    for (size_t i = 0; i < items.size(); ++i)
        if (selected[i] && line[i] >= 0) mixer->SetSourceMute(size_t(line[i]), mute);
    return true;
}
