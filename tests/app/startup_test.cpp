/*
 * Starts and shuts down the application on the virtual card and checks which steps run, in what
 * order, what the user is shown and what is left on disk. The fixture is its own step observer:
 * InitializeApplication and ExitApplication report the names of their steps to StepStarting, and
 * the tests compare the collected list. Application state lives in globals such as MainInfo and
 * DDraw and in singletons such as the card, so a start has to be undone by ExitApplication or
 * ForgetRun before the next one. The last tests check the command line, the screen size, the tip
 * dialog and the logo without a start.
 */
#include "core/error_dialog.h"
#include "core/inform_message.h"
#include "core/main_info.h"
#include "core/pending_deletes.h"
#include "app/app_bridges.h"
#include "app/logo.h"
#include "app/startup.h"
#include "app/startup_steps.h"
#include "app/show_video.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/tip_dialog.h"
#include "capture/capture_project.h"
#include "display/direct_draw.h"
#include "hardware/video_signal.h"
#include "platform/ddraw/ddraw.h"
#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_runner.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace vistrel::app;

namespace {

// The real steps on the virtual card; the test watches their order and makes the card fail where a
// failure is wanted.
class StartupTest : public ::testing::Test, public IStepObserver {
protected:
    // The card and the display device are singletons shared by the tests of this process, so the
    // card is reset and both are configured before anything starts. The observer comes last; no
    // step runs until a test asks for a start.
    void SetUp() override {
        appDir_ = prefix_.path() / "app";
        fs::create_directories(appDir_);
        appcore::SetApplicationDirectory(appDir_.string());
        appcore::SetDataDirectory(appDir_.string());
        auto& card = simcard::Card::Instance();
        card.Reset();
        card.Clock().SetMode(simcard::FieldClock::Mode::Manual);
        ddraw::DisplayDevice::Instance().SetPortThreads(false);
        InstallAppBridges(); // as the program does before its start-up steps
        SetStepObserver(this);
    }
    // A test that left the program running is shut down here first, while the observer and the
    // directories are still set, because the shutdown saves its settings into them. A null
    // MainInfo means the test has already exited or called ForgetRun.
    void TearDown() override {
        if (MainInfo) ExitApplication();
        SetStepObserver(nullptr);
        simcard::Card::Instance().Reset();
        ddraw::DisplayDevice::Instance().SetAvailable(true);
        appcore::SetApplicationDirectory("");
        appcore::SetDataDirectory("");
    }
    // Called as a step begins, so a step that fails is still recorded and becomes the last entry
    // of calls_.
    void StepStarting(const char* name) override {
        std::string entry = name;
        // Settings and channel configuration are loaded before the signal is detected.
        if (entry == "DetectVideoSignal" && MainInfo)
            entry += " NATIONCODE=" + std::to_string(MainInfo->NATIONCODE);
        calls_.push_back(entry);
    }
    // A logo that still exists but is hidden does not count; one visible top-level logo window is
    // enough.
    bool LogoShown() const {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmLogo*>(w) && w->isVisible()) return true;
        return false;
    }
    // Cleans up after a start that failed, where no shutdown is run. With MainInfo null, TearDown
    // does not call ExitApplication for a program that never came up.
    void ForgetRun() {
        calls_.clear();
        delete MainInfo;
        MainInfo = nullptr;
    }

    // Declared before the other members, so it is destroyed after them, and after TearDown has
    // finished its saving.
    test::TempPrefix prefix_;
    // Serves as both the application directory and the data directory.
    fs::path appDir_;
    std::vector<std::string> calls_;
};

} // namespace

TEST_F(StartupTest, InitializeRunsTheStepsInOrder) {
    // Has to be in the ini file before the start, since the file size limit of 20000 checked below
    // depends on it.
    ASSERT_TRUE(profile::WriteString("system.ini", "Zovacap.drv", "ZOVX", "1"));
    ui::ScopedModalResponder responder;
    ASSERT_TRUE(InitializeApplication());
    // The whole list is compared, so a step added, dropped or moved fails here. The NATIONCODE
    // suffix also proves that LoadSettings took effect before the detection: an entry with another
    // number would not match.
    EXPECT_EQ(calls_, (std::vector<std::string>{
                          "PrepareHardware", "CreateSettings", "CheckDisplayDriver", "ChooseDecoder",
                          "BindDecoder", "BindAudioProcessor", "BindStereoDecoder", "CheckOtherLivePrograms",
                          "InitializeDecoder", "LoadSettings", "DetectVideoSignal NATIONCODE=55",
                          "ClearTypedChannel", "BuildVideoSignal", "CreateDirectDraw", "OpenLiveVideo",
                          "ApplyPictureAndInput", "CreateVbi", "SetCaptureFileLimit"}));
    ASSERT_NE(MainInfo, nullptr);
    ASSERT_NE(InformMessage, nullptr);
    ASSERT_NE(DDraw, nullptr);
    ASSERT_NE(VBI, nullptr);
    ASSERT_NE(CaptureProject, nullptr);
    EXPECT_EQ(CaptureProject->FileSizeLimitMB, 20000u); // the extended format is on
    EXPECT_FALSE(LogoShown());
    EXPECT_TRUE(responder.Shown().empty());
}

// Each case breaks one thing, starts the program and expects it to stop at the step that needs the
// broken part. The table gives the way to break it, the way to mend it and the last step that may
// begin.
TEST_F(StartupTest, EachFailureShowsItsErrorAndStops) {
    struct Case {
        const char* what;
        std::function<void()> arrange, restore;
        const char* lastStep;
        int error; // error text shown; 0: none of this sequence's own
    } cases[] = {
        {"silent decoder", [] { simcard::Card::Instance().SetChipPresent(simcard::Chip::Decoder, false); },
         [] { simcard::Card::Instance().SetChipPresent(simcard::Chip::Decoder, true); }, "BindDecoder", 1},
        {"old display layer",
         [] {
             auto key = registry::Open(registry::Root::Hklm, "SOFTWARE\\Microsoft\\DirectX", true);
             key.WriteString("Version", "4.05.00");
             key.Close();
         },
         [] {
             auto key = registry::Open(registry::Root::Hklm, "SOFTWARE\\Microsoft\\DirectX", true);
             key.WriteString("Version", "4.09.00");
             key.Close();
         },
         "CreateDirectDraw", 2},
        {"card without a decoder", [] { simcard::Card::Instance().SetModel(simcard::Model::K300X); },
         [] { simcard::Card::Instance().SetModel(simcard::Model::K300); }, "BindDecoder", 44},
        {"no display device", [] { ddraw::DisplayDevice::Instance().SetAvailable(false); },
         [] { ddraw::DisplayDevice::Instance().SetAvailable(true); }, "OpenLiveVideo", 0},
    };
    // The cases share one fixture, so each has to leave the card, the registry and the display
    // device as it found them.
    for (const auto& c : cases) {
        c.arrange();
        // A new responder for each case starts the count of error dialogs at zero again.
        ui::ScopedModalResponder responder(1);
        EXPECT_FALSE(InitializeApplication()) << c.what;
        EXPECT_FALSE(LogoShown()) << c.what;
        // back() on an empty vector is undefined, so an empty list has to end the test here.
        ASSERT_FALSE(calls_.empty()) << c.what;
        EXPECT_EQ(calls_.back(), c.lastStep) << c.what;
        // A non-zero error asks for exactly one error dialog; for 0 the dialogs are not counted.
        if (c.error) {
            ASSERT_EQ(responder.CountShown("dlgShowErrorMessage"), 1) << c.what;
        }
        // A failure after the presenter was made leaves none behind.
        EXPECT_EQ(DDraw, nullptr) << c.what;
        // Mends the fault before the next case. ForgetRun then empties calls_, as old entries
        // would otherwise satisfy the next case's check that steps were recorded.
        c.restore();
        ForgetRun();
    }
}

TEST_F(StartupTest, AnotherLiveProgramOfTheCardStopsTheStart) {
    QObject other;
    // Either the registration succeeds or a window of that name is already there; in both cases
    // the start will find one.
    ASSERT_TRUE(messages::RegisterWindow("ZOVAWatchDog", "", &other) || messages::FindWindow("ZOVAWatchDog"));
    ui::ScopedModalResponder responder(1);
    EXPECT_FALSE(InitializeApplication());
    // Exactly one dialog may appear, and the size has to be known before element 0 is read.
    ASSERT_EQ(responder.Shown().size(), 1u);
    EXPECT_EQ(responder.Shown()[0].text, appcore::BuiltInErrorText(8));
    EXPECT_EQ(calls_.back(), "CheckOtherLivePrograms"); // after the chips
    // Withdrawn while `other` still exists, so that later starts in this process are not refused
    // because of it.
    messages::UnregisterWindow(&other);
    ForgetRun();
}

TEST_F(StartupTest, ExitRunsTheShutdownInOrderAndSavesEverything) {
    ui::ScopedModalResponder responder;
    ASSERT_TRUE(InitializeApplication());
    // These values differ from a plain start so that their saving or clearing can be seen below:
    // the channel index is looked up in the registry, the brightness in system.ini, and the
    // capture paths must be empty.
    MainInfo->Mode = 7; // playing a file
    MainInfo->CHANNELINDEX = 9;
    PictureValues.Brightness = 127;
    CapturePaths = {"d:\\more"};
    // The path c:\c1234.avi of the program corresponds to this file below drive_c of the prefix.
    const fs::path pending = prefix_.path() / "prefix/drive_c/c1234.avi";
    fs::create_directories(pending.parent_path());
    for (const char* ext : {".avi", ".vdx", ".adx", ".zov"})
        std::ofstream(pending.parent_path() / ("c1234" + std::string(ext))) << "x";
    // Only the .avi is listed, yet all four files of that base name must be gone after the exit.
    PendingDeletes = {"c:\\c1234.avi"};
    // Drops the start-up steps, so that the comparison below sees the shutdown alone.
    calls_.clear();

    ExitApplication();
    // SaveSettings has to come before DeleteObjects, since the settings are held by the objects
    // deleted there; MainInfo is null afterwards.
    EXPECT_EQ(calls_, (std::vector<std::string>{"RestoreWallpaper", "StopPlayback", "MuteAudioProcessor",
                                                "MuteMixerLines", "ReleaseDirectDraw",
                                                "DisconnectCaptureDriver", "SaveSettings", "DecoderOutputOff",
                                                "DeleteObjects", "DeletePendingFiles"}));
    EXPECT_TRUE(ExitingApplication());
    EXPECT_EQ(MainInfo, nullptr);
    EXPECT_EQ(DDraw, nullptr);
    EXPECT_EQ(VBI, nullptr);
    EXPECT_TRUE(PendingDeletes.empty() && CapturePaths.empty());
    for (const char* ext : {".avi", ".vdx", ".adx", ".zov"})
        EXPECT_FALSE(fs::exists(pending.parent_path() / ("c1234" + std::string(ext)))) << ext;

    // The saved state is read back from three places: the registry, system.ini and VISTREL.cfg.
    // The brightness is 127 in memory and "128" in the ini file.
    registry::Key key = registry::Open(registry::Root::Hkcu, appcore::kSettingsKey, false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key.ReadDword("CHANNELINDEX").value, 9u);
    EXPECT_EQ(profile::GetString("system.ini", "Zovacap.drv", "Brightness", ""), "128");
    std::string cfg;
    ASSERT_TRUE(prefix::ReadWholeFile(appDir_ / "VISTREL.cfg", cfg));
    // The size is checked exactly, 11527 bytes in all, so a change in the length of any part of
    // the file shows up here.
    EXPECT_EQ(cfg.size(), 11268u + 4u + 255u);

    calls_.clear();
    ExitApplication(); // a second request (another window closing) does nothing
    EXPECT_TRUE(calls_.empty());
}

// Quit on the tuner, start again: the studio sockets carry nothing, so no probe takes the input away from
// the tuner; with a source plugged into S-Video the first probe finds it there.
TEST_F(StartupTest, ARestartKeepsTheTunerUnlessAStudioInputHasASignal) {
    ui::ScopedModalResponder responder;
    ASSERT_TRUE(InitializeApplication());
    // Connector 2 is the tuner and 1 is S-Video. The exit deletes MainInfo, so the 2 found after
    // the next start can only have come from the saved settings.
    MainInfo->VIDEOCONNECTOR = 2;
    ExitApplication();
    ASSERT_TRUE(InitializeApplication());
    EXPECT_EQ(MainInfo->VIDEOCONNECTOR, 2);
    // The card is asked as well, because the setting alone would not show that the decoder was
    // switched to that input.
    EXPECT_EQ(simcard::Card::Instance().Status().decoderInput, 2);
    ExitApplication();
    // Plugged in between two runs, so that the probe during the next start is the one to find it.
    // It then overrides the saved tuner setting.
    simcard::Card::Instance().SetInputSource(simcard::Input::SVideo, {true, 0});
    ASSERT_TRUE(InitializeApplication());
    EXPECT_EQ(MainInfo->VIDEOCONNECTOR, 1);
    EXPECT_EQ(simcard::Card::Instance().Status().decoderInput, 1);
}

// What a run that was killed left behind goes at the next start (the buffer it listed) or at the next
// save (a temporary of a save cut short); the files holding passwords are the user's alone.
TEST_F(StartupTest, LeftoversOfAKilledRunAreCleanedAndSavedFilesArePrivate) {
    const fs::path drive = prefix_.path() / "prefix/drive_c";
    fs::create_directories(drive);
    for (const char* ext : {".avi", ".vdx", ".adx", ".zov"})
        std::ofstream(drive / ("c77" + std::string(ext))) << "x";
    // Not on the list of pending deletions, so the clean-up must leave it alone.
    std::ofstream(drive / "keep.avi") << "x";
    appcore::RememberPendingDelete("c:\\c77.avi");
    appcore::RememberPendingDelete("c:\\c78.avi"); // its start failed: nothing was written
    const fs::path stale = prefix::RegistryDir() / "HKCU.reg.Ab12Cd",
                   fresh = prefix::RegistryDir() / "HKCU.reg.Xy34Zw";
    std::ofstream(stale) << "half";
    std::ofstream(fresh) << "a save running now";
    // The two temporaries differ in age: one is an hour old, the other was written just now and
    // could belong to a save still in progress. Only the old one may be removed.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));

    ui::ScopedModalResponder responder;
    ASSERT_TRUE(InitializeApplication());
    for (const char* ext : {".avi", ".vdx", ".adx", ".zov"})
        EXPECT_FALSE(fs::exists(drive / ("c77" + std::string(ext)))) << ext;
    EXPECT_TRUE(fs::exists(drive / "keep.avi"));
    EXPECT_TRUE(appcore::PendingDeletesOnDisk().empty());

    // The registry is saved during the exit, and that save removes the stale temporary.
    ExitApplication();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    for (const fs::path& f : {appDir_ / "VISTREL.cfg", prefix::RegistryDir() / "HKCU.reg"}) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
        // The mask keeps the nine permission bits; 0600 means read and write for the owner and
        // nothing for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
}

// The video window's creation on a fresh prefix shows the tip first, then makes the main window; the
// tip's check box is what the next start reads.
TEST_F(StartupTest, AFreshPrefixShowsTheTipWhenTheVideoWindowIsMade) {
    ui::ScopedModalResponder responder;
    // Starts as true so that the check below fails if the dialog never appears and the action
    // never runs.
    bool mainWindowBefore = true;
    responder.Answer("dlgShowTip", 1, [&](QDialog& d) {
        mainWindowBefore = frmMainWindow != nullptr;
        d.findChild<QCheckBox*>("checkboxShowTipNextTime")->setChecked(false);
        d.findChild<QPushButton*>("btnOK")->click();
    });
    ASSERT_TRUE(InitializeApplication());
    ASSERT_TRUE(MainInfo->SHOWTIP); // the default
    // The constructor itself shows the tip and makes the main window, so the answer has to be
    // registered before this line.
    auto* video = new TfrmShowVideo();
    EXPECT_EQ(responder.CountShown("dlgShowTip"), 1);
    EXPECT_FALSE(mainWindowBefore);
    EXPECT_NE(frmMainWindow, nullptr);
    EXPECT_FALSE(MainInfo->SHOWTIP);
    ExitApplication();
    // The test made this window and deletes it itself, after the shutdown has run.
    delete video;
}

// The record switch counts only as the first argument after the program name, in upper or lower
// case; in third place it is ignored. The screen needs at least 800 by 600, limits included, and
// 799 by 1200 shows that extra height does not make up for missing width.
TEST(Startup, CommandLineAndScreenRules) {
    EXPECT_TRUE(IsAutoRecordStart({"vistrel", "ZOVA_AUTO_REC"}));
    EXPECT_TRUE(IsAutoRecordStart({"vistrel", "zova_auto_rec", "more"}));
    EXPECT_FALSE(IsAutoRecordStart({"vistrel"}));
    EXPECT_FALSE(IsAutoRecordStart({"vistrel", "other", "zova_auto_rec"}));
    EXPECT_TRUE(ScreenLargeEnough({800, 600}));
    EXPECT_FALSE(ScreenLargeEnough({800, 599}));
    EXPECT_FALSE(ScreenLargeEnough({799, 1200}));
}

TEST_F(StartupTest, TipDialogStoresTheCheckBoxOnOkAndReportsAMissingHelpProgram) {
    // The dialog needs only the settings object, so it is made by hand and no start is run.
    MainInfo = new TMainInfo();
    MainInfo->SHOWTIP = true;
    ui::ScopedModalResponder responder;
    // The help button raises a message box while the tip is still open, so both need an answer in
    // advance.
    responder.Answer(ui::kMessageBoxName, ui::IDOK);
    responder.Answer("dlgShowTip", 1, [](QDialog& d) {
        auto* box = d.findChild<QCheckBox*>("checkboxShowTipNextTime");
        EXPECT_TRUE(box->isChecked());
        d.findChild<QPushButton*>("btnShowHelp")->click(); // no dmatips.exe in the application folder
        box->setChecked(false);
        d.findChild<QPushButton*>("btnOK")->click();
    });
    ShowTipDialog();
    EXPECT_FALSE(MainInfo->SHOWTIP);
    // The box raised from inside the tip is listed before the tip itself, although the tip opened
    // first.
    ASSERT_EQ(responder.Shown().size(), 2u);
    EXPECT_EQ(responder.Shown()[0].text, "Cannot execute DMA Help...");
    EXPECT_EQ(responder.Shown()[1].objectName, "dlgShowTip");
    // Must be null before TearDown, which would otherwise run the shutdown for a program that was
    // never started.
    delete MainInfo;
    MainInfo = nullptr;
}

TEST(Logo, PictureIsDrawn) {
    const QImage image = DrawLogoPicture({478, 383});
    ASSERT_EQ(image.size(), QSize(478, 383));
    // Not one flat colour: the set, its colour bars and the name are there.
    QSet<QRgb> colours;
    // Samples every seventh pixel in both directions: 55 rows of 69 columns, 3795 pixels, of which
    // at least 21 must differ in colour.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
}
