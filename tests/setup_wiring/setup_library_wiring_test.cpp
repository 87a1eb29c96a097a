// The setup dialog and the captured-files library as the running windows reach them: the main window's
// setup button and menu items open the dialog on their page, a second request while it exists shows
// that dialog again, and the video window's add-captured-file message puts a finished recording into
// the library window.
#include "core/main_info.h"
#include "app/app_bridges.h"
#include "app/part_calls.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/setup_dialog.h"
#include "app/show_video.h"
#include "capture/capture_project.h"
#include "display/card_video_source.h"
#include "display/direct_draw.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/modal_runner.h"
#include "platform/vfw/avi_writer.h"
#include "playback/captured_files.h"
#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "tests/support/test_support.h"
#include "tests/support/windows_on_card.h"
#include "tuner/tuner_panel_host.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace vistrel::app;

namespace {

struct SetupAndLibrary : test::WindowsOnCard {
    fs::path appDir;

    SetupAndLibrary() : WindowsOnCard(0) {}
    void SetUp() override {
        appDir = prefix.path() / "app";
        fs::create_directories(appDir);
        fs::copy_file(test::SourceDir() / "resources" / "Replace.bmp", appDir / "Replace.bmp");
        appcore::SetApplicationDirectory(appDir.string() + "/");
        appcore::SetDataDirectory(appDir.string() + "/");
        PreviewLibrary.Clear();
        WindowsOnCard::SetUp();
    }
    void TearDown() override {
        CloseLibrary();
        PreviewLibrary.Clear();
        WindowsOnCard::TearDown();
        appcore::SetApplicationDirectory("");
        appcore::SetDataDirectory("");
    }
};

TEST_F(SetupAndLibrary, SetupButtonAndMenuItemsOpenTheDialogOnTheirPage) {
    // The dialog shows the standard of the main window's box, which need not be the stored one.
    MainInfo->VIDEOSTANDARD = 0;
    frmMainWindow->comboxVideoStandard->blockSignals(true);
    frmMainWindow->comboxVideoStandard->setCurrentIndex(3);
    frmMainWindow->comboxVideoStandard->blockSignals(false);

    struct Seen {
        QString page;
        int standard = -1;
    } seen;
    dialogs.Answer("dlgSetting", QDialog::Rejected, [&](QDialog& d) {
        auto& dialog = static_cast<TdlgSetting&>(d);
        EXPECT_EQ(dlgSetting, &dialog);
        seen.page = dialog.PageControl->currentWidget()->objectName();
        seen.standard = dialog.comboxVideoStandard->currentIndex();
    });

    struct Case {
        const char* control;
        const char* page;
    } cases[] = {
        {"obtnSetup", "sheetVideoSource"},
        {"itemSetupVideoSource", "sheetVideoSource"},
        {"itemSetupCapture", "sheetCapture"},
        {"itemSetupPlayback", "sheetPlayback"},
    };
    int opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        seen = {};
        if (auto* button = frmMainWindow->findChild<QToolButton*>(c.control))
            button->click();
        else if (auto* item = frmMainWindow->findChild<QAction*>(c.control))
            item->trigger();
        else
            FAIL() << "no control";
        Settle();
        EXPECT_EQ(dialogs.CountShown("dlgSetting"), ++opened);
        EXPECT_EQ(seen.page, c.page);
        EXPECT_EQ(seen.standard, 3);
        EXPECT_EQ(dlgSetting, nullptr);
    }
    EXPECT_EQ(dialogs.UnexpectedCount(), 0);
}

TEST_F(SetupAndLibrary, AskingForTheDialogWhileItExistsShowsThatOneAgain) {
    // The auto-scan window closing without a setup dialog behind it opens none.
    tuner::Host().ShowSetupDialogAgain();
    EXPECT_EQ(dialogs.CountShown("dlgSetting"), 0);

    bool reshown = false;
    dialogs.Answer("dlgSetting", QDialog::Rejected, [&](QDialog& d) {
        // Hidden for a channel scan, then asked for again when the scan window closes.
        d.hide();
        EXPECT_TRUE(SetupDialogExists());
        tuner::Host().ShowSetupDialogAgain();
        reshown = d.isVisible();
        // The tuner panel's setup button while it exists does not stack a second dialog either.
        EXPECT_TRUE(OpenSetupPage(SetupPage::Tuner));
    });
    EXPECT_TRUE(OpenSetupPage(SetupPage::Video));
    EXPECT_TRUE(reshown);
    EXPECT_EQ(dialogs.CountShown("dlgSetting"), 1);
    EXPECT_FALSE(SetupDialogExists());
}

TEST_F(SetupAndLibrary, AddCapturedFileMessageShowsTheLibraryWithTheRecording) {
    // A finished recording: a small grey AVI the capture engine names as its last capture.
    const std::string stored = "c:\\cap\\rec.avi";
    const fs::path file = prefix::MapPath(stored);
    fs::create_directories(file.parent_path());
    {
        constexpr int W = 64, H = 48;
        vfw::AviWriter w;
        vfw::AviWriter::Config c;
        c.video = vfw::VideoFormat::Plain(W, H, 24, 0);
        ASSERT_TRUE(w.Create(file, c));
        const std::vector<uint8_t> frame(size_t(W) * H * 3, 180);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.AddVideoFrame(frame.data(), uint32_t(frame.size())));
        ASSERT_TRUE(w.Close());
    }
    // The engine the video window made.
    ASSERT_NE(CaptureProject, nullptr);
    CaptureProject->VideoFile = stored;
    CaptureProject->LastCaptureVideo = true;
    ASSERT_FALSE(PreviewShown);

    ASSERT_TRUE(messages::PostAppMessage(frmShowVideo, 0x8017, 0, 0));
    Settle();

    ASSERT_TRUE(PreviewShown);
    ASSERT_NE(frmPreview, nullptr);
    ASSERT_EQ(frmPreview->listviewPreviewLibrary->count(), 1);
    EXPECT_EQ(frmPreview->listviewPreviewLibrary->item(0)->text().toStdString(), stored);
    ASSERT_EQ(PreviewLibrary.Items.size(), 1u);
    EXPECT_EQ(PreviewLibrary.Items[0].Kind, 1);
    // The thumbnail is the recording's first frame, not the replacement picture of a failure.
    EXPECT_EQ(dialogs.CountShown("dlgShowErrorMessage"), 0);
    const QColor middle = PreviewLibrary.Thumbnails[0].pixelColor(24, 24);
    EXPECT_NEAR(middle.red(), 180, 8);
    EXPECT_NEAR(middle.green(), 180, 8);
    EXPECT_NEAR(middle.blue(), 180, 8);
    // The library lists it in captured.txt, and the windows know the library is shown.
    std::ifstream list(appDir / "captured.txt");
    std::string line;
    ASSERT_TRUE(std::getline(list, line));
    EXPECT_EQ(playback::CapturedLineName(line), stored);
    EXPECT_TRUE(::PreviewShown);
    EXPECT_FALSE(LibraryListEmpty());

    // The hide item closes it again.
    vistrel::app::SetLibraryShown(false);
    EXPECT_FALSE(PreviewShown);
    EXPECT_EQ(frmPreview, nullptr);
}

} // namespace
