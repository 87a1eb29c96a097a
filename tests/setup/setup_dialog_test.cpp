// The setup dialog: pages by mode, the picture sliders and their undo, the rate list, file-name rules,
// the channel grid through a re-assigned map, OK and Cancel on the tuner's channel data.
#include "core/main_info.h"
#include "app/app_bridges.h"
#include "app/setup_dialog.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "hardware/video_ic.h"
#include "platform/ui/modal_runner.h"
#include "simcard/card.h"
#include "tests/support/test_support.h"
#include "tuner/tuner_project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace fs = std::filesystem;
using namespace vistrel;

namespace {

// A tuner that answers at its address, so the dialog stores channel data.
class PresentTuner final : public tuner::TunerBus {
public:
    // Writes are dropped, reads give 0 and every address answers, so what the tests see in
    // TunerProject comes from the dialog and not from a device.
    void WriteI2CByte(uint8_t, uint8_t, uint8_t) override {}
    uint8_t ReadI2C(uint8_t) override { return 0; }
    void WriteI2C(uint8_t, uint8_t) override {}
    uint8_t DetectI2CDevice(uint8_t) override { return 1; }
};

// Each test builds the global state the dialog works on, changes it, and then calls Open(),
// because the dialog takes its opening values from the globals. Handlers such as btnOKClick are
// called directly, and the test then looks at the globals, the decoder registers or system.ini.
class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        appDir_ = prefix_.path() / "app";
        fs::create_directories(appDir_);
        appcore::SetApplicationDirectory(appDir_.string());
        appcore::SetDataDirectory(appDir_.string());
        MainInfo = new TMainInfo;
        MainInfo->CAPTUREFRAME = 30000;
        MainInfo->SNAPSHOTCOLORBIT = 24;
        // Cable mode 0 and nation code 55 must match the SetCountry(55, 0) call below, so that a
        // plain OK counts as an unchanged channel table.
        MainInfo->CABLEMODE = 0;
        MainInfo->NATIONCODE = 55;
        PictureValues = TPictureValues{128, 144, 128, 128};
        app::InstallTunerForms(); // the tuner page scans through the application's windows
        // The picture sliders write the virtual card's decoder.
        simcard::Card::Instance().Reset();
        VideoIC = &VideoIC_7113A;
        ASSERT_TRUE(VideoIC->Load());
        // The bus is only borrowed from the fixture, so TearDown has to clear the pointer before
        // tuner_ goes away.
        TunerProject.I2CPort = &tuner_;
        TunerProject.SetCountry(55, 0);
        appcore::SetChannelDefaults(TunerProject.Channels);
    }
    void TearDown() override {
        // The dialog goes first, while the MainInfo, tuner port and decoder it was opened on still
        // exist.
        dialog_.reset();
        TunerProject.I2CPort = nullptr;
        VideoIC = nullptr;
        delete MainInfo;
        MainInfo = nullptr;
        appcore::SetApplicationDirectory("");
        appcore::SetDataDirectory("");
    }
    // The returned reference is good until the next Open() or TearDown. On a repeated call the new
    // dialog is constructed before the assignment destroys the old one, so two exist for a moment.
    TdlgSetting& Open() {
        dialog_ = std::make_unique<TdlgSetting>();
        return *dialog_;
    }
    // Brightness, contrast, saturation and hue as the decoder holds them.
    static std::vector<int> PictureRegisters() {
        auto& card = simcard::Card::Instance();
        return {card.DecoderRegister(0x0A), card.DecoderRegister(0x0B), card.DecoderRegister(0x0C),
                card.DecoderRegister(0x0D)};
    }
    static void SetName(int slot, const char* text) {
        // Clearing the whole slot first and copying at most kChannelTextSize - 1 characters keeps
        // the name zero-terminated, which strncpy alone does not promise for a long text.
        std::memset(TunerProject.ChannelName[slot], 0, kChannelTextSize);
        std::strncpy(TunerProject.ChannelName[slot], text, kChannelTextSize - 1);
    }

    test::TempPrefix prefix_;
    fs::path appDir_;
    ui::ScopedModalResponder responder_;
    PresentTuner tuner_;
    std::unique_ptr<TdlgSetting> dialog_;
};

// Connector 2 brings the tuner page in modes 0 and 3 but not in mode 6, where playback alone
// stays. Mode 0 with connector 0 shows the other three pages without the tuner.
TEST_F(SetupTest, PagesShownByModeAndInput) {
    struct Case {
        int mode, connector;
        bool video, capture, playback, tuner;
    } cases[] = {
        {0, 0, true, true, true, false},   {0, 2, true, true, true, true},    {3, 2, true, true, true, true},
        {6, 2, false, false, true, false}, {9, 0, false, false, true, false},
    };
    for (const auto& c : cases) {
        MainInfo->Mode = uint8_t(c.mode);
        MainInfo->VIDEOCONNECTOR = uint8_t(c.connector);
        TdlgSetting& d = Open();
        // A hidden tab keeps its index in a QTabWidget, so indexOf still finds the page and
        // isTabVisible tells whether it is shown.
        auto shown = [&](QWidget* page) { return d.PageControl->isTabVisible(d.PageControl->indexOf(page)); };
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " connector " << c.connector);
        EXPECT_EQ(shown(d.sheetVideoSource), c.video);
        EXPECT_EQ(shown(d.sheetCapture), c.capture);
        EXPECT_EQ(shown(d.sheetPlayback), c.playback);
        EXPECT_EQ(shown(d.sheetTuner), c.tuner);
        // The deinterlacing controls are live-mode only.
        EXPECT_EQ(d.GroupBoxDisplayMethod->isEnabled(), c.mode <= 2);
    }
}

TEST_F(SetupTest, FrameRateOutsideTheTableOpensAs30AndIsStoredAs30000) {
    // Rates are held in thousandths of a frame per second, so this is 12.5, which has no entry in
    // the list.
    MainInfo->CAPTUREFRAME = 12500;
    TdlgSetting& d = Open();
    EXPECT_EQ(d.ComboBoxDefaultFrameRate->currentText(), "30 ");
    d.btnOKClick();
    EXPECT_EQ(MainInfo->CAPTUREFRAME, 30000);
    EXPECT_EQ(app::FrameRateAt(8), 23976);
    // From here the expected rates are whole frames: index 9 is 23 and index 31 is 1, which fits
    // one frame less per index over the 22 steps between.
    EXPECT_EQ(app::FrameRateAt(9), 23000);
    EXPECT_EQ(app::FrameRateAt(31), 1000);
    EXPECT_EQ(app::FrameRateText(31), "1");
    EXPECT_EQ(app::FrameRateIndex(29970), 1);
}

TEST_F(SetupTest, SlidersWriteTheDecoderAtOnceAndCancelWritesTheOpeningValuesBack) {
    PictureValues = TPictureValues{100, 143, 128, 0};
    TdlgSetting& d = Open();
    // The slider stands one above the stored value: 100 opens at 101, and position 200 below is
    // written as 199.
    EXPECT_EQ(d.SlideBarBrightness->value(), 101);
    // The label follows the slider position divided by 8 without remainder: 101 gives 12 and 200
    // gives 25. The stored value 199 would give only 24.
    EXPECT_EQ(d.labelBrightnessValue->text(), "12");
    // Opening writes each value: contrast 143 as 71, hue 0 as 128.
    EXPECT_EQ(PictureRegisters(), (std::vector<int>{100, 71, 64, 128}));
    d.SlideBarBrightness->setValue(200);
    EXPECT_EQ(PictureRegisters(), (std::vector<int>{199, 71, 64, 128}));
    EXPECT_EQ(d.labelBrightnessValue->text(), "25");
    d.btnCancelClick();
    // The move to 200 had already reached the chip, so Cancel must write the registers again;
    // leaving PictureValues alone would not be enough.
    EXPECT_EQ(PictureRegisters(), (std::vector<int>{100, 71, 64, 128}));
    EXPECT_EQ(PictureValues.Brightness, 100);
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(SetupTest, ResetVideoAndOkStoreTheSliderValues) {
    TdlgSetting& d = Open();
    // SetUp opens with 128, 144, 128 and 128, and an OK without the reset would keep them. The
    // values expected below are each one less, which shows that the reset moved the sliders.
    d.btnResetVideoClick();
    d.btnOKClick();
    EXPECT_EQ(PictureValues.Brightness, 127);
    EXPECT_EQ(PictureValues.Contrast, 143);
    EXPECT_EQ(PictureValues.Saturation, 127);
    EXPECT_EQ(PictureValues.Hue, 127);
}

TEST_F(SetupTest, ExtensionRulesOfTheFileNames) {
    // The extension is compared without regard to case and appended, never swapped: MOVIE.AVI
    // stays as typed, while shot.jpg becomes shot.jpg.bmp.
    EXPECT_EQ(app::WithExtension("c:\\v\\movie", ".avi"), "c:\\v\\movie.avi");
    EXPECT_EQ(app::WithExtension("c:\\v\\MOVIE.AVI", ".avi"), "c:\\v\\MOVIE.AVI");
    EXPECT_EQ(app::WithExtension("c:\\v\\shot.jpg", ".bmp"), "c:\\v\\shot.jpg.bmp");

    TdlgSetting& d = Open();
    // A missing directory is created; the name becomes the dialog's only when the edit is left again.
    d.editCaptureFileName->setText("c:\\newdir\\movie");
    d.editCaptureFileNameExit();
    EXPECT_EQ(d.editCaptureFileName->text(), "c:\\newdir\\movie.avi");
    EXPECT_TRUE(fs::is_directory(prefix::MapPath("c:\\newdir")));
    // The first exit only corrected the text in the edit, so the dialog still holds its default
    // name; the second exit finds the text complete and takes it over.
    EXPECT_EQ(d.CaptureName, "c:\\capture.avi");
    d.editCaptureFileNameExit();
    EXPECT_EQ(d.CaptureName, "c:\\newdir\\movie.avi");
    // A directory that one call cannot create gives the message and the default name.
    d.editCaptureFileName->setText("c:\\a\\b\\c\\movie.AVI");
    // Neither c:\a nor c:\a\b exists, so creating c:\a\b\c would take three steps. The edit then
    // falls back to the default name and not to the movie.avi accepted just before.
    d.editCaptureFileNameExit();
    EXPECT_EQ(d.editCaptureFileName->text(), "c:\\capture.avi");
    // One message in all also proves that creating c:\newdir above was silent, and it guarantees
    // that back() below has an entry to read.
    ASSERT_EQ(responder_.CountShown("MessageBox"), 1);
    EXPECT_EQ(responder_.Shown().back().text,
              "Cannot create c:\\a\\b\\c directory. Please fill another filename..");

    // Browse: .BMP taken as it is, no extension gets one, any other refused.
    const QString pics = QString::fromStdString((prefix_.path() / "pics").string());
    fs::create_directories(prefix_.path() / "pics");
    // The answer has to be queued before the button is clicked, since the click runs the file
    // dialog to its end. The name is captured by value because the callback runs after choose()
    // has returned.
    auto choose = [&](const QString& name) {
        responder_.Answer("OpenDialog", QDialog::Accepted,
                          [name](QDialog& dialog) { static_cast<QFileDialog&>(dialog).selectFile(name); });
    };
    choose(pics + "/Shot.BMP");
    d.btnBrowseSanpShotClick();
    EXPECT_EQ(d.editSnapShotFileName->text(), pics + "/Shot.BMP");
    choose(pics + "/plain");
    d.btnBrowseSanpShotClick();
    EXPECT_EQ(d.editSnapShotFileName->text(), pics + "/plain.bmp");
    // Unlike WithExtension, browsing does not append to a foreign extension: the choice is refused
    // and the edit keeps plain.bmp from the previous round.
    choose(pics + "/photo.jpg");
    d.btnBrowseSanpShotClick();
    EXPECT_EQ(d.editSnapShotFileName->text(), pics + "/plain.bmp");
    EXPECT_EQ(responder_.Shown().back().text, "It must be .bmp file extnsion");
}

TEST_F(SetupTest, GridRowsFollowTheChannelMapAndOkWritesThemBack) {
    // Rows and slots are swapped here: row 1 shows slot 5 and row 5 shows slot 1. The texts and
    // flags below are set by slot, while the cells are read by row.
    TunerProject.ChannelMap[1] = 5;
    TunerProject.ChannelMap[5] = 1;
    SetName(5, "Five");
    SetName(1, "One");
    TunerProject.ChannelSelected[5] = 0;
    std::strcpy(TunerProject.ChannelPassword[5], "secret");
    MainInfo->VIDEOCONNECTOR = 2;
    TdlgSetting& d = Open();
    EXPECT_EQ(d.ChannelCell(1), "1");
    EXPECT_EQ(d.NameCell(1), "Five");
    EXPECT_FALSE(d.RowChecked(1));
    EXPECT_EQ(d.PasswordCell(1), "secret");
    EXPECT_TRUE(d.RowChecked(5));
    EXPECT_EQ(d.NameCell(5), "One");
    // The grid never shows a password.
    EXPECT_EQ(d.gridChannel->item(0, 3)->text(), "******");

    d.SetNameCell(1, QString(40, QLatin1Char('N')));
    // The table widget counts rows from 0, whereas ChannelCell, NameCell and RowChecked count from
    // 1, so item row 0 is channel row 1 and ends up in slot 5.
    d.gridChannel->item(0, 1)->setCheckState(Qt::Checked);
    d.btnOKClick();
    // The 40 letters typed are cut to 29 when they are stored.
    EXPECT_EQ(std::string(TunerProject.ChannelName[5]), std::string(29, 'N'));
    EXPECT_EQ(TunerProject.ChannelSelected[5], 1);
    EXPECT_EQ(std::string(TunerProject.ChannelName[1]), "One");
    // Writing the visible cell text back would have stored the asterisks, so the real password
    // must be kept apart from what the cell displays.
    EXPECT_EQ(std::string(TunerProject.ChannelPassword[5]), "secret");
}

TEST_F(SetupTest, OkWithAnUnchangedTableReloadsWordsAndFrequenciesKeepingFineTune) {
    MainInfo->VIDEOCONNECTOR = 2;
    // A word and a frequency are spoiled on purpose. OK must replace both from the table although
    // country and cable mode stay the same, while the fine tune value has to survive.
    TunerProject.ChannelWord[3] = 999;
    TunerProject.ChannelFrequency[130] = 1;
    TunerProject.ChannelFineTune[3] = 7;
    TdlgSetting& d = Open();
    d.btnOKClick();
    EXPECT_EQ(TunerProject.ChannelWord[3], TunerProject.Table->Words[3]);
    EXPECT_EQ(TunerProject.ChannelFrequency[130], TunerProject.Table->Frequencies[130]);
    EXPECT_EQ(TunerProject.ChannelFineTune[3], 7);
    EXPECT_EQ(MainInfo->NATIONCODE, 55);
    EXPECT_EQ(MainInfo->CABLEMODE, 0);
}

TEST_F(SetupTest, AutoModeOkStoresTheAutoFindCode) {
    MainInfo->VIDEOCONNECTOR = 2;
    MainInfo->CABLEMODE = 2;
    MainInfo->NATIONCODE = 1003;
    TdlgSetting& d = Open();
    // Code 1003 selects entry 3, so the code is 1000 plus the index, and OK has to turn the index
    // back into the same number.
    EXPECT_EQ(d.ComboBoxAutoFind->currentIndex(), 3);
    EXPECT_TRUE(d.btnAutoScan->isEnabled());
    EXPECT_FALSE(d.ComboBoxNation->isEnabled());
    d.btnOKClick();
    EXPECT_EQ(MainInfo->NATIONCODE, 1003);
    EXPECT_EQ(MainInfo->CABLEMODE, 2);
}

TEST_F(SetupTest, CancelPutsTheCheckBoxesBackOnTheMappedSlots) {
    TunerProject.ChannelMap[1] = 5;
    TunerProject.ChannelMap[5] = 1;
    TunerProject.ChannelSelected[5] = 0; // row 1
    TdlgSetting& d = Open();
    // A scan started from the dialog selected everything; Cancel restores what the rows held.
    for (int s = 1; s <= 130; ++s) TunerProject.ChannelSelected[s] = 1;
    d.btnCancelClick();
    // Row 1 was unchecked and belongs to slot 5, so slot 5 returns to 0 and slot 1 stays 1.
    // Restoring by row number without the map would exchange the two results.
    EXPECT_EQ(TunerProject.ChannelSelected[5], 0);
    EXPECT_EQ(TunerProject.ChannelSelected[1], 1);
}

TEST_F(SetupTest, NoTunerStoresNoChannelData) {
    // The port is removed before the dialog opens, so the edited name below must not reach the
    // slot even on OK.
    TunerProject.I2CPort = nullptr;
    MainInfo->VIDEOCONNECTOR = 2;
    TdlgSetting& d = Open();
    d.SetNameCell(2, "Changed");
    d.btnOKClick();
    EXPECT_STRNE(TunerProject.ChannelName[2], "Changed");
}

TEST_F(SetupTest, CaptureSettingsAndDriverKeysOnOk) {
    MainInfo->ExtendedFormatSupported = true;
    MainInfo->MixerPresent = true;
    TdlgSetting& d = Open();
    EXPECT_TRUE(d.CheckBoxEnableAbove2G->isEnabled());
    EXPECT_FALSE(d.btnSetCaptureSearchingPath->isEnabled());
    // The click sends the same signals as a user's press, and the path button becomes available at
    // once, before OK.
    d.CheckBoxEnableAbove2G->click(); // shows the notice
    EXPECT_TRUE(d.btnSetCaptureSearchingPath->isEnabled());
    EXPECT_EQ(responder_.CountShown("MessageBox"), 1);
    d.CSpinEditZOV2Quality->setValue(8);
    d.CheckBoxAudioCapture->click();
    EXPECT_TRUE(d.ComboBoxAudioOption->isEnabled());
    d.btnOKClick();
    EXPECT_TRUE(MainInfo->ExtendedFormatOn);
    EXPECT_EQ(profile::GetString("system.ini", "Zovacap.drv", "ZOVX", ""), "1");
    EXPECT_EQ(profile::GetString("system.ini", "Zovacap.drv", "ZOV2QL", ""), "8");
    EXPECT_TRUE(MainInfo->CAPTUREAUDIO);
    EXPECT_EQ(MainInfo->CAPTUREAUDIOINDEX, 0); // no selection while audio is on
}

TEST_F(SetupTest, DriverDialogsOutsideCaptureModeShowError64) {
    TdlgSetting& d = Open();
    d.btnSetVideoFormatClick();
    d.btnSetVideoCodecClick();
    ChooseAudioFormat();
    EXPECT_EQ(responder_.CountShown("dlgShowErrorMessage"), 3);
}

TEST_F(SetupTest, AdditionalPathDialogWritesBothKeysOnOkOnly) {
    responder_.Answer("dlgSetAdditionalPath", QDialog::Rejected, [](QDialog& dlg) {
        dlg.findChild<QLineEdit*>("editOutputDirectory")->setText("d:\\elsewhere");
    });
    OpenAdditionalPathDialog();
    EXPECT_EQ(profile::GetString("system.ini", "Zovacap.drv", "ZOVX_OUT", "none"), "none");
    responder_.Answer("dlgSetAdditionalPath", QDialog::Accepted, [](QDialog& dlg) {
        EXPECT_EQ(dlg.findChild<QLineEdit*>("editOutputDirectory")->text(), "c:\\");
        dlg.findChild<QLineEdit*>("editOutputDirectory")->setText("d:\\zov");
        dlg.findChild<QLineEdit*>("editSearchingPath")->setText("");
        static_cast<TdlgSetAdditionalPath&>(dlg).btnOKClick();
    });
    OpenAdditionalPathDialog();
    EXPECT_EQ(profile::GetString("system.ini", "Zovacap.drv", "ZOVX_OUT", ""), "d:\\zov");
    // The default "none" separates an empty value that was written from a key that is absent; only
    // the written one reads back as empty.
    EXPECT_EQ(profile::GetString("system.ini", "Zovacap.drv", "ZOVX_PLAYBACK", "none"), "");
}

TEST_F(SetupTest, OpenSetupDialogSelectsThePageAndClearsTheGlobal) {
    // Connector 2 is what makes the tuner page visible, as in the page cases above, so that it can
    // be selected.
    MainInfo->VIDEOCONNECTOR = 2;
    QString page;
    // The same answer serves both openings. The page name is copied out inside the callback
    // because the dialog is no longer there once OpenSetupDialog returns.
    responder_.Answer("dlgSetting", QDialog::Rejected, [&](QDialog& dlg) {
        EXPECT_EQ(dlgSetting, &dlg);
        page = static_cast<TdlgSetting&>(dlg).PageControl->currentWidget()->objectName();
    });
    OpenSetupDialog(2);
    EXPECT_EQ(page, "sheetTuner");
    OpenSetupDialog(4);
    EXPECT_EQ(page, "sheetPlayback");
    EXPECT_EQ(dlgSetting, nullptr);
}

TEST_F(SetupTest, EnsureSpinValueFallsBackToTheMinimum) {
    QSpinBox spin;
    spin.setRange(1, 30);
    spin.setValue(12);
    EnsureSpinValue(&spin);
    EXPECT_EQ(spin.value(), 12);
    // The inner line edit is emptied directly, since setValue can only leave a number there. The
    // earlier 12 must not come back; the range minimum 1 takes its place.
    spin.findChild<QLineEdit*>()->setText("");
    EnsureSpinValue(&spin);
    EXPECT_EQ(spin.value(), 1);
}

} // namespace
