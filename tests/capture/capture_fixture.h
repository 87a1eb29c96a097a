// A capture window that answers the engine's requests from a script and records them, with a settings
// object in a temporary prefix and a responder for every dialog.
#pragma once

#include "core/main_info.h"
#include "capture/capture_project.h"
#include "platform/ui/modal_runner.h"
#include "tests/support/test_hosts.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace vistrel::test {

// Requests succeed by default, and a test changes a public field to script another answer. The
// engine's calls go no further than these fields, so no callback comes back from here: a test has
// to pass the notifications to the engine itself.
class ScriptedCaptureWindow : public capture::TCapWindow {
public:
    struct Driver {
        std::string name, version;
    };
    // Keyed by driver index, so a test can leave gaps. An index that is not in the map makes
    // DriverDescription return false with both strings untouched.
    std::map<uint32_t, Driver> drivers;
    vfw::CaptureStatus status;
    std::vector<uint8_t> format;
    std::vector<std::vector<uint8_t>> formatsSent;
    vfw::CaptureParms parms;
    std::string captureFile;
    int stops = 0, sequences = 0;
    // Stop adds to its count before it returns this value, so a refused stop is still recorded.
    bool stopOk = true;
    StatusFn statusFn;

    bool IsWindow() override { return true; }
    bool DriverDescription(uint32_t i, std::string& n, std::string& v) override {
        auto it = drivers.find(i);
        if (it == drivers.end()) return false;
        n = it->second.name;
        v = it->second.version;
        return true;
    }
    bool DriverConnect(uint32_t) override { return true; }
    bool DriverDisconnect() override { return true; }
    bool GetStatus(vfw::CaptureStatus& s) override {
        s = status;
        return true;
    }
    void Move(int, int, int, int) override {}
    bool SetStatusCallback(StatusFn fn) override {
        statusFn = std::move(fn);
        return true;
    }
    bool SetErrorCallback(ErrorFn) override { return true; }
    bool SetOverlay(bool) override { return true; }
    // The bytes go both to the history and to the current format, so a later GetVideoFormat gives
    // the engine back what it last sent.
    bool SetVideoFormat(const std::vector<uint8_t>& f) override {
        formatsSent.push_back(f);
        format = f;
        return true;
    }
    // An empty format counts as a driver without one: the call fails, though the argument has been
    // emptied by then.
    bool GetVideoFormat(std::vector<uint8_t>& f) override {
        f = format;
        return !f.empty();
    }
    bool VideoFormatDialog() override { return false; }
    bool SetAudioFormat(const vfw::WaveFormat&) override { return true; }
    bool GetAudioFormat(vfw::WaveFormat&) override { return false; }
    bool GrabFrameNoStop() override { return true; }
    bool SaveDib(const std::string&) override { return true; }
    bool SetSequenceSetup(const vfw::CaptureParms& p) override {
        parms = p;
        return true;
    }
    bool SetCaptureFile(const std::string& f) override {
        captureFile = f;
        return true;
    }
    bool Sequence() override {
        ++sequences;
        return true;
    }
    bool Stop() override {
        ++stops;
        return stopOk;
    }
    bool SingleFrameOpen() override { return true; }
    bool SingleFrame() override { return true; }
    bool SingleFrameClose() override { return true; }
    std::string StatusText() override { return "status"; }
};

class CaptureTest : public ::testing::Test {
protected:
    // The directories are set before the two global objects are built. The counters and flags at
    // the end are globals that outlive a test, so they are reset here to keep one test's ticks out
    // of the next.
    void SetUp() override {
        appDir_ = prefix_.path() / "app";
        std::filesystem::create_directories(appDir_);
        appcore::SetApplicationDirectory(appDir_.string() + "/");
        appcore::SetDataDirectory(appDir_.string() + "/");
        MainInfo = new TMainInfo();
        CaptureProject = new TCaptureProject(host_);
        // The engine gets a pointer to a fixture member, so the window remains the fixture's to
        // destroy.
        CaptureProject->CaptureWindow = &window_;
        StatusTicks = 0;
        SequenceRunning = false;
        TimeShiftBlocked = false;
    }
    // Deletes in reverse order of creation. Members of the fixture are destroyed after TearDown,
    // so the window and the host still exist while the engine is deleted.
    void TearDown() override {
        delete CaptureProject;
        CaptureProject = nullptr;
        delete MainInfo;
        MainInfo = nullptr;
        appcore::SetApplicationDirectory("");
        appcore::SetDataDirectory("");
    }

    // Declared first and so destroyed last: the temporary prefix outlasts the other members.
    TempPrefix prefix_;
    std::filesystem::path appDir_;
    ScriptedCaptureWindow window_;
    ui::ScopedModalResponder responder_{1};
    TestCaptureHost host_;
    TestPlaybackHost playbackHost_;
    TestOperationHost operationHost_;
    // Bound to a member of host_, so it has to stay declared below it.
    std::vector<std::string>& messages_ = host_.messages;
};

} // namespace vistrel::test
