#include "app/setup_library_bridge.h"

#include "core/main_info.h"
#include "app/later_parts.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/setup_dialog.h"
#include "app/show_video.h"
#include "capture/capture_project.h"
#include "playback/captured_files.h"
#include "playback/playback_control.h"

#include <QComboBox>

namespace vistrel::app {
namespace {

int Mode() {
    return MainInfo ? MainInfo->Mode : 0;
}

// Page numbers of the dialog: Snapshot/Playback is page 4.
int PageNumber(SetupPage page) {
    switch (page) {
    case SetupPage::Video:
        return 0;
    case SetupPage::Capture:
        return 1;
    case SetupPage::Tuner:
        return 2;
    case SetupPage::Playback:
        return 4;
    }
    return 0;
}

// The dialog is modal and exists once: while it is hidden for a channel scan it still runs its modal
// loop, so asking for it again (the auto-scan window closing, the remote's setup key) shows that one
// rather than stacking a second dialog over its settings.
bool OpenSetup(SetupPage page) {
    if (dlgSetting) {
        dlgSetting->setVisible(true);
        dlgSetting->raise();
        dlgSetting->activateWindow();
        return true;
    }
    ::OpenSetupDialog(PageNumber(page));
    return true;
}

// Message 0x8017 follows a finished recording: the engine's last file goes into the library.
void AddLastCapture() {
    if (!CaptureProject) return;
    const bool video = CaptureProject->LastCaptureVideo;
    const std::string& name = video ? CaptureProject->VideoFile : CaptureProject->SnapshotFile;
    if (name.empty()) return;
    ::AddItem(name, video ? 1 : 0);
}

void InstallSlots() {
    TLaterParts& l = Later();
    l.OpenSetupDialog = OpenSetup;
    l.SetupDialogExists = [] { return dlgSetting != nullptr; };
    l.LibraryShown = [] { return PreviewShown; };
    l.ShowLibrary = [](bool show) { show ? ::ShowLibrary() : ::CloseLibrary(); };
    l.AddLastCapturedFile = AddLastCapture;
    l.LibraryListEmpty = [] { return PreviewLibrary.Items.empty(); };
}

void InstallSetupHooks() {
    TSetupHooks& h = SetupHooks();
    h.HideOsd = [] { ::HideOsd(); };
    h.SelectStandard = [](int standard) { ::SelectStandard(standard); };
    h.ResizeVideo = [](int w, int hgt, bool recentre) { ::ResizeVideo(w, hgt, recentre); };
    // The main window's box, which may show a standard the card detected rather than the stored one.
    h.StandardIndex = [] {
        if (frmMainWindow && frmMainWindow->comboxVideoStandard)
            return frmMainWindow->comboxVideoStandard->currentIndex();
        return MainInfo ? int(MainInfo->VIDEOSTANDARD) : 0;
    };
    h.ShowModeControls = [](int mode) {
        if (frmMainWindow) frmMainWindow->ShowModeControls(mode, false);
    };
    h.RefreshForMode = [](int mode) {
        if (frmShowVideo) frmShowVideo->RefreshForMode(mode);
    };
    h.SetMainWindowEnabled = [](bool on) {
        if (frmMainWindow) frmMainWindow->setEnabled(on);
    };
}

void InstallLibraryHooks() {
    playback::TLibraryHooks& h = playback::LibraryHooks();
    h.UpdateWindows = [] {
        if (MainInfo) RefreshWindows(false);
    };
    h.PlayingFile = []() -> std::string {
        if (!PlayMovieProject || PlayMovieProject->state.load() == TPlayState::Closed) return {};
        return AVIPlayInfo.fileName;
    };
    h.EnterPlaybackMode = [](bool openFile) {
        ::EnterPlaybackMode(openFile);
        return Mode() >= 6 && Mode() <= 9;
    };
    h.PreparePlaybackView = [] { return ::PreparePlaybackView(); };
    h.CapturePreviewShown = [] { return frmShowVideo && frmShowVideo->PreviewShown; };
    h.HideCapturePreview = [] {
        if (frmShowVideo) frmShowVideo->HideCapturePreview();
    };
}

} // namespace

void InstallSetupAndLibrary() {
    InstallSlots();
    InstallSetupHooks();
    InstallLibraryHooks();
}

} // namespace vistrel::app
