// The setup dialog and the captured-files library inside the application: the slots through which the
// windows, the key map and the tuner panel open them, and the hooks through which they refresh the
// windows, switch modes and ask the player.
#pragma once

namespace vistrel::app {

// Fills the setup and library slots of Later() and the dialog's and the library's hooks. Called once at
// start-up, before the windows exist; the slots find the windows when they are called.
void InstallSetupAndLibrary();

} // namespace vistrel::app
