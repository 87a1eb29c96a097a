// The tuner, its scans and the channel index on the virtual card, reached through the hardware layer's
// chips as the program reaches them.
#include "core/main_info.h"
#include "hardware/audio_ic.h"
#include "hardware/startup.h"
#include "hardware/video_ic.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/modal_runner.h"
#include "simcard/card.h"
#include "simcard/frame_code.h"
#include "tests/support/test_support.h"
#include "tuner/channel_index.h"
#include "tuner/channel_selection.h"
#include "tuner/tuner_chips.h"
#include "tuner/tuner_panel_host.h"
#include "tuner/tuner_project.h"
#include "tuner/tuner_windows.h"

#include <QApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vistrel::test {
namespace {

// The windows and the capture engine as far as the channel index needs them.
class IndexHost : public tuner::PanelHost {
public:
    // Calls in the order they arrive. The channel index test compares the whole list, so a new
    // push_back in any override also changes what that test has to expect.
    std::vector<std::string> events;
    QWidget* MainWindow() override { return nullptr; }
    void SetMainWindowEnabled(bool on) override { events.push_back(on ? "main on" : "main off"); }
    void ShowStatus(int) override {}
    void HideStatus() override {}
    void VideoWindowKeyUp(uint16_t, uint8_t) override {}
    void KeyMap(uint16_t, uint8_t) override {}
    void HideOsd() override {}
    bool CaptureRunning() override { return false; }
    // No capture engine: the channel index grabs the card's pictures itself.
    bool HasCaptureGrab() override { return false; }
    bool GrabThumbnail(const std::string&) override { return false; }
    void OpenSetupTunerPage() override {}
    void ShowSetupDialogAgain() override {}
    // The fake writes MainInfo->Mode itself, 3 here and 0 in EnterLiveMode, so a test can see from
    // the settings whether the index left capture mode again.
    bool EnterCaptureMode() override {
        MainInfo->Mode = 3;
        events.push_back("capture mode");
        return true;
    }
    void EnterLiveMode() override {
        MainInfo->Mode = 0;
        events.push_back("live mode");
    }
    // The third argument is not logged, so the expected events say nothing about it.
    void ResizeVideo(int w, int h, bool) override {
        events.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
    bool SetVideoFormat(int f, int s) override {
        events.push_back("format " + std::to_string(f) + "," + std::to_string(s));
        return true;
    }
    void SetRemoteTimer(bool on) override { events.push_back(on ? "remote on" : "remote off"); }
    void SetLiveWindowVisible(bool on) override { events.push_back(on ? "live shown" : "live hidden"); }
};

// The tuner's view of the windows in a test that has none: nothing to show, scans without a dialog.
class NoWindows final : public tuner::TunerWindows {
public:
    bool MainWindowExists() override { return false; }
    void SelectStandard(int) override {}
    void DisableAllWindows() override {}
    void EnableAllWindows() override {}
    void SetChannelUpDown(int) override {}
    void ShowChannelNumber(int) override {}
    void SetChannelSkip(bool) override {}
    tuner::ScanProgress* ShowAutoScanDialog() override { return nullptr; }
    void HideChannelLabel() override {}
    void ShowChannelLabel(const std::string&, bool) override {}
    void StopTypingTimer() override {}
    void RefreshVideoWindow() override {}
    void Beep() override {}
};

// Stations on three channels of the USA air table: 2, 7 and 19.
const std::vector<simcard::Station> kStations = {
    {5525, 0, "ALPHA", true, false}, {17525, 0, "BRAVO", false, true}, {50125, 0, "CHARLIE", false, false}};

// Fixture that runs the tuner code through the chip bindings on the virtual card. The card is a
// single shared instance and the settings, windows and host are reached through globals, so SetUp
// sets all of them anew and TearDown clears the pointers.
class CardTuner : public ::testing::Test {
protected:
    void SetUp() override {
        appDir_ = prefix_.path() / "app";
        std::filesystem::create_directories(appDir_);
        appcore::SetApplicationDirectory(appDir_.string() + "/");
        appcore::SetDataDirectory(appDir_.string() + "/");
        info_ = std::make_unique<TMainInfo>();
        MainInfo = info_.get();
        MainInfo->ModelCode = 2;
        MainInfo->VIDEOCONNECTOR = 2;
        MainInfo->VIDEOSTANDARD = 0;
        MainInfo->CHANNELINDEX = 1;
        // Card::Instance() is shared by every test in the process, so the card is reset before it
        // gets this test's stations.
        card_.Reset();
        card_.SetStations(kStations);

        tuner::InstallTuner();
        tuner::SetWindows(&windows_);
        // Each of these calls returns 0 on success. A failed ASSERT ends SetUp, and googletest
        // then skips the test body but still runs TearDown.
        ASSERT_EQ(hardware::ChooseDecoder(), 0);
        ASSERT_EQ(hardware::BindDecoder(), 0);
        ASSERT_EQ(hardware::BindAudioProcessor(), 0);
        ASSERT_EQ(hardware::BindStereoDecoder(), 0);
        hardware::InitializeDecoder();
        TunerProject.Muted = 0;
        TunerProject.StereoMode = 1;
        TunerProject.Reset();
        TunerProject.SetCountry(55, 0);
        hardware::ApplyPictureAndConnector(); // tuner input, channel 1
        // The host goes in last, so nothing the setup does reaches host_.events and the log starts
        // empty in each test body.
        tuner::SetPanelHost(&host_);
    }
    // The globals point at members of this fixture (host_, windows_, info_), which are destroyed
    // after TearDown. They are cleared here so that none of them outlives its object.
    void TearDown() override {
        tuner::SetPanelHost(nullptr);
        tuner::SetWindows(nullptr);
        tuner::UninstallTuner();
        VideoIC = nullptr;
        AudioProcessor = nullptr;
        AudioDecoder = nullptr;
        MainInfo = nullptr;
        appcore::SetApplicationDirectory("");
        appcore::SetDataDirectory("");
    }
    // The station the card's tuner is on (index into kStations), -1 for none.
    int TunedStation() { return card_.Status().tunedStation; }
    // Clears slots 1 to 130 and then sets the listed ones; slot 0 is not touched. An empty list
    // leaves no channel selected, which the worker test below relies on.
    void SelectOnly(std::initializer_list<int> channels) {
        for (int n = 1; n <= 130; ++n) TunerProject.ChannelSelected[n] = 0;
        for (int n : channels) TunerProject.ChannelSelected[n] = 1;
    }

    // Members are destroyed in reverse order, so declaration order matters: the temporary
    // directory goes last, and scopedClock_, which holds the address of clock_, goes before the
    // clock.
    TempPrefix prefix_;
    std::filesystem::path appDir_;
    clock::ManualClock clock_;
    clock::ScopedClock scopedClock_{&clock_};
    std::unique_ptr<TMainInfo> info_;
    simcard::Card& card_ = simcard::Card::Instance();
    IndexHost host_;
    NoWindows windows_;
    ui::ScopedModalResponder responder_;
};

// The carriers are in 10 kHz units: 5525 is 55.25 MHz, channel 2 in the air table, 17525 is
// channel 7 and 50125 is channel 19. The scan must select just these three and finish on the
// lowest, which carries station 0.
TEST_F(CardTuner, ScanSelectsTheChannelsWithStationsAndTunesTheFirst) {
    ASSERT_TRUE(TunerProject.IsTunerPresent());
    TunerProject.ScanChannels();
    std::vector<int> selected;
    for (int n = 1; n <= 130; ++n)
        if (TunerProject.ChannelSelected[n]) selected.push_back(n);
    EXPECT_EQ(selected, (std::vector<int>{2, 7, 19}));
    EXPECT_EQ(TunerProject.CurrentChannel, 2);
    EXPECT_EQ(MainInfo->CHANNELINDEX, 2);
    EXPECT_EQ(TunedStation(), 0);
    EXPECT_EQ(card_.Status().decoderInput, 2);
}

TEST_F(CardTuner, AutoFindRecordsEachStationOnce) {
    // Without BRAVO the card's own list has ALPHA at 0 and CHARLIE at 1. That is why channel m is
    // expected on tuned station m - 1, while its carrier is looked up in kStations at 0 or 2.
    card_.SetStations({kStations[0], kStations[2]});
    TunerProject.AutoFind(1001);
    EXPECT_EQ(TunerProject.CountSelected(), 2);
    EXPECT_EQ(TunerProject.TunerMode, 2);
    for (int m : {1, 2}) {
        const int carrier = kStations[m == 1 ? 0 : 2].carrier10kHz;
        // The found frequency may be off by 150 units, or 1.5 MHz: for ALPHA anything from 5375 to
        // 5675 passes. The tuning that follows is the stricter check that the recorded value is
        // usable.
        EXPECT_NEAR(TunerProject.ChannelFrequency[m], carrier, 150) << m;
        // What was recorded tunes the card to that station.
        TuneToChannel(m, false);
        EXPECT_EQ(TunedStation(), m - 1) << m;
    }
    // The search also writes a frequency map file. The loop counts lines that start with "CH ", as
    // rfind with position 0 matches only at the start, and expects one for each recorded station.
    std::ifstream map(prefix::MapPath(tuner::kFreqMapFile));
    std::string line;
    int lines = 0;
    while (std::getline(map, line)) lines += line.rfind("CH ", 0) == 0;
    EXPECT_EQ(lines, 2);
}

// The source number the virtual card draws into a thumbnail: 16 + the station's index.
std::optional<int> SourceOf(const QPixmap& pixmap) {
    // The conversion makes the pixel layout match the RGB24 named in the view. The view only
    // points into image, so image must live until the code is read, and it takes bytesPerLine
    // because QImage pads rows to four bytes: a row 5 pixels wide has 15 bytes but takes 16.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB888);
    simcard::PictureView view{image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                              simcard::PixelFormat::RGB24};
    return simcard::ReadSourceCode(view);
}

TEST_F(CardTuner, PageArithmetic) {
    QWidget host;
    host.resize(400, 400);
    SelectOnly({5, 9, 12});
    TChannelIndex index(&host, 160, 120);
    // There is no form here to fill in the count, so the test does it before the grid and page are
    // worked out. Three channels on a grid of 4 by 4 need one page, and the 13 cells left over
    // hold 0.
    index.ChannelCount = TunerProject.CountSelected();
    index.SetGrid(4);
    index.FillPage(1);
    EXPECT_EQ(index.Cells[0], 5);
    EXPECT_EQ(index.Cells[1], 9);
    EXPECT_EQ(index.Cells[2], 12);
    for (int i = 3; i < 16; ++i) EXPECT_EQ(index.Cells[i], 0) << i;
    EXPECT_EQ(index.PageCount(), 1);
    // Page 1 is also the last page, so NextPage has to stay on it.
    index.NextPage();
    EXPECT_EQ(index.Page, 1);
    // All three favourites are drawn, the empty cells are not.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(index.RenderCell(i / 4, i % 4, false), i < 3) << i;

    index.ToggleFavourites(); // all channels
    index.SetGrid(3);
    // Now 130 channels share pages of 9 cells: 14 pages hold 126, and the last 4 channels need a
    // fifteenth.
    EXPECT_EQ(index.PageCount(), 15);
    // Fourteen steps lead from page 1 to page 15. The extra call after the loop checks that the
    // last page is not passed.
    for (int p = 2; p <= 15; ++p) index.NextPage();
    index.NextPage();
    EXPECT_EQ(index.Page, 15);
    // Page 15 starts at 14 * 9 + 1 = 127, so channel 130 sits in cell 3, which is row 1, column 0
    // on this grid.
    EXPECT_EQ(index.Cells[0], 127);
    EXPECT_EQ(index.Cells[3], 130);
    EXPECT_TRUE(index.RenderCell(1, 0, false));  // 130
    EXPECT_FALSE(index.RenderCell(1, 1, false)); // 131: past the last channel
    index.PreviousPage();
    // Page 14 starts at 13 * 9 + 1 = 118.
    EXPECT_EQ(index.Cells[0], 118);
    // Back to favourites: page 1 again, and the cells that no longer hold a channel are hidden.
    index.ToggleFavourites();
    EXPECT_EQ(index.Page, 1);
    EXPECT_TRUE(index.Images[3]->isHidden());
}

TEST_F(CardTuner, ChannelIndexShowsLiveThumbnailsAndTunesTheChosenChannel) {
    SelectOnly({2, 7, 19});
    TuneToChannel(2, false);
    // Set to 1 only at the end of the handler. An ASSERT inside the lambda leaves just the lambda,
    // so a value still at 0 tells the outer test that the handler never ran or stopped early.
    int workerPasses = 0;
    responder_.Answer("frmShowChannelIndex", QDialog::Accepted, [&](QDialog& d) {
        auto& form = static_cast<TfrmShowChannelIndex&>(d);
        TChannelIndex* index = form.Index();
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(frmShowChannelIndex.data(), &form);
        EXPECT_TRUE(tuner::ChannelIndexShown() || !form.isVisible());
        // Wait until the worker has delivered a second round of all three.
        for (int i = 0; i < 2000 && index->ThumbnailsShown() < 6; ++i) {
            // Work the worker hands to this thread runs only when events are processed. The wait
            // uses real time, not the manual clock, and gives up after about 2000 * 2 ms.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GE(index->ThumbnailsShown(), 6);
        for (int cell = 0; cell < 3; ++cell) {
            // The selected channels are in the same order as kStations, so cell 0 must show source
            // 16, cell 1 source 17 and cell 2 source 18. An empty optional never equals a number,
            // so an unreadable picture fails as well.
            EXPECT_EQ(SourceOf(index->Images[cell]->pixmap()), 16 + cell) << cell;
            EXPECT_EQ(index->Labels[cell]->text(), QString::number(index->Cells[cell]) + "  ");
        }
        EXPECT_TRUE(index->Images[3]->isHidden());
        // Cell 1 holds channel 7. The double click must store the channel, accept the form and
        // raise StopFlag, all before the handler returns.
        QTest::mouseDClick(index->Images[1], Qt::LeftButton);
        EXPECT_EQ(MainInfo->CHANNELINDEX, 7);
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_NE(index->StopFlag.load(), 0);
        workerPasses = 1;
    });
    ShowChannelIndex();
    ASSERT_EQ(workerPasses, 1) << "the index window was not shown";
    EXPECT_EQ(frmShowChannelIndex, nullptr);
    // The worker grabs each thumbnail through a file while it runs; once it has ended none is left behind.
    for (int cell = 0; cell < 16; ++cell)
        EXPECT_FALSE(std::filesystem::exists(appDir_ / ("ch" + std::to_string(cell) + ".bmp"))) << cell;
    // The worker has ended; the tuner is back on the settings' channel, now the chosen one.
    EXPECT_EQ(TunerProject.CurrentChannel, 7);
    // Channel 7 carries BRAVO, which has index 1 in kStations.
    EXPECT_EQ(TunedStation(), 1);
    EXPECT_EQ(MainInfo->VideoWidth, 352);
    EXPECT_EQ(MainInfo->Mode, 0);
    // The order is checked as well as the calls: capture mode and the thumbnail size come first,
    // and only after the live window is hidden does the index run. On the way out the window, live
    // mode, the 352x240 size and the remote timer are restored.
    EXPECT_EQ(host_.events, (std::vector<std::string>{"capture mode", "resize 160x120", "format 2,4",
                                                      "remote off", "live hidden", "live shown", "live mode",
                                                      "resize 352x240", "remote on"}));
}

TEST_F(CardTuner, ChannelIndexNeedsTheTunerInput) {
    // SetUp chose connector 2, the tuner. With another input ShowChannelIndex must return before
    // it calls the host or opens a dialog.
    MainInfo->VIDEOCONNECTOR = 1;
    ShowChannelIndex();
    EXPECT_TRUE(host_.events.empty());
    EXPECT_EQ(responder_.Shown().size(), 0u);
}

TEST_F(CardTuner, WorkerStopsWhilePausedOrWithNothingToDraw) {
    QWidget host;
    host.resize(200, 200);
    SelectOnly({});
    TChannelIndex index(&host, 160, 120);
    index.ChannelCount = 0;
    index.FillPage(1);
    {
        // The worker works on index by reference, so it gets its own block and is gone before
        // index is. Creating it does not start the thread; Start does.
        TUpdateChannelIndex worker(index);
        EXPECT_FALSE(worker.Started());
        worker.Start();
        for (int i = 0; i < 1000 && worker.Passes() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Passes go on counting although there is no channel to draw, which shows that the loop is
        // alive.
        EXPECT_GE(worker.Passes(), 2);
        // Pausing just before Stop checks that a paused worker can still be ended.
        index.PauseFlag = 1;
        worker.Stop();
        worker.Stop(); // twice is fine
        EXPECT_FALSE(worker.Started());
    }
    EXPECT_EQ(index.ThumbnailsShown(), 0);
}

// A capture engine takes requests on the user-interface thread only: the worker's grabs go there.
TEST_F(CardTuner, CaptureEngineGrabsRunOnTheInterfaceThread) {
    struct EngineHost final : IndexHost {
        // Atomic because a grab made on the wrong thread would come from the worker while this
        // thread reads the counters.
        std::atomic<int> grabs{0}, offThread{0};
        bool HasCaptureGrab() override { return true; }
        bool GrabThumbnail(const std::string& file) override {
            ++grabs;
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offThread;
            QImage picture(32, 24, QImage::Format_RGB888);
            picture.fill(Qt::green);
            return picture.save(QString::fromStdString(prefix::MapPath(file).string()), "BMP");
        }
    } engine;
    tuner::SetPanelHost(&engine);
    SelectOnly({2, 7});
    QWidget host;
    host.resize(200, 200);
    TChannelIndex index(&host, 160, 120);
    index.ChannelCount = 2;
    index.FillPage(1);
    {
        // Nothing calls Stop here: leaving the block destroys the worker, and that alone must end
        // it while index and engine still exist.
        TUpdateChannelIndex worker(index);
        worker.Start();
        for (int i = 0; i < 2000 && index.ThumbnailsShown() < 4; ++i) {
            // The grabs run on this thread, so without this call none of them would be carried out
            // and the count would stay at 0. Four thumbnails are two rounds of the two channels.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Stop while the worker may be waiting for a grab the interface thread has not run yet.
    }
    EXPECT_GE(index.ThumbnailsShown(), 4);
    EXPECT_GT(engine.grabs.load(), 0);
    EXPECT_EQ(engine.offThread.load(), 0);
    // The engine's picture is one plain green, so a single pixel is enough to show that it reached
    // the cell, whatever scaling was done on the way.
    EXPECT_EQ(index.Images[0]->pixmap().toImage().pixelColor(5, 5), QColor(Qt::green));
    QCoreApplication::processEvents(); // a grab left queued runs harmlessly
}

} // namespace
} // namespace vistrel::test
