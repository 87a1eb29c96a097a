// What the tuner panel, its dialogs and the channel index ask of the windows and the capture engine
// above them.
//
// The forms live with the tuner, below the video window, the main window and the capture engine, so
// they reach those through PanelHost, which the application installs at start-up (SetPanelHost). Until
// then every operation does nothing and reports failure, so a form works on its own in a test and no
// caller takes a missing window for a done job.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace vistrel::tuner {

class PanelHost {
public:
    virtual ~PanelHost() = default;

    // --- Main window.
    virtual QWidget* MainWindow() { return nullptr; }
    virtual void SetMainWindowEnabled(bool /*enabled*/) {}

    // --- Video window.
    // The status line: 0 all parts, 1 volume, 2 audio, 3 mute, 4 label text 72.
    virtual void ShowStatus(int /*kind*/) {}
    // Empties the status line and hides it.
    virtual void HideStatus() {}
    // The video window's key-up handler (it passes the key to the key map unless a capture runs).
    virtual void VideoWindowKeyUp(uint16_t /*vk*/, uint8_t /*shift*/) {}
    virtual void SetLiveWindowVisible(bool /*visible*/) {}
    virtual void SetRemoteTimer(bool /*on*/) {}

    // --- The application's key map (no capture test: the caller makes it).
    virtual void KeyMap(uint16_t /*vk*/, uint8_t /*shift*/) {}

    // --- Mode switching and presentation.
    virtual void HideOsd() {}
    virtual bool EnterCaptureMode() { return false; }
    virtual void EnterLiveMode() {}
    virtual void ResizeVideo(int /*width*/, int /*height*/, bool /*recentre*/) {}

    // --- Capture engine.
    virtual bool CaptureRunning() { return false; }
    virtual bool SetVideoFormat(int /*formatIndex*/, int /*sizeIndex*/) { return false; }
    // Grabs one frame in the current format into a bitmap file. false when the engine cannot; the
    // channel index then grabs the card's picture itself (GrabChannelThumbnail). Called from the
    // channel-index worker thread.
    virtual bool GrabThumbnail(const std::string& /*file*/) { return false; }
    virtual bool HasCaptureGrab() { return false; }

    // --- Setup dialog.
    virtual void OpenSetupTunerPage() {}
    // When the setup dialog exists, makes it visible again (after the auto-scan dialog closes).
    virtual void ShowSetupDialogAgain() {}
};

// The host in force (a do-nothing host until the application installs its own).
PanelHost& Host();
// nullptr restores the do-nothing host. The caller keeps ownership.
void SetPanelHost(PanelHost* host);

} // namespace vistrel::tuner
