// The setup dialog and the captured-files library as the windows, the key map and the tuner panel open
// them.
#include "core/main_info.h"
#include "app/part_calls.h"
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

} // namespace

// The dialog is modal and exists once: while it is hidden for a channel scan it still runs its modal
// loop, so asking for it again (the auto-scan window closing, the remote's setup key) shows that one
// rather than stacking a second dialog over its settings.
bool OpenSetupPage(SetupPage page) {
    if (dlgSetting) {
        dlgSetting->setVisible(true);
        dlgSetting->raise();
        dlgSetting->activateWindow();
        return true;
    }
    ::OpenSetupDialog(PageNumber(page));
    return true;
}

bool SetupDialogExists() {
    return dlgSetting != nullptr;
}

void SetLibraryShown(bool show) {
    show ? ::ShowLibrary() : ::CloseLibrary();
}

void AddLastCapturedFile() {
    if (!CaptureProject) return;
    const bool video = CaptureProject->LastCaptureVideo;
    const std::string& name = video ? CaptureProject->VideoFile : CaptureProject->SnapshotFile;
    if (name.empty()) return;
    ::AddItem(name, video ? 1 : 0);
}

bool LibraryListEmpty() {
    return PreviewLibrary.Items.empty();
}

} // namespace vistrel::app
