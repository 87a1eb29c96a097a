/*
 * Picks the recording backend and opens it. A backend set through SetPreferredInput wins; under
 * Auto the profile entry decides, and failing that the presence of a virtual card. Only the ALSA
 * path falls back: when it yields nothing, the null input records instead.
 */
#include "platform/audio/wave_in.h"

#include "platform/profile/profile.h"
#include "simcard/card.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

namespace vistrel::audio {

namespace {

std::atomic<InputBackend> preferredInput{InputBackend::Auto};

// Says which input records, once for each input the process uses.
void Announce(const std::string& what) {
    // Guards the set across threads; the full text is the key, so each ALSA device name gets its
    // own line.
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard g(lock);
    if (said.insert(what).second) std::fprintf(stderr, "vistrel: sound input: %s\n", what.c_str());
}

} // namespace

void SetPreferredInput(InputBackend backend) {
    preferredInput = backend;
}

std::unique_ptr<WaveIn> OpenWaveIn(const WaveFormat& format, InDoneCallback done) {
    if (!UsableFormat(format)) return nullptr;
    InputBackend backend = preferredInput.load();
    // Kept when ALSA was preferred in code, since the profile is read only under Auto.
    std::string device = "default";
    if (backend == InputBackend::Auto) {
        const std::string named = profile::GetString("system.ini", "WaveIn", "Device", "");
        if (named == "card")
            backend = InputBackend::Card;
        else if (named == "null")
            backend = InputBackend::Null;
        else if (!named.empty()) {
            // Any other name goes to ALSA unchecked: Device=hw:1 opens "hw:1".
            backend = InputBackend::Alsa;
            device = named;
        } else {
            // The virtual card brings its own sound; a machine with a card of its own records from its sound
            // input, as the card's audio cable leads there.
            const bool virtualCard = simcard::Card::Instance().GetModel() != simcard::Model::None;
            backend = virtualCard ? InputBackend::Card : InputBackend::Alsa;
        }
    }
    if (backend == InputBackend::Card) {
        Announce("the virtual card");
        return OpenCardWaveIn(format, std::move(done));
    }
    if (backend == InputBackend::Alsa) {
        // The callback is copied here, not moved, because the null input below needs it if ALSA
        // fails.
        if (auto alsa = OpenAlsaWaveIn(format, done, device)) {
            Announce("ALSA device \"" + device + "\"");
            return alsa;
        }
        Announce("none (ALSA device \"" + device + "\" does not open): recording silence");
    } else {
        Announce("none: recording silence");
    }
    return OpenNullWaveIn(format, std::move(done));
}

#ifndef VISTREL_HAVE_ALSA
// Built without ALSA, the null result sends OpenWaveIn on to silence.
std::unique_ptr<WaveIn> OpenAlsaWaveIn(const WaveFormat&, InDoneCallback, const std::string&) {
    return nullptr;
}
#endif

} // namespace vistrel::audio
