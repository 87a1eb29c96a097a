// What the main window shows in each operating mode: which menus, which toolbar buttons at which
// left edges, how the first two items of the live menu look, and the window height rule. Kept as
// plain tables so the window only applies them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vistrel::app {

inline bool IsLiveMode(int mode) {
    return mode >= 0 && mode <= 2;
}
inline bool IsCaptureMode(int mode) {
    return mode >= 3 && mode <= 5;
}
inline bool IsPlaybackMode(int mode) {
    return mode >= 6 && mode <= 9;
}

struct ButtonPlace {
    const char* name; // the button's objectName
    int left;
};

// One item of the live menu: whether it is shown, and its catalogue button text and picture.
struct LiveMenuItem {
    bool visible;
    int buttonText;
    int picture;
};

enum class HeightRule { BarHeight, Unchanged };

struct ModeLayout {
    bool buttonsChanged = true; // false: leave the buttons as they are
    HeightRule height = HeightRule::BarHeight;
    bool liveMenu = false, captureMenu = false, playbackMenu = false; // submenuSetup always shows
    LiveMenuItem liveFirst{true, 3, 6}, liveSecond{true, 5, 7};
    std::span<const ButtonPlace> buttons;
};

// The layout for a mode; the playback rows depend on TimeShiftPlaying and RecordingKind.
ModeLayout LayoutForMode(int mode, bool timeShiftPlaying, int recordingKind);

// Every toolbar button of the main window, for hiding them all before a layout.
std::span<const char* const> AllToolbarButtons();

// The texts of the ten time labels under the previews: label i shows the time of slider position
// first + i x step, step = (last - first + 1) / 10, of a recording `totalSeconds` long whose slider runs
// 1..sliderMax. When neighbouring labels would fall into the same second (a recording shorter than ten
// seconds), tenths are shown so that every label names its own moment.
std::array<std::string, 10> TimeLabelTexts(int first, int last, int sliderMax, double totalSeconds);

} // namespace vistrel::app
