// Every form in every catalogue: no caption wider than its control, no two controls on top of each
// other. The catalogues are the files present in resources/Info, so a language added there is checked
// without a change here.
#include "core/inform_message.h"
#include "core/main_info.h"
#include "core/error_dialog.h"
#include "app/later_parts.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/setup_dialog.h"
#include "app/show_video.h"
#include "app/tip_dialog.h"
#include "capture/begin_capture_dialog.h"
#include "display/card_video_source.h"
#include "display/direct_draw.h"
#include "playback/capture_operation.h"
#include "playback/captured_files.h"
#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "tuner/auto_scan_dialog.h"
#include "tuner/channel_index.h"
#include "tuner/reassign_dialog.h"
#include "tuner/tuner_panel.h"
#include "tuner/tuning_dialog.h"
#include "tests/support/test_support.h"
#include "platform/ui/modal_runner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace vistrel::app;

namespace {

// Measures the controls of the program's forms in each language and collects the places where a
// caption is cut or two controls collide. Catalogues supplies one test run per language file; the
// fixture builds the global objects, and the test loads the catalogue before it creates a form.
// CheckForm then compares NeededWidth with the real width and looks at sibling rectangles pair by
// pair. Faults go into one list that is judged only at the end, so a single run names them all.
QString Plain(QString text) {
    // Only an ampersand not followed by another goes, so "&File" becomes "File" and "Fish &&
    // Chips" keeps one, as it is drawn on screen.
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

int TextWidth(const QWidget* w, const QString& text) {
    int widest = 0;
    for (const QString& line : Plain(text).split('\n'))
        widest = std::max(widest, w->fontMetrics().horizontalAdvance(line));
    return widest;
}

// What a control needs to show its caption whole, or -1 for a control without one.
int NeededWidth(const QWidget* w) {
    QStyle* style = w->style();
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        // Wrapped text can grow downwards and rich text has markup in its string, so neither has
        // one width to compare; both count as having no caption, in the overlap check too.
        if (l->text().isEmpty() || l->wordWrap() || l->textFormat() == Qt::RichText) return -1;
        return TextWidth(l, l->text()) + l->width() - l->contentsRect().width() + 2 * l->margin() +
               l->indent();
    }
    if (auto* c = qobject_cast<const QCheckBox*>(w)) {
        if (c->text().isEmpty()) return -1;
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c) + TextWidth(c, c->text());
    }
    if (auto* r = qobject_cast<const QRadioButton*>(w)) {
        if (r->text().isEmpty()) return -1;
        return style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, r) +
               style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, r) + TextWidth(r, r->text());
    }
    if (auto* t = qobject_cast<const QToolButton*>(w)) {
        if (t->text().isEmpty() || t->toolButtonStyle() == Qt::ToolButtonIconOnly) return -1;
        const int text = TextWidth(t, t->text()) + 4;
        // Only text beside the icon shares the width with it: a 60 pixel caption needs 64, and 84
        // with a 16 pixel icon next to it.
        return t->toolButtonStyle() == Qt::ToolButtonTextBesideIcon ? text + t->iconSize().width() + 4 : text;
    }
    if (auto* b = qobject_cast<const QPushButton*>(w)) {
        if (b->text().isEmpty()) return -1;
        const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        return TextWidth(b, b->text()) + icon + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        if (g->title().isEmpty()) return -1;
        return TextWidth(g, g->title()) + 16;
    }
    return -1;
}

bool CarriesText(const QWidget* w) {
    return NeededWidth(w) >= 0;
}

std::string Name(const QWidget* w) {
    const QString n =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return n.toStdString();
}

// Looks at the visible controls of a shown form.
void CheckForm(QWidget* form, const std::string& where, std::vector<std::string>& faults) {
    // Showing and resizing queue further events, and one round may queue more; geometry read
    // before they are handled could still be the unfinished layout.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const auto widgets = form->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // isVisibleTo leaves out controls on hidden pages, whose geometry may never have been laid
        // out, and isWindow leaves out dialogs and popups owned by the form.
        if (!w->isVisibleTo(form) || w->isWindow()) continue;
        // The tab bar of a tab widget and the parts of compound controls lay themselves out.
        if (w->parentWidget() &&
            (qobject_cast<QAbstractButton*>(w->parentWidget()) || w->parentWidget()->inherits("QComboBox") ||
             w->parentWidget()->inherits("QAbstractSpinBox")))
            continue;
        const int need = NeededWidth(w);
        if (need > w->width()) {
            QString text;
            if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
            if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
            std::ostringstream s;
            s << where << ": " << Name(w) << " \"" << Plain(text).toStdString() << "\" needs " << need
              << " px, has " << w->width();
            faults.push_back(s.str());
        }
    }
    // Siblings: overlapping is a fault unless one lies wholly inside the other and the outer one shows no
    // text of its own (a frame or background behind its neighbours).
    for (QWidget* parent : widgets + QList<QWidget*>{form}) {
        // findChildren returns descendants but not the form, so the form was added to the list;
        // without it, its direct children would not be compared with each other.
        if (!parent->isVisibleTo(form) && parent != form) continue;
        // These classes place their own children, at times on top of each other on purpose. Only
        // their direct children are passed over: a page inside a stacked widget is a parent in its
        // own right and gets its turn in this loop.
        if (qobject_cast<QAbstractButton*>(parent) || parent->inherits("QComboBox") ||
            parent->inherits("QAbstractSpinBox") || parent->inherits("QTabBar") ||
            parent->inherits("QAbstractScrollArea") || parent->inherits("QTabWidget") ||
            parent->inherits("QStackedWidget") || parent->inherits("QSlider") || parent->inherits("QMenuBar"))
            continue;
        QList<QWidget*> kids;
        for (QObject* o : parent->children())
            if (auto* k = qobject_cast<QWidget*>(o); k && !k->isWindow() && k->isVisibleTo(form))
                kids.push_back(k);
        for (int a = 0; a < kids.size(); ++a)
            for (int b = a + 1; b < kids.size(); ++b) {
                // Both rectangles are in the shared parent's coordinates. Neighbours that merely
                // touch do not intersect: one 10 pixels wide at 0 ends at 9, and the next starts
                // at 10.
                const QRect ra = kids[a]->geometry(), rb = kids[b]->geometry();
                if (!ra.intersects(rb)) continue;
                if (kids[a]->property("decoration").toBool() || kids[b]->property("decoration").toBool())
                    continue;
                // A button at 10 to 50 on a bare sibling panel at 0 to 100 passes; the same button
                // on a group box with a title is a fault. Equal rectangles contain each other, so
                // there one of the two without a caption is enough.
                if (ra.contains(rb) && !CarriesText(kids[a])) continue;
                if (rb.contains(ra) && !CarriesText(kids[b])) continue;
                std::ostringstream s;
                s << where << ": " << Name(kids[a]) << " and " << Name(kids[b]) << " overlap";
                faults.push_back(s.str());
            }
    }
}

struct Catalogue {
    std::string file;
    uint8_t charset;
};

std::vector<Catalogue> Catalogues() {
    std::vector<Catalogue> out;
    for (const auto& e : fs::directory_iterator(test::SourceDir() / "resources" / "Info")) {
        if (e.path().extension() != ".txt") continue;
        // A file that none of the listed countries maps to keeps character set 1. The inner loop
        // has no break, so if several countries name the file, the last in the list decides.
        uint8_t charset = 1;
        for (int country : {886, 2, 3, 81, 1})
            if (fs::path(appcore::CatalogueForCountry(country).file).filename() == e.path().filename())
                charset = appcore::CatalogueForCountry(country).charset;
        out.push_back({e.path().string(), charset});
    }
    // Directory order is unspecified; sorting keeps the order of the tests the same from run to
    // run.
    std::sort(out.begin(), out.end(), [](const Catalogue& a, const Catalogue& b) { return a.file < b.file; });
    return out;
}

struct Layout : ::testing::TestWithParam<Catalogue> {
    test::TempPrefix prefix;
    ui::ScopedModalResponder dialogs{1};

    void SetUp() override {
        MainInfo = new TMainInfo();
        MainInfo->SHOWTIP = false;
        InformMessage = new TInformMessage();
        auto& card = simcard::Card::Instance();
        card.Reset();
        card.Clock().SetMode(simcard::FieldClock::Mode::Manual);
        ddraw::DisplayDevice::Instance().SetPortThreads(false);
        ddraw::DisplayDevice::Instance().SetCaps(ddraw::HardwareCaps{});
        display::AttachCardToVideoPort();
        Later() = TLaterParts{};
        DDraw = new TDirectDraw();
        ASSERT_TRUE(DDraw->OpenLiveVideo());
    }
    void TearDown() override {
        // Released in the reverse order of SetUp, with each pointer cleared so that no global is
        // left pointing at a deleted object.
        delete DDraw;
        DDraw = nullptr;
        Later() = TLaterParts{};
        delete InformMessage;
        InformMessage = nullptr;
        delete MainInfo;
        MainInfo = nullptr;
    }
};

template <typename Form>
void CheckNew(const std::string& where, std::vector<std::string>& faults) {
    std::unique_ptr<Form> f(new Form());
    f->show();
    CheckForm(f.get(), where, faults);
}

} // namespace

TEST_P(Layout, EveryTextFitsItsControl) {
    const Catalogue& c = GetParam();
    std::vector<std::string> faults;
    InformMessage->LoadFile(c.file, c.charset);
    ASSERT_FALSE(InformMessage->FileMissing) << c.file;
    const std::string cat = fs::path(c.file).filename().string() + " ";

    // The two windows in the modes the user meets first.
    MainInfo->Mode = 0;
    MainInfo->VIDEOCONNECTOR = 2;
    MainInfo->CHANNELINDEX = 125;
    MainInfo->VideoWidth = 640;
    MainInfo->VideoHeight = 480;
    // The pointer is not kept here: creating the window sets the global frmShowVideo, and the test
    // deletes it through that once the other forms are done.
    new TfrmShowVideo();
    frmShowVideo->show();
    for (int mode : {0, 3, 6}) {
        MainInfo->Mode = uint8_t(mode);
        frmMainWindow->ShowModeControls(mode, true);
        frmShowVideo->RefreshForMode(mode);
        CheckForm(frmMainWindow, cat + "main window, mode " + std::to_string(mode), faults);
        CheckForm(frmShowVideo, cat + "video window, mode " + std::to_string(mode), faults);
    }
    MainInfo->Mode = 0;
    frmMainWindow->ShowModeControls(0, true);

    CheckNew<TAboutBox>(cat + "about box", faults);
    CheckNew<TdlgShowTip>(cat + "tip dialog", faults);
    CheckNew<TdlgShowErrorMessage>(cat + "error dialog", faults);
    CheckNew<TdlgBeginCapture>(cat + "start-capture dialog", faults);
    CheckNew<TfrmTunerPanel>(cat + "tuner panel", faults);
    CheckNew<TfrmTuning>(cat + "fine tuning", faults);
    CheckNew<TfrmAutoScan>(cat + "auto scan", faults);
    CheckNew<TdlgReassignChannel>(cat + "re-assign channels", faults);
    CheckNew<TfrmShowChannelIndex>(cat + "channel index", faults);
    CheckNew<TfrmPreview>(cat + "captured files", faults);
    CheckNew<TdlgSetAdditionalPath>(cat + "additional path", faults);
    {
        TdlgSetting setup;
        setup.show();
        auto* tabs = setup.findChild<QTabWidget*>();
        // Only the current page is visible, so each page is brought to the front for its own
        // check. A fault outside the tabs is therefore listed once per page. With no tab widget
        // the loop does not run and the form is checked as a whole below.
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i)) continue;
            tabs->setCurrentIndex(i);
            CheckForm(&setup, cat + "setup, page " + std::to_string(i), faults);
        }
        if (!tabs) CheckForm(&setup, cat + "setup", faults);
    }
    for (int mode : {3, 4}) {
        MainInfo->Mode = uint8_t(mode);
        MainInfo->RecordingKind = mode == 4 ? 1 : 0;
        CheckNew<TfrmCaptureOperation>(cat + "capture operation, mode " + std::to_string(mode), faults);
    }
    MainInfo->Mode = 0;
    MainInfo->RecordingKind = 0;
    delete frmShowVideo;

    std::string all;
    for (const auto& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Catalogues, Layout, ::testing::ValuesIn(Catalogues()),
                         [](const ::testing::TestParamInfo<Catalogue>& info) {
                             // The file name without its extension becomes part of the test name,
                             // where Google Test allows only letters, digits and underscores and
                             // no duplicates.
                             return fs::path(info.param.file).stem().string();
                         });
