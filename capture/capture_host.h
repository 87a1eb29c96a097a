// What the capture engine and its start-capture dialog ask of the windows above them: the capture
// operation window's status lines and Play button, the video and main windows around a capture, the
// tuner panel and the library. The application implements it and hands it to the engine it creates.
#pragma once

#include <string>

namespace vistrel::capture {

class TCaptureHost {
public:
    // The capture operation window.
    virtual bool OperationShown() = 0;
    virtual void MemoClear() = 0;
    virtual void MemoAdd(const std::string& line) = 0;
    virtual bool MemoVisible() = 0;
    virtual void DiskLabels(const std::string& captured, const std::string& free) = 0;
    virtual bool PlayButtonEnabled() = 0;
    virtual void EnablePlayButton() = 0;
    virtual void RefreshOperation() = 0;
    // The video and main windows: a capture started (true) or ended (false).
    virtual void CapturingChanged(bool capturing) = 0;
    virtual bool TunerPanelShown() = 0;
    virtual void ShowTunerPanel(bool show) = 0;
    virtual bool LibraryShown() = 0;
    virtual void EnableLibrary(bool on) = 0;
    // Posts the capture-ended message to the video window.
    virtual void PostCaptureEnded() = 0;
    // The video window's remote-control timer.
    virtual void RemoteTimer(bool on) = 0;
    // The warnings of the disk check.
    virtual void Message(const std::string& text) = 0;
    // The start-capture dialog: reconnect the driver, show a still picture in the video window in place
    // of live video, resize the video window, refresh the main window's controls.
    virtual bool ReconnectCaptureDriver(bool keepSize) = 0;
    virtual bool ShowStillPicture(const std::string& file) = 0;
    virtual void ResizeVideo(int width, int height, bool recentre) = 0;
    virtual void ShowModeControls() = 0;

protected:
    ~TCaptureHost() = default;
};

} // namespace vistrel::capture
