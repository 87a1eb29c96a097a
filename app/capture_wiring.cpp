// Start-up wiring of the capture parts: the one capture engine and its capture window, the start-up and
// shutdown steps that belong to them, the calls the windows make into the capture operations, and the
// calls the engine and the capture operation window make back up into the windows.
#include "app/capture_operations.h"
#include "app/capture_window_adapter.h"
#include "core/main_info.h"
#include "app/later_parts.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/show_video.h"
#include "app/startup_steps.h"
#include "capture/capture_project.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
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

TCaptureProject& Engine() {
    if (!CaptureProject) CaptureProject = new TCaptureProject();
    return *CaptureProject;
}

} // namespace

// The capture window goes before the video panel it lives in.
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

void InstallWindowCalls() {
    TLaterParts& l = Later();
    l.CaptureRunning = [] { return CaptureProject && CaptureProject->Capturing; };
    l.ConnectCaptureDriver = [] { return Engine().ConnectDriver(Engine().DriverIndex); };
    l.DisconnectCaptureDriver = [] { return Engine().DisconnectDriver(); };
    l.PlaceCaptureWindow = [](int x, int y, int w, int h) {
        if (Engine().CaptureWindow) Engine().CaptureWindow->Move(x, y, w, h);
    };
    l.SetCaptureOverlay = [](bool on) { Engine().SetOverlay(on); };
    l.ReadCaptureStatus = [](int& w, int& h) {
        vfw::CaptureStatus status;
        if (!Engine().ReadStatus(status)) return false;
        w = int(status.imageWidth);
        h = int(status.imageHeight);
        return true;
    };
    l.SendCaptureFormats = [] {
        TCaptureProject& e = Engine();
        e.SizeIndex = MainInfo->CAPTUREIMAGESIZEINDEX;
        e.FormatIndex = MainInfo->CAPTUREIMAGEFORMATINDEX;
        e.SetVideoFormat(e.FormatIndex, e.SizeIndex, 0, 0);
        e.SetAudioFormat(MainInfo->CAPTUREAUDIOINDEX);
    };
    l.SendFallbackFormat = [] { Engine().SetVideoFormat(0, 4, 0, 0); };
    l.SetCapturePictureSize = [](int w, int h) { Engine().SetVideoSize(w, h); };
    l.SetOverlayAllowed = [](bool allowed) { Engine().SetOverlayAllowed(allowed); };
    l.RepaintCaptureWindow = [] {
        if (captureWindow && captureWindow->Window().Widget()) captureWindow->Window().Widget()->update();
    };
    l.Snapshot = [] { return ::TakeSnapshot(); };
    l.CaptureFrames = [] { return ::CaptureFrames(); };
    l.CaptureVideo = [] { return ::CaptureVideo(); };
    l.StartTimeShifting = [] { return ::StartTimeShifting(); };
    l.StopCapture = [] { return ::StopCapture(); };
    l.CaptureStopped = [] { ::CaptureStopped(); };
    l.StartTimerRecording = [] { return ::StartTimerRecording(); };
    l.SetTimeShiftBlocked = [](bool blocked) { TimeShiftBlocked = blocked; };
    l.WriteTimerLog = [](int entry) {
        if (MainInfo) MainInfo->LogTimerEvent(entry);
    };
    l.StartScheduleSetup = [] { return ::StartScheduleAgentSetup(); };
    if (!l.AddLastCapturedFile) l.AddLastCapturedFile = AddLastCaptureToLibrary;
    if (!l.CaptureOperationShown) l.CaptureOperationShown = [] { return ::CaptureOperationShown; };
    if (!l.CaptureOperationWindow) l.CaptureOperationWindow = [] { return (QWidget*)frmCaptureOperation; };
}

void InstallEngineHooks() {
    playback::InstallOperationWindowHooks();
    capture::TCaptureHooks& h = capture::CaptureHooks();
    h.CapturingChanged = [](bool capturing) {
        if (frmMainWindow) frmMainWindow->LockControls(capturing);
        if (frmShowVideo) frmShowVideo->SetToolbarEnabled(capturing);
    };
    h.TunerPanelShown = [] { return ::TunerPanelShown; };
    h.ShowTunerPanel = [](bool show) { show ? ::ShowTunerPanel() : ::HideTunerPanel(); };
    h.LibraryShown = [] { return Call(Later().LibraryShown, false); };
    h.PostCaptureEnded = [] {
        if (frmShowVideo) messages::PostAppMessage(frmShowVideo, 0x801D, 0, 0);
    };
    h.RemoteTimer = RemoteTimer;
    h.ReconnectCaptureDriver = [](bool keepSize) { return ::ReconnectCaptureDriver(keepSize); };
    h.ShowStillPicture = [](const std::string&) {
        if (!frmShowVideo) return false;
        frmShowVideo->ShowCapturePreview();
        return frmShowVideo->PreviewShown;
    };
    h.ResizeVideo = [](int w, int h, bool recentre) { ::ResizeVideo(w, h, recentre); };
    h.ShowModeControls = [] {
        if (frmMainWindow && MainInfo) frmMainWindow->ShowModeControls(MainInfo->Mode, true);
    };

    playback::TOperationHooks& o = playback::OperationHooks();
    o.StartTimeShiftPlayback = [] { return ::StartTimeShiftPlayback(); };
    o.StopCapture = [] { return ::StopCapture(); };
    if (!o.MainWindowFrame)
        o.MainWindowFrame = [] { return frmMainWindow ? frmMainWindow->frameGeometry() : QRect(); };

    if (!playback::LibraryHooks().OpenWithSystem)
        playback::LibraryHooks().OpenWithSystem = [](const std::string& f) { return ::OpenWithSystem(f); };
    appcore::Hooks().SetOverlayAllowed = [](bool allowed) { Engine().SetOverlayAllowed(allowed); };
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
    InstallWindowCalls();
    InstallEngineHooks();
}

} // namespace vistrel::app
