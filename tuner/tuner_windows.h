// What the tuner and the channel operations ask of the windows above them.
//
// The tuner sits below the windows, so it reaches them through TunerWindows, which the application
// installs at start-up, before any tuner operation runs (an operation before that is a fault and stops
// the program with a message). The application's side decides what an operation does while a window
// does not exist yet. The scans report through ScanProgress, which the auto-scan dialog implements and
// tests use to watch a scan and abort it.
#pragma once

#include <string>

namespace vistrel::tuner {

// The progress side of a running channel search (the auto-scan dialog).
class ScanProgress {
public:
    virtual ~ScanProgress() = default;
    // Progress bar range 0..maximum, position 0.
    virtual void SetMaximum(int maximum) = 0;
    // Progress bar position + 1.
    virtual void Step() = 0;
    // The status line, repainted at once.
    virtual void SetStatus(const std::string& text) = 0;
    // The user pressed Abort. Polled once per channel or per MHz.
    virtual bool Aborted() = 0;
    // Lets the user interface handle what is pending, so the window stays alive during the search.
    virtual void ProcessMessages() = 0;
    // The search is over: Abort hidden, Exit shown and enabled.
    virtual void Finish() = 0;
};

class TunerWindows {
public:
    virtual ~TunerWindows() = default;

    // Main window and mode switching.
    virtual bool MainWindowExists() = 0;
    virtual void SelectStandard(int standard) = 0; // 0..7
    virtual void DisableAllWindows() = 0;
    virtual void EnableAllWindows() = 0;
    virtual void SetChannelUpDown(int channel) = 0;
    // panelChannelNumber shows the channel and repaints at once.
    virtual void ShowChannelNumber(int channel) = 0;
    virtual void SetChannelSkip(bool skip) = 0;

    // Shows the auto-scan dialog and returns its progress; nullptr when there is none.
    virtual ScanProgress* ShowAutoScanDialog() = 0;

    // Video window: the channel label and its display timer, the typing timer, the picture.
    virtual void HideChannelLabel() = 0; // also stops the display timer
    // Shows the label with the text; with startDisplayTimer the label hides itself after a while.
    virtual void ShowChannelLabel(const std::string& text, bool startDisplayTimer) = 0;
    virtual void StopTypingTimer() = 0;
    virtual void RefreshVideoWindow() = 0;

    virtual void Beep() = 0;
};

// The windows in force.
TunerWindows& Windows();
// Installs the windows' operations; nullptr takes them away. The caller keeps ownership.
void SetWindows(TunerWindows* windows);

} // namespace vistrel::tuner
