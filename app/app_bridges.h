// The parts below the windows connected to the windows: each hands its part the windows as that part
// reaches them (the interfaces of the tuner panel, the playback layer and the capture operation
// window). Called once at start-up, before the windows exist; the windows are found when they are
// called.
#pragma once

namespace vistrel::app {

// Tuner panel, tuning and auto-scan dialogs, channel index.
void InstallTunerForms();
// Playback control and engines, the library and the capture operation window.
void InstallPlaybackForms();

inline void InstallAppBridges() {
    InstallTunerForms();
    InstallPlaybackForms();
}

} // namespace vistrel::app
