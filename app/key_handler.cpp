#include "app/key_handler.h"

#include "core/main_info.h"
#include "app/key_map.h"
#include "app/later_parts.h"
#include "app/main_window.h"
#include "app/mode_controls.h"
#include "app/operations.h"
#include "app/remote_control.h"
#include "app/show_video.h"
#include "app/startup.h"
#include "platform/clock/clock.h"
#include "platform/messages/messages.h"
#include "tuner/channel_selection.h"
#include "tuner/tuner_project.h"

#include <QApplication>
#include <QTimer>

using namespace vistrel::app;
using namespace vistrel::ui;

namespace {

bool CaptureRunning() {
    return Call(Later().CaptureRunning, false);
}
bool TunerPanel() {
    return Call(Later().TunerPanelShown, false);
}
void Playback(PlaybackCommand c) {
    Call(Later().Playback, false, c);
}

void SetupForMode() {
    Call(Later().OpenSetupDialog, false,
         IsCaptureMode(MainInfo->Mode) ? SetupPage::Capture : SetupPage::Video);
}

// Ends a channel being typed: the digits are dropped, the label hidden.
void DiscardTypedChannel() {
    if (!ChannelTyping) return;
    if (frmShowVideo) {
        frmShowVideo->StopTypingTimer();
        frmShowVideo->HideChannelLabel();
    }
    TypedChannel.clear();
    ChannelTyping = false;
}

} // namespace

void RequestExitApplication() {
    if (Later().ExitApplication)
        Later().ExitApplication();
    else
        vistrel::app::ExitApplication();
}

void ApplicationKey(uint16_t vk, ShiftState shift) {
    if (!MainInfo || vk == 0) return;
    const int mode = MainInfo->Mode;
    if (IsPlaybackMode(mode)) {
        const KeyResult r = MapPlaybackKey(vk, shift, Call(Later().EnginePlaying, false), mode);
        if (r.action == KeyAction::FullScreenToggle) {
            ToggleFullScreen();
            return;
        }
        if (!Call(Later().EngineExists, false)) return;
        switch (r.action) {
        case KeyAction::Forward:
            return Playback(PlaybackCommand::Forward);
        case KeyAction::Backward:
            return Playback(PlaybackCommand::Backward);
        case KeyAction::Pause:
            return Playback(PlaybackCommand::Pause);
        case KeyAction::Play:
            return Playback(PlaybackCommand::Play);
        case KeyAction::ReversePlay:
            return Playback(PlaybackCommand::ReversePlay);
        case KeyAction::GoToEnd:
            return Playback(PlaybackCommand::GoToEnd);
        case KeyAction::GoToStart:
            return Playback(PlaybackCommand::GoToStart);
        case KeyAction::StepBackward:
            return Playback(PlaybackCommand::StepBackward);
        case KeyAction::StepForward:
            return Playback(PlaybackCommand::StepForward);
        case KeyAction::TwoSpeed:
            return Playback(PlaybackCommand::TwoSpeed);
        case KeyAction::FourSpeed:
            return Playback(PlaybackCommand::FourSpeed);
        case KeyAction::HalfSpeed:
            return Playback(PlaybackCommand::HalfSpeed);
        case KeyAction::QuarterSpeed:
            return Playback(PlaybackCommand::QuarterSpeed);
        case KeyAction::Snapshot:
            Call(Later().Snapshot, false);
            return;
        default:
            return;
        }
    }
    const KeyResult r = MapLiveKey(vk, shift, mode, MainInfo->OsdVisible, MainInfo->VIDEOCONNECTOR);
    if (r.clearsTyping) ChannelTyping = false;
    if (r.needsTunerPanel && !TunerPanel()) return;
    switch (r.action) {
    case KeyAction::FullScreenToggle:
        ToggleFullScreen();
        break;
    case KeyAction::OsdKey:
        if (frmShowVideo) frmShowVideo->OSDKey(vk);
        break;
    case KeyAction::ChannelDigit:
        if (frmShowVideo) frmShowVideo->StartDigitEntry(r.digit);
        break;
    case KeyAction::ChannelScan:
        StartChannelScan(MainInfo->NATIONCODE);
        break;
    case KeyAction::StatusDisplay:
        if (frmShowVideo) frmShowVideo->ShowStatus(0);
        break;
    case KeyAction::SapToggle:
        if (r.withCtrl) Run(Later().TunerPanelAction, int(kTunerSapClick));
        Run(Later().TunerPanelAction, int(kTunerSapInvert));
        break;
    case KeyAction::MuteToggle:
        if (r.withCtrl) Run(Later().TunerPanelAction, int(kTunerMuteClick));
        Run(Later().TunerPanelAction, int(kTunerMuteInvert));
        break;
    case KeyAction::ChannelIndex:
        Run(Later().ShowChannelIndex);
        break;
    case KeyAction::WallpaperToggle:
        ToggleWallpaper();
        break;
    case KeyAction::ZoomOrNextChannel:
    case KeyAction::ZoomOrPreviousChannel: {
        DiscardTypedChannel();
        const bool next = r.action == KeyAction::ZoomOrNextChannel;
        if (r.zoomStep != 0)
            ZoomVideo(r.zoomStep);
        else if (MainInfo->VIDEOCONNECTOR == 2)
            next ? NextChannel(true) : PreviousChannel(true);
        break;
    }
    case KeyAction::LiveMode:
        EnterLiveMode();
        break;
    case KeyAction::CaptureMode:
        EnterCaptureMode();
        break;
    case KeyAction::Snapshot:
        Call(Later().Snapshot, false);
        break;
    case KeyAction::CaptureFrames:
        Call(Later().CaptureFrames, false);
        break;
    case KeyAction::CaptureVideo:
        Call(Later().CaptureVideo, false);
        break;
    case KeyAction::SetupDialog:
        SetupForMode();
        break;
    case KeyAction::VolumeDown:
        Run(Later().TunerPanelAction, int(kTunerVolumeDown));
        break;
    case KeyAction::VolumeUp:
        Run(Later().TunerPanelAction, int(kTunerVolumeUp));
        break;
    default:
        break;
    }
}

void PollRemoteControl() {
    if (vistrel::messages::FindWindow("ZOVA_REMOTE_AGENT")) return;
    const int byte = Call(Later().ReadRemotePortByte, -1);
    if (byte < 0) return;
    const int key = RemoteKeyFromPortByte(uint8_t(byte));
    if (key < 0) return;
    const uint32_t now = vistrel::clock::Ticks();
    if (!RemoteKeyActs(key, TunerProject.RemoteKey, uint32_t(TunerProject.RemoteTick), now)) return;
    if (frmShowVideo) frmShowVideo->timerRemoteControl->stop();
    TunerProject.RemoteKey = uint8_t(key);
    ExecuteRemoteCommand(RemoteKeyToCommand(key));
    TunerProject.RemoteTick = int32_t(vistrel::clock::Ticks());
    if (frmShowVideo) frmShowVideo->timerRemoteControl->start();
}

void ExecuteRemoteCommand(int command) {
    if (!MainInfo) return;
    const int mode = MainInfo->Mode;
    const bool capture = CaptureRunning();
    const bool playback = IsPlaybackMode(mode);
    const bool liveTuner = !capture && !playback && MainInfo->VIDEOCONNECTOR == 2;
    const bool tunerPanelUse = MainInfo->VIDEOCONNECTOR == 2 && TunerPanel();
    const bool opWindow = Call(Later().CaptureOperationShown, false);
    switch (command) {
    case kRcChannelUp:
        if (liveTuner) NextChannel(frmMainWindow ? frmMainWindow->ChannelSkip : false);
        break;
    case kRcChannelDown:
        if (liveTuner) PreviousChannel(frmMainWindow ? frmMainWindow->ChannelSkip : false);
        break;
    case kRcRecall:
        if (liveTuner) TuneToChannel(TunerProject.RecallChannel, false);
        break;
    case kRcScan:
        if (liveTuner) StartChannelScan(MainInfo->NATIONCODE);
        break;
    case kRcChannelIndex:
        if (!capture) Run(Later().ShowChannelIndex);
        break;
    case kRcFullScreen:
        if (liveTuner) ToggleFullScreen();
        break;
    case kRcStatus:
        if (liveTuner && frmShowVideo) frmShowVideo->ShowStatus(0);
        break;
    case kRcVolumeUp:
    case kRcVolumeDown:
    case kRcMute: {
        const int op = command == kRcVolumeUp     ? kOpVolumeUp
                       : command == kRcVolumeDown ? kOpVolumeDown
                                                  : kOpMute;
        if (playback && opWindow) Run(Later().CaptureOperationAction, op);
        if (tunerPanelUse) {
            if (command == kRcMute) {
                Run(Later().TunerPanelAction, int(kTunerMuteInvert));
                Run(Later().TunerPanelAction, int(kTunerMuteClick));
            } else {
                Run(Later().TunerPanelAction,
                    int(command == kRcVolumeUp ? kTunerVolumeUp : kTunerVolumeDown));
            }
        }
        break;
    }
    case kRcSap:
        if (liveTuner && TunerPanel()) {
            Run(Later().TunerPanelAction, int(kTunerSapInvert));
            Run(Later().TunerPanelAction, int(kTunerSapClick));
        }
        break;
    case kRcPlay:
        if (playback)
            Playback(PlaybackCommand::Play);
        else if (opWindow)
            Run(Later().CaptureOperationAction, int(kOpPlayTimeShift));
        break;
    case kRcRecord:
        if (capture || playback) break;
        if (IsLiveMode(MainInfo->Mode)) EnterCaptureMode();
        if (IsCaptureMode(MainInfo->Mode)) {
            const bool ask = MainInfo->CAPTUREASK;
            MainInfo->CAPTUREASK = false;
            Call(Later().CaptureVideo, false);
            MainInfo->CAPTUREASK = ask;
        }
        break;
    case kRcTimeShift:
        if (!capture) Call(Later().StartTimeShifting, false);
        break;
    case kRcPause:
        if (playback) Playback(PlaybackCommand::Pause);
        break;
    case kRcStop:
        if (playback) {
            Run(Later().ClosePlayback, capture);
        } else if (opWindow) {
            Run(Later().CaptureOperationAction, int(kOpStopRecording));
        } else if (Call(Later().AutoScanShown, false)) {
            Run(Later().AutoScanAbortOrExit);
        } else if (Call(Later().ChannelIndexShown, false)) {
            Run(Later().CloseChannelIndex);
        } else if (Call(Later().LibraryShown, false)) {
            Run(Later().ShowLibrary, false);
        }
        break;
    case kRcJumpForward:
        if (playback) Playback(PlaybackCommand::JumpForward);
        break;
    case kRcJumpBack:
        if (playback) Playback(PlaybackCommand::JumpBack);
        break;
    case kRcSnapshot:
        if (IsLiveMode(MainInfo->Mode)) EnterCaptureMode();
        Call(Later().Snapshot, false);
        break;
    case kRcFaster:
        if (playback) Playback(PlaybackCommand::Faster);
        break;
    case kRcSlower:
        if (playback) Playback(PlaybackCommand::Slower);
        break;
    case kRcOsd:
        if (!capture && !playback && frmShowVideo) frmShowVideo->btnShowOSDSetupClick();
        break;
    case kRcUp:
    case kRcDown:
        if (!capture && !playback && frmShowVideo) frmShowVideo->KeyUp(command == kRcUp ? VK_UP : VK_DOWN, 0);
        break;
    case kRcLeft:
    case kRcRight:
        if (capture || playback) break;
        if (Call(Later().ChannelIndexShown, false))
            Run(Later().ChannelIndexPage, command == kRcRight);
        else if (frmShowVideo)
            frmShowVideo->KeyUp(command == kRcLeft ? VK_LEFT : VK_RIGHT, 0);
        break;
    case kRcExit:
        if (capture && opWindow) Run(Later().CaptureOperationAction, int(kOpStopRecording));
        RequestExitApplication();
        break;
    default:
        if (command >= kRcDigit0 && command <= kRcDigit0 + 9 && liveTuner && frmShowVideo)
            frmShowVideo->StartDigitEntry(command - kRcDigit0);
        break;
    }
}
