/*
 * Turns an operating mode into a description of the main window's menus and toolbar, and computes
 * the time texts under the preview pictures. LayoutForMode picks one of the constant button tables
 * and returns a span onto it, so nothing is copied and the result stays valid for the whole run.
 * The functions touch no window and keep no state: the caller hides the buttons listed by
 * AllToolbarButtons and then places those of the layout.
 */
#include "app/mode_controls.h"

#include "playback/playback_control.h"

#include <cmath>
#include <cstdio>

namespace vistrel::app {

namespace {

// Left edges grow by 48 between neighbours and by a little more where a new group starts: 2, 50,
// 98, then 151 and 199, then 252 and 300. Inserting a button means shifting the edges after it.
constexpr ButtonPlace kLive[] = {
    {"obtnCaptureMode", 2},    {"obtnStartTimeShifting", 50}, {"obtnPlaybackMode", 98},
    {"obtnFullScreenOn", 151}, {"obtnWallPaperOn", 199},      {"obtnSetup", 252},
    {"obtnSetAutoRec", 300},
};
constexpr ButtonPlace kWallpaper[] = {
    {"obtnCaptureMode", 2},   {"obtnStartTimeShifting", 50},
    {"obtnPlaybackMode", 98}, {"obtnWallPaperOff", 151},
    {"obtnSetup", 204},       {"obtnSetAutoRec", 252},
};
constexpr ButtonPlace kFullScreen[] = {
    {"obtnCaptureMode", 2},   {"obtnStartTimeShifting", 50},
    {"obtnPlaybackMode", 98}, {"obtnFullScreenOff", 151},
    {"obtnSetup", 214},       {"obtnSetAutoRec", 252},
};
constexpr ButtonPlace kCapture[] = {
    {"obtnLiveMode", 2},        {"obtnPlaybackMode", 50},  {"obtnSnapShot", 103},
    {"obtnCaptureFrames", 151}, {"obtnCaptureVideo", 199}, {"obtnStartTimeShifting", 247},
    {"obtnSetup", 300},         {"obtnSetAutoRec", 348},
};
// Playback rows come in two variants: mode 9 shows the full-screen-off button, the others the on button.
constexpr ButtonPlace kPlayback[] = {
    {"obtnOpen", 2},          {"obtnClose", 50},         {"obtnPlay", 108},         {"obtnReversePlay", 156},
    {"obtnPause", 204},       {"obtnStop", 252},         {"obtn2HalfSpeed", 305},   {"obtnHalfSpeed", 353},
    {"obtnTwoSpeed", 401},    {"obtnFourSpeed", 449},    {"obtnForward", 497},      {"obtnBackward", 545},
    {"obtnStepForward", 593}, {"obtnStepBackward", 641}, {"obtnFullScreenOn", 694}, {"obtnSnapShot", 742},
};
constexpr ButtonPlace kPlaybackFull[] = {
    {"obtnOpen", 2},          {"obtnClose", 50},         {"obtnPlay", 108},          {"obtnReversePlay", 156},
    {"obtnPause", 204},       {"obtnStop", 252},         {"obtn2HalfSpeed", 305},    {"obtnHalfSpeed", 353},
    {"obtnTwoSpeed", 401},    {"obtnFourSpeed", 449},    {"obtnForward", 497},       {"obtnBackward", 545},
    {"obtnStepForward", 593}, {"obtnStepBackward", 641}, {"obtnFullScreenOff", 694}, {"obtnSnapShot", 742},
};
// Without the open and close buttons the row starts with obtnPlay at 2; kStream keeps obtnClose
// and so starts its play group at 55.
constexpr ButtonPlace kTimeShift[] = {
    {"obtnPlay", 2},           {"obtnReversePlay", 50}, {"obtnPause", 98},        {"obtnStop", 146},
    {"obtn2HalfSpeed", 199},   {"obtnHalfSpeed", 247},  {"obtnTwoSpeed", 295},    {"obtnFourSpeed", 343},
    {"obtnForward", 396},      {"obtnBackward", 444},   {"obtnStepForward", 492}, {"obtnStepBackward", 540},
    {"obtnFullScreenOn", 593}, {"obtnSnapShot", 641},
};
constexpr ButtonPlace kTimeShiftFull[] = {
    {"obtnPlay", 2},
    {"obtnReversePlay", 50},
    {"obtnPause", 98},
    {"obtnStop", 146},
    {"obtn2HalfSpeed", 199},
    {"obtnHalfSpeed", 247},
    {"obtnTwoSpeed", 295},
    {"obtnFourSpeed", 343},
    {"obtnForward", 396},
    {"obtnBackward", 444},
    {"obtnStepForward", 492},
    {"obtnStepBackward", 540},
    {"obtnFullScreenOff", 593},
    {"obtnSnapShot", 641},
};
constexpr ButtonPlace kStream[] = {
    {"obtnClose", 2},          {"obtnPlay", 55},          {"obtnReversePlay", 103}, {"obtnPause", 151},
    {"obtnStop", 199},         {"obtn2HalfSpeed", 252},   {"obtnHalfSpeed", 300},   {"obtnTwoSpeed", 348},
    {"obtnFourSpeed", 396},    {"obtnForward", 444},      {"obtnBackward", 492},    {"obtnStepForward", 540},
    {"obtnStepBackward", 588}, {"obtnFullScreenOn", 641}, {"obtnSnapShot", 689},
};
constexpr ButtonPlace kStreamFull[] = {
    {"obtnClose", 2},          {"obtnPlay", 55},           {"obtnReversePlay", 103}, {"obtnPause", 151},
    {"obtnStop", 199},         {"obtn2HalfSpeed", 252},    {"obtnHalfSpeed", 300},   {"obtnTwoSpeed", 348},
    {"obtnFourSpeed", 396},    {"obtnForward", 444},       {"obtnBackward", 492},    {"obtnStepForward", 540},
    {"obtnStepBackward", 588}, {"obtnFullScreenOff", 641}, {"obtnSnapShot", 689},
};

// Has to contain every button used in a table above. One missing here would not be hidden before a
// layout and could stay visible from the previous mode.
constexpr const char* kAllButtons[] = {
    "obtnLiveMode",     "obtnCaptureMode",   "obtnPlaybackMode", "obtnStartTimeShifting",
    "obtnFullScreenOn", "obtnFullScreenOff", "obtnWallPaperOn",  "obtnWallPaperOff",
    "obtnSnapShot",     "obtnCaptureFrames", "obtnCaptureVideo", "obtnSetup",
    "obtnSetAutoRec",   "obtnOpen",          "obtnClose",        "obtnPlay",
    "obtnReversePlay",  "obtnPause",         "obtnStop",         "obtnForward",
    "obtnBackward",     "obtnStepForward",   "obtnStepBackward", "obtnTwoSpeed",
    "obtnFourSpeed",    "obtnHalfSpeed",     "obtn2HalfSpeed",
};

} // namespace

std::span<const char* const> AllToolbarButtons() {
    return kAllButtons;
}

ModeLayout LayoutForMode(int mode, bool timeShiftPlaying, int recordingKind) {
    ModeLayout l;
    switch (mode) {
    case 0:
        l.liveMenu = true;
        l.buttons = kLive;
        return l;
    case 1:
        l.liveMenu = true;
        // Only the item that leaves the current view stays visible, with another text and picture;
        // the other is hidden, so the user returns to mode 0 first. Mode 2 mirrors this with the
        // two items exchanged.
        l.liveFirst = {false, 3, 6};
        l.liveSecond = {true, 6, 27};
        l.buttons = kWallpaper;
        return l;
    case 2:
        l.liveMenu = true;
        l.liveFirst = {true, 4, 26};
        l.liveSecond = {false, 5, 7};
        l.buttons = kFullScreen;
        return l;
    case 3:
    case 4:
    case 5:
        l.captureMenu = true;
        l.buttons = kCapture;
        return l;
    default:
        break;
    }
    l.playbackMenu = true;
    // Among the playback modes only 6 asks for the bar height; 7 to 9 leave the height as it is.
    l.height = mode == 6 ? HeightRule::BarHeight : HeightRule::Unchanged;
    const bool full = mode == 9;
    if (!timeShiftPlaying) {
        // The explicit span gives both branches of the conditional one type, even if the two
        // tables come to differ in length.
        l.buttons = full ? std::span<const ButtonPlace>(kPlaybackFull) : kPlayback;
    } else if (recordingKind == 1) {
        l.buttons = full ? std::span<const ButtonPlace>(kTimeShiftFull) : kTimeShift;
    } else if (recordingKind == 2) {
        l.buttons = full ? std::span<const ButtonPlace>(kStreamFull) : kStream;
    } else {
        // No row exists for other recording kinds, so buttons stays empty and the flag tells the
        // caller not to apply it as an empty toolbar.
        l.buttonsChanged = false;
    }
    return l;
}

std::array<std::string, 10> TimeLabelTexts(int first, int last, int sliderMax, double totalSeconds) {
    std::array<std::string, 10> out;
    // Integer division: positions 1 to 100 give step 10 and labels at 1, 11, up to 91. With fewer
    // than ten positions step is 0 and all labels name the same moment.
    const int step = (last - first + 1) / 10;
    double seconds[10];
    for (int i = 0; i < 10; ++i)
        seconds[i] = sliderMax > 0 ? double(first + i * step) / double(sliderMax) * totalSeconds : 0.0;
    // The test is the gap between two labels, so a narrow slider range of a long recording gets
    // tenths too. Step 0 is excluded because tenths could not separate equal times.
    const bool tenths = step > 0 && seconds[1] - seconds[0] < 1.0 && totalSeconds > 0;
    for (int i = 0; i < 10; ++i) {
        if (tenths) {
            // Rounding once to whole tenths lets a carry reach the minutes: 59.96 s becomes 600
            // and prints 01:00.0. For 8 s on a slider of 100, position 11 is 0.88 s, t is 9 and
            // the text is 00:00.9.
            const int64_t t = int64_t(std::floor(seconds[i] * 10 + 0.5));
            char text[32];
            std::snprintf(text, sizeof text, "%02d:%02d.%d", int(t / 600), int(t / 10 % 60), int(t % 10));
            out[size_t(i)] = text;
        } else {
            out[size_t(i)] = ::FormatTime(seconds[i]);
        }
    }
    return out;
}

} // namespace vistrel::app
