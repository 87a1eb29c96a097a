// The windows above the capture and playback layers as a test stands in for them: a layer run without
// the application reaches these. Each notes what it is told and answers what the test set.
#pragma once

#include "capture/capture_host.h"
#include "playback/capture_operation.h"
#include "playback/play_movie_base.h"

#include <QRect>
#include <string>
#include <vector>

namespace vistrel::test {

// Nothing here connects this host, so unlike the two hosts below a test has to hand it over on its
// own. Calls with an empty body leave no trace; the others store what they were told in the public
// fields at the end, which a test reads or presets.
class TestCaptureHost : public capture::TCaptureHost {
public:
    bool OperationShown() override { return operationShown; }
    void MemoClear() override { memo.clear(); }
    void MemoAdd(const std::string& line) override { memo.push_back(line); }
    // Shares its flag with OperationShown, so a test that clears operationShown hides the memo as
    // well.
    bool MemoVisible() override { return operationShown; }
    void DiskLabels(const std::string&, const std::string&) override {}
    bool PlayButtonEnabled() override { return playEnabled; }
    // Goes one way only: no call turns playEnabled off again, so a test that reuses the host
    // resets the field itself.
    void EnablePlayButton() override { playEnabled = true; }
    void RefreshOperation() override {}
    void CapturingChanged(bool) override {}
    bool TunerPanelShown() override { return tunerPanelShown; }
    // Writes the flag that TunerPanelShown reads, so the caller sees its own last request as the
    // panel's state.
    void ShowTunerPanel(bool show) override { tunerPanelShown = show; }
    bool LibraryShown() override { return false; }
    void EnableLibrary(bool) override {}
    void PostCaptureEnded() override { ++ended; }
    void RemoteTimer(bool) override {}
    void Message(const std::string& text) override { messages.push_back(text); }
    bool ReconnectCaptureDriver(bool) override { return true; }
    bool ShowStillPicture(const std::string&) override { return true; }
    void ResizeVideo(int, int, bool) override {}
    void ShowModeControls() override {}

    bool operationShown = true;
    bool playEnabled = false;
    bool tunerPanelShown = false;
    int ended = 0;
    std::vector<std::string> memo;
    std::vector<std::string> messages;
};

// Connected for as long as it lives.
class TestPlaybackHost : public TPlaybackHost {
public:
    TestPlaybackHost() { ConnectPlaybackHost(this); }
    // Connects null rather than whichever host was there before. Keep to one object at a time,
    // because the end of an inner one does not bring an outer one back.
    ~TestPlaybackHost() { ConnectPlaybackHost(nullptr); }
    void RefreshPlaybackControls() override {}
    void SetPreviewIcon(int, const TEffectImage&) override {}
    // Keeps only the last size: 720x480 followed by 352x240 leaves {352, 240}, and {0, 0} means no
    // call came.
    void ResizeVideo(int width, int height, bool) override { resizedTo = {width, height}; }
    void ShowOsdText(const std::string&) override {}
    void ShowVideoPanel(bool) override {}
    bool PreparePlaybackView() override { return true; }
    bool EnterPlaybackMode(bool) override { return true; }
    void EnterLiveMode() override {}
    void EnterCaptureMode() override {}
    void ToggleFullScreen() override {}
    void ShowPlaybackPanel() override {}
    void HidePlaybackPanel() override {}
    bool CapturePreviewShown() override { return false; }
    void HideCapturePreview() override {}
    void CloseTunerPanel() override {}
    void UpdateWindows() override {}
    std::string ChooseFile(const std::string&) override { return chosenFile; }
    // Starts no outside program; the file name is noted and success reported.
    bool OpenWithSystem(const std::string& file) override {
        openedWithSystem.push_back(file);
        return true;
    }
    // Leaves both output arguments unwritten, so the caller's own values stand.
    bool CaptureStatus(int&, int&) override { return false; }
    void Snapshot() override {}

    std::pair<int, int> resizedTo{0, 0};
    std::string chosenFile;
    std::vector<std::string> openedWithSystem;
};

// Connected for as long as it lives.
class TestOperationHost : public playback::TOperationHost {
public:
    TestOperationHost() { playback::ConnectOperationHost(this); }
    ~TestOperationHost() { playback::ConnectOperationHost(nullptr); }
    playback::TVolumeLine* Volume() override { return volume; }
    // An empty rectangle, with width and height 0.
    QRect MainWindowFrame() override { return {}; }
    bool StartTimeShiftPlayback() override { return false; }
    bool StopCapture() override {
        ++stops;
        return true;
    }
    void ClosePlayback() override { ++closes; }
    void ShowCapture(bool) override {}

    // Not owned: the destructor does not delete it, so a test that sets it keeps the object alive
    // itself.
    playback::TVolumeLine* volume = nullptr;
    int stops = 0;
    int closes = 0;
};

} // namespace vistrel::test
