// The parts built below the windows, connected to the windows: each installer fills its slots of
// TLaterParts and the hooks its part calls upward. Called once at start-up, before the windows exist;
// the slots find the windows when they are called.
#pragma once

namespace vistrel::app {

// Tuner panel, tuning and auto-scan dialogs, channel index.
void InstallTunerForms();
// Playback control and engines, the main window's slider and previews, the video panel as the playback
// destination, the growing recording's length, and the capture operation window's playback buttons.
void InstallPlaybackForms();
// The decoder (on-screen display, input, standard) and the card port's remote-control byte.
void InstallDecoderSlots();
// The audio chips, the picture values, the mixer's record lines and the shutdown.
void InstallChipSlots();

inline void InstallAppBridges() {
    InstallTunerForms();
    InstallPlaybackForms();
    InstallDecoderSlots();
    InstallChipSlots();
}

} // namespace vistrel::app
