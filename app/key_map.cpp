/*
 * Translates a virtual-key code, the shift state and a few facts about the program into an action,
 * without touching a window or shared state. Playback has its own map; the other map also returns
 * digits, zoom steps and conditions that the caller must check before it acts. Keys without an
 * entry give KeyAction::None, and in the second map they still end channel typing through the
 * default of clearsTyping.
 */
#include "app/key_map.h"

namespace vistrel::app {

using namespace vistrel::ui;

namespace {
bool Ctrl(ShiftState s) {
    return (s & ssCtrl) != 0;
}
KeyResult Act(KeyAction a) {
    KeyResult r;
    r.action = a;
    return r;
}
} // namespace

KeyResult MapPlaybackKey(uint16_t vk, ShiftState shift, bool playing, int mode) {
    switch (vk) {
    case VK_TAB:
        return Act((shift & ssShift) ? KeyAction::Backward : KeyAction::Forward);
    case VK_SPACE:
        // While playing, Space pauses whatever the shift state is. Ctrl chooses reverse play only
        // when nothing plays.
        if (playing) return Act(KeyAction::Pause);
        return Act(Ctrl(shift) ? KeyAction::ReversePlay : KeyAction::Play);
    case VK_END:
        return Act(KeyAction::GoToEnd);
    case VK_HOME:
        return Act(KeyAction::GoToStart);
    case VK_LEFT:
    case VK_SUBTRACT:
        return Act(KeyAction::StepBackward);
    case VK_RIGHT:
    case VK_ADD:
        return Act(KeyAction::StepForward);
    case VK_NUMPAD0 + 1:
        return Act(KeyAction::Play);
    case VK_NUMPAD0 + 2:
        return Act(Ctrl(shift) ? KeyAction::HalfSpeed : KeyAction::TwoSpeed);
    case VK_NUMPAD0 + 4:
        return Act(Ctrl(shift) ? KeyAction::QuarterSpeed : KeyAction::FourSpeed);
    case VK_F1 + 4:
        return Act(KeyAction::Snapshot);
    case VK_ESCAPE:
        // Esc leaves playback full screen as it leaves live full screen.
        return Act(mode == 9 ? KeyAction::FullScreenToggle : KeyAction::None);
    default:
        return {};
    }
}

KeyResult MapLiveKey(uint16_t vk, ShiftState shift, int mode, bool osdVisible, int connector) {
    KeyResult r;
    // Digits keep the typing alive on any input but become a channel digit only on the tuner. The
    // numeric pad codes lie above the top row, so one comparison tells them apart: pad 7 is 0x67 -
    // 0x60 and top row 7 is 0x37 - 0x30, both giving 7.
    if ((vk >= VK_0 && vk <= VK_0 + 9) || (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)) {
        r.clearsTyping = false;
        if (connector == 2) {
            r.action = KeyAction::ChannelDigit;
            r.digit = vk >= VK_NUMPAD0 ? vk - VK_NUMPAD0 : vk - VK_0;
        }
        return r;
    }
    if (vk == VK_ADD || vk == VK_SUBTRACT) {
        r.clearsTyping = false; // the handler discards the digits itself
        r.action = vk == VK_ADD ? KeyAction::ZoomOrNextChannel : KeyAction::ZoomOrPreviousChannel;
        const int sign = vk == VK_ADD ? 1 : -1;
        // Ctrl is tested first, so Ctrl and Alt together give 10, not 50. Alt with minus gives
        // -50. With neither key the step stays 0, which the handler takes as a channel step.
        if (Ctrl(shift))
            r.zoomStep = 10 * sign;
        else if (shift & ssAlt)
            r.zoomStep = 50 * sign;
        return r;
    }
    switch (vk) {
    case VK_ESCAPE:
        // The action is a toggle, so it is limited to the full screen modes 2 and 9; elsewhere Esc
        // would switch full screen on.
        if (mode == 2 || mode == 9) r.action = KeyAction::FullScreenToggle;
        break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
        if (osdVisible) r.action = KeyAction::OsdKey;
        break;
    case VK_A + ('A' - 'A'):
        if (Ctrl(shift)) {
            r.action = KeyAction::ChannelScan;
            r.needsTunerPanel = true;
        }
        break;
    case VK_A + ('I' - 'A'):
        r.action = KeyAction::StatusDisplay;
        break;
    case VK_A + ('M' - 'A'):
        r.action = KeyAction::SapToggle;
        r.withCtrl = Ctrl(shift);
        r.needsTunerPanel = true;
        break;
    case VK_A + ('Q' - 'A'):
        r.action = KeyAction::MuteToggle;
        r.withCtrl = Ctrl(shift);
        r.needsTunerPanel = true;
        break;
    case VK_A + ('S' - 'A'):
        if (Ctrl(shift)) r.action = KeyAction::FullScreenToggle;
        break;
    case VK_A + ('V' - 'A'):
        if (Ctrl(shift)) {
            r.action = KeyAction::ChannelIndex;
            r.needsTunerPanel = true;
        }
        break;
    case VK_A + ('W' - 'A'):
        if (Ctrl(shift)) r.action = KeyAction::WallpaperToggle;
        break;
    // Function key codes are consecutive, so VK_F1 + 1 is F2 and VK_F1 + 8 is F9.
    case VK_F1 + 1:
        r.action = KeyAction::LiveMode;
        break;
    case VK_F1 + 2:
        r.action = KeyAction::CaptureMode;
        break;
    case VK_F1 + 4:
        r.action = KeyAction::Snapshot;
        break;
    case VK_F1 + 5:
        r.action = KeyAction::CaptureFrames;
        break;
    case VK_F1 + 6:
        r.action = KeyAction::CaptureVideo;
        break;
    case VK_F1 + 8:
        r.action = KeyAction::SetupDialog;
        break;
    case VK_OEM_COMMA:
        if (Ctrl(shift)) {
            r.action = KeyAction::VolumeDown;
            r.needsTunerPanel = true;
        }
        break;
    case VK_OEM_PERIOD:
        if (Ctrl(shift)) {
            r.action = KeyAction::VolumeUp;
            r.needsTunerPanel = true;
        }
        break;
    default:
        break; // F1, F10, F11 and the rest: nothing
    }
    return r;
}

} // namespace vistrel::app
