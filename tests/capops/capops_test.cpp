// The capture operations of the application on the virtual card, offscreen: the real start-up, the two
// windows and the capture window, captures into the temporary prefix through the driver library.
#include "app/app_bridges.h"
#include "app/capture_operations.h"
#include "core/main_info.h"
#include "app/part_calls.h"
#include "core/pending_deletes.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/show_video.h"
#include "app/startup.h"
#include "app/startup_steps.h"
#include "capture/capture_project.h"
#include "capture/timer_recording_file.h"
#include "hardware/card_control.h"
#include "platform/ddraw/ddraw.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/ui/modal_runner.h"
#include "platform/vfw/avi_file.h"
#include "platform/vfw/codec_manager.h"
#include "platform/vfw/index_files.h"
#include "playback/capture_operation.h"
#include "playback/captured_files.h"
#include "playback/play_index.h"
#include "playback/playback_control.h"
#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "simcard/frame_code.h"
#include "tests/support/test_support.h"
#include "tuner/channel_index.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>

namespace fs = std::filesystem;
using namespace vistrel;

namespace {

std::string ReadText(const fs::path& file) {
    std::string text;
    prefix::ReadWholeFile(file, text);
    return text;
}

// Frame codes of the video frames of a recording, decoded through the codec manager.
std::vector<std::optional<uint32_t>> FrameCodes(const fs::path& file) {
    std::vector<std::optional<uint32_t>> codes;
    vfw::AviFile avi;
    if (!avi.Open(file)) return codes;
    const int v = avi.FindStream(vfw::kStreamVideo);
    vfw::AviFrameReader reader;
    if (v < 0 || !reader.Open(avi, size_t(v), nullptr)) return codes;
    const vfw::BitmapInfoHeader& out = reader.OutputHeader();
    for (uint32_t n = 0; n < avi.StreamInfo(size_t(v)).length; ++n) {
        const uint8_t* dib = reader.GetFrame(n);
        if (dib == nullptr) {
            codes.push_back(std::nullopt);
            continue;
        }
        const int h = int(out.AbsHeight());
        codes.push_back(simcard::ReadFrameCode({dib + 40 + size_t(out.Stride()) * (h - 1), out.width, h,
                                                -ptrdiff_t(out.Stride()), simcard::PixelFormat::BGR24}));
    }
    return codes;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The frame code of what the video window shows now: the panel with the capture window over it, composed
// the way they reach the screen.
std::optional<uint32_t> ShownFrameCode() {
    QApplication::processEvents();
    const QImage shown = frmShowVideo->panelShow->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return simcard::ReadFrameCode({shown.constBits(), shown.width(), shown.height(), shown.bytesPerLine(),
                                   simcard::PixelFormat::BGRX32});
}

// The card's frame now (field counter / 2), the code of the live picture.
uint32_t LiveFrameCode() {
    return simcard::Card::Instance().Clock().Counter() / 2;
}

// Waits until the video window has shown `count` different frame codes, rising; returns them.
std::vector<uint32_t> WatchShownFrames(int count, int ms) {
    std::vector<uint32_t> seen;
    WaitFor(
        [&] {
            const auto code = ShownFrameCode();
            if (code && (seen.empty() || *code != seen.back())) seen.push_back(*code);
            return int(seen.size()) >= count;
        },
        ms);
    return seen;
}

uint64_t SizeOf(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

class CapOps : public ::testing::Test {
protected:
    void SetUp() override {
        appDir_ = prefix_.path() / "app";
        fs::create_directories(appDir_);
        // The index builder runs from the application folder.
        fs::copy_file(test::AppDir() / "MakeIndex.exe", appDir_ / "MakeIndex.exe");
        appcore::SetApplicationDirectory(appDir_.string() + "/");
        appcore::SetDataDirectory(appDir_.string() + "/");
        fs::create_directories(prefix::MapPath("d:\\cap"));
        fs::create_directories(prefix::MapPath("d:\\zov"));
        registry::Key key = registry::Open(registry::Root::Hkcu, appcore::kSettingsKey, true);
        key.WriteDword("SHOWTIP", 0);
        key.Close();
        auto& card = simcard::Card::Instance();
        card.Reset();
        card.SetModel(simcard::Model::K400);
        card.SetInputSource(simcard::Input::Composite, {true, 0}); // the test picture on the stored input
        card.Clock().SetMode(simcard::FieldClock::Mode::Real);

        app::InstallCaptureOperations();
        app::InstallAppBridges();
        ASSERT_TRUE(app::InitializeApplication());
        new TfrmShowVideo();
        frmShowVideo->show();
        Settle();
        ASSERT_NE(CaptureProject, nullptr);
        ASSERT_NE(CaptureProject->CaptureWindow, nullptr);
        EXPECT_LT(CaptureProject->DriverIndex, 10u);
        MainInfo->CAPTUREASK = false;
        MainInfo->CAPTUREIMAGESIZEINDEX = 0; // 352 x 240 under NTSC
        MainInfo->CAPTUREFRAME = 29970;
    }
    void TearDown() override {
        if (CaptureProject && CaptureProject->Capturing) {
            StopCapture();
            WaitFor([] { return !CaptureProject->Capturing; }, 10000);
        }
        app::ExitApplication();
        delete frmShowVideo;
        Settle();

        appcore::SetApplicationDirectory("");
        appcore::SetDataDirectory("");
    }
    static void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    void EnterCapture() {
        EnterCaptureMode();
        ASSERT_EQ(MainInfo->Mode, 3);
    }
    // Waits until the capture has ended and CaptureStopped has run.
    static bool WaitCaptureEnd(int ms) {
        return WaitFor([] { return !CaptureProject->Capturing && MainInfo->Mode == 3; }, ms);
    }
    std::string CapturedList() { return ReadText(appDir_ / "captured.txt"); }
    // The list gets a capture when the window handles the capture's end message, which may come after
    // the mode changed back.
    bool Listed(const std::string& entry) {
        return WaitFor([&] { return CapturedList().find(entry) != std::string::npos; }, 5000);
    }

    // The files of a time-shift recording: the AVI, its video index and the stream file in ZOVX_OUT.
    struct TimeShiftFiles {
        fs::path avi, vdx, zov;
        bool Gone() const { return !fs::exists(avi) && !fs::exists(vdx) && !fs::exists(zov); }
    };
    // Starts time shifting, waits for the operation window's Play and presses it: playback mode 8 with
    // the index engine past frame 30 of the growing recording.
    TimeShiftFiles StartTimeShiftAndPlay(bool overlay = true) {
        MainInfo->CAPTUREFILENAME = "d:\\cap\\movie.avi";
        // The engine draws into the overlay the video window shows, or onto the screen under it.
        MainInfo->PLAYBACKUSEOVERLAY = overlay;
        MainInfo->ExtendedFormatOn = true;
        profile::WriteString("system.ini", appcore::kDriverSection, "ZOVX_OUT", "d:\\zov");
        TimeShiftFiles files;
        EXPECT_TRUE(StartTimeShifting());
        EXPECT_EQ(MainInfo->Mode, 4);
        const std::string stored = CaptureProject->VideoFile;
        if (stored.size() < 4) {
            ADD_FAILURE() << "no recording";
            return files;
        }
        const std::string stem = stored.substr(0, stored.size() - 4);
        files = {prefix::MapPath(stored), prefix::MapPath(stem + ".vdx"),
                 prefix::MapPath("d:\\zov\\" + prefix::ExtractFileName(stem) + ".zov")};
        auto playButton = [] {
            return frmCaptureOperation ? frmCaptureOperation->findChild<QPushButton*>("btnPlayTimeShift")
                                       : nullptr;
        };
        if (!WaitFor(
                [&] {
                    return SizeOf(files.vdx) > 0 && playButton() && playButton()->isVisible() &&
                           playButton()->isEnabled();
                },
                20000)) {
            ADD_FAILURE() << "Play did not become available";
            return files;
        }
        playButton()->click();
        EXPECT_EQ(MainInfo->Mode, 8);
        EXPECT_TRUE(MainInfo->TimeShiftPlaying);
        // The index engine plays the recording from its start, behind the frames still being written.
        std::string dialogs;
        for (const auto& d : dialogs_.Shown()) dialogs += (d.objectName + ": " + d.text + "; ").toStdString();
        if (!WaitFor([] { return app::EngineExists(); }, 5000))
            ADD_FAILURE() << "no playback engine; " << dialogs;
        else if (!WaitFor([] { return app::EnginePosition() > 30; }, 10000))
            ADD_FAILURE() << "position " << app::EnginePosition();
        return files;
    }

    test::TempPrefix prefix_;
    fs::path appDir_;
    ui::ScopedModalResponder dialogs_{1};
};

} // namespace

TEST_F(CapOps, CaptureModeConnectsTheDriverAndFallsBackWhenItCannot) {
    // The video window shows the card's moving picture in live mode, and the driver's overlay in capture
    // mode, where the capture window lets the overlay show through its key colour.
    for (int mode : {0, 3}) {
        if (mode == 3) EnterCapture();
        const std::vector<uint32_t> seen = WatchShownFrames(3, 5000);
        ASSERT_EQ(seen.size(), 3u) << "mode " << mode;
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "mode " << mode;
        // Live: no older than a second (a loaded machine may be late to deliver fields).
        EXPECT_LE(LiveFrameCode() - seen.back(), 30u) << "mode " << mode;
    }
    vfw::CaptureStatus status;
    ASSERT_TRUE(CaptureProject->ReadStatus(status));
    EXPECT_EQ(status.imageWidth, 352u);
    EXPECT_EQ(MainInfo->VideoWidth, 352);
    EnterLiveMode();
    EXPECT_EQ(MainInfo->Mode, 0);

    // With the decoder taken off the card the driver cannot come up: error text 6, back to live.
    ASSERT_TRUE(hardware::HandleCardControl(hardware::kCardChip, uintptr_t(simcard::Chip::Decoder), 0));
    const int errors = dialogs_.CountShown("dlgShowErrorMessage");
    EnterCaptureMode();
    EXPECT_EQ(MainInfo->Mode, 0);
    EXPECT_EQ(dialogs_.CountShown("dlgShowErrorMessage"), errors + 1);
    hardware::HandleCardControl(hardware::kCardChip, uintptr_t(simcard::Chip::Decoder), 1);
}

// The overlay stays on the video panel when the video window moves (dragged, or placed by a mode change).
TEST_F(CapOps, CaptureOverlayFollowsTheMovedVideoWindow) {
    EnterCapture();
    ASSERT_EQ(WatchShownFrames(2, 5000).size(), 2u);
    // Far enough that a picture left behind loses its code rows from the panel, either way it went.
    const QPoint from = frmShowVideo->pos();
    frmShowVideo->move(from.x() > 150 ? from - QPoint(120, 60) : from + QPoint(120, 60));
    Settle();
    ASSERT_NE(frmShowVideo->pos(), from);
    EXPECT_EQ(WatchShownFrames(3, 5000).size(), 3u) << "the picture stayed where the window was";
}

// The channel index grabs its thumbnails at 160 x 120 through the capture window; afterwards the capture
// picture fills the video panel again, not shifted aside with the key colour showing beside it.
TEST_F(CapOps, CapturePictureFillsThePanelAfterTheChannelIndex) {
    EnterCapture();
    MainInfo->CHANNELINDEX = 2; // a station of the card's air
    ASSERT_TRUE(SelectConnector(2, true));
    const auto keyShown = [] {
        QApplication::processEvents();
        const QImage shown = frmShowVideo->panelShow->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int key = 0;
        for (int y = 0; y < shown.height(); ++y)
            key += (shown.pixel(shown.width() - 4, y) & 0xFFFFFF) == 0xFF00FF;
        return key;
    };
    ASSERT_EQ(WatchShownFrames(2, 5000).size(), 2u);
    EXPECT_EQ(keyShown(), 0);
    ShowChannelIndex(); // the test's dialog responder closes it at once
    EXPECT_EQ(MainInfo->Mode, 3);
    ASSERT_EQ(WatchShownFrames(2, 5000).size(), 2u);
    EXPECT_EQ(keyShown(), 0);
}

TEST_F(CapOps, VideoCaptureWithSoundIntoTheNumberedFile) {
    MainInfo->CAPTUREFILENAME = "d:\\movie.avi";
    MainInfo->CAPTUREUSENUMBERED = true;
    MainInfo->CaptureCounter = 3;
    MainInfo->CAPTUREIMAGEFORMATINDEX = 0;
    MainInfo->CAPTUREAUDIO = true;
    MainInfo->CAPTUREAUDIOINDEX = 2; // 11025 Hz, 16 bits, mono
    MainInfo->CAPTUREUSETIMEINTERVAL = true;
    MainInfo->CAPTUREMAXTIMEINTERVAL = 2;
    EnterCapture();
    ASSERT_TRUE(CaptureVideo());
    EXPECT_EQ(CaptureProject->VideoFile, "d:\\movie3.avi");
    EXPECT_EQ(MainInfo->RecordingKind, 2);
    EXPECT_EQ(MainInfo->Mode, 4);
    ASSERT_TRUE(WaitCaptureEnd(20000));
    EXPECT_EQ(MainInfo->CaptureCounter, 4);
    Settle(); // 0x8017 adds the file to the list

    const fs::path file = prefix::MapPath("d:\\movie3.avi");
    ASSERT_TRUE(fs::exists(file));
    if (!test::CommandOutput("command -v ffprobe").empty()) {
        const std::string probe = test::CommandOutput(
            "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + file.string() + "'");
        EXPECT_EQ(probe, "video\naudio\n");
    }
    const auto codes = FrameCodes(file);
    ASSERT_GE(codes.size(), 20u); // two seconds at 29.97, some may drop on a busy machine
    // Time runs forward through the file; a loaded machine may repeat a frame to keep time.
    for (size_t i = 1; i < codes.size(); ++i) {
        ASSERT_TRUE(codes[i] && codes[i - 1]) << i;
        EXPECT_GE(*codes[i], *codes[i - 1]) << i;
    }
    EXPECT_GT(*codes.back(), *codes.front() + 15);
    EXPECT_TRUE(Listed("d:\\movie3.avi (")) << CapturedList();
    // The begin-capture flags are left as they were.
    EXPECT_FALSE(MainInfo->CAPTUREASK);

    // Played from the library with our player, the recording shows its own frames; closing the playback
    // brings the live capture picture back.
    ASSERT_NE(frmPreview, nullptr);
    ASSERT_EQ(frmPreview->listviewPreviewLibrary->count(), 1);
    frmPreview->listviewPreviewLibrary->setCurrentRow(0);
    frmPreview->btnPlayUseVistrel->click();
    ASSERT_TRUE(WaitFor([] { return MainInfo->Mode == 7; }, 5000));
    const std::vector<uint32_t> played = WatchShownFrames(3, 5000);
    ASSERT_EQ(played.size(), 3u);
    EXPECT_GE(played.front(), *codes.front());
    EXPECT_LE(played.back(), *codes.back());
    const size_t boxes = dialogs_.Shown().size();
    app::EndPlayback(false);
    EXPECT_EQ(MainInfo->Mode, 3);
    // The driver let go for the playback is simply connected again: no error box on the way.
    for (size_t i = boxes; i < dialogs_.Shown().size(); ++i)
        ADD_FAILURE() << dialogs_.Shown()[i].text.toStdString();
    const std::vector<uint32_t> live = WatchShownFrames(3, 5000);
    ASSERT_EQ(live.size(), 3u) << "no live picture after the playback";
    EXPECT_LE(LiveFrameCode() - live.back(), 30u);
}

TEST_F(CapOps, FramesCaptureOfThreeFrames) {
    MainInfo->CAPTUREFILENAME = "d:\\frames.avi";
    MainInfo->CaptureCounter = 0;
    MainInfo->CAPTUREIMAGEFORMATINDEX = 2; // RGB 24
    EnterCapture();
    ASSERT_TRUE(CaptureFrames());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(CaptureProject->CaptureOneFrame());
        QThread::msleep(40);
    }
    ASSERT_TRUE(StopCapture());
    EXPECT_FALSE(CaptureProject->Capturing);
    vfw::AviFile avi;
    ASSERT_TRUE(avi.Open(prefix::MapPath("d:\\frames.avi")));
    const int v = avi.FindStream(vfw::kStreamVideo);
    ASSERT_GE(v, 0);
    EXPECT_EQ(avi.StreamInfo(size_t(v)).length, 3u);
    EXPECT_TRUE(Listed("d:\\frames.avi (")) << CapturedList();
}

TEST_F(CapOps, SnapshotsAtEachDepthWithNumberedNames) {
    MainInfo->SANPSHOTFILENAME = "d:\\snap.bmp";
    MainInfo->SANPSHOTUSENUMBERED = true;
    MainInfo->SnapshotCounter = 0;
    EnterCapture();
    struct Case {
        int bits;
        const char* file;
    } cases[] = {{8, "d:\\snap.bmp"}, {16, "d:\\snap1.bmp"}, {24, "d:\\snap2.bmp"}};
    for (const Case& c : cases) {
        MainInfo->SNAPSHOTCOLORBIT = c.bits;
        ASSERT_TRUE(TakeSnapshot()) << c.bits;
        const std::string bmp = ReadText(prefix::MapPath(c.file));
        ASSERT_GT(bmp.size(), 54u) << c.file;
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(uint8_t(bmp[28]) | (uint8_t(bmp[29]) << 8), c.bits) << c.file;
        EXPECT_EQ(uint8_t(bmp[18]) | (uint8_t(bmp[19]) << 8), 352) << c.file;
        EXPECT_TRUE(Listed(std::string(c.file) + " (")) << c.file;
    }
    EXPECT_EQ(MainInfo->SnapshotCounter, 3);
    // Outside the capture and playback modes a snapshot does nothing.
    EnterLiveMode();
    EXPECT_TRUE(TakeSnapshot());
    EXPECT_EQ(MainInfo->SnapshotCounter, 3);
    EXPECT_FALSE(CaptureFrames());
}

// The counters of numbered names start at 0 in every run: the names go on past the files earlier runs
// left instead of writing over them.
TEST_F(CapOps, NumberedNamesGoOnPastTheFilesOfEarlierRuns) {
    MainInfo->CAPTUREFILENAME = "d:\\frames.avi";
    MainInfo->CAPTUREUSENUMBERED = true;
    MainInfo->CaptureCounter = 0;
    MainInfo->SANPSHOTFILENAME = "d:\\snap.bmp";
    MainInfo->SANPSHOTUSENUMBERED = true;
    MainInfo->SnapshotCounter = 0;
    const char* earlier[] = {"d:\\frames.avi", "d:\\frames1.avi", "d:\\snap.bmp"};
    for (const char* f : earlier)
        ASSERT_TRUE(prefix::AtomicWriteFile(prefix::MapPath(f), "an earlier run's"));
    EnterCapture();
    ASSERT_TRUE(CaptureFrames());
    EXPECT_EQ(CaptureProject->VideoFile, "d:\\frames2.avi");
    ASSERT_TRUE(CaptureProject->CaptureOneFrame());
    ASSERT_TRUE(StopCapture());
    ASSERT_TRUE(TakeSnapshot());
    EXPECT_EQ(CaptureProject->SnapshotFile, "d:\\snap1.bmp");
    for (const char* f : earlier) EXPECT_TRUE(ReadText(prefix::MapPath(f)) == "an earlier run's") << f;
    vfw::AviFile avi;
    EXPECT_TRUE(avi.Open(prefix::MapPath("d:\\frames2.avi")));
    EXPECT_EQ(ReadText(prefix::MapPath("d:\\snap1.bmp")).substr(0, 2), "BM");
}

TEST_F(CapOps, TimeShiftingGrowsItsBufferFilesAndStoppingDeletesThem) {
    MainInfo->CAPTUREFILENAME = "d:\\cap\\movie.avi";
    MainInfo->ExtendedFormatOn = true;
    MainInfo->MixerPresent = true;
    MainInfo->CAPTUREASK = true; // kept for the next video capture, not asked for time shifting
    profile::WriteString("system.ini", appcore::kDriverSection, "ZOVX_OUT", "d:\\zov");
    ASSERT_TRUE(StartTimeShifting()); // from live mode: capture mode first
    EXPECT_TRUE(MainInfo->CAPTUREASK);
    EXPECT_EQ(MainInfo->Mode, 4);
    EXPECT_EQ(MainInfo->RecordingKind, 1);
    const std::string stored = CaptureProject->VideoFile;
    ASSERT_TRUE(std::regex_match(stored, std::regex(R"(d:\\cap\\c\d{1,5}\.avi)"))) << stored;
    EXPECT_TRUE(frmShowVideo->PreviewShown);
    EXPECT_TRUE(fs::exists(appDir_ / "captmp.bmp"));

    const std::string stem = stored.substr(0, stored.size() - 4);
    const fs::path avi = prefix::MapPath(stored), vdx = prefix::MapPath(stem + ".vdx"),
                   adx = prefix::MapPath(stem + ".adx"),
                   zov = prefix::MapPath("d:\\zov\\" + prefix::ExtractFileName(stem) + ".zov");
    // The index builder starts at the 60th notification (about two seconds).
    ASSERT_TRUE(WaitFor([&] { return SizeOf(vdx) > 0 && SizeOf(adx) > 0; }, 15000))
        << "no index files; messages: " << dialogs_.Shown().size();
    const uint64_t v1 = SizeOf(vdx), z1 = SizeOf(zov), a1 = SizeOf(avi);
    EXPECT_GT(z1, 0u);
    // The AVI holds reference records into the stream file.
    EXPECT_NE(ReadText(avi).find("ZOVX"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return SizeOf(vdx) > v1 && SizeOf(zov) > z1 && SizeOf(avi) > a1; }, 5000));
    // Noted on disk while it runs, so that a crash does not leave the buffer behind.
    EXPECT_EQ(appcore::PendingDeletesOnDisk(), std::vector<std::string>{stored});

    ASSERT_TRUE(StopCapture());
    ASSERT_TRUE(WaitCaptureEnd(15000));
    EXPECT_FALSE(frmShowVideo->PreviewShown);
    for (const fs::path& p : {avi, vdx, adx, zov}) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(PendingDeletes.empty());
    EXPECT_TRUE(appcore::PendingDeletesOnDisk().empty());
    // A time-shift recording is no capture of the user's: not counted, not listed.
    EXPECT_EQ(CapturedList().find(stored), std::string::npos);
}

// Closing the program while time shifting ends the recording and takes its buffer files with it.
TEST_F(CapOps, ClosingTheProgramWhileTimeShiftingDeletesTheBuffer) {
    MainInfo->CAPTUREFILENAME = "d:\\cap\\movie.avi";
    MainInfo->ExtendedFormatOn = true;
    profile::WriteString("system.ini", appcore::kDriverSection, "ZOVX_OUT", "d:\\zov");
    ASSERT_TRUE(StartTimeShifting());
    const std::string stored = CaptureProject->VideoFile;
    const std::string stem = stored.substr(0, stored.size() - 4);
    const fs::path avi = prefix::MapPath(stored), vdx = prefix::MapPath(stem + ".vdx"),
                   zov = prefix::MapPath("d:\\zov\\" + prefix::ExtractFileName(stem) + ".zov");
    ASSERT_TRUE(WaitFor([&] { return SizeOf(vdx) > 0 && SizeOf(zov) > 0; }, 15000));
    app::ExitApplication();
    EXPECT_FALSE(CaptureProject->Capturing);
    for (const fs::path& p : {avi, vdx, zov}) EXPECT_FALSE(fs::exists(p)) << p;
}

// A recording cut short by closing the program is kept, and listed as one that ended by itself.
TEST_F(CapOps, ClosingTheProgramWhileRecordingListsTheRecording) {
    MainInfo->CAPTUREFILENAME = "d:\\cut.avi";
    MainInfo->CaptureCounter = 0;
    MainInfo->CAPTUREUSETIMEINTERVAL = false;
    EnterCapture();
    ASSERT_TRUE(CaptureVideo());
    const fs::path file = prefix::MapPath("d:\\cut.avi");
    ASSERT_TRUE(WaitFor([&] { return SizeOf(file) > 100000; }, 15000));
    app::ExitApplication();
    EXPECT_FALSE(CaptureProject->Capturing);
    EXPECT_TRUE(Listed("d:\\cut.avi (")) << CapturedList();
    vfw::AviFile avi;
    EXPECT_TRUE(avi.Open(file));
}

// Closing the video window in wallpaper mode gives the desktop its own wallpaper back.
TEST_F(CapOps, ClosingTheVideoWindowInWallpaperModeRestoresTheDesktop) {
    fs::create_directories(prefix::MapPath("c:\\"));
    std::ofstream(prefix::MapPath("c:\\mine.bmp")) << "BM";
    registry::Key desktop = registry::Open(registry::Root::Hkcu, "Control Panel\\Desktop", true);
    desktop.WriteString("WallPaper", "c:\\mine.bmp");
    desktop.Close();
    ToggleWallpaper();
    ASSERT_EQ(MainInfo->Mode, 1);
    EXPECT_NE(app::DesktopWallpaper(), "c:\\mine.bmp");
    frmShowVideo->close();
    Settle();
    EXPECT_TRUE(app::ExitingApplication());
    EXPECT_EQ(app::DesktopWallpaper(), "c:\\mine.bmp");
}

TEST_F(CapOps, DamagedTimerRecordingFileIsLogged) {
    std::ofstream(appDir_ / "zovaauto.rec", std::ios::binary) << std::string(100, 'x');
    EXPECT_FALSE(StartTimerRecording());
    EXPECT_EQ(MainInfo->Mode, 3);
    EXPECT_FALSE(CaptureProject->Capturing);
    const std::string log = ReadText(appDir_ / "AutoRec.log");
    EXPECT_NE(log.find("could not be read"), std::string::npos) << log;
}

// The program started by the schedule agent records what zovaauto.rec says and logs the end.
TEST(CapOpsProgram, TimerRecordingStartedByTheArgument) {
    test::TempPrefix prefix;
    const fs::path appDir = prefix.path() / "lib/vistrel"; // as installed: the program's files only
    const fs::path dataDir = prefix::AppDataDir();         // where the agent and the program meet
    fs::create_directories(appDir);
    fs::create_directories(dataDir);
    for (const char* f : {"vistrel", "MakeIndex.exe"}) fs::copy_file(test::AppDir() / f, appDir / f);
    fs::copy(test::AppDir() / "Info", appDir / "Info", fs::copy_options::recursive);
    fs::create_directories(prefix::MapPath("d:\\"));
    registry::Key key = registry::Open(registry::Root::Hkcu, appcore::kSettingsKey, true);
    key.WriteDword("SHOWTIP", 0);
    key.Close();

    TAutoRecordingItem item;
    item.FrameRate = 29970;
    item.InputCode = 2001; // Composite
    item.Length = 2;
    item.Width = 352;
    item.Height = 240;
    item.FormatIndex = 2; // RGB 24
    item.FileName = "d:\\timer.avi";
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<uint8_t> record;
    ASSERT_TRUE(capture::EncodeTimerRecord(capture::FormatRecordingDate(now),
                                           capture::FormatRecordingDate(now.addSecs(2)), item, record));
    std::ofstream(dataDir / "zovaauto.rec", std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));

    QProcess p;
    p.setProgram(QString::fromStdString((appDir / "vistrel").string()));
    p.setArguments({"ZOVA_AUTO_REC", "-platform", "offscreen"});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VISTREL_CARD_MODEL", "K400"); // a machine with the card configured
    p.setProcessEnvironment(env);
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
    const fs::path log = dataDir / "AutoRec.log";
    const bool logged = WaitFor([&] { return ReadText(log).find("finished") != std::string::npos; }, 30000);
    p.terminate();
    p.waitForFinished(15000);
    if (p.state() != QProcess::NotRunning) p.kill();
    ASSERT_TRUE(logged) << ReadText(log) << p.readAllStandardError().toStdString();

    vfw::AviFile avi;
    ASSERT_TRUE(avi.Open(prefix::MapPath("d:\\timer.avi")));
    const int v = avi.FindStream(vfw::kStreamVideo);
    ASSERT_GE(v, 0);
    const uint32_t frames = avi.StreamInfo(size_t(v)).length;
    // Two seconds at 29.97 frames a second, less what a busy machine drops; never past the limit.
    EXPECT_GE(frames, 20u);
    EXPECT_LE(frames, 62u);
}

// At the start time the schedule agent tells a program already running to record: a second copy would
// only bring the first to the front and end, and nothing would be recorded.
TEST(CapOpsProgram, ScheduleAgentTellsTheRunningProgramToRecord) {
    test::TempPrefix prefix;
    const fs::path dir = prefix.path() / "agent"; // no program beside the agent: only the message can work
    fs::create_directories(dir);
    fs::copy_file(test::AppDir() / "recsched.exe", dir / "recsched.exe");
    std::vector<uint32_t> received;
    messages::AppMessageSink running([&](messages::AppMessageEvent& e) { received.push_back(e.msg); });
    ASSERT_TRUE(messages::RegisterWindow("VISTREL", "Vistrel", &running));

    QProcess agent;
    agent.start(QString::fromStdString((dir / "recsched.exe").string()),
                {"add", "--start", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"), "--seconds",
                 "2", "--input", "2001", "--file", "d:\\timer.avi"});
    ASSERT_TRUE(agent.waitForStarted(10000));
    // The agent reaches this process's window through its socket: events must flow meanwhile.
    WaitFor([&] { return agent.state() == QProcess::NotRunning; }, 20000);
    WaitFor([&] { return !received.empty(); }, 2000);
    messages::UnregisterWindow(&running);
    EXPECT_EQ(agent.exitCode(), 0) << agent.readAllStandardError().toStdString();
    EXPECT_EQ(received, std::vector<uint32_t>{0x801C});
    EXPECT_TRUE(fs::exists(prefix::AppDataDir() / "zovaauto.rec"));
    EXPECT_FALSE(fs::exists(dir / "zovaauto.rec"));
}

TEST_F(CapOps, DiskCheckStopsTheCaptureAtTheFileSizeLimit) {
    MainInfo->CAPTUREFILENAME = "d:\\big.avi";
    MainInfo->CaptureCounter = 0;
    MainInfo->CAPTUREIMAGEFORMATINDEX = 2; // RGB 24: about 15 MB by the 60th frame
    MainInfo->CAPTUREUSETIMEINTERVAL = false;
    // A disk that only this capture fills (the real one is shared with every other program running).
    const fs::path big = prefix::MapPath("d:\\big.avi");
    capture::SetFreeSpaceProbe([big](const std::string&) { return int32_t(10000 - (SizeOf(big) >> 20)); });
    struct RealDiskAgain {
        ~RealDiskAgain() { capture::SetFreeSpaceProbe({}); }
    } realDiskAgain;
    CaptureProject->FileSizeLimitMB = 10;
    EnterCapture();
    ASSERT_TRUE(CaptureVideo());
    ASSERT_TRUE(WaitCaptureEnd(20000)); // no time limit: only the disk check ends it
    EXPECT_TRUE(CaptureProject->StopAtLimit);
    EXPECT_EQ(CaptureProject->PartNumber, 1);
    vfw::AviFile avi;
    ASSERT_TRUE(avi.Open(prefix::MapPath("d:\\big.avi")));
    const int v = avi.FindStream(vfw::kStreamVideo);
    ASSERT_GE(v, 0);
    EXPECT_GE(avi.StreamInfo(size_t(v)).length, 55u);
    EXPECT_TRUE(Listed("d:\\big.avi (")) << CapturedList();
}

// Time-shift playback through the running windows: the operation window's Play shows the recording behind
// the recording as it grows; stopping the recording deletes its buffer files.
TEST_F(CapOps, TimeShiftPlaybackFollowsTheRecordingAndStopDeletesTheBuffer) {
    // Through the overlay, and drawn onto the screen under the video panel (the program's default).
    for (const bool overlay : {false, true}) {
        const TimeShiftFiles files = StartTimeShiftAndPlay(overlay);
        if (HasFailure()) return;
        EXPECT_EQ(frmShowVideo->panelShow->ShowsScreen(), !overlay);
        EXPECT_TRUE(app::EnginePlaying());
        EXPECT_LT(app::EnginePosition(), app::EngineFrameCount());
        // The engine shows frames as it goes; a loaded machine may skip some to keep time, so only
        // their coming and none failing are asked for.
        const uint32_t shownBefore = PlayMovieUseIndex.shownFrames.load();
        EXPECT_GT(shownBefore, 0u);
        EXPECT_EQ(PlayMovieUseIndex.failedFrames.load(), 0u);
        // The video window shows the played frames, which trail the live picture the card is recording.
        const std::vector<uint32_t> played = WatchShownFrames(3, 5000);
        ASSERT_EQ(played.size(), 3u) << overlay;
        EXPECT_GT(PlayMovieUseIndex.shownFrames.load(), shownBefore) << overlay;
        EXPECT_TRUE(std::is_sorted(played.begin(), played.end())) << overlay;
        EXPECT_GT(LiveFrameCode(), played.back() + 15) << overlay;
        if (!overlay) {
            // Paused, the frame drawn onto the screen under the panel is drawn again by the slider timer
            // (a window passing over the panel wipes it).
            ASSERT_EQ(PlayMovieProject->displayMethod.load(), TDisplayMethod::Dib);
            ASSERT_TRUE(app::EngineExists());
            app::Playback(app::PlaybackCommand::Pause);
            Settle();
            const auto paused = ShownFrameCode();
            ASSERT_TRUE(paused);
            const uint32_t shown = PlayMovieUseIndex.shownFrames.load();
            frmMainWindow->timerChangeSliderBarPositionTimer();
            EXPECT_GT(PlayMovieUseIndex.shownFrames.load(), shown);
            EXPECT_EQ(ShownFrameCode(), paused);
        }

        ASSERT_TRUE(StopCapture());
        ASSERT_TRUE(WaitFor([] { return !CaptureProject->Capturing; }, 15000));
        EXPECT_TRUE(WaitFor([&] { return files.Gone(); }, 10000)) << "buffer files left";
        EXPECT_TRUE(WaitFor([] { return MainInfo->Mode == 3; }, 5000));
        EXPECT_FALSE(frmShowVideo->panelShow->ShowsScreen());
    }
}

// Played faster than it is recorded, the time-shift playback catches up with the live end: with the
// auto-stop setting the recording stops by itself and its buffer files go; without it, it goes on.
TEST_F(CapOps, TimeShiftPlaybackThatCatchesUpStopsTheRecordingWhenSetTo) {
    for (const bool autoStop : {false, true}) {
        MainInfo->AUTOSTOPTIMESHIFTING = autoStop;
        const TimeShiftFiles files = StartTimeShiftAndPlay();
        if (HasFailure()) return;
        ASSERT_TRUE(app::EngineExists());
        app::Playback(app::PlaybackCommand::FourSpeed);
        const auto caughtUp = [] {
            return !CaptureProject->Capturing || app::EngineFrameCount() - app::EnginePosition() <= 60;
        };
        ASSERT_TRUE(WaitFor(caughtUp, 30000)) << autoStop;
        if (!autoStop) {
            // Two more turns of the slider's timer: the recording goes on.
            WaitFor([] { return false; }, 2000);
            EXPECT_TRUE(CaptureProject->Capturing);
            ASSERT_TRUE(StopCapture());
        }
        ASSERT_TRUE(WaitFor([] { return !CaptureProject->Capturing; }, 15000)) << autoStop;
        EXPECT_TRUE(WaitFor([&] { return files.Gone(); }, 10000)) << "buffer files left; " << autoStop;
        EXPECT_EQ(PlayMovieUseIndex.failedFrames.load(), 0u);
        EXPECT_TRUE(WaitFor([] { return MainInfo->Mode == 3; }, 5000)) << autoStop;
    }
}

// The played frames are the recording decoded with the quality the driver coded it with (its own word,
// not the one a dialog last sent), byte for byte.
TEST_F(CapOps, TimeShiftPlaybackDecodesWithTheDriversQuality) {
    const TimeShiftFiles files = StartTimeShiftAndPlay();
    if (HasFailure()) return;
    PausePlayback();
    const uint32_t word = CaptureProject->GetCodecQualityWord();
    ASSERT_NE(word, 0u);
    ASSERT_NE(word, CaptureProject->QualityWord); // the engine's field was never told
    auto& e = PlayMovieUseIndex;
    EXPECT_EQ(e.inputFormat.qualityWord, word);

    constexpr int32_t kFrame = 12;
    ASSERT_TRUE(e.DecodeFrame(true, 24, false, kFrame));
    const std::vector<uint8_t> played(e.frameBits, e.frameBits + e.outputHeader.sizeImage);

    const std::string stem = CaptureProject->VideoFile.substr(0, CaptureProject->VideoFile.size() - 4);
    vfw::IndexedRecording rec;
    ASSERT_TRUE(rec.Open(files.avi, files.vdx, prefix::MapPath(stem + ".adx")));
    std::vector<uint8_t> data;
    ASSERT_TRUE(rec.ReadFrame(kFrame, data));
    auto dec = vfw::OpenDecompressor(vfw::kFccVIDC, vfw::kFccZOV2);
    ASSERT_NE(dec, nullptr);
    dec->SetSourceFile(files.avi);
    vfw::VideoFormat in = e.inputFormat;
    in.qualityWord = word;
    ASSERT_TRUE(dec->Begin(in, e.outputHeader));
    std::vector<uint8_t> expected(dec->OutputBytes());
    ASSERT_TRUE(dec->Decompress(data.data(), data.size(), expected.data(), expected.size()));
    ASSERT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected);
}
