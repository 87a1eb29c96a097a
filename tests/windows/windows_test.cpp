// The two windows on the virtual card, offscreen: mode layouts, mode transitions through the
// operations, the on-screen display writing the decoder, status texts, agent commands, the remote
// control's poll, and the live picture in a screenshot of the video window.
#include "core/main_info.h"
#include "app/key_handler.h"
#include "app/later_parts.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/show_video.h"
#include "display/card_video_source.h"
#include "display/direct_draw.h"
#include "platform/clock/clock.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/ui/keys.h"
#include "platform/ui/modal_runner.h"
#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "simcard/frame_code.h"
#include "tuner/tuner_project.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace vistrel;
using namespace vistrel::app;

namespace {

struct Windows : ::testing::Test {
    test::TempPrefix prefix;
    ui::ScopedModalResponder dialogs{1};
    std::vector<std::pair<int, int>> decoderWrites;
    int errorsShown() const { return dialogs.CountShown("dlgShowErrorMessage"); }

    void SetUp() override {
        MainInfo = new TMainInfo();
        MainInfo->SHOWTIP = false;
        auto& card = simcard::Card::Instance();
        card.Reset();
        card.Clock().SetMode(simcard::FieldClock::Mode::Manual);
        ddraw::DisplayDevice::Instance().SetPortThreads(false);
        ddraw::DisplayDevice::Instance().SetCaps(ddraw::HardwareCaps{});
        display::AttachCardToVideoPort();
        Later() = TLaterParts{};
        Later().DecoderWritePicture = [this](int item, uint8_t v) { decoderWrites.emplace_back(item, v); };
        DDraw = new TDirectDraw();
        ASSERT_TRUE(DDraw->OpenLiveVideo());
        new TfrmShowVideo();
        frmShowVideo->show();
        Settle();
    }
    void TearDown() override {
        delete frmShowVideo;
        delete DDraw;
        DDraw = nullptr;
        Later() = TLaterParts{};
        delete MainInfo;
        MainInfo = nullptr;
    }
    static void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    static std::map<std::string, int> VisibleButtons() {
        std::map<std::string, int> out;
        for (auto* b : frmMainWindow->findChildren<QToolButton*>())
            if (b->objectName().startsWith("obtn") && !b->isHidden())
                out[b->objectName().toStdString()] = b->x();
        return out;
    }
    // The frame code of the picture in a screenshot of the video window (its panel's part).
    static std::optional<uint32_t> FrameCodeIn(const QImage& shot) {
        const QImage img =
            shot.copy(frmShowVideo->panelShow->geometry()).convertToFormat(QImage::Format_RGB32);
        simcard::PictureView v;
        v.pixels = img.constBits();
        v.width = img.width();
        v.height = img.height();
        v.pitch = img.bytesPerLine();
        v.format = simcard::PixelFormat::BGRX32;
        return simcard::ReadFrameCode(v);
    }
    static void SaveArtefact(const QImage& img, const QString& name) {
        const QString dir = QString::fromStdString((test::AppDir().parent_path() / "artefacts").string());
        QDir().mkpath(dir);
        img.save(dir + "/" + name + ".png");
    }
    // Steps the card so that the newest field is the second of its frame: then the woven picture and
    // the field shown alone both belong to frame counter / 2.
    static void StepFrames(int frames) {
        auto& clock = simcard::Card::Instance().Clock();
        clock.Step(2 * frames + (clock.Counter() % 2 == 0 ? 1 : 0));
        Settle();
    }
};

} // namespace

TEST_F(Windows, ModeRowsPlaceTheirButtons) {
    using Row = std::map<std::string, int>;
    struct Case {
        int mode;
        bool timeShift;
        int kind;
        Row buttons;
    } cases[] = {
        {0,
         false,
         0,
         {{"obtnCaptureMode", 2},
          {"obtnStartTimeShifting", 50},
          {"obtnPlaybackMode", 98},
          {"obtnFullScreenOn", 151},
          {"obtnWallPaperOn", 199},
          {"obtnSetup", 252},
          {"obtnSetAutoRec", 300}}},
        {1,
         false,
         0,
         {{"obtnCaptureMode", 2},
          {"obtnStartTimeShifting", 50},
          {"obtnPlaybackMode", 98},
          {"obtnWallPaperOff", 151},
          {"obtnSetup", 204},
          {"obtnSetAutoRec", 252}}},
        {2,
         false,
         0,
         {{"obtnCaptureMode", 2},
          {"obtnStartTimeShifting", 50},
          {"obtnPlaybackMode", 98},
          {"obtnFullScreenOff", 151},
          {"obtnSetup", 214},
          {"obtnSetAutoRec", 252}}},
        {4,
         false,
         0,
         {{"obtnLiveMode", 2},
          {"obtnPlaybackMode", 50},
          {"obtnSnapShot", 103},
          {"obtnCaptureFrames", 151},
          {"obtnCaptureVideo", 199},
          {"obtnStartTimeShifting", 247},
          {"obtnSetup", 300},
          {"obtnSetAutoRec", 348}}},
        {6,
         false,
         0,
         {{"obtnOpen", 2},
          {"obtnClose", 50},
          {"obtnPlay", 108},
          {"obtnReversePlay", 156},
          {"obtnPause", 204},
          {"obtnStop", 252},
          {"obtn2HalfSpeed", 305},
          {"obtnHalfSpeed", 353},
          {"obtnTwoSpeed", 401},
          {"obtnFourSpeed", 449},
          {"obtnForward", 497},
          {"obtnBackward", 545},
          {"obtnStepForward", 593},
          {"obtnStepBackward", 641},
          {"obtnFullScreenOn", 694},
          {"obtnSnapShot", 742}}},
        {9,
         true,
         1,
         {{"obtnPlay", 2},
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
          {"obtnSnapShot", 641}}},
        {8,
         true,
         2,
         {{"obtnClose", 2},
          {"obtnPlay", 55},
          {"obtnReversePlay", 103},
          {"obtnPause", 151},
          {"obtnStop", 199},
          {"obtn2HalfSpeed", 252},
          {"obtnHalfSpeed", 300},
          {"obtnTwoSpeed", 348},
          {"obtnFourSpeed", 396},
          {"obtnForward", 444},
          {"obtnBackward", 492},
          {"obtnStepForward", 540},
          {"obtnStepBackward", 588},
          {"obtnFullScreenOn", 641},
          {"obtnSnapShot", 689}}},
    };
    for (const auto& c : cases) {
        MainInfo->TimeShiftPlaying = c.timeShift;
        MainInfo->RecordingKind = uint8_t(c.kind);
        frmMainWindow->ShowModeControls(c.mode, true);
        EXPECT_EQ(VisibleButtons(), c.buttons) << "mode " << c.mode;
        EXPECT_EQ(frmMainWindow->submenuLive->menuAction()->isVisible(), c.mode <= 2) << c.mode;
        EXPECT_EQ(frmMainWindow->submenuPlayback->menuAction()->isVisible(), c.mode >= 6) << c.mode;
        EXPECT_EQ(frmMainWindow->ComboxVideoConnecter->isHidden(), c.mode >= 6) << c.mode;
        EXPECT_EQ(frmMainWindow->panelPlayback->isHidden(), c.mode < 7) << c.mode;
    }
    // Time-shift playback of an ordinary capture leaves the buttons as they were.
    const auto before = VisibleButtons();
    MainInfo->RecordingKind = 0;
    frmMainWindow->ShowModeControls(7, true);
    EXPECT_EQ(VisibleButtons(), before);
    // The live menu's first two items in wallpaper mode.
    frmMainWindow->ShowModeControls(1, true);
    EXPECT_FALSE(frmMainWindow->itemFullScreen->isVisible());
    EXPECT_TRUE(frmMainWindow->WallpaerItem->isVisible());
}

TEST_F(Windows, EveryMenuTitleIsInSightAndOpensWithTheMouse) {
    frmMainWindow->show();
    Settle();
    QMenuBar* bar = frmMainWindow->MainMenu;
    for (int mode : {0, 3, 6}) {
        frmMainWindow->ShowModeControls(mode, true);
        Settle();
        int shown = 0;
        for (QAction* a : bar->actions()) {
            if (!a->isVisible() || !a->menu()) continue;
            ++shown;
            const QRect r = bar->actionGeometry(a);
            ASSERT_FALSE(r.isEmpty()) << a->text().toStdString();
            // Nothing else of the window lies over the title.
            EXPECT_EQ(frmMainWindow->childAt(bar->mapTo(frmMainWindow, r.center())), bar)
                << "mode " << mode << ": " << a->text().toStdString();
            QTest::mouseClick(bar, Qt::LeftButton, {}, r.center());
            EXPECT_TRUE(a->menu()->isVisible()) << "mode " << mode << ": " << a->text().toStdString();
            a->menu()->hide();
            Settle();
        }
        EXPECT_EQ(shown, 4) << "mode " << mode; // the mode's own menu, Setup, Window, Help
    }
}

TEST_F(Windows, FullScreenAndWallpaperTransitions) {
    ASSERT_EQ(MainInfo->Mode, 0);
    // Back from full screen the window is where the user had it (no tuner panel to centre it beside).
    const QPoint placed(120, 140);
    frmShowVideo->move(placed);
    Settle();
    ToggleFullScreen();
    EXPECT_EQ(MainInfo->Mode, 2);
    EXPECT_TRUE(frmShowVideo->panelToolBar->isHidden());
    SaveArtefact(frmShowVideo->grab().toImage(), "mode2-full-screen");
    frmShowVideo->KeyUp(ui::VK_ESCAPE, 0);
    EXPECT_EQ(MainInfo->Mode, 0);
    EXPECT_EQ(MainInfo->VideoWidth, 352);
    EXPECT_FALSE(frmShowVideo->panelToolBar->isHidden());
    Settle();
    EXPECT_EQ(frmShowVideo->pos(), placed);

    // The user's wallpaper stays in the profile; the desktop shows the key colour meanwhile.
    auto key = registry::Open(registry::Root::Hkcu, "Control Panel\\Desktop", true);
    ASSERT_TRUE(key.WriteString("WallPaper", "c:\\pictures\\lake.bmp"));
    std::filesystem::create_directories(prefix::MapPath("c:\\pictures"));
    ASSERT_TRUE(prefix::AtomicWriteFile(prefix::MapPath("c:\\pictures\\lake.bmp"), "BM"));
    ToggleWallpaper();
    EXPECT_EQ(MainInfo->Mode, 1);
    EXPECT_EQ(DesktopWallpaper(), kColorKeyWallpaper);
    // A size chosen in wallpaper mode first gives the wallpaper back.
    frmMainWindow->ComboBoxVideoSize->setCurrentIndex(2);
    EXPECT_EQ(MainInfo->Mode, 0);
    EXPECT_EQ(DesktopWallpaper(), "c:\\pictures\\lake.bmp");
    EXPECT_EQ(std::string(SavedWallpaper), "c:\\pictures\\lake.bmp");
    // The overlay stores the panel's size, the picture's own.
    EXPECT_EQ(MainInfo->VideoWidth, 320);

    // Full screen from time-shift playback returns there, not to file playback; capture mode ignores it.
    MainInfo->Mode = 8;
    ToggleFullScreen();
    EXPECT_EQ(MainInfo->Mode, 9);
    ToggleFullScreen();
    EXPECT_EQ(MainInfo->Mode, 8);
    MainInfo->Mode = 3;
    ToggleFullScreen();
    EXPECT_EQ(MainInfo->Mode, 3);
    MainInfo->Mode = 0;

    // Without a capture driver capture mode cannot be entered: error 6, back to live.
    EnterCaptureMode();
    EXPECT_EQ(MainInfo->Mode, 0);
    EXPECT_EQ(dialogs.CountShown("dlgShowErrorMessage"), 1);
}

TEST_F(Windows, OsdKeysWriteTheDecoder) {
    PictureValues.Brightness = 250;
    PictureValues.Hue = 8;
    ShowOsd();
    ASSERT_TRUE(MainInfo->OsdVisible);
    EXPECT_FALSE(frmShowVideo->panelBrightness->isHidden());
    MainInfo->OsdItem = 0;
    frmShowVideo->KeyUp(ui::VK_RIGHT, 0);
    EXPECT_EQ(PictureValues.Brightness, 255);
    EXPECT_EQ(frmShowVideo->panelValueBrightness->text(), "31");
    ASSERT_FALSE(decoderWrites.empty());
    EXPECT_EQ(decoderWrites.back(), std::make_pair(0, 255));
    // Up from brightness wraps to the input row, up again to hue; hue 8 - 8 = 0 is written as 0x80.
    frmShowVideo->KeyUp(ui::VK_UP, 0);
    EXPECT_EQ(MainInfo->OsdItem, 4);
    frmShowVideo->KeyUp(ui::VK_UP, 0);
    frmShowVideo->KeyUp(ui::VK_LEFT, 0);
    EXPECT_EQ(decoderWrites.back(), std::make_pair(3, 0x80));
    // Right on the input row moves to the next input.
    MainInfo->OsdItem = 4;
    frmShowVideo->KeyUp(ui::VK_RIGHT, 0);
    EXPECT_EQ(MainInfo->VIDEOCONNECTOR, 1);
    SaveArtefact(frmShowVideo->grab().toImage(), "mode0-osd");
    HideOsd();
    EXPECT_TRUE(frmShowVideo->panelBrightness->isHidden());
}

TEST_F(Windows, StatusTextFollowsTheWidth) {
    MainInfo->VideoWidth = 250;
    frmShowVideo->RefreshForMode(0);
    EXPECT_EQ(frmShowVideo->labelVideoStatus->text(), "  ");
    MainInfo->VideoWidth = 321;
    frmShowVideo->RefreshForMode(0);
    EXPECT_EQ(frmShowVideo->labelVideoStatus->text(), "  NTSC-M (Composite)");
    frmShowVideo->RefreshForMode(7);
    EXPECT_EQ(frmShowVideo->labelVideoStatus->text(), "Playback  ");
}

TEST_F(Windows, AgentCommands) {
    SelectStandard(3);
    ASSERT_EQ(MainInfo->VIDEOSTANDARD, 3);
    messages::SendAppMessage(frmShowVideo, 0x8191, 1009, 0); // above 7: NTSC-M
    EXPECT_EQ(MainInfo->VIDEOSTANDARD, 0);
    EXPECT_EQ(frmMainWindow->comboxVideoStandard->currentText(), "NTSC-M");
    messages::SendAppMessage(frmShowVideo, 0x8191, 2001, 0);
    EXPECT_EQ(MainInfo->VIDEOCONNECTOR, 1);
    const int volume = TunerProject.Volume;
    messages::SendAppMessage(frmShowVideo, 0x8191, 5030, 0); // no tuner panel: nothing
    EXPECT_EQ(TunerProject.Volume, volume);
    // A remote command by message: 32 switches the on-screen display.
    messages::SendAppMessage(frmShowVideo, 0x81F4, 32, 0);
    EXPECT_TRUE(MainInfo->OsdVisible);
}

TEST_F(Windows, RemotePollRepeatsAtMostEvery300ms) {
    clock::ManualClock manual;
    clock::ScopedClock scoped(&manual);
    int port = 0x04; // no key
    Later().ReadRemotePortByte = [&] { return port; };
    TunerProject.RemoteKey = 0xFF;
    TunerProject.RemoteTick = int32_t(clock::Ticks());
    port = 19 << 3; // key 19: command 32, the on-screen display
    PollRemoteControl();
    EXPECT_FALSE(MainInfo->OsdVisible); // just after an input switch: wait
    manual.Advance(301);
    PollRemoteControl();
    EXPECT_TRUE(MainInfo->OsdVisible);
    manual.Advance(100);
    PollRemoteControl(); // held: no repeat yet
    EXPECT_TRUE(MainInfo->OsdVisible);
    manual.Advance(201);
    PollRemoteControl();
    EXPECT_FALSE(MainInfo->OsdVisible);
    ShowOsd();
    MainInfo->OsdItem = 1;
    port = 20 << 3; // another key acts at once: command 33, Up in the display
    manual.Advance(1);
    PollRemoteControl();
    EXPECT_EQ(MainInfo->OsdItem, 0);
    // With the agent's window present the port is not read at all.
    QObject agent;
    ASSERT_TRUE(messages::RegisterWindow("ZOVA_REMOTE_AGENT", "agent", &agent));
    int reads = 0;
    Later().ReadRemotePortByte = [&] {
        ++reads;
        return port;
    };
    manual.Advance(400);
    PollRemoteControl();
    EXPECT_EQ(reads, 0);
    messages::UnregisterWindow(&agent);
}

TEST_F(Windows, ScreenshotShowsTheCardsPicture) {
    StepFrames(20);
    const uint32_t frame = simcard::Card::Instance().Clock().Counter() / 2;
    const QImage shot = frmShowVideo->grab().toImage();
    SaveArtefact(shot, "mode0-live");
    EXPECT_EQ(FrameCodeIn(shot), frame);
    StepFrames(3);
    EXPECT_EQ(FrameCodeIn(frmShowVideo->grab().toImage()), frame + 3);
    // A bigger picture through the size box still carries the code (640 x 480 fits the offscreen
    // screen of 800 x 600; a wider window would be cut by the screen's edge, as the overlay is).
    frmMainWindow->ComboBoxVideoSize->setCurrentIndex(4);
    frmShowVideo->CenterOnScreen();
    Settle();
    StepFrames(1);
    const QImage big = frmShowVideo->grab().toImage();
    SaveArtefact(big, "mode0-640x480");
    EXPECT_EQ(big.width(), 753); // the frame that holds a panel of 640 whole
    EXPECT_EQ(FrameCodeIn(big), frame + 4);
    SaveArtefact(frmMainWindow->grab().toImage(), "main-window-mode0");
}
