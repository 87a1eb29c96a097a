// The captured-files library: items and thumbnails, the purge, history order, Save As and deletion with
// the companion files — including captured.txt lines that name files the library never made.
#include "capture/recorded_files.h"
#include "core/main_info.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "platform/ui/modal_runner.h"
#include "playback/captured_files.h"
#include "tests/support/test_hosts.h"
#include "tests/support/test_support.h"

#include <QFileDialog>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace vistrel;

namespace {

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        appDir_ = prefix_.path() / "app";
        fs::create_directories(appDir_);
        fs::copy_file(test::SourceDir() / "resources" / "Replace.bmp", appDir_ / "Replace.bmp");
        appcore::SetApplicationDirectory(appDir_.string());
        appcore::SetDataDirectory(appDir_.string());
        MainInfo = new TMainInfo;
        PreviewLibrary.Clear();
    }
    void TearDown() override {
        // The form is closed first, while the items it shows and MainInfo still exist.
        CloseLibrary();
        PreviewLibrary.Clear();
        delete MainInfo;
        MainInfo = nullptr;
        appcore::SetApplicationDirectory("");
        appcore::SetDataDirectory("");
    }
    // A file at a stored path, with content.
    static void Touch(const std::string& stored, const std::string& content = "x") {
        // Stored names are Windows-style, so the host path has to come from MapPath. The folders
        // are made first because ofstream does not create them, and the temporary stream closes
        // within its statement, so the file is complete on return.
        const fs::path p = prefix::MapPath(stored);
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content;
    }
    // fs::exists follows links, so a link whose target is gone counts as missing.
    static bool Exists(const std::string& stored) { return fs::exists(prefix::MapPath(stored)); }
    // A small 24-bit bitmap file.
    static void Bitmap(const std::string& stored) {
        const fs::path p = prefix::MapPath(stored);
        fs::create_directories(p.parent_path());
        fs::copy_file(test::SourceDir() / "resources" / "Replace.bmp", p,
                      fs::copy_options::overwrite_existing);
    }
    void WriteCapturedList(const std::vector<std::string>& lines) {
        // Opening truncates an earlier list, and the stream is flushed when it goes out of scope,
        // so the whole file is there once this returns.
        std::ofstream out(appDir_ / "captured.txt");
        for (const auto& l : lines) out << l << "\n";
    }

    // Declared first and so destroyed last: the other members go while the directory tree still
    // exists.
    test::TempPrefix prefix_;
    fs::path appDir_;
    ui::ScopedModalResponder responder_;
    test::TestPlaybackHost host_;
};

TEST_F(LibraryTest, AddingTheSameNameTwiceKeepsOneItemAtTheEndWithA48PixelThumbnail) {
    Bitmap("c:\\shots\\a.bmp");
    Bitmap("c:\\shots\\b.bmp");
    // The second argument is the kind of item: 0 for a picture, 1 for an AVI file.
    AddItem("c:\\shots\\a.bmp", 0);
    AddItem("c:\\shots\\b.bmp", 0);
    AddItem("c:\\shots\\a.bmp", 0);
    ASSERT_EQ(PreviewLibrary.Items.size(), 2u);
    ASSERT_EQ(PreviewLibrary.Thumbnails.size(), 2u);
    // Adding a, b, a leaves b, a: the repeat moves the item to the end instead of being ignored.
    // Thumbnails has to stay parallel to Items, one entry for each at the same index.
    EXPECT_EQ(PreviewLibrary.Items[0].FileName, "c:\\shots\\b.bmp");
    EXPECT_EQ(PreviewLibrary.Items[1].FileName, "c:\\shots\\a.bmp");
    EXPECT_EQ(PreviewLibrary.Thumbnails[1].size(), QSize(48, 48));
    EXPECT_EQ(responder_.Shown().size(), 0u);
}

TEST_F(LibraryTest, UnreadablePicturesStillGetAnItemWithTheReplacementAndAnError) {
    Touch("c:\\shots\\broken.bmp", "not a bitmap");
    Touch("c:\\movies\\broken.avi", "not an avi");
    AddItem("c:\\shots\\broken.bmp", 0);
    AddItem("c:\\movies\\broken.avi", 1);
    ASSERT_EQ(PreviewLibrary.Items.size(), 2u);
    EXPECT_EQ(PreviewLibrary.Thumbnails[0].size(), QSize(48, 48));
    EXPECT_EQ(PreviewLibrary.Thumbnails[1].size(), QSize(48, 48));
    ASSERT_EQ(responder_.Shown().size(), 2u); // 46 for the picture, 26 for the AVI file
    EXPECT_FALSE(Exists("c:\\AVI_temp.bmp"));
}

TEST_F(LibraryTest, AFileDeletedOutsideLeavesTheCurrentPageOnTheNextSecondTick) {
    Bitmap("c:\\shots\\a.bmp");
    Bitmap("c:\\shots\\b.bmp");
    AddItem("c:\\shots\\a.bmp", 0);
    AddItem("c:\\shots\\b.bmp", 0);
    ShowLibrary();
    ASSERT_NE(frmPreview, nullptr);
    EXPECT_TRUE(frmPreview->timerCheckItemIsDelete->isActive());
    EXPECT_EQ(frmPreview->timerCheckItemIsDelete->interval(), 1000);
    fs::remove(prefix::MapPath("c:\\shots\\a.bmp"));
    // Raising the signal by hand saves waiting a second and needs no event loop. The timer lives
    // in this thread, so directly connected handlers have finished when the call returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(frmPreview->timerCheckItemIsDelete, "timeout"));
    // This has to be an ASSERT, since item(0) on an empty list is null and the next line
    // dereferences it.
    ASSERT_EQ(frmPreview->listviewPreviewLibrary->count(), 1);
    EXPECT_EQ(frmPreview->listviewPreviewLibrary->item(0)->text(), "c:\\shots\\b.bmp");
    EXPECT_EQ(PreviewLibrary.Thumbnails.size(), 1u);
}

TEST_F(LibraryTest, HistoryShowsNewestFirstAndOnlyExistingCaptures) {
    Touch("c:\\cap\\one.avi");
    Touch("c:\\cap\\three.bmp");
    Touch("c:\\cap\\notes.txt");
    WriteCapturedList({
        "c:\\cap\\one.avi (1/2/2024 10:00:00)",
        "c:\\cap\\gone.avi (1/2/2024 10:01:00)",
        "c:\\cap\\notes.txt (1/2/2024 10:01:30)", // not a capture
        "c:\\cap\\three.bmp (1/2/2024 10:02:00)",
        "a line without a date",
    });
    const auto lines = playback::ReadHistory(appDir_.string() + "/captured.txt");
    // Of five lines, gone.avi has no file, notes.txt has the wrong extension and one has no date.
    // The two left come back in reverse, as the file runs from oldest to newest.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "c:\\cap\\three.bmp (1/2/2024 10:02:00)");
    EXPECT_EQ(lines[1], "c:\\cap\\one.avi (1/2/2024 10:00:00)");
}

TEST_F(LibraryTest, CaptureNameRules) {
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"c:\\capture.avi", true},
        {"d:/x/Y.BMP", true},
        {"/home/u/v.avi", true},
        {"capture.avi", false},
        {"..\\..\\etc\\x.avi", false},
        {"c:\\a\\..\\..\\b.avi", false},
        {"/tmp/../etc/passwd.bmp", false},
        {"c:\\a\\secret.txt", false},
        {"", false},
    };
    // The test creates none of these files, so the name alone decides: it must be absolute, with
    // either kind of slash, end in .avi or .bmp in any case, and have no ".." part.
    for (const auto& c : cases) EXPECT_EQ(playback::IsCaptureName(c.name), c.ok) << c.name;
}

TEST_F(LibraryTest, DeletingHistoryLinesNeverTouchesFilesOutsideTheCaptures) {
    Touch("c:\\cap\\rec.avi");
    Touch("c:\\cap\\rec.vdx");
    Touch("c:\\cap\\rec.adx");
    // Files a crafted line might aim at.
    Touch("c:\\victim.avi");
    Touch("c:\\cap\\victim.vdx");
    const std::string secret = (prefix_.path() / "secret.txt").string();
    std::ofstream(secret) << "keep";
    // Being recorded is what lets a history line delete its file; mine.avi is listed in the same
    // way but never recorded.
    capture::NoteRecordedFile("c:\\cap\\rec.avi");
    // A capture file the program never recorded, and a recorded one that was swapped for a link.
    Touch("c:\\mine.avi", "the user's own");
    Touch("c:\\cap\\swapped.avi");
    capture::NoteRecordedFile("c:\\cap\\swapped.avi");
    fs::remove(prefix::MapPath("c:\\cap\\swapped.avi"));
    // The name was recorded while it was a regular file, so the record alone would allow the
    // delete. Neither the link nor the file it points to may go.
    fs::create_symlink(prefix::MapPath("c:\\mine.avi"), prefix::MapPath("c:\\cap\\swapped.avi"));
    WriteCapturedList({"c:\\cap\\rec.avi (1/2/2024 10:00:00)", "c:\\mine.avi (1/2/2024 10:01:00)",
                       "c:\\cap\\swapped.avi (1/2/2024 10:02:00)"});
    ShowLibrary();
    frmPreview->PageControlPreview->setCurrentWidget(frmPreview->sheetHistory);
    // Listing is looser than deleting: mine.avi and the link both appear, since they exist and
    // have capture names.
    ASSERT_EQ(frmPreview->ListBoxHistory->count(), 3);
    // Lines that got into the list box some other way are checked again before anything is deleted.
    frmPreview->ListBoxHistory->addItem("c:\\cap\\..\\victim.avi (1/2/2024)");
    frmPreview->ListBoxHistory->addItem(QString::fromStdString(secret + " (1/2/2024)"));
    frmPreview->ListBoxHistory->addItem("../../etc/x (1/2/2024)");
    frmPreview->btnDeleteAllClick();
    // Lines leave the box even when their files were refused.
    EXPECT_EQ(frmPreview->ListBoxHistory->count(), 0);
    EXPECT_FALSE(Exists("c:\\cap\\rec.avi"));
    EXPECT_FALSE(Exists("c:\\cap\\rec.vdx"));
    EXPECT_FALSE(Exists("c:\\cap\\rec.adx"));
    EXPECT_TRUE(Exists("c:\\victim.avi"));
    EXPECT_TRUE(Exists("c:\\cap\\victim.vdx"));
    EXPECT_TRUE(fs::exists(secret));
    EXPECT_TRUE(Exists("c:\\mine.avi"));
    EXPECT_TRUE(fs::is_symlink(prefix::MapPath("c:\\cap\\swapped.avi")));
    // Refused deletes are reported once for the whole list.
    EXPECT_EQ(responder_.CountShown("dlgShowErrorMessage"), 1);
}

TEST_F(LibraryTest, DeletingACurrentItemTakesItsIndexesAndItsStreamFileFromTheOutputDirectory) {
    // The stream file is looked for in this directory by base name: rec.avi leads to
    // d:\zov\rec.zov, while other.zov stays.
    profile::WriteString("system.ini", "Zovacap.drv", "ZOVX_OUT", "d:\\zov");
    Touch("c:\\cap\\rec.avi");
    Touch("c:\\cap\\rec.vdx");
    Touch("c:\\cap\\rec.adx");
    Touch("d:\\zov\\rec.zov");
    Touch("d:\\zov\\other.zov");
    Touch("c:\\cap\\keep.avi");
    AddItem("c:\\cap\\keep.avi", 1);
    // Added last, so it is the item taken when nothing is selected.
    AddItem("c:\\cap\\rec.avi", 1);
    responder_.Answer("dlgShowErrorMessage", 1);
    ShowLibrary();
    frmPreview->btnDeleteClick(); // nothing selected: the last item
    EXPECT_FALSE(Exists("c:\\cap\\rec.avi"));
    EXPECT_FALSE(Exists("c:\\cap\\rec.vdx"));
    EXPECT_FALSE(Exists("c:\\cap\\rec.adx"));
    EXPECT_FALSE(Exists("d:\\zov\\rec.zov"));
    EXPECT_TRUE(Exists("d:\\zov\\other.zov"));
    EXPECT_TRUE(Exists("c:\\cap\\keep.avi"));
    ASSERT_EQ(PreviewLibrary.Items.size(), 1u);
    EXPECT_EQ(frmPreview->listviewPreviewLibrary->count(), 1);
}

TEST_F(LibraryTest, SaveAsAddsTheExtensionOfTheItemsKind) {
    Touch("c:\\cap\\rec.avi", "movie bytes");
    Touch("c:\\cap\\shot.bmp", "picture");
    AddItem("c:\\cap\\shot.bmp", 0);
    AddItem("c:\\cap\\rec.avi", 1);
    QStringList filterSeen;
    const QString saved = QString::fromStdString(prefix::MapPath("c:\\saved").string());
    auto saveAs = [&](const QString& name) {
        // The callback runs later, inside the dialog, so name is captured by value; filterSeen can
        // be a reference because it lives until the test ends.
        responder_.Answer("SaveDialog", QDialog::Accepted, [&filterSeen, name](QDialog& d) {
            auto& dialog = static_cast<QFileDialog&>(d);
            filterSeen = dialog.nameFilters();
            dialog.selectFile(name);
        });
    };
    fs::create_directories(prefix::MapPath("c:\\saved"));
    ShowLibrary();
    saveAs(saved + "/copy");
    // With nothing selected the last item, rec.avi, is saved, so the AVI filter is offered and
    // "copy" becomes copy.avi.
    frmPreview->SaveItemAs();
    EXPECT_EQ(filterSeen, QStringList{"AVI file (*.avi)"});
    std::ifstream in(prefix::MapPath("c:\\saved\\copy.avi"));
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "movie bytes");
    // A name that already ends in the extension (any case) keeps it.
    saveAs(saved + "/Two.AVI");
    frmPreview->SaveItemAs();
    EXPECT_TRUE(Exists("c:\\saved\\Two.AVI"));
    EXPECT_FALSE(Exists("c:\\saved\\Two.AVI.avi"));
}

TEST_F(LibraryTest, ViewingWithNothingSelectedOpensTheLastCapture) {
    Touch("c:\\cap\\a.avi");
    Touch("c:\\cap\\b.avi");
    AddItem("c:\\cap\\a.avi", 1);
    AddItem("c:\\cap\\b.avi", 1);
    ShowLibrary();
    frmPreview->btnViewClick();
    // The name is handed over in its stored form, not as the mapped host path.
    EXPECT_EQ(host_.openedWithSystem, std::vector<std::string>{"c:\\cap\\b.avi"});
    EXPECT_FALSE(PreviewShown);
    EXPECT_FALSE(MainInfo->PLAYINTTHESAMEWINDOW);
}

TEST_F(LibraryTest, OperationsOnAnEmptyPageShowError27) {
    ShowLibrary();
    frmPreview->btnDeleteClick();
    frmPreview->btnDeleteAllClick();
    frmPreview->SaveItemAs();
    // One dialog for each of the three operations, so none of them passes over an empty page in
    // silence.
    EXPECT_EQ(responder_.CountShown("dlgShowErrorMessage"), 3);
    for (const auto& shown : responder_.Shown())
        EXPECT_TRUE(shown.text.contains("27")) << shown.text.toStdString();
}

} // namespace
