// The tuner forms on the scripted card: the tuner fixture plus a host that records what the forms ask of
// the windows above them.
#pragma once

#include "tests/tuner/tuner_fixture.h"
#include "tuner/tuner_panel.h"
#include "tuner/tuner_panel_host.h"

#include <QApplication>

#include <utility>
#include <vector>

namespace vistrel::test {

// Calls noted in `events` keep their order among themselves. Statuses, hidden statuses and keys go
// to fields of their own, so a test cannot tell from the records whether a key came before or
// after an event.
class RecordingHost : public tuner::PanelHost {
public:
    bool captureRunning = false;
    std::vector<int> statuses;
    int hiddenStatus = 0;
    std::vector<std::pair<uint16_t, uint8_t>> keyUps, keyMaps;
    std::vector<std::string> events;

    void ShowStatus(int kind) override { statuses.push_back(kind); }
    void HideStatus() override { ++hiddenStatus; }
    void VideoWindowKeyUp(uint16_t vk, uint8_t shift) override { keyUps.push_back({vk, shift}); }
    void KeyMap(uint16_t vk, uint8_t shift) override { keyMaps.push_back({vk, shift}); }
    bool CaptureRunning() override { return captureRunning; }
    void SetMainWindowEnabled(bool on) override { events.push_back(on ? "main on" : "main off"); }
    void HideOsd() override { events.push_back("hide osd"); }
    // The channel index needs capture mode; the virtual card grabs its thumbnails.
    bool EnterCaptureMode() override {
        events.push_back("capture mode");
        // The mode is really changed, not just noted, so code that reads MainInfo->Mode afterwards
        // sees 3, and 0 after EnterLiveMode. MainInfo must exist by then.
        MainInfo->Mode = 3;
        return true;
    }
    void EnterLiveMode() override {
        events.push_back("live mode");
        MainInfo->Mode = 0;
    }
    // The event carries the size only, as in "resize 352x240"; the last argument is dropped.
    void ResizeVideo(int w, int h, bool) override {
        events.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
    bool SetVideoFormat(int format, int size) override {
        events.push_back("format " + std::to_string(format) + "," + std::to_string(size));
        return true;
    }
    void SetRemoteTimer(bool on) override { events.push_back(on ? "remote on" : "remote off"); }
    void SetLiveWindowVisible(bool on) override { events.push_back(on ? "live shown" : "live hidden"); }
    QWidget* MainWindow() override { return nullptr; }
    // No capture engine: the channel index grabs the card's pictures itself.
    bool HasCaptureGrab() override { return false; }
    bool GrabThumbnail(const std::string&) override { return false; }
    void OpenSetupTunerPage() override { events.push_back("setup tuner page"); }
    void ShowSetupDialogAgain() override { events.push_back("setup again"); }
};

class PanelTest : public TunerTest {
protected:
    // The base fixture is set up first and the host connected last; TearDown undoes this in
    // reverse order.
    void SetUp() override {
        TunerTest::SetUp();
        tuner::SetPanelHost(&host_);
    }
    void TearDown() override {
        HideTunerPanel();
        // Widgets given to deleteLater are destroyed here and now, while the host and the base
        // fixture's objects still exist. Left to a later event loop, their destructors could run
        // after both are gone.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tuner::SetPanelHost(nullptr);
        TunerTest::TearDown();
    }
    TfrmTunerPanel& OpenPanel() {
        // EXPECT_TRUE because ASSERT_TRUE works only in functions that return void.
        EXPECT_TRUE(ShowTunerPanel());
        return *frmTunerPanel;
    }

    // A member, so it outlives TearDown, which disconnects it before it is destroyed.
    RecordingHost host_;
};

} // namespace vistrel::test
