#include "platform/audio/wave_out.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vistrel::audio {

namespace {
std::atomic<Backend> preferred{Backend::Auto};

bool Playable(const WaveFormat& f) {
    return (f.channels == 1 || f.channels == 2) && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.samplesPerSecond >= 1000 && f.samplesPerSecond <= 192000;
}
} // namespace

void SetPreferredBackend(Backend backend) {
    preferred = backend;
}

Backend PreferredBackend() {
    // VISTREL_AUDIO=null makes a machine play silently without asking the sound system at all;
    // VISTREL_AUDIO=capture does the same and keeps what was played.
    if (preferred.load() == Backend::Auto) {
        const char* env = std::getenv("VISTREL_AUDIO");
        if (env && std::strcmp(env, "null") == 0) return Backend::Null;
        if (env && std::strcmp(env, "capture") == 0) return Backend::Capture;
    }
    return preferred.load();
}

namespace {
// Which output plays the sound is told once on the terminal, the first time one is opened.
void Announce(const char* what) {
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) std::fprintf(stderr, "vistrel: sound output: %s\n", what);
}
} // namespace

std::unique_ptr<WaveOut> OpenWaveOut(const WaveFormat& format, DoneCallback done) {
    if (!Playable(format)) return nullptr;
    const Backend backend = PreferredBackend();
    if (backend == Backend::Capture) return OpenCaptureWaveOut(format, std::move(done));
    if (backend != Backend::Null) {
        QuietAlsaErrors();
        if (auto alsa = OpenAlsaWaveOut(format, done)) {
            Announce("the ALSA default device");
            return alsa;
        }
        Announce("none (no sound device could be opened; playing silently)");
    }
    return OpenNullWaveOut(format, std::move(done));
}

#ifndef VISTREL_HAVE_ALSA
std::unique_ptr<WaveOut> OpenAlsaWaveOut(const WaveFormat&, DoneCallback) {
    return nullptr;
}
void QuietAlsaErrors() {}
#endif

} // namespace vistrel::audio
