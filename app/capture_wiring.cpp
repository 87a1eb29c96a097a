// Start-up wiring of the capture parts: the one capture engine and its capture window, the start-up and
// shutdown steps that belong to them, the calls the windows make into the capture engine, and the
// windows as the engine reaches them.
#include "app/capture_operations.h"
#include "app/capture_window_adapter.h"
#include "core/main_info.h"
#include "app/part_calls.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/show_video.h"
#include "app/startup_steps.h"
#include "capture/capture_project.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/message_box.h"
#include "playback/capture_operation.h"
#include "playback/captured_files.h"
#include "tuner/tuner_panel.h"

#include <QTimer>
#include <filesystem>
#include <memory>

namespace vistrel::app {

namespace {

// The capture window of the video panel (one for the run, made when the video window is created).
std::unique_ptr<TVfwCaptureWindow> captureWindow;

void RemoteTimer(bool on);

// The windows as the capture engine and its start-capture dialog reach them.
class AppCaptureHost final : public capture::TCaptureHost {
public:
    bool OperationShown() override { return playback::OperationWindowShown(); }
    void MemoClear() override { playback::OperationMemoClear(); }
    void MemoAdd(const std::string& line) override { playback::OperationMemoAdd(line); }
    bool MemoVisible() override { return playback::OperationMemoVisible(); }
    void DiskLabels(const std::string& captured, const std::string& free) override {
        playback::OperationDiskLabels(captured, free);
    }
    bool PlayButtonEnabled() override { return playback::OperationPlayButtonEnabled(); }
    void EnablePlayButton() override { playback::OperationEnablePlayButton(); }
    void RefreshOperation() override { RefreshOperationWindow(); }
    void CapturingChanged(bool capturing) override {
        if (frmMainWindow) frmMainWindow->LockControls(capturing);
        if (frmShowVideo) frmShowVideo->SetToolbarEnabled(capturing);
    }
    bool TunerPanelShown() override { return ::TunerPanelShown; }
    void ShowTunerPanel(bool show) override { show ? ::ShowTunerPanel() : ::HideTunerPanel(); }
    bool LibraryShown() override { return PreviewShown; }
    void EnableLibrary(bool on) override {
        if (frmPreview) frmPreview->setEnabled(on);
    }
    void PostCaptureEnded() override {
        if (frmShowVideo) messages::PostAppMessage(frmShowVideo, 0x801D, 0, 0);
    }
    void RemoteTimer(bool on) override { app::RemoteTimer(on); }
    void Message(const std::string& text) override { ui::MessageBox(QString::fromStdString(text)); }
    bool ReconnectCaptureDriver(bool keepSize) override { return ::ReconnectCaptureDriver(keepSize); }
    bool ShowStillPicture(const std::string&) override {
        if (!frmShowVideo) return false;
        frmShowVideo->ShowCapturePreview();
        return frmShowVideo->PreviewShown;
    }
    void ResizeVideo(int w, int h, bool recentre) override { ::ResizeVideo(w, h, recentre); }
    void ShowModeControls() override {
        if (frmMainWindow && MainInfo) frmMainWindow->ShowModeControls(MainInfo->Mode, true);
    }
};

AppCaptureHost captureHost;

TCaptureProject& Engine() {
    if (!CaptureProject) CaptureProject = new TCaptureProject(captureHost);
    return *CaptureProject;
}

} // namespace

QWidget* CreateCaptureWindow(QWidget* videoPanel) {
    TCaptureProject& engine = Engine();
    engine.CaptureWindow = nullptr;
    captureWindow = std::make_unique<TVfwCaptureWindow>(videoPanel);
    engine.CaptureWindow = captureWindow.get();
    // The driver is looked for now; it is connected when a capture mode is entered, since in the live
    // modes the presenter owns the video port.
    engine.FindCaptureDriver();
    return captureWindow->Window().Widget();
}

void DestroyCaptureWindow() {
    if (CaptureProject) {
        CaptureProject->DisconnectDriver();
        CaptureProject->CaptureWindow = nullptr;
    }
    captureWindow.reset();
}

namespace {

void RemoteTimer(bool on) {
    if (!frmShowVideo) return;
    if (on)
        frmShowVideo->StartRemoteTimer();
    else
        frmShowVideo->timerRemoteControl->stop();
}

} // namespace

bool CaptureRunning() {
    return CaptureProject && CaptureProject->Capturing;
}
bool ConnectCaptureDriver() {
    return Engine().ConnectDriver(Engine().DriverIndex);
}
bool DisconnectCaptureDriver() {
    return Engine().DisconnectDriver();
}
void PlaceCaptureWindow(int x, int y, int w, int h) {
    if (Engine().CaptureWindow) Engine().CaptureWindow->Move(x, y, w, h);
}
void SetCaptureOverlay(bool on) {
    Engine().SetOverlay(on);
}
bool ReadCaptureStatus(int& w, int& h) {
    vfw::CaptureStatus status;
    if (!Engine().ReadStatus(status)) return false;
    w = int(status.imageWidth);
    h = int(status.imageHeight);
    return true;
}
void SendCaptureFormats() {
    TCaptureProject& e = Engine();
    e.SizeIndex = MainInfo->CAPTUREIMAGESIZEINDEX;
    e.FormatIndex = MainInfo->CAPTUREIMAGEFORMATINDEX;
    e.SetVideoFormat(e.FormatIndex, e.SizeIndex, 0, 0);
    e.SetAudioFormat(MainInfo->CAPTUREAUDIOINDEX);
}
void SendFallbackFormat() {
    Engine().SetVideoFormat(0, 4, 0, 0);
}
void SetCapturePictureSize(int w, int h) {
    Engine().SetVideoSize(w, h);
}
void SetCaptureOverlayAllowed(bool allowed) {
    Engine().SetOverlayAllowed(allowed);
}
void RepaintCaptureWindow() {
    if (captureWindow && captureWindow->Window().Widget()) captureWindow->Window().Widget()->update();
}
void SetTimeShiftBlocked(bool blocked) {
    TimeShiftBlocked = blocked;
}
void WriteTimerLog(int entry) {
    if (MainInfo) MainInfo->LogTimerEvent(entry);
}

int SetCaptureFileLimit() {
    Engine().FileSizeLimitMB = MainInfo && MainInfo->ExtendedFormatOn ? 20000 : 2000;
    return 0;
}

void DisconnectCaptureAtExit() {
    // A time-shift recording is only the buffer of its playback: closing the program ends it, and its
    // files go with the other pending deletions at the end of the shutdown instead of being left behind
    // on the disk.
    const bool timeShift =
        CaptureProject && CaptureProject->Capturing && MainInfo && MainInfo->RecordingKind == 1;
    const std::string buffer = timeShift ? CaptureProject->VideoFile : std::string();
    const bool recording = CaptureProject && CaptureProject->Capturing && !timeShift;
    DestroyCaptureWindow();
    // The capture ended with its window: no end notification comes any more.
    if (CaptureProject) CaptureProject->Capturing = false;
    if (!buffer.empty()) PendingDeletes.push_back(buffer);
    // A recording cut short this way is kept: it is listed as one that ended by itself would be.
    std::error_code ec;
    if (recording && std::filesystem::exists(prefix::MapPath(CaptureProject->VideoFile), ec))
        CaptureProject->AppendCapturedList();
}

void InstallCaptureOperations() {
    Engine();
}

} // namespace vistrel::app
