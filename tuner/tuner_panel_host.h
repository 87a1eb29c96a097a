// What the tuner panel, its dialogs and the channel index ask of the windows and the capture engine
// above them.
//
// The forms live with the tuner, below the video window, the main window and the capture engine, so
// they reach those through PanelHost, which the application installs at start-up (SetPanelHost), before
// any of the forms can be opened; a form used without it is a fault and stops the program with a message.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace vistrel::tuner {

class PanelHost {
public:
    virtual ~PanelHost() = default;

    // --- Main window.
    virtual QWidget* MainWindow() = 0;
    virtual void SetMainWindowEnabled(bool enabled) = 0;

    // --- Video window.
    // The status line: 0 all parts, 1 volume, 2 audio, 3 mute, 4 label text 72.
    virtual void ShowStatus(int kind) = 0;
    // Empties the status line and hides it.
    virtual void HideStatus() = 0;
    // The video window's key-up handler (it passes the key to the key map unless a capture runs).
    virtual void VideoWindowKeyUp(uint16_t vk, uint8_t shift) = 0;
    virtual void SetLiveWindowVisible(bool visible) = 0;
    virtual void SetRemoteTimer(bool on) = 0;

    // --- The application's key map (no capture test: the caller makes it).
    virtual void KeyMap(uint16_t vk, uint8_t shift) = 0;

    // --- Mode switching and presentation.
    virtual void HideOsd() = 0;
    virtual bool EnterCaptureMode() = 0;
    virtual void EnterLiveMode() = 0;
    virtual void ResizeVideo(int width, int height, bool recentre) = 0;

    // --- Capture engine.
    virtual bool CaptureRunning() = 0;
    virtual bool SetVideoFormat(int formatIndex, int sizeIndex) = 0;
    // Grabs one frame in the current format into a bitmap file. false when the engine cannot; the
    // channel index then grabs the card's picture itself (GrabChannelThumbnail). Called from the
    // channel-index worker thread.
    virtual bool GrabThumbnail(const std::string& file) = 0;
    virtual bool HasCaptureGrab() = 0;

    // --- Setup dialog.
    virtual void OpenSetupTunerPage() = 0;
    // When the setup dialog exists, makes it visible again (after the auto-scan dialog closes).
    virtual void ShowSetupDialogAgain() = 0;
};

// The host in force.
PanelHost& Host();
// nullptr takes the host away. The caller keeps ownership.
void SetPanelHost(PanelHost* host);

} // namespace vistrel::tuner
