/*
 * Checks how message catalogues are parsed, which file and character set belong to a country code,
 * and how the texts reach dialogs and forms. A line holds a six-digit number, a separator and a
 * text; the number selects one of five lists, and the text is later fetched by its position in
 * that list. A missing, extra or swallowed line would therefore shift the texts after it, which is
 * why the tests on the shipped files compare whole lists and damage files on purpose. Dialogs and
 * forms read the catalogue through the global InformMessage, which the fixture resets to null
 * around its tests.
 */
#include "core/error_dialog.h"
#include "core/inform_message.h"
#include "core/localise.h"
#include "appcore_fixture.h"
#include "platform/ui/modal_runner.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTabWidget>
#include <fstream>

namespace fs = std::filesystem;
using namespace vistrel;
using vistrel::test::AppCoreTest;

// The number only picks the list; the index counts the accepted lines in file order. The errors
// 600003, 600120, 601999 and 600500 thus become 0, 1, 2 and 3, although the last number is lower
// than the one before it.
TEST(InformMessage, IndexIsThePositionAmongTheLinesOfARange) {
    TInformMessage m;
    m.Parse("// a comment line\r\n"
            "\r\n"
            "000000 Main caption\r\n"
            "   000007 Indented caption\r\n"
            "250000 skipped range\r\n"
            "300000 First button\r\n"
            "600003 First error\r\n"
            "600120 Second error\r\n"
            "   // indented comment\r\n"
            "6x0200 not a number\r\n"
            "12345\r\n"
            "601999 Third error\r\n"
            "400010\r\n"
            "500000 Label, with:punctuation  \r\n"
            "700000 beyond every list\r\n"
            "999999 beyond every list\r\n"
            "600500XSeparator may be any character");
    // Blanks before a number are allowed. Comments, empty lines, numbers with a letter or too few
    // digits, and ranges without a list add nothing and so do not move the index.
    EXPECT_EQ(m.CaptionTexts, (QStringList{"Main caption", "Indented caption"}));
    EXPECT_EQ(m.ButtonTexts, QStringList{"First button"});
    // A number without a text still takes a place as an empty entry, so the entries after it keep
    // their index.
    EXPECT_EQ(m.HintTexts, QStringList{""});
    // Trailing blanks belong to the text; only the line end is removed.
    EXPECT_EQ(m.LabelTexts, QStringList{"Label, with:punctuation  "});
    EXPECT_EQ(m.ErrorTexts,
              (QStringList{"First error", "Second error", "Third error", "Separator may be any character"}));
    // ErrorText also stores its result in LastText. An index outside the list gives an empty
    // string, and that replaces the earlier LastText too.
    EXPECT_EQ(m.ErrorText(2), "Third error");
    EXPECT_EQ(m.LastText, "Third error");
    EXPECT_EQ(m.ErrorText(4), "");
    EXPECT_EQ(m.ErrorText(-1), "");
    EXPECT_EQ(m.LastText, "");
}

TEST(InformMessage, SurvivesAnyContent) {
    // Bytes that are not UTF-8, NULs, a lone CR, very long lines, a BOM: parsed without a crash; the
    // 8-bit text is kept byte for byte.
    QByteArray junk("\xEF\xBB\xBF"
                    "000000 caf\xE9\r600000 x\n");
    junk.append(QByteArray(100000, '\0'));
    junk.append("\n600001 ");
    junk.append(QByteArray(70000, 'y'));
    TInformMessage m;
    m.Parse(junk);
    // Without a character set argument each byte becomes the character of the same value, so E9 is
    // kept as it is.
    EXPECT_EQ(m.CaptionTexts, QStringList{QString::fromLatin1("caf\xE9")});
    ASSERT_EQ(m.ErrorTexts.size(), 2);
    EXPECT_EQ(m.ErrorTexts[0], "x");
    EXPECT_EQ(m.ErrorTexts[1].size(), 70000);
    // Parsing replaces the earlier content: empty input leaves empty lists, not the old texts.
    m.Parse(QByteArray());
    EXPECT_TRUE(m.ErrorTexts.isEmpty());
}

// Several codes can lead to one file: 49 gets the English catalogue just as 0 does, while the
// German one belongs to code 3.
TEST_F(AppCoreTest, CatalogueFileByCountryCode) {
    struct Case {
        int country;
        const char* file;
        int charset;
    } cases[] = {
        {886, "Info/CInfo.txt", 136}, {2, "Info/SCInfo.txt", 134}, {3, "Info/GInfo.txt", 1},
        {81, "Info/JInfo.txt", 128},  {49, "Info/EInfo.txt", 1},   {0, "Info/EInfo.txt", 1},
    };
    for (const auto& c : cases) {
        const auto choice = appcore::CatalogueForCountry(c.country);
        EXPECT_STREQ(choice.file, c.file);
        EXPECT_EQ(choice.charset, c.charset);
    }
    TInformMessage m;
    // The file does not exist yet. The load still records the full name it tried, and the flag
    // tells the caller that there are no texts.
    m.Load(3);
    EXPECT_TRUE(m.FileMissing);
    EXPECT_EQ(m.FileName, AppDirPath().string() + "/Info/GInfo.txt");
    fs::create_directories(AppDirPath() / "Info");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next load reads it.
    std::ofstream(AppDirPath() / "Info/GInfo.txt") << "600000 Fehler\n";
    m.Load(3);
    EXPECT_FALSE(m.FileMissing);
    EXPECT_EQ(m.ErrorText(0), "Fehler");
}

// The five shipped catalogues, each read as the program reads it for its country code: every one keeps
// ascending numbers (a misplaced line would shift every index after it) and has a text wherever the
// English one has one; the Chinese and Japanese ones are stored in their code page, not in UTF-8.
TEST(ShippedCatalogues, EveryLanguageHasEveryTextOfTheEnglishOne) {
    // The English catalogue is the reference for list sizes and for which entries may be empty.
    TInformMessage e;
    e.LoadFile((test::AppDir() / "Info/EInfo.txt").string(), 1);
    ASSERT_FALSE(e.FileMissing);
    // The highest index each list is asked for by the forms.
    EXPECT_GE(e.CaptionTexts.size(), 16);
    // A size of 101 makes index 100 the highest valid one; the other minimums work the same way.
    EXPECT_GE(e.ButtonTexts.size(), 101);
    EXPECT_GE(e.HintTexts.size(), 101);
    EXPECT_GE(e.LabelTexts.size(), 98);
    EXPECT_GE(e.ErrorTexts.size(), 67);

    struct Case {
        int country;
        const char* error; // caption text 9
        const char* exit;  // button text 54
        bool codePage;     // stored in a multi-byte code page
    } cases[] = {
        {0, "Error!", "Exit", false}, {3, "Fehler!", "Beenden", false}, {886, "錯誤！", "離開", true},
        {2, "错误！", "退出", true},  {81, "エラー！", "終了", true},
    };
    for (const Case& c : cases) {
        const auto choice = appcore::CatalogueForCountry(c.country);
        const fs::path file = test::AppDir() / choice.file;
        SCOPED_TRACE(file.string());
        TInformMessage m;
        m.LoadFile(file.string(), choice.charset);
        ASSERT_FALSE(m.FileMissing);
        EXPECT_EQ(m.CaptionText(9), QString::fromUtf8(c.error));
        EXPECT_EQ(m.ButtonText(54), QString::fromUtf8(c.exit));
        EXPECT_TRUE(m.ErrorText(37).contains("VISTREL.cfg"));

        QFile raw(QString::fromStdString(file.string()));
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        // Stored in its code page, not as UTF-8: read as UTF-8 it does not decode cleanly.
        const QString decoded = QString::fromUtf8(bytes);
        // Bytes that are not valid UTF-8 decode to the replacement character. It must appear for
        // the code page files and must not appear for the English and German ones, so those two
        // have to be valid UTF-8.
        EXPECT_EQ(decoded.contains(QChar::ReplacementCharacter), c.codePage) << decoded.size();
        // Starts below zero so that number 000000 passes the first comparison.
        int last = -1;
        const QRegularExpression numbered("^\\s*(\\d{6})");
        for (const QByteArray& line : bytes.split('\n')) {
            // Latin-1 turns each byte into one character, so the digits at the start of a line can
            // be matched whatever code page the text behind them uses.
            const auto match = numbered.match(QString::fromLatin1(line));
            if (!match.hasMatch()) continue;
            const int number = match.captured(1).toInt();
            // Strictly greater, so a repeated number fails as well.
            EXPECT_GT(number, last) << "numbers must ascend";
            last = number;
        }

        const std::pair<const QStringList*, const QStringList*> lists[] = {
            {&e.CaptionTexts, &m.CaptionTexts}, {&e.ButtonTexts, &m.ButtonTexts},
            {&e.HintTexts, &m.HintTexts},       {&e.LabelTexts, &m.LabelTexts},
            {&e.ErrorTexts, &m.ErrorTexts},
        };
        for (const auto& [english, translated] : lists) {
            // The sizes must agree before the loop, which uses one index for both lists.
            ASSERT_EQ(english->size(), translated->size());
            for (qsizetype i = 0; i < english->size(); ++i) {
                // Both texts are blank or neither is: a forgotten translation fails, and so does a
                // text where the English entry is empty.
                EXPECT_EQ(english->at(i).trimmed().isEmpty(), translated->at(i).trimmed().isEmpty())
                    << i << ": " << english->at(i).toStdString();
                EXPECT_FALSE(translated->at(i).contains(QChar::ReplacementCharacter)) << i;
            }
        }
    }
}

// A catalogue cut off in the middle of a character, or with bytes its code page has no character for,
// still loads: the damage costs a replacement character, never a line or the texts around it.
TEST(ShippedCatalogues, DamagedOrTruncatedFilesStillLoad) {
    for (int country : {886, 2, 81, 3, 0}) {
        const auto choice = appcore::CatalogueForCountry(country);
        SCOPED_TRACE(choice.file);
        QFile raw(QString::fromStdString((test::AppDir() / choice.file).string()));
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        TInformMessage whole;
        // The undamaged bytes, parsed with the same character set, are what the damaged and the
        // shortened copy are measured against.
        whole.Parse(bytes, choice.charset);

        // Damage: a stray lead byte before a line end, and bytes no code page here has, in a hint.
        QByteArray damaged = bytes;
        damaged.insert(damaged.indexOf("\n400000 "), "\x81");
        // The search text is 8 bytes long, a newline, six digits and a blank, so adding 8 gives
        // the first byte of the hint. The position is looked up in the copy already changed, which
        // accounts for the byte inserted before.
        damaged.insert(damaged.indexOf("\n400010 ") + 8, "\x81\xFF\xFE");
        TInformMessage m;
        m.Parse(damaged, choice.charset);
        EXPECT_EQ(m.CaptionTexts, whole.CaptionTexts);
        EXPECT_EQ(m.ButtonTexts, whole.ButtonTexts);
        ASSERT_EQ(m.HintTexts.size(), whole.HintTexts.size());
        // Number 400010 is the entry with index 10. That one must differ from the original, and
        // all other hints must be equal.
        for (qsizetype i = 0; i < m.HintTexts.size(); ++i)
            EXPECT_EQ(m.HintTexts[i] == whole.HintTexts[i], i != 10) << i;
        EXPECT_EQ(m.LabelTexts, whole.LabelTexts);
        EXPECT_EQ(m.ErrorTexts, whole.ErrorTexts);

        // Truncated one byte into the first character of a text in the middle of the labels.
        const qsizetype label = bytes.indexOf("\n500034 ") + 8;
        TInformMessage cut;
        cut.Parse(bytes.left(label + 1), choice.charset);
        EXPECT_EQ(cut.CaptionTexts, whole.CaptionTexts);
        EXPECT_EQ(cut.HintTexts, whole.HintTexts);
        // Labels 0 to 34 make 35 entries: the cut one still counts, and the 34 before it must be
        // unharmed. The errors come later in the file and are missing altogether.
        ASSERT_EQ(cut.LabelTexts.size(), 35);
        EXPECT_EQ(cut.LabelTexts.mid(0, 34), whole.LabelTexts.mid(0, 34));
        EXPECT_TRUE(cut.ErrorTexts.isEmpty());
    }
}

// Depends on the fonts of the machine it runs on: the family chosen for each of the three
// character sets has to be installed there.
TEST(ShippedCatalogues, EachCharacterSetChoosesAFontWithItsScript) {
    for (int country : {886, 2, 81}) {
        const auto choice = appcore::CatalogueForCountry(country);
        const QString family = appcore::FontForCharset(choice.charset);
        EXPECT_TRUE(QFontDatabase::hasFamily(family)) << family.toStdString() << " is not installed";
    }
}

TEST_F(AppCoreTest, ErrorDialogShowsTheCatalogueTextAndTheExtraLine) {
    TInformMessage catalogue;
    // Ten captions are needed because the dialog takes its title from caption 9.
    catalogue.Parse(
        "000000 a\n000001 b\n000002 c\n000003 d\n000004 e\n000005 f\n000006 g\n000007 h\n000008 i\n"
        "000009 Problem\n600000 zero\n600001 one\n");
    // Nothing was loaded from a file, so the flag is cleared by hand to make the parsed texts
    // count.
    catalogue.FileMissing = false;
    // Fills the buttons 0 to 54, since the exit button uses text 54.
    for (int i = 0; i < 55; ++i) catalogue.ButtonTexts << QStringLiteral("b%1").arg(i);
    // The global only points to this local object; it is set to null again further down, before
    // the object goes away.
    InformMessage = &catalogue;
    ui::ScopedModalResponder responder;
    responder.Answer("dlgShowErrorMessage", QDialog::Accepted, [](QDialog& d) {
        auto* exit = d.findChild<QPushButton*>("btnExit");
        // A failed ASSERT leaves only this lambda, not the test, but it prevents the use of a null
        // button below.
        ASSERT_NE(exit, nullptr);
        EXPECT_EQ(exit->text(), "b54");
        EXPECT_EQ(d.windowTitle(), "Problem");
    });
    ShowError(1);
    ShowErrorWithText(0, "Error row: 12");
    ASSERT_EQ(responder.Shown().size(), 2u);
    EXPECT_EQ(responder.Shown()[0].text, "one");
    // The extra text goes on a line of its own, after a blank.
    EXPECT_EQ(responder.Shown()[1].text, "zero\n Error row: 12");
    EXPECT_EQ(responder.UnexpectedCount(), 0);

    // No catalogue (as for the screen test before it is loaded): English title and built-in text.
    InformMessage = nullptr;
    // Used directly, without running it modally, so the responder plays no part and the controls
    // can be read after ShowMessage.
    TdlgShowErrorMessage dialog;
    dialog.ShowMessage(10, QString());
    EXPECT_EQ(dialog.windowTitle(), "Error!");
    EXPECT_EQ(dialog.btnExit->text(), "Exit");
    EXPECT_TRUE(dialog.memoErrorMessage->toPlainText().contains("800 x 600"));
}

TEST_F(AppCoreTest, LocaliseFormSetsEachKindOfControlOnlyWithTheFile) {
    QDialog form;
    auto* button = new QPushButton("Built-in", &form);
    button->setObjectName("btnOK");
    auto* label = new QLabel("Built-in", &form);
    label->setObjectName("labelChannel");
    auto* box = new QCheckBox(&form);
    box->setObjectName("CheckBoxMute");
    auto* tabs = new QTabWidget(&form);
    // Made without a parent; addTab hands it to the tab widget, and the form then deletes it with
    // its other children.
    auto* page = new QWidget;
    page->setObjectName("sheetTuner");
    tabs->addTab(page, "Built-in");
    auto* menu = new QMenu(&form);
    menu->setObjectName("submenuHelp");
    auto* item = menu->addAction("Built-in");
    item->setObjectName("itemAbout");
    // A row joins an object name to a list and an index, with a null name for the title of the
    // form itself. btnOK appears twice, once for its text and once for its tool tip, and the last
    // row names a control that does not exist and must simply be skipped.
    const std::initializer_list<appcore::LocaliseRow> rows = {
        {nullptr, appcore::TextList::Caption, 0},
        {"btnOK", appcore::TextList::Button, 0},
        {"btnOK", appcore::TextList::Hint, 0, appcore::TextTarget::Hint},
        {"labelChannel", appcore::TextList::Label, 0},
        {"CheckBoxMute", appcore::TextList::Label, 1},
        {"sheetTuner", appcore::TextList::Label, 2},
        {"submenuHelp", appcore::TextList::Button, 1},
        {"itemAbout", appcore::TextList::Button, 2},
        {"noSuchControl", appcore::TextList::Button, 0},
    };

    TInformMessage catalogue;
    catalogue.Parse("000000 Window\n300000 OK!\n300001 Help\n300002 About\n400000 Close it\n"
                    "500000 Channel\n500001 Mute\n500002 Tuner\n");
    // The texts are parsed, but the flag says that the file is missing. The form must then keep
    // its built-in texts, and the result is false.
    catalogue.FileMissing = true;
    InformMessage = &catalogue;
    EXPECT_FALSE(appcore::LocaliseForm(form, rows));
    EXPECT_EQ(button->text(), "Built-in");

    catalogue.FileMissing = false;
    // True although one row found no control.
    EXPECT_TRUE(appcore::LocaliseForm(form, rows));
    EXPECT_EQ(form.windowTitle(), "Window");
    EXPECT_EQ(button->text(), "OK!");
    EXPECT_EQ(button->toolTip(), "Close it");
    EXPECT_EQ(label->text(), "Channel");
    EXPECT_EQ(box->text(), "Mute");
    // The row names the page, but the text goes to its tab in the surrounding tab widget.
    EXPECT_EQ(tabs->tabText(0), "Tuner");
    EXPECT_EQ(menu->title(), "Help");
    EXPECT_EQ(item->text(), "About");
}
