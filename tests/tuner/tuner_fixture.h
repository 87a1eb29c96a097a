// A tuner on a scripted card: a bus whose PLL locks where the test puts stations, recording windows and
// audio chips, the manual clock and a settings object in a temporary prefix.
#pragma once

#include "core/main_info.h"
#include "platform/clock/clock.h"
#include "platform/ui/modal_runner.h"
#include "tests/support/test_support.h"
#include "tuner/channel_selection.h"
#include "tuner/tuner_hardware.h"
#include "tuner/tuner_project.h"
#include "tuner/tuner_windows.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vistrel::test {

// The tuner PLL at 0xC0 and the card port at 0x42. The PLL reports lock (status 2) while its
// oscillator lies within captureRange10kHz of one of the oscillators in `stations`.
class ScriptedCard final : public tuner::TunerBus {
public:
    std::vector<int> stations; // oscillator frequencies (carrier + IF), 10 kHz units
    // 100 units are 1 MHz to either side of a station's oscillator.
    int captureRange10kHz = 100;
    // Addresses that DetectI2CDevice reports as found; a test can erase one to play a card without
    // that device.
    std::set<uint8_t> present{0xC0, 0xC2, 0x42};

    std::vector<std::array<uint8_t, 3>> tunerWrites; // (address, first byte, second byte)
    std::vector<uint8_t> portWrites;
    uint32_t divider = 0;
    uint8_t band = 0;

    // Every write is logged, whatever its address, but only those to 0xC0 change the PLL. The top
    // bit of the first byte tells the two kinds apart: 0x8E, 0xA0 sets the band to 0xA0, while
    // 0x06, 0x50 sets the divider to 0x0650 = 1616.
    void WriteI2CByte(uint8_t address, uint8_t subaddress, uint8_t value) override {
        tunerWrites.push_back({address, subaddress, value});
        if (address != 0xC0) return;
        if (subaddress & 0x80) // control byte first: the band write
            band = value;
        else
            divider = uint32_t(subaddress) << 8 | value;
    }
    // Example for a station at 10100: divider 1616 gives 1616 * 100 = 161600, equal to 10100 * 16,
    // so the PLL locks. The range of 100 * 16 = 1600 allows 16 divider steps either way, so 1632
    // still locks and 1633 does not. Other addresses read 0xFF.
    uint8_t ReadI2C(uint8_t address) override {
        if (address != 0xC0) return 0xFF;
        // Compare in 1/16 of 10 kHz, where the divider is exact.
        for (int osc : stations)
            if (std::abs(int(divider) * 100 - osc * 16) <= captureRange10kHz * 16) return 0x42;
        // Differs from the locked answer 0x42 only in the bit with value 2.
        return 0x40;
    }
    void WriteI2C(uint8_t address, uint8_t value) override {
        if (address == 0x42) portWrites.push_back(value);
    }
    uint8_t DetectI2CDevice(uint8_t address) override { return present.count(address) ? 1 : 0; }

    // The (divider, band) pairs written so far, one per tuning.
    std::vector<std::pair<int, int>> Tunings() const {
        // Takes the log two entries at a time, divider first and band second, and ignores a single
        // entry at the end. This holds only if the log starts at a divider write and has no writes
        // to other addresses in between, so clear it between tunings and not within one.
        std::vector<std::pair<int, int>> out;
        for (size_t i = 0; i + 1 < tunerWrites.size(); i += 2)
            out.push_back({tunerWrites[i][1] << 8 | tunerWrites[i][2], tunerWrites[i + 1][2]});
        return out;
    }
};

class RecordingAudio final : public tuner::TunerAudio {
public:
    // Clear one of these to play a card that lacks the chip.
    bool processor = true, decoder = true;
    int status = 0;
    std::vector<std::string> calls;
    bool HasProcessor() override { return processor; }
    void SetVolume(int32_t v) override { calls.push_back("volume " + std::to_string(v)); }
    void Mute() override { calls.push_back("mute"); }
    bool HasStereoDecoder() override { return decoder; }
    void SetStereo() override { calls.push_back("stereo"); }
    void SetSAP(bool withStereo) override { calls.push_back(withStereo ? "sap+stereo" : "sap"); }
    int ReadStatus() override { return status; }
};

class RecordingProgress final : public tuner::ScanProgress {
public:
    // abortAfterStatus = n makes Aborted() true from the n-th SetStatus call on; 0 aborts at the
    // first question, and the default -1 never does.
    int maximum = -1, steps = 0, abortAfterStatus = -1, statusCount = 0;
    bool finished = false;
    std::vector<std::string> statuses;
    void SetMaximum(int m) override { maximum = m; }
    void Step() override { ++steps; }
    void SetStatus(const std::string& text) override {
        ++statusCount;
        // Only the stored texts are capped. statusCount goes on counting, so an abort set beyond
        // 2000 still works.
        if (statuses.size() < 2000) statuses.push_back(text);
    }
    bool Aborted() override { return abortAfterStatus >= 0 && statusCount >= abortAfterStatus; }
    void ProcessMessages() override {}
    void Finish() override { finished = true; }
};

class RecordingWindows : public tuner::TunerWindows {
public:
    bool mainWindow = false;
    // Set to false to make scans run without a progress dialog.
    bool withDialog = true;
    RecordingProgress progress;
    std::vector<std::string> events;

    bool MainWindowExists() override { return mainWindow; }
    void SelectStandard(int s) override { events.push_back("standard " + std::to_string(s)); }
    void DisableAllWindows() override { events.push_back("disable"); }
    void EnableAllWindows() override { events.push_back("enable"); }
    void SetChannelUpDown(int c) override { events.push_back("updown " + std::to_string(c)); }
    void ShowChannelNumber(int c) override { events.push_back("number " + std::to_string(c)); }
    void SetChannelSkip(bool s) override { events.push_back(s ? "skip on" : "skip off"); }
    tuner::ScanProgress* ShowAutoScanDialog() override {
        events.push_back("dialog");
        return withDialog ? &progress : nullptr;
    }
    void HideChannelLabel() override { events.push_back("hide"); }
    void ShowChannelLabel(const std::string& text, bool timer) override {
        events.push_back("label [" + text + "]" + (timer ? " timer" : ""));
    }
    void StopTypingTimer() override { events.push_back("stop typing"); }
    void RefreshVideoWindow() override { events.push_back("refresh"); }
    void Beep() override { events.push_back("beep"); }

    // Compares only the start of each event, so "label" counts all labels, but "number 5" also
    // counts "number 50".
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

// Fixture that connects TunerProject straight to the scripted bus and the recording fakes, with no
// chips bound in between.
class TunerTest : public ::testing::Test {
protected:
    // Settings, windows, audio and bus are all in place before TunerProject.Reset() runs, so
    // whatever it reaches is this test's own. TunerProject and the typing state are globals that
    // outlive a test and are therefore set back here.
    void SetUp() override {
        appDir_ = prefix_.path() / "app";
        std::filesystem::create_directories(appDir_);
        appcore::SetApplicationDirectory(appDir_.string());
        appcore::SetDataDirectory(appDir_.string());
        info_ = std::make_unique<TMainInfo>();
        MainInfo = info_.get();
        MainInfo->VIDEOCONNECTOR = 2;
        MainInfo->ModelCode = 2;
        TunerVolume = 245;
        tuner::SetWindows(&windows_);
        tuner::SetAudio(&audio_);
        TunerProject.I2CPort = &card_;
        TunerProject.Muted = 0;
        TunerProject.StereoMode = 1;
        TunerProject.Reset();
        ChannelTyping = false;
        TypedChannel.clear();
        // Any error box is answered with 1, so a test that provokes one does not wait for a user.
        responder_.Answer("dlgShowErrorMessage", 1);
    }
    // Drops the global pointers to card_, windows_, audio_ and info_ before these members are
    // destroyed.
    void TearDown() override {
        TunerProject.I2CPort = nullptr;
        tuner::SetWindows(nullptr);
        tuner::SetAudio(nullptr);
        MainInfo = nullptr;
        appcore::SetApplicationDirectory("");
        appcore::SetDataDirectory("");
    }
    // Empties the logs only. The card's divider and band, the scan progress and all settings stay
    // as they are.
    void ClearRecords() {
        card_.tunerWrites.clear();
        card_.portWrites.clear();
        audio_.calls.clear();
        windows_.events.clear();
    }
    // Leaves just the listed channels of 1 to 130 selected.
    void SelectOnly(std::initializer_list<int> channels) {
        for (int n = 1; n <= 130; ++n) TunerProject.ChannelSelected[n] = 0;
        for (int n : channels) TunerProject.ChannelSelected[n] = 1;
    }

    // Destruction runs in reverse order: the directory is removed last, and scopedClock_ ends
    // before the clock_ it points to.
    TempPrefix prefix_;
    std::filesystem::path appDir_;
    clock::ManualClock clock_;
    clock::ScopedClock scopedClock_{&clock_};
    std::unique_ptr<TMainInfo> info_;
    ScriptedCard card_;
    RecordingAudio audio_;
    RecordingWindows windows_;
    ui::ScopedModalResponder responder_;
};

} // namespace vistrel::test
