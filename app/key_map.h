// The application's key map, used by the main window (key down) and the video window (key up).
// Keys are the system's virtual-key codes with its shift states.
#pragma once

#include "platform/ui/keys.h"

namespace vistrel::app {

enum class KeyAction {
    None,
    // playback modes
    Forward,
    Backward,
    Pause,
    Play,
    ReversePlay,
    GoToEnd,
    GoToStart,
    StepBackward,
    StepForward,
    TwoSpeed,
    FourSpeed,
    HalfSpeed,
    QuarterSpeed,
    Snapshot,
    // the other modes
    FullScreenToggle,
    OsdKey,
    ChannelDigit,
    ChannelScan,
    StatusDisplay,
    SapToggle,
    MuteToggle,
    ChannelIndex,
    WallpaperToggle,
    ZoomOrNextChannel,
    ZoomOrPreviousChannel,
    LiveMode,
    CaptureMode,
    CaptureFrames,
    CaptureVideo,
    SetupDialog,
    VolumeDown,
    VolumeUp,
};

struct KeyResult {
    KeyAction action = KeyAction::None;
    int digit = -1;           // ChannelDigit
    int zoomStep = 0;         // ZoomOr...: 10 with Ctrl, 50 with Alt, 0 for the channel step
    bool withCtrl = false;    // SapToggle / MuteToggle: also click the check box
    bool clearsTyping = true; // every key but the digits and numeric + and - ends channel typing
    // Conditions the caller checks, as they depend on windows: the tuner panel must be open.
    bool needsTunerPanel = false;
};

// Playback modes 6..9; `playing` tells whether the engine plays.
KeyResult MapPlaybackKey(uint16_t vk, ui::ShiftState shift, bool playing, int mode);
// Modes 0..5.
KeyResult MapLiveKey(uint16_t vk, ui::ShiftState shift, int mode, bool osdVisible, int connector);

} // namespace vistrel::app
