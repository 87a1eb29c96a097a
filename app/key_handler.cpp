/*
 * Turns key presses and infrared remote codes into calls on the mode, playback, tuner and capture
 * operations. A key goes through one of two mapping functions, chosen by the current mode, and the
 * handler then checks the conditions that came with the result and carries out its action. A
 * remote byte is read from the card, translated and filtered for repeats before it reaches the
 * command switch, which makes its own mode checks. Both paths read the mode from MainInfo at the
 * moment of the call and carry out no action while it is null.
 */
#include "app/key_handler.h"
#include "app/capture_operations.h"
#include "playback/capture_operation.h"
#include "playback/captured_files.h"
#include "tuner/auto_scan_dialog.h"
#include "tuner/channel_index.h"
#include "tuner/tuner_panel.h"

#include "core/main_info.h"
#include "app/key_map.h"
#include "app/part_calls.h"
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

bool TunerPanel() {
    return ::TunerPanelShown;
}

void SetupForMode() {
    OpenSetupPage(IsCaptureMode(MainInfo->Mode) ? SetupPage::Capture : SetupPage::Video);
}

// Ends a channel being typed: the digits are dropped, the label hidden.
void DiscardTypedChannel() {
    if (!ChannelTyping) return;
    if (frmShowVideo) {
        // The timer stops before the digits go, so it cannot fire for a channel number that has
        // just been dropped.
        frmShowVideo->StopTypingTimer();
        frmShowVideo->HideChannelLabel();
    }
    TypedChannel.clear();
    ChannelTyping = false;
}

} // namespace

void RequestExitApplication() {
    vistrel::app::ExitApplication();
}

// The same key can differ between the two maps: Space plays or pauses in the playback modes and
// has no action in the others. A vk of 0 is dropped before either map sees it.
void ApplicationKey(uint16_t vk, ShiftState shift) {
    if (!MainInfo || vk == 0) return;
    const int mode = MainInfo->Mode;
    if (IsPlaybackMode(mode)) {
        const KeyResult r = MapPlaybackKey(vk, shift, EnginePlaying(), mode);
        // Handled ahead of the engine test, so Esc can leave full screen playback even when no
        // engine exists. The other playback actions need the engine and are dropped without it.
        if (r.action == KeyAction::FullScreenToggle) {
            ToggleFullScreen();
            return;
        }
        if (!EngineExists()) return;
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
            ::TakeSnapshot();
            return;
        default:
            return;
        }
    }
    const KeyResult r = MapLiveKey(vk, shift, mode, MainInfo->OsdVisible, MainInfo->VIDEOCONNECTOR);
    // Plus and minus come with clearsTyping false, because DiscardTypedChannel returns at once
    // when ChannelTyping is already false and would leave the timer running and the label up. This
    // line stands before the tuner panel test, so a key refused there still ends the typing.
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
        if (r.withCtrl) PressTunerPanel(int(kTunerSapClick));
        PressTunerPanel(int(kTunerSapInvert));
        break;
    case KeyAction::MuteToggle:
        if (r.withCtrl) PressTunerPanel(int(kTunerMuteClick));
        PressTunerPanel(int(kTunerMuteInvert));
        break;
    case KeyAction::ChannelIndex:
        ::ShowChannelIndex();
        break;
    case KeyAction::WallpaperToggle:
        ToggleWallpaper();
        break;
    case KeyAction::ZoomOrNextChannel:
    case KeyAction::ZoomOrPreviousChannel: {
        DiscardTypedChannel();
        const bool next = r.action == KeyAction::ZoomOrNextChannel;
        // A step other than 0 zooms on whatever input is selected; 0 means a channel step, which
        // needs the tuner (connector 2). Ctrl with minus arrives as -10 and zooms, while a plain
        // minus on S-Video does no more than end the typing.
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
        ::TakeSnapshot();
        break;
    case KeyAction::CaptureFrames:
        ::CaptureFrames();
        break;
    case KeyAction::CaptureVideo:
        ::CaptureVideo();
        break;
    case KeyAction::SetupDialog:
        SetupForMode();
        break;
    case KeyAction::VolumeDown:
        PressTunerPanel(int(kTunerVolumeDown));
        break;
    case KeyAction::VolumeUp:
        PressTunerPanel(int(kTunerVolumeUp));
        break;
    default:
        break;
    }
}

// A poll can end early at four points: the named agent window exists, no byte can be read (-1),
// the byte stands for no key, or RemoteKeyActs turns the key down. The stored key and tick stay as
// they were in these cases, so they describe the last key that acted.
void PollRemoteControl() {
    if (vistrel::messages::FindWindow("ZOVA_REMOTE_AGENT")) return;
    const int byte = ReadRemotePortByte();
    if (byte < 0) return;
    const int key = RemoteKeyFromPortByte(uint8_t(byte));
    if (key < 0) return;
    const uint32_t now = vistrel::clock::Ticks();
    if (!RemoteKeyActs(key, TunerProject.RemoteKey, uint32_t(TunerProject.RemoteTick), now)) return;
    // Stopped while the command runs: if the command opens an event loop of its own, the timer
    // would otherwise poll from inside it and start a second command.
    if (frmShowVideo) frmShowVideo->timerRemoteControl->stop();
    TunerProject.RemoteKey = uint8_t(key);
    ExecuteRemoteCommand(RemoteKeyToCommand(key));
    // The clock is read again because the command may have taken a while. The next repeat test
    // therefore measures from the end of the command, not from the key press.
    TunerProject.RemoteTick = int32_t(vistrel::clock::Ticks());
    if (frmShowVideo) frmShowVideo->timerRemoteControl->start();
}

// The conditions are taken once, before the switch. A case that changes the mode on its way, such
// as recording, has to read MainInfo->Mode again, since the local copy is out of date by then.
void ExecuteRemoteCommand(int command) {
    if (!MainInfo) return;
    const int mode = MainInfo->Mode;
    const bool capture = CaptureRunning();
    const bool playback = IsPlaybackMode(mode);
    const bool liveTuner = !capture && !playback && MainInfo->VIDEOCONNECTOR == 2;
    // Unlike liveTuner this leaves out capture and playback, so volume and mute still reach an
    // open tuner panel during either.
    const bool tunerPanelUse = MainInfo->VIDEOCONNECTOR == 2 && TunerPanel();
    const bool opWindow = ::CaptureOperationShown;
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
        if (!capture) ::ShowChannelIndex();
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
        // Both targets can be pressed by one key: in playback with the operation window shown and
        // the tuner panel open, volume up goes to each of them.
        if (playback && opWindow) PressCaptureOperation(op);
        if (tunerPanelUse) {
            if (command == kRcMute) {
                PressTunerPanel(int(kTunerMuteInvert));
                PressTunerPanel(int(kTunerMuteClick));
            } else {
                PressTunerPanel(int(command == kRcVolumeUp ? kTunerVolumeUp : kTunerVolumeDown));
            }
        }
        break;
    }
    case kRcSap:
        if (liveTuner && TunerPanel()) {
            PressTunerPanel(int(kTunerSapInvert));
            PressTunerPanel(int(kTunerSapClick));
        }
        break;
    case kRcPlay:
        if (playback)
            Playback(PlaybackCommand::Play);
        else if (opWindow)
            PressCaptureOperation(int(kOpPlayTimeShift));
        break;
    case kRcRecord:
        if (capture || playback) break;
        // Entering capture mode may not succeed, so the mode is read again below and nothing is
        // recorded unless it took effect. The ask setting is off for this one start and gets its
        // former value back.
        if (IsLiveMode(MainInfo->Mode)) EnterCaptureMode();
        if (IsCaptureMode(MainInfo->Mode)) {
            const bool ask = MainInfo->CAPTUREASK;
            MainInfo->CAPTUREASK = false;
            ::CaptureVideo();
            MainInfo->CAPTUREASK = ask;
        }
        break;
    case kRcTimeShift:
        if (!capture) ::StartTimeShifting();
        break;
    case kRcPause:
        if (playback) Playback(PlaybackCommand::Pause);
        break;
    case kRcStop:
        // Stop acts on the first thing it finds active, in this order: playback, the capture
        // operation window, the channel scan, the channel index, the library. One press ends one
        // of them, so changing the order changes what the user loses first.
        if (playback) {
            EndPlayback(capture);
        } else if (opWindow) {
            PressCaptureOperation(int(kOpStopRecording));
        } else if (::AutoScanShown) {
            vistrel::tuner::AutoScanAbortOrExit();
        } else if (vistrel::tuner::ChannelIndexShown()) {
            vistrel::tuner::CloseChannelIndex();
        } else if (::PreviewShown) {
            SetLibraryShown(false);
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
        ::TakeSnapshot();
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
        // The arrows enter the video window as key releases without shift state, the same way its
        // keyboard input comes in.
        if (!capture && !playback && frmShowVideo) frmShowVideo->KeyUp(command == kRcUp ? VK_UP : VK_DOWN, 0);
        break;
    case kRcLeft:
    case kRcRight:
        if (capture || playback) break;
        if (vistrel::tuner::ChannelIndexShown())
            vistrel::tuner::ChannelIndexPage(command == kRcRight);
        else if (frmShowVideo)
            frmShowVideo->KeyUp(command == kRcLeft ? VK_LEFT : VK_RIGHT, 0);
        break;
    case kRcExit:
        // The recording is told to stop before the exit is requested; the other order would begin
        // the shutdown with the recording still going.
        if (capture && opWindow) PressCaptureOperation(int(kOpStopRecording));
        RequestExitApplication();
        break;
    default:
        // The ten digit commands are consecutive, so the offset is the digit itself: kRcDigit0 + 7
        // enters a 7. Commands outside that range do nothing.
        if (command >= kRcDigit0 && command <= kRcDigit0 + 9 && liveTuner && frmShowVideo)
            frmShowVideo->StartDigitEntry(command - kRcDigit0);
        break;
    }
}
