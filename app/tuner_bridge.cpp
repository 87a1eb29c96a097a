// The tuner panel, its dialogs and the channel index inside the application: what they ask of the video
// window, the main window, the mode operations and the capture engine, and the calls through which
// those windows, the key map and the remote control press the tuner's controls.
#include "app/part_calls.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/show_video.h"
#include "app/key_handler.h"
#include "app/app_bridges.h"
#include "core/main_info.h"
#include "capture/capture_project.h"
#include "tuner/auto_scan_dialog.h"
#include "tuner/channel_index.h"
#include "tuner/tuner_panel.h"
#include "tuner/tuner_panel_host.h"
#include "tuner/tuner_windows.h"

#include <QApplication>
#include <QTimer>

namespace vistrel::app {
namespace {

class TunerPanelHostImpl final : public tuner::PanelHost {
public:
    QWidget* MainWindow() override { return frmMainWindow; }
    void SetMainWindowEnabled(bool enabled) override {
        if (frmMainWindow) frmMainWindow->setEnabled(enabled);
    }
    void ShowStatus(int kind) override {
        if (frmShowVideo) frmShowVideo->ShowStatus(kind);
    }
    void HideStatus() override {
        if (frmShowVideo) frmShowVideo->HideStatus();
    }
    void VideoWindowKeyUp(uint16_t vk, uint8_t shift) override {
        if (frmShowVideo) frmShowVideo->KeyUp(vk, shift);
    }
    void SetLiveWindowVisible(bool visible) override {
        if (frmShowVideo) frmShowVideo->setVisible(visible);
    }
    void SetRemoteTimer(bool on) override {
        if (!frmShowVideo) return;
        if (on)
            frmShowVideo->StartRemoteTimer();
        else
            frmShowVideo->timerRemoteControl->stop();
    }
    void KeyMap(uint16_t vk, uint8_t shift) override { ApplicationKey(vk, shift); }
    void HideOsd() override { ::HideOsd(); }
    bool EnterCaptureMode() override {
        ::EnterCaptureMode();
        return MainInfo && MainInfo->Mode >= 3 && MainInfo->Mode <= 5;
    }
    void EnterLiveMode() override { ::EnterLiveMode(); }
    void ResizeVideo(int width, int height, bool recentre) override {
        ::ResizeVideo(width, height, recentre);
    }
    bool CaptureRunning() override { return app::CaptureRunning(); }
    // Without a capture engine the thumbnails come from the card itself: nothing to set up.
    bool SetVideoFormat(int formatIndex, int sizeIndex) override {
        return CaptureProject ? CaptureProject->SetVideoFormat(formatIndex, sizeIndex, 0, 0) : true;
    }
    bool HasCaptureGrab() override { return CaptureProject && CaptureProject->CaptureWindow != nullptr; }
    bool GrabThumbnail(const std::string& file) override {
        return CaptureProject && CaptureProject->GrabThumbnail(file);
    }
    void OpenSetupTunerPage() override { OpenSetupPage(SetupPage::Tuner); }
    void ShowSetupDialogAgain() override {
        if (SetupDialogExists()) OpenSetupPage(SetupPage::Tuner);
    }
};

TunerPanelHostImpl host;

// The windows' side of the tuner and channel operations. At start-up the tuner is tuned before the
// windows exist: labels and numbers are then shown by the windows themselves once they are made.
class TunerWindowsImpl final : public tuner::TunerWindows {
public:
    bool MainWindowExists() override { return frmMainWindow != nullptr; }
    void SelectStandard(int standard) override { ::SelectStandard(standard); }
    void DisableAllWindows() override { ::DisableAllWindows(); }
    void EnableAllWindows() override { ::EnableAllWindows(); }
    void SetChannelUpDown(int channel) override {
        if (frmMainWindow) frmMainWindow->UpDownChannel->Position = channel;
    }
    void ShowChannelNumber(int channel) override {
        if (!frmMainWindow) return;
        frmMainWindow->panelChannelNumber->setText(QString::number(channel));
        frmMainWindow->panelChannelNumber->repaint();
    }
    void SetChannelSkip(bool skip) override {
        if (frmMainWindow) frmMainWindow->ChannelSkip = skip;
    }
    tuner::ScanProgress* ShowAutoScanDialog() override { return ::ShowAutoScanDialog(); }
    void HideChannelLabel() override {
        if (frmShowVideo) frmShowVideo->HideChannelLabel();
    }
    void ShowChannelLabel(const std::string& text, bool startTimer) override {
        if (frmShowVideo) frmShowVideo->ShowChannelLabel(QString::fromStdString(text), startTimer);
    }
    void StopTypingTimer() override {
        if (frmShowVideo) frmShowVideo->StopTypingTimer();
    }
    void RefreshVideoWindow() override {
        if (frmShowVideo && MainInfo) frmShowVideo->RefreshForMode(MainInfo->Mode);
    }
    void Beep() override { QApplication::beep(); }
};

TunerWindowsImpl windows;

} // namespace

void InstallTunerForms() {
    tuner::SetPanelHost(&host);
    tuner::SetWindows(&windows);
}

void SetTunerPanelShown(bool open) {
    open ? ::ShowTunerPanel() : ::HideTunerPanel();
}

QWidget* TunerPanelWindow() {
    return frmTunerPanel.data();
}

void PressTunerPanel(int control) {
    using tuner::PanelControl;
    switch (control) {
    case kTunerSapClick:
        tuner::PressTunerPanelControl(PanelControl::SapClick);
        break;
    case kTunerSapInvert:
        tuner::PressTunerPanelControl(PanelControl::SapInvert);
        break;
    case kTunerMuteClick:
        tuner::PressTunerPanelControl(PanelControl::MuteClick);
        break;
    case kTunerMuteInvert:
        tuner::PressTunerPanelControl(PanelControl::MuteInvert);
        break;
    case kTunerVolumeUp:
        tuner::PressTunerPanelControl(PanelControl::VolumeUp);
        break;
    case kTunerVolumeDown:
        tuner::PressTunerPanelControl(PanelControl::VolumeDown);
        break;
    default:
        if (control >= kTunerSetVolume0) tuner::SetTunerPanelVolumeStep(control - kTunerSetVolume0);
    }
}

} // namespace vistrel::app
