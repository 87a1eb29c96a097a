// The global operations that move the application between its modes and present the live picture:
// live, capture and playback mode entry, full screen, wallpaper, input and standard, picture size,
// always on top, the on-screen display, and disabling all windows. Each ends by refreshing both
// windows.
#pragma once

#include <cstdint>
#include <string>

class TfrmMainWindow;
class TfrmShowVideo;

// The two windows (created at start-up, freed at shutdown).
extern TfrmMainWindow* frmMainWindow;
extern TfrmShowVideo* frmShowVideo;

// The playback mode (7 or 8) to return to when playback full screen ends.
extern uint8_t FullScreenReturnMode;
// The user's wallpaper, read when wallpaper mode ends.
extern char SavedWallpaper[256];

void EnterLiveMode();
void EnterCaptureMode();
void EnterPlaybackMode(bool openFile);
bool PreparePlaybackView();
bool ReconnectCaptureDriver(bool keepSize);
void ToggleFullScreen();
void ToggleWallpaper();
bool RestoreWallpaper();
bool SelectConnector(int connector, bool force);
bool SelectStandard(int standard);
void ResizeVideo(int width, int height, bool recentre);
void PlaceVideoPanel(int clientWidth, int clientHeight);
void ZoomVideo(int step);
void SizeStepUp();
void SizeStepDown();
void ShowSizeMenu(int x, int y);
void ToggleAlwaysOnTop();
void ShowOsd();
void HideOsd();
void DisableAllWindows();
void EnableAllWindows();

namespace vistrel::app {
// Refreshes both windows: ShowModeControls(Mode, relayout) and the video window's RefreshForMode.
void RefreshWindows(bool relayout = true);
// The file set as the desktop background in wallpaper mode (filled with the overlay's key colour).
inline constexpr const char* kColorKeyWallpaper = "Colorkey.bmp";
// Writes Colorkey.bmp into the Windows folder of the prefix when it is not there yet.
bool EnsureColorKeyBitmap();
// The desktop background of this session: set without writing the user's profile (the registry value
// keeps the user's own choice). False when the file cannot be found; an empty name clears it.
bool ApplyDesktopWallpaper(const std::string& file);
std::string DesktopWallpaper();
} // namespace vistrel::app
