/*
 * Keeps the window operations and the audio object the tuner calls through, as atomic pointers, so
 * one thread may install them while another reads.
 */
#include "tuner/tuner_windows.h"

#include <QtGlobal>
#include <atomic>

namespace vistrel::tuner {
namespace {

std::atomic<TunerWindows*> installed{nullptr};

} // namespace

TunerWindows& Windows() {
    TunerWindows* w = installed.load();
    if (!w) qFatal("tuner: no windows connected");
    return *w;
}

void SetWindows(TunerWindows* windows) {
    installed.store(windows);
}

} // namespace vistrel::tuner

#include "tuner/tuner_hardware.h"

namespace vistrel::tuner {
namespace {
std::atomic<TunerAudio*> installedAudio{nullptr};
} // namespace

TunerAudio& Audio() {
    // Stands in while no audio is installed, so callers need no null check.
    static TunerAudio none;
    TunerAudio* a = installedAudio.load();
    return a ? *a : none;
}

void SetAudio(TunerAudio* audio) {
    installedAudio.store(audio);
}

} // namespace vistrel::tuner
