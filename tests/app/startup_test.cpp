#include "core/error_dialog.h"
#include "core/inform_message.h"
#include "core/main_info.h"
#include "core/pending_deletes.h"
#include "app/logo.h"
#include "app/startup.h"
#include "app/startup_steps.h"
#include "app/tip_dialog.h"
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
#include <sys/stat.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace vistrel::app;

namespace {

// Every step records its name; a test makes chosen steps fail.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        appDir_ = prefix_.path() / "app";
        fs::create_directories(appDir_);
        appcore::SetApplicationDirectory(appDir_.string());
        probes_.GetWINDOWSOSCode = [] { return 5; };
        appcore::SetHardwareProbes(&probes_);
        ResetStartupSteps();
        TStartupSteps& s = StartupSteps();
        auto rec = [this](const char* name, StepResult r = StepResult::Ok) {
            return [this, name, r] {
                calls_.push_back(name);
                return Result(name, r);
            };
        };
        // The chip steps answer 0 or the error number of failErrors_.
        auto chip = [this](const char* name) {
            return [this, name] {
                calls_.push_back(name);
                return name == failing_ ? failError_ : 0;
            };
        };
        s.PrepareHardware = [this] {
            calls_.push_back(MainInfo ? "PrepareHardware after MainInfo" : "PrepareHardware");
            return StepResult::Ok;
        };
        s.ChooseDecoder = chip("ChooseDecoder");
        s.BindDecoder = chip("BindDecoder");
        s.BindAudioProcessor = chip("BindAudioProcessor");
        s.BindStereoDecoder = chip("BindStereoDecoder");
        s.InitializeDecoder = rec("InitializeDecoder");
        s.DetectVideoSignal = [this] {
            // Settings and channel configuration are loaded before the signal is detected.
            calls_.push_back("DetectVideoSignal NATIONCODE=" + std::to_string(MainInfo->NATIONCODE));
            return StepResult::Ok;
        };
        s.ClearTypedChannel = rec("ClearTypedChannel");
        s.BuildVideoSignal = rec("BuildVideoSignal");
        s.CreateDirectDraw = [this](QString& v) {
            calls_.push_back("CreateDirectDraw");
            v = version_;
            return StepResult::Ok;
        };
        s.OpenLiveVideo = rec("OpenLiveVideo");
        s.ApplyPictureAndInput = rec("ApplyPictureAndInput");
        s.InitializeAviLibrary = rec("InitializeAviLibrary");
        s.CreateVbi = rec("CreateVbi");
        s.SetCaptureFileLimit = [this](int mb) {
            calls_.push_back("SetCaptureFileLimit " + std::to_string(mb));
            return StepResult::Ok;
        };
        s.ReleaseDirectDraw = rec("ReleaseDirectDraw");
        s.DeleteDirectDraw = rec("DeleteDirectDraw");
        s.DecoderOutputOff = rec("DecoderOutputOff");
        s.RestoreWallpaper = rec("RestoreWallpaper");
        s.StopPlayback = rec("StopPlayback");
        s.MuteAudioProcessor = rec("MuteAudioProcessor");
        s.MuteMixerLines = rec("MuteMixerLines");
        s.DisconnectCaptureDriver = rec("DisconnectCaptureDriver");
        s.ReleaseAviLibrary = rec("ReleaseAviLibrary");
        s.DeleteVbi = rec("DeleteVbi");
    }
    void TearDown() override {
        if (MainInfo) ExitApplication();
        ResetStartupSteps();
        appcore::SetHardwareProbes(nullptr);
        appcore::SetApplicationDirectory("");
    }
    StepResult Result(const std::string& name, StepResult r) {
        return name == failing_ ? StepResult::Failed : r;
    }
    bool LogoShown() const {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmLogo*>(w) && w->isVisible()) return true;
        return false;
    }

    test::TempPrefix prefix_;
    fs::path appDir_;
    appcore::THardwareProbes probes_;
    std::vector<std::string> calls_;
    std::string failing_;
    int failError_ = 0;
    QString version_ = QStringLiteral("7.0");
};

} // namespace

TEST_F(StartupTest, InitializeRunsTheStepsInOrder) {
    ASSERT_TRUE(profile::WriteString("system.ini", "Zovacap.drv", "ZOVX", "1"));
    ui::ScopedModalResponder responder;
    ASSERT_TRUE(InitializeApplication());
    EXPECT_EQ(calls_,
              (std::vector<std::string>{
                  "PrepareHardware", "ChooseDecoder", "BindDecoder", "BindAudioProcessor",
                  "BindStereoDecoder", "InitializeDecoder", "DetectVideoSignal NATIONCODE=55",
                  "ClearTypedChannel", "BuildVideoSignal", "CreateDirectDraw", "OpenLiveVideo",
                  "ApplyPictureAndInput", "InitializeAviLibrary", "CreateVbi", "SetCaptureFileLimit 20000"}));
    ASSERT_NE(MainInfo, nullptr);
    ASSERT_NE(InformMessage, nullptr);
    EXPECT_FALSE(LogoShown());
    EXPECT_TRUE(responder.Shown().empty());
}

TEST_F(StartupTest, EachFailureShowsItsErrorAndStops) {
    struct Case {
        const char* failing;
        int error;                        // error text shown; 0: none of its own
        std::vector<std::string> cleanup; // steps run after the failing one
    } cases[] = {
        {"ChooseDecoder", 44, {}},
        {"BindDecoder", 44, {}},
        {"BindDecoder", 1, {}},
        {"BindAudioProcessor", 44, {}},
        {"BindStereoDecoder", 44, {}},
        {"OpenLiveVideo", 0, {"ReleaseDirectDraw", "DeleteDirectDraw", "DecoderOutputOff"}},
    };
    for (const auto& c : cases) {
        calls_.clear();
        failing_ = c.failing;
        failError_ = c.error;
        ui::ScopedModalResponder responder(1);
        EXPECT_FALSE(InitializeApplication()) << c.failing;
        EXPECT_FALSE(LogoShown()) << c.failing;
        ASSERT_EQ(responder.Shown().size(), c.error ? 1u : 0u) << c.failing;
        if (c.error) {
            EXPECT_EQ(responder.Shown()[0].text, appcore::BuiltInErrorText(c.error)); // no catalogue here
        }
        std::vector<std::string> tail(std::find(calls_.begin(), calls_.end(), c.failing), calls_.end());
        ASSERT_FALSE(tail.empty()) << c.failing;
        tail.erase(tail.begin());
        EXPECT_EQ(tail, c.cleanup) << c.failing;
        delete MainInfo;
        MainInfo = nullptr;
    }
}

TEST_F(StartupTest, DisplaySystemVersionIsComparedAsText) {
    struct Case {
        const char* version;
        bool ok;
    } cases[] = {{"4.06", true}, {"4.1", true}, {"4.05", false}, {"", false}, {"10.0", false}};
    for (const auto& c : cases) {
        calls_.clear();
        version_ = QString::fromLatin1(c.version);
        ui::ScopedModalResponder responder(1);
        EXPECT_EQ(InitializeApplication(), c.ok) << c.version;
        EXPECT_EQ(responder.CountShown("dlgShowErrorMessage"), c.ok ? 0 : 1) << c.version;
        if (!c.ok) {
            EXPECT_EQ(calls_.back(), "DecoderOutputOff");
            EXPECT_EQ(calls_[calls_.size() - 2], "DeleteDirectDraw");
        }
        delete MainInfo;
        MainInfo = nullptr;
    }
}

TEST_F(StartupTest, AnotherLiveProgramOfTheCardStopsTheStart) {
    QObject other;
    ASSERT_TRUE(messages::RegisterWindow("ZOVAWatchDog", "", &other) || messages::FindWindow("ZOVAWatchDog"));
    ui::ScopedModalResponder responder(1);
    EXPECT_FALSE(InitializeApplication());
    ASSERT_EQ(responder.Shown().size(), 1u);
    EXPECT_EQ(responder.Shown()[0].text, appcore::BuiltInErrorText(8));
    EXPECT_EQ(calls_.back(), "BindStereoDecoder"); // the window test comes after the chips
    messages::UnregisterWindow(&other);
    delete MainInfo;
    MainInfo = nullptr;
}

TEST_F(StartupTest, ExitRunsTheShutdownInOrderAndSavesEverything) {
    ui::ScopedModalResponder responder;
    ASSERT_TRUE(InitializeApplication());
    MainInfo->Mode = 7; // playing a file
    MainInfo->CHANNELINDEX = 9;
    PictureValues.Brightness = 127;
    CapturePaths = {"d:\\more"};
    const fs::path pending = prefix_.path() / "prefix/drive_c/c1234.avi";
    fs::create_directories(pending.parent_path());
    for (const char* ext : {".avi", ".vdx", ".adx", ".zov"})
        std::ofstream(pending.parent_path() / ("c1234" + std::string(ext))) << "x";
    PendingDeletes = {"c:\\c1234.avi"};
    calls_.clear();

    ExitApplication();
    EXPECT_EQ(calls_,
              (std::vector<std::string>{"StopPlayback", "MuteAudioProcessor", "MuteMixerLines",
                                        "ReleaseDirectDraw", "DisconnectCaptureDriver", "DecoderOutputOff",
                                        "ReleaseAviLibrary", "DeleteVbi", "DeleteDirectDraw"}));
    EXPECT_TRUE(ExitingApplication());
    EXPECT_EQ(MainInfo, nullptr);
    EXPECT_TRUE(PendingDeletes.empty() && CapturePaths.empty());
    for (const char* ext : {".avi", ".vdx", ".adx", ".zov"})
        EXPECT_FALSE(fs::exists(pending.parent_path() / ("c1234" + std::string(ext)))) << ext;

    registry::Key key = registry::Open(registry::Root::Hkcu, appcore::kSettingsKey, false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key.ReadDword("CHANNELINDEX").value, 9u);
    EXPECT_EQ(profile::GetString("system.ini", "Zovacap.drv", "Brightness", ""), "128");
    std::string cfg;
    ASSERT_TRUE(prefix::ReadWholeFile(appDir_ / "VISTREL.cfg", cfg));
    EXPECT_EQ(cfg.size(), 11268u + 4u + 255u);

    calls_.clear();
    ExitApplication(); // a second request (another window closing) does nothing
    EXPECT_TRUE(calls_.empty());
}

// What a run that was killed left behind goes at the next start (the buffer it listed) or at the next
// save (a temporary of a save cut short); the files holding passwords are the user's alone.
TEST_F(StartupTest, LeftoversOfAKilledRunAreCleanedAndSavedFilesArePrivate) {
    const fs::path drive = prefix_.path() / "prefix/drive_c";
    fs::create_directories(drive);
    for (const char* ext : {".avi", ".vdx", ".adx", ".zov"})
        std::ofstream(drive / ("c77" + std::string(ext))) << "x";
    std::ofstream(drive / "keep.avi") << "x";
    appcore::RememberPendingDelete("c:\\c77.avi");
    appcore::RememberPendingDelete("c:\\c78.avi"); // its start failed: nothing was written
    const fs::path stale = prefix::RegistryDir() / "HKCU.reg.Ab12Cd",
                   fresh = prefix::RegistryDir() / "HKCU.reg.Xy34Zw";
    std::ofstream(stale) << "half";
    std::ofstream(fresh) << "a save running now";
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));

    ui::ScopedModalResponder responder;
    ASSERT_TRUE(InitializeApplication());
    for (const char* ext : {".avi", ".vdx", ".adx", ".zov"})
        EXPECT_FALSE(fs::exists(drive / ("c77" + std::string(ext)))) << ext;
    EXPECT_TRUE(fs::exists(drive / "keep.avi"));
    EXPECT_TRUE(appcore::PendingDeletesOnDisk().empty());

    ExitApplication();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    for (const fs::path& f : {appDir_ / "VISTREL.cfg", prefix::RegistryDir() / "HKCU.reg"}) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
}

TEST_F(StartupTest, WallpaperIsRestoredOnlyInWallpaperMode) {
    ui::ScopedModalResponder responder;
    ASSERT_TRUE(InitializeApplication());
    MainInfo->Mode = 1;
    calls_.clear();
    ExitApplication();
    ASSERT_FALSE(calls_.empty());
    EXPECT_EQ(calls_.front(), "RestoreWallpaper");
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "StopPlayback"), 0);
}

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
    MainInfo = new TMainInfo();
    MainInfo->SHOWTIP = true;
    ui::ScopedModalResponder responder;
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
    ASSERT_EQ(responder.Shown().size(), 2u);
    EXPECT_EQ(responder.Shown()[0].text, "Cannot execute DMA Help...");
    EXPECT_EQ(responder.Shown()[1].objectName, "dlgShowTip");
    delete MainInfo;
    MainInfo = nullptr;
}

TEST(Logo, PictureIsDrawn) {
    const QImage image = DrawLogoPicture({478, 383});
    ASSERT_EQ(image.size(), QSize(478, 383));
    // Not one flat colour: the set, its colour bars and the name are there.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
}
