// What the tuner and the channel operations ask of the windows above them.
//
// The tuner sits below the windows, so it reaches them through TunerWindows, which the windows install
// once they exist. Until then every operation does nothing: a scan runs without a dialog, a channel
// change shows no label. The scans report through ScanProgress, which the auto-scan dialog implements
// and tests use to watch a scan and abort it.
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
    virtual bool MainWindowExists() { return false; }
    virtual void SelectStandard(int /*standard 0..7*/) {}
    virtual void DisableAllWindows() {}
    virtual void EnableAllWindows() {}
    virtual void SetChannelUpDown(int /*channel*/) {}
    // panelChannelNumber shows the channel and repaints at once.
    virtual void ShowChannelNumber(int /*channel*/) {}
    virtual void SetChannelSkip(bool /*skip*/) {}

    // Shows the auto-scan dialog and returns its progress; nullptr when there is none.
    virtual ScanProgress* ShowAutoScanDialog() { return nullptr; }

    // Video window: the channel label and its display timer, the typing timer, the picture.
    virtual void HideChannelLabel() {} // also stops the display timer
    // Shows the label with the text; with startDisplayTimer the label hides itself after a while.
    virtual void ShowChannelLabel(const std::string& /*text*/, bool /*startDisplayTimer*/) {}
    virtual void StopTypingTimer() {}
    virtual void RefreshVideoWindow() {}

    virtual void Beep() {}
};

// The windows in force (a do-nothing set until the windows install theirs).
TunerWindows& Windows();
// Installs the windows' operations; nullptr restores the do-nothing set. The caller keeps ownership.
void SetWindows(TunerWindows* windows);

} // namespace vistrel::tuner
