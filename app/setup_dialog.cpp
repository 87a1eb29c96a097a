/*
 * Builds the four-page settings dialog and moves settings between its controls, the shared
 * MainInfo, the tuner tables and the driver's profile. The constructor makes and connects the
 * controls, then FormCreate fills them; on OK, ApplySetup writes them back. Some controls act at
 * once instead: the picture sliders write the decoder while they move, so Cancel has to restore
 * the values saved at opening. Grid rows count from 1 and reach the tuner arrays through
 * TunerProject.Slot. OpenSetupDialog creates, runs and deletes the dialog; small helper dialogs
 * choose paths, audio format and compression.
 */
#include "app/setup_dialog.h"
#include "core/error_numbers.h"

#include "core/error_dialog.h"
#include "core/inform_message.h"
#include "core/localise.h"
#include "core/main_info.h"
#include "app/main_window.h"
#include "app/mode_controls.h"
#include "app/operations.h"
#include "app/show_video.h"
#include "capture/capture_project.h"
#include "display/direct_draw.h"
#include "platform/video/video_facts.h"
#include "hardware/video_ic.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_runner.h"
#include "tuner/channel_selection.h"
#include "tuner/reassign_dialog.h"
#include "tuner/tuner_panel_host.h"
#include "tuner/tuner_project.h"
#include "tuner/tuner_table.h"
#include "tuner/tuner_windows.h"
#include "tuner/tuning_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

using namespace vistrel;
using appcore::TextList;
using appcore::TextTarget;

// Points at the dialog while OpenSetupDialog runs it and is null otherwise. The destructor clears
// it too, but only when it still points at the object being destroyed.
TdlgSetting* dlgSetting = nullptr;

namespace vistrel::app {
namespace {

// Put in place of an empty stored name when the dialog opens. The capture name below also replaces
// a typed name whose folder cannot be created.
constexpr const char* kDefaultSnapshotName = "c:\\capture.bmp";
constexpr const char* kDefaultCaptureName = "c:\\capture.avi";
// The driver's own settings (quality, the above-2-GB switch, the two .ZOV paths) are read from and
// written to this profile, not kept in MainInfo alone.
constexpr const char* kDriverIni = "system.ini";
// Grid rows are counted 1..130 in this code, while the table widget counts from 0, so row r sits
// at item row r - 1. Arrays indexed by r, such as RowSelected, need at least 131 entries.
constexpr int kGridRows = 130;
// The order is the column order of the grid. The password, word and frequency columns are hidden
// from the user, and kColCount, being last, gives the number of columns.
enum GridColumn { kColChannel = 0, kColSelected, kColName, kColPassword, kColWord, kColFrequency, kColCount };

// The position in this list is the number stored in CAPTUREIMAGEFORMATINDEX and passed to
// SetVideoFormat, so the order must not change. Index 0 is the one format that has a quality
// setting.
constexpr const char* kImageFormatTexts[] = {"ZOV2 ", "UYVY", "24 bit RGB", "16 bit RGB", ""};
// The position is stored in CAPTUREIMAGESIZEINDEX and handed to capture::FrameSizeOf, so these
// texts must stay in step with the sizes that function gives.
constexpr const char* kImageSizeTexts[] = {"352x240 (MPEG I, NTSC)", "352x288 (MPEG I, PAL )",
                                           "704x480 (MPEG II, NTSC)", "704x576 (MPEG II, PAL )",
                                           "Use current window size"};
// The first twelve run by rate, then bits, then channels: index = 4 * rate + 2 * (16 bit) +
// stereo. 22050Hz 16bit mono is 4 + 2 + 0 = 6. The same index goes to capture::AudioFormatOf; the
// thirteenth entry opens a chooser instead.
constexpr const char* kAudioTexts[] = {"11025Hz  8bit mono",   "11025Hz  8bit stereo", "11025Hz 16bit mono",
                                       "11025Hz 16bit stereo", "22050Hz  8bit mono",   "22050Hz  8bit stereo",
                                       "22050Hz 16bit mono",   "22050Hz 16bit stereo", "44100Hz  8bit mono",
                                       "44100Hz  8bit stereo", "44100Hz 16bit mono",   "44100Hz 16bit stereo",
                                       "User define"};
// The index of the entry just past the twelve fixed formats. It equals the count below because
// indexes start at 0, but the two mean different things.
constexpr int kUserDefinedAudio = 12;
// How many leading entries of kAudioTexts name a fixed format; the audio format chooser lists just
// these.
constexpr int kPcmFormatCount = 12;

// Reset Video puts the sliders one above these values' picture value (positions, not values).
constexpr int kResetPositions[4] = {128, 144, 128, 128};

// Gives 0 while MainInfo does not exist, so the handlers can test the mode without a null check of
// their own.
int Mode() {
    return MainInfo ? MainInfo->Mode : 0;
}

// Gives the capture window only while its window really exists, and null when the project, the
// pointer or the window is missing. Ask again after a modal dialog rather than keeping the
// pointer, as ChooseAudioFormat does.
capture::TCapWindow* CapWindow() {
    if (!CaptureProject || !CaptureProject->CaptureWindow) return nullptr;
    return CaptureProject->CaptureWindow->IsWindow() ? CaptureProject->CaptureWindow : nullptr;
}

// The parameter is unsigned char because tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Runs a file dialog and returns the chosen path, or an empty string when the user cancels; the
// callers take empty as "change nothing".
std::string AskFileName(const QString& filter, const std::string& start) {
    QFileDialog dialog(nullptr, QString(), QString(), filter);
    dialog.setObjectName("OpenDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // AnyFile lets the user type the name of a file that does not exist yet, which is the usual
    // case for a file about to be written.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!start.empty()) dialog.selectFile(QString::fromStdString(start));
    if (ui::ModalRunner::Exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

// Channel texts are cut to 29 characters and stored terminated in their 30-byte field; a cut never
// splits a character's bytes.
void StoreChannelText(char (&field)[kChannelTextSize], const QString& text) {
    // left() counts UTF-16 units, not bytes, so the text may still be too long after this cut. The
    // loop then drops units from the end until the UTF-8 form fits: 29 letters of two bytes each
    // are 58 bytes, and 14 of them (28 bytes) remain.
    QString t = text.left(kChannelTextSize - 1);
    QByteArray bytes = t.toUtf8();
    while (bytes.size() > kChannelTextSize - 1) {
        t.chop(1);
        bytes = t.toUtf8();
    }
    // Clearing the whole field supplies the terminator and also wipes the rest of a longer text
    // that stood there before.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

QString ChannelText(const char (&field)[kChannelTextSize]) {
    // strnlen stops at the end of the field, so a field filled to its last byte without a
    // terminator is not read past.
    return QString::fromUtf8(field, qsizetype(strnlen(field, kChannelTextSize)));
}

// Names a widget that was made elsewhere. It serves the tab pages, which are created without a
// parent because the tab widget adopts them.
QWidget* Named(QWidget* w, const char* name) {
    w->setObjectName(name);
    return w;
}

// Creates a control under its parent and gives it the object name that Localise later finds it by.
// The text becomes a caption for buttons and labels and a title for group boxes; for other types,
// such as line edits, it is ignored.
template <class T>
T* Make(QWidget* parent, const char* name, const QString& text = QString()) {
    T* w = new T(parent);
    w->setObjectName(name);
    if constexpr (std::is_base_of_v<QAbstractButton, T> || std::is_same_v<T, QLabel>) w->setText(text);
    if constexpr (std::is_same_v<T, QGroupBox>) w->setTitle(text);
    // Qt would otherwise make radio buttons with the same parent exclude each other and refuse to
    // leave them all clear. Here the handlers set the states themselves, and some states have no
    // button checked, for example both capture methods outside capture mode.
    if constexpr (std::is_same_v<T, QRadioButton>) w->setAutoExclusive(false);
    return w;
}

// Makes a number box with both limits included. When the user leaves the box, EnsureSpinValue
// replaces unusable text by the minimum.
QSpinBox* MakeSpin(QWidget* parent, const char* name, int min, int max) {
    auto* s = Make<QSpinBox>(parent, name);
    s->setRange(min, max);
    QObject::connect(s, &QSpinBox::editingFinished, s, [s] { EnsureSpinValue(s); });
    return s;
}

// Slider positions are one above the picture value they stand for, so positions 1..256 carry the
// values 0..255.
QSlider* MakeSlider(QWidget* parent, const char* name) {
    auto* s = Make<QSlider>(parent, name);
    s->setOrientation(Qt::Horizontal);
    s->setRange(0, 256);
    s->setPageStep(25);
    s->setTickPosition(QSlider::NoTicks);
    return s;
}

} // namespace

// Gives the rate in thousandths of a frame per second. The first nine entries are listed because
// they are uneven; after them the rate falls by 1000 a step, so index 9 is 23000 and index 12 is
// 20000. An index outside the list, including a combo box's -1 for no choice, gives 30000.
int32_t FrameRateAt(int index) {
    static constexpr int32_t kTop[] = {30000, 29970, 29000, 28000, 27000, 26000, 25000, 24000, 23976};
    if (index < 0 || index >= kFrameRateCount) return kTop[0];
    if (index < 9) return kTop[index];
    return 23000 - (index - 9) * 1000; // 23000 … 1000
}

// Three entries have fixed texts; the others are the rate divided by 1000. Division alone would
// show 29970 as 29 and 23976 as 23, the same as the entries for 29000 and 23000.
QString FrameRateText(int index) {
    if (index == 0) return QStringLiteral("30 ");
    if (index == 1) return QStringLiteral("29.97 (NTSC)");
    if (index == 8) return QStringLiteral("23.976 (PAL)");
    return QString::number(FrameRateAt(index) / 1000);
}

// The reverse of FrameRateAt, found by trying each index. A stored rate that is not in the list is
// shown as the first entry, 30.
int FrameRateIndex(int32_t rate) {
    for (int i = 0; i < kFrameRateCount; ++i)
        if (FrameRateAt(i) == rate) return i;
    return 0;
}

// Pass ext in lower case and with its dot, since only the name's own extension is lowered before
// the comparison. With ".bmp", "a.BMP" stays as it is, "a" becomes "a.bmp" and "a.txt" becomes
// "a.txt.bmp".
std::string WithExtension(const std::string& name, const std::string& ext) {
    return Lower(prefix::ExtractFileExt(name)) == ext ? name : name + ext;
}

} // namespace vistrel::app

using namespace vistrel::app;

namespace {

// The dialog acts on the windows around it when they are up; on its own (tests of the dialog alone)
// there is nothing to show or enable.
void ShowModeControls() {
    if (frmMainWindow) frmMainWindow->ShowModeControls(Mode(), false);
}
void RestartVideo() {
    if (DDraw) DDraw->RestartVideo();
}
void SetMainWindowEnabled(bool on) {
    if (frmMainWindow) frmMainWindow->setEnabled(on);
}
// The main window's box, which may show a standard the card detected rather than the stored one.
int StandardIndex(const TMainInfo& mi) {
    if (frmMainWindow && frmMainWindow->comboxVideoStandard)
        return frmMainWindow->comboxVideoStandard->currentIndex();
    return mi.VIDEOSTANDARD;
}
// Takes the number of the picture item (0 brightness, 1 contrast, 2 saturation, 3 hue) and a value
// already converted for the decoder. Without a VideoIC it does nothing.
void WritePicture(int which, uint8_t value) {
    // The sliders give 0..3; anything else has always meant hue here.
    if (VideoIC) VideoIC->SetPictureItem(which >= 0 && which <= 2 ? which : 3, value);
}
// Takes plain picture values, not register values: brightness goes out unchanged and the other
// three are converted here. Cancel uses it to put the picture back.
void WriteDecoder(int b, int c, int s, int h) {
    WritePicture(0, uint8_t(b));
    WritePicture(1, ContrastRegister(c));
    WritePicture(2, SaturationRegister(s));
    WritePicture(3, HueRegister(h));
}

} // namespace

// --- The dialog.

TdlgSetting::TdlgSetting(QWidget* parent) : QDialog(parent) {
    // The constructor works in a fixed order: controls first, then connections, then FormCreate.
    // The object names given on the way are the keys of the table in Localise, so a renamed
    // control must be renamed there as well.
    setObjectName("dlgSetting");
    setWindowTitle("Vistrel Setting");
    resize(564, 578);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(13);
    setFont(f);

    PageControl = Make<QTabWidget>(this, "PageControl");
    // The pages have no parent here; addTab gives them to the tab widget, which then owns and
    // deletes them.
    sheetVideoSource = Named(new QWidget, "sheetVideoSource");
    sheetCapture = Named(new QWidget, "sheetCapture");
    sheetPlayback = Named(new QWidget, "sheetPlayback");
    sheetTuner = Named(new QWidget, "sheetTuner");
    PageControl->addTab(sheetVideoSource, "Video Source");
    PageControl->addTab(sheetCapture, "Capture");
    PageControl->addTab(sheetPlayback, "Snapshot/Playback");
    PageControl->addTab(sheetTuner, "TV Tuner");
    btnOK = Make<QPushButton>(this, "btnOK", "OK");
    btnCancel = Make<QPushButton>(this, "btnCancel", "Cancel");
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(PageControl);
    main->addLayout(bottom);

    // Video Source page.
    {
        QWidget* p = sheetVideoSource;
        auto* grid = new QGridLayout(p);
        GroupBoxDisplayMethod = Make<QGroupBox>(p, "GroupBoxDisplayMethod", "Display Method");
        RadioButtonBOB = Make<QRadioButton>(GroupBoxDisplayMethod, "RadioButtonBOB", "BOB");
        RadioButtonWEAVE = Make<QRadioButton>(GroupBoxDisplayMethod, "RadioButtonWEAVE", "WEAVE");
        auto* dm = new QVBoxLayout(GroupBoxDisplayMethod);
        dm->addWidget(RadioButtonBOB);
        dm->addWidget(RadioButtonWEAVE);
        GroupBoxScanOption = Make<QGroupBox>(p, "GroupBoxScanOption", "Field Scan Option");
        RadioButtonNormal = Make<QRadioButton>(GroupBoxScanOption, "RadioButtonNormal", "Normal");
        RadioButtonSkipOdd = Make<QRadioButton>(GroupBoxScanOption, "RadioButtonSkipOdd", "Skip Odd field");
        RadioButtonSkipEven =
            Make<QRadioButton>(GroupBoxScanOption, "RadioButtonSkipEven", "Skip Even field");
        auto* so = new QVBoxLayout(GroupBoxScanOption);
        so->addWidget(RadioButtonNormal);
        so->addWidget(RadioButtonSkipOdd);
        so->addWidget(RadioButtonSkipEven);
        grid->addWidget(GroupBoxDisplayMethod, 0, 0, 1, 2);
        grid->addWidget(GroupBoxScanOption, 0, 2, 1, 2);
        label1VideoStandard = Make<QLabel>(p, "label1VideoStandard", "Video Standard:");
        comboxVideoStandard = Make<QComboBox>(p, "comboxVideoStandard");
        // The position in this list is the standard's number, which comboxVideoStandardChange
        // passes to SelectStandard; both it and FormCreate accept 0..7.
        for (const char* t : vistrel::video::kStandardNames) comboxVideoStandard->addItem(t);
        grid->addWidget(label1VideoStandard, 1, 0);
        grid->addWidget(comboxVideoStandard, 1, 1);
        labelBrightness = Make<QLabel>(p, "labelBrightness", "Brightness");
        labelContrast = Make<QLabel>(p, "labelContrast", "Contrast");
        labelSaturation = Make<QLabel>(p, "labelSaturation", "Saturation");
        labelHue = Make<QLabel>(p, "labelHue", "Hue");
        SlideBarBrightness = MakeSlider(p, "SlideBarBrightness");
        SlideBarContrast = MakeSlider(p, "SlideBarContrast");
        SlideBarSaturation = MakeSlider(p, "SlideBarSaturation");
        SlideBarHue = MakeSlider(p, "SlideBarHue");
        labelBrightnessValue = Make<QLabel>(p, "labelBrightnessValue");
        labelContrastValue = Make<QLabel>(p, "labelContrastValue");
        labelSaturationValue = Make<QLabel>(p, "labelSaturationValue");
        labelHueValue = Make<QLabel>(p, "labelHueValue");
        QLabel* names[4] = {labelBrightness, labelContrast, labelSaturation, labelHue};
        QSlider* sliders[4] = {SlideBarBrightness, SlideBarContrast, SlideBarSaturation, SlideBarHue};
        QLabel* values[4] = {labelBrightnessValue, labelContrastValue, labelSaturationValue, labelHueValue};
        // One grid row for each picture item. The fixed labels "1" and "32" are the ends of the
        // displayed scale: the value label shows position / 8, and the top position 256 gives 32.
        for (int i = 0; i < 4; ++i) {
            grid->addWidget(names[i], 2 + i, 0);
            grid->addWidget(new QLabel("1", p), 2 + i, 1);
            grid->addWidget(sliders[i], 2 + i, 2);
            grid->addWidget(new QLabel("32", p), 2 + i, 3);
            grid->addWidget(values[i], 2 + i, 4);
            // valueChanged also fires when code moves the slider. FormCreate and
            // btnResetVideoClick depend on that: they only set positions and let this connection
            // store the value and write the decoder.
            connect(sliders[i], &QSlider::valueChanged, this, [this, i](int pos) { SlideBarChange(i, pos); });
        }
        checkboxPreFiltering =
            Make<QCheckBox>(p, "checkboxPreFiltering", "Use Hardware Pre-filtering function ");
        btnResetVideo = Make<QPushButton>(p, "btnResetVideo", "Reset Video ");
        grid->addWidget(checkboxPreFiltering, 6, 0, 1, 3);
        grid->addWidget(btnResetVideo, 6, 3, 1, 2);
        // clicked fires for the user's clicks but not for setChecked, so CheckOnly can change the
        // buttons inside the handler, and FormCreate can fill them, without starting the handler
        // again.
        for (QRadioButton* r : {RadioButtonBOB, RadioButtonWEAVE})
            connect(r, &QRadioButton::clicked, this, [this, r] { DisplayMethodClick(r); });
        for (QRadioButton* r : {RadioButtonNormal, RadioButtonSkipOdd, RadioButtonSkipEven})
            connect(r, &QRadioButton::clicked, this, [this, r] { ScanOptionClick(r); });
        // activated reports the user's choice only. Filling the box in FormCreate therefore does
        // not switch the video standard.
        connect(comboxVideoStandard, &QComboBox::activated, this, [this] { comboxVideoStandardChange(); });
        connect(btnResetVideo, &QPushButton::clicked, this, [this] { btnResetVideoClick(); });
    }

    // Capture page.
    {
        auto* outer = new QVBoxLayout(sheetCapture);
        GroupBoxVideoCapture = Make<QGroupBox>(sheetCapture, "GroupBoxVideoCapture", "Video Capture");
        outer->addWidget(GroupBoxVideoCapture);
        QWidget* p = GroupBoxVideoCapture;
        auto* grid = new QGridLayout(p);
        CheckBoxRecordingNumbered = Make<QCheckBox>(p, "CheckBoxRecordingNumbered",
                                                    "Store Video file use consecutive numbered filename");
        RadioButtonUseZOV2 = Make<QRadioButton>(p, "RadioButtonUseZOV2",
                                                "Use ZOVA ZOV2 Capture Driver/Codec (Time-shift recording)");
        GroupBoxZOVAZOV2 = Make<QGroupBox>(p, "GroupBoxZOVAZOV2");
        auto* zg = new QGridLayout(GroupBoxZOVAZOV2);
        labelImageFormat = Make<QLabel>(GroupBoxZOVAZOV2, "labelImageFormat", "Image Format:");
        ComboBoxImageFormat = Make<QComboBox>(GroupBoxZOVAZOV2, "ComboBoxImageFormat");
        for (const char* t : kImageFormatTexts) ComboBoxImageFormat->addItem(t);
        labelImageSize = Make<QLabel>(GroupBoxZOVAZOV2, "labelImageSize", "Image Size:");
        ComboBoxImageSize = Make<QComboBox>(GroupBoxZOVAZOV2, "ComboBoxImageSize");
        for (const char* t : kImageSizeTexts) ComboBoxImageSize->addItem(t);
        labelFrameRate = Make<QLabel>(GroupBoxZOVAZOV2, "labelFrameRate", "Frame rate :");
        ComboBoxDefaultFrameRate = Make<QComboBox>(GroupBoxZOVAZOV2, "ComboBoxDefaultFrameRate");
        for (int i = 0; i < kFrameRateCount; ++i) ComboBoxDefaultFrameRate->addItem(FrameRateText(i));
        labelQuality = Make<QLabel>(GroupBoxZOVAZOV2, "labelQuality", "Quality:");
        // This box and its label are shown only while the ZOV2 format is chosen; the handlers for
        // the format and for the capture method keep them in step.
        CSpinEditZOV2Quality = MakeSpin(GroupBoxZOVAZOV2, "CSpinEditZOV2Quality", 0, 9);
        CheckBoxEnableAbove2G =
            Make<QCheckBox>(GroupBoxZOVAZOV2, "CheckBoxEnableAbove2G", "Enable above 2G capture");
        btnSetCaptureSearchingPath = Make<QPushButton>(GroupBoxZOVAZOV2, "btnSetCaptureSearchingPath", "..");
        zg->addWidget(labelImageFormat, 0, 0);
        zg->addWidget(ComboBoxImageFormat, 0, 1);
        zg->addWidget(labelQuality, 0, 2);
        zg->addWidget(CSpinEditZOV2Quality, 0, 3);
        zg->addWidget(labelImageSize, 1, 0);
        zg->addWidget(ComboBoxImageSize, 1, 1);
        zg->addWidget(labelFrameRate, 2, 0);
        zg->addWidget(ComboBoxDefaultFrameRate, 2, 1);
        zg->addWidget(CheckBoxEnableAbove2G, 3, 0, 1, 2);
        zg->addWidget(btnSetCaptureSearchingPath, 3, 2);
        RadioButtonUseVFWDefault =
            Make<QRadioButton>(p, "RadioButtonUseVFWDefault",
                               "Use Video for WIndows setting (Can't execute Time-shift recording)");
        GroupBoxUseVFW = Make<QGroupBox>(p, "GroupBoxUseVFW");
        auto* vg = new QGridLayout(GroupBoxUseVFW);
        labelSetVideoFormat = Make<QLabel>(GroupBoxUseVFW, "labelSetVideoFormat", "Set Video format");
        btnSetVideoFormat = Make<QPushButton>(GroupBoxUseVFW, "btnSetVideoFormat", "..");
        labelSetVideoCodec = Make<QLabel>(GroupBoxUseVFW, "labelSetVideoCodec", "Set Video Codec");
        btnSetVideoCodec = Make<QPushButton>(GroupBoxUseVFW, "btnSetVideoCodec", "..");
        vg->addWidget(labelSetVideoFormat, 0, 0);
        vg->addWidget(btnSetVideoFormat, 0, 1);
        vg->addWidget(labelSetVideoCodec, 0, 2);
        vg->addWidget(btnSetVideoCodec, 0, 3);
        CheckBoxAudioCapture = Make<QCheckBox>(p, "CheckBoxAudioCapture", "Capture Audio");
        ComboBoxAudioOption = Make<QComboBox>(p, "ComboBoxAudioOption");
        for (const char* t : kAudioTexts) ComboBoxAudioOption->addItem(t);
        labelCaptureFilename = Make<QLabel>(p, "labelCaptureFilename", "Captured file name:");
        editCaptureFileName = Make<QLineEdit>(p, "editCaptureFileName");
        btnBrowseVideoCapture = Make<QPushButton>(p, "btnBrowseVideoCapture", "Browse");
        CheckBoxAskBeforeCapture =
            Make<QCheckBox>(p, "CheckBoxAskBeforeCapture", "Ask before capture video stram and audio stream");
        checkboxUseTimeInterval = Make<QCheckBox>(p, "checkboxUseTimeInterval", "Enable capture time limit");
        cspinUseTimeInterval = MakeSpin(p, "cspinUseTimeInterval", 1, 35000000);
        CheckBoxHDSpaceLimit = Make<QCheckBox>(p, "CheckBoxHDSpaceLimit", "Enable capture HD space");
        CSpinEditFileSizeLimit = MakeSpin(p, "CSpinEditFileSizeLimit", 1, 10000);
        CSpinEditReservedHDSpace = MakeSpin(p, "CSpinEditReservedHDSpace", 1, 30);
        labelAdditionalPath = Make<QLabel>(p, "labelAdditionalPath", "(Additional path)");
        // These controls are hidden but not dead: FormCreate still fills them, and ApplySetup
        // takes the disk reserve from CSpinEditReservedHDSpace. The list type is spelled out
        // because the pointers have different types.
        for (QWidget* hidden : std::initializer_list<QWidget*>{CheckBoxHDSpaceLimit, CSpinEditFileSizeLimit,
                                                               CSpinEditReservedHDSpace, labelAdditionalPath})
            hidden->setVisible(false);
        // Where several widgets share a grid row, row goes up only with the last of them. A widget
        // added to such a row must come before the one with row++.
        int row = 0;
        grid->addWidget(CheckBoxRecordingNumbered, row++, 0, 1, 4);
        grid->addWidget(RadioButtonUseZOV2, row++, 0, 1, 4);
        grid->addWidget(GroupBoxZOVAZOV2, row++, 0, 1, 4);
        grid->addWidget(RadioButtonUseVFWDefault, row++, 0, 1, 4);
        grid->addWidget(GroupBoxUseVFW, row++, 0, 1, 4);
        grid->addWidget(CheckBoxAudioCapture, row, 0);
        grid->addWidget(ComboBoxAudioOption, row++, 1, 1, 2);
        grid->addWidget(labelCaptureFilename, row, 0);
        grid->addWidget(editCaptureFileName, row, 1, 1, 2);
        grid->addWidget(btnBrowseVideoCapture, row++, 3);
        grid->addWidget(CheckBoxAskBeforeCapture, row++, 0, 1, 4);
        grid->addWidget(checkboxUseTimeInterval, row, 0);
        grid->addWidget(cspinUseTimeInterval, row, 1);
        grid->addWidget(new QLabel("seconds", p), row++, 2);

        connect(RadioButtonUseZOV2, &QRadioButton::clicked, this, [this] { RadioButtonUseZOV2Click(); });
        connect(RadioButtonUseVFWDefault, &QRadioButton::clicked, this,
                [this] { RadioButtonUseVFWDefaultClick(); });
        connect(ComboBoxImageFormat, &QComboBox::activated, this, [this] { ComboBoxImageFormatChange(); });
        connect(ComboBoxImageSize, &QComboBox::activated, this, [this] { ComboBoxImageSizeChange(); });
        connect(CheckBoxEnableAbove2G, &QCheckBox::clicked, this, [this] { CheckBoxEnableAbove2GClick(); });
        connect(btnSetCaptureSearchingPath, &QPushButton::clicked, this,
                [this] { btnSetCaptureSearchingPathClick(); });
        connect(btnSetVideoFormat, &QPushButton::clicked, this, [this] { btnSetVideoFormatClick(); });
        connect(btnSetVideoCodec, &QPushButton::clicked, this, [this] { btnSetVideoCodecClick(); });
        connect(CheckBoxAudioCapture, &QCheckBox::clicked, this, [this] { CheckBoxAudioCaptureClick(); });
        connect(ComboBoxAudioOption, &QComboBox::activated, this, [this] { ComboBoxAudioOptionChange(); });
        connect(checkboxUseTimeInterval, &QCheckBox::clicked, this,
                [this] { checkboxUseTimeIntervalClick(); });
        // The size limit can be edited only while its box is ticked. FormCreate sets the same
        // state at opening, since clicked does not fire for changes made by code.
        connect(CheckBoxHDSpaceLimit, &QCheckBox::clicked, this,
                [this] { CSpinEditFileSizeLimit->setEnabled(CheckBoxHDSpaceLimit->isChecked()); });
        // editingFinished comes on Enter or when the field loses the focus, so the extension and
        // the folder are checked once for a finished name and not at every key.
        connect(editCaptureFileName, &QLineEdit::editingFinished, this,
                [this] { editCaptureFileNameExit(); });
        connect(btnBrowseVideoCapture, &QPushButton::clicked, this, [this] { btnBrowseVideoCaptureClick(); });
    }

    // Snapshot/Playback page.
    {
        auto* outer = new QVBoxLayout(sheetPlayback);
        GroupBoxSnapShot = Make<QGroupBox>(sheetPlayback, "GroupBoxSnapShot", "Snapshot");
        QWidget* p = GroupBoxSnapShot;
        auto* g = new QGridLayout(p);
        CheckBoxSnapShotNumbered = Make<QCheckBox>(p, "CheckBoxSnapShotNumbered",
                                                   "Store snapshot image use consecutive numbered filename");
        labelSnapshotColor = Make<QLabel>(p, "labelSnapshotColor", "Snapshot color bits:");
        RadioButton8Bit = Make<QRadioButton>(p, "RadioButton8Bit", "8Bit");
        RadioButton16Bit = Make<QRadioButton>(p, "RadioButton16Bit", "16Bit");
        RadioButton24Bit = Make<QRadioButton>(p, "RadioButton24Bit", "24Bit");
        labelSanpshotFilename = Make<QLabel>(p, "labelSanpshotFilename", "Snapshot file name:");
        editSnapShotFileName = Make<QLineEdit>(p, "editSnapShotFileName");
        editSnapShotFileName->setToolTip("Input full path file name of snapshot picture");
        btnBrowseSanpShot = Make<QPushButton>(p, "btnBrowseSanpShot", "Browse");
        g->addWidget(CheckBoxSnapShotNumbered, 0, 0, 1, 4);
        g->addWidget(labelSnapshotColor, 1, 0);
        g->addWidget(RadioButton8Bit, 1, 1);
        g->addWidget(RadioButton16Bit, 1, 2);
        g->addWidget(RadioButton24Bit, 1, 3);
        g->addWidget(labelSanpshotFilename, 2, 0);
        g->addWidget(editSnapShotFileName, 2, 1, 1, 2);
        g->addWidget(btnBrowseSanpShot, 2, 3);
        GroupBoxPlayback = Make<QGroupBox>(sheetPlayback, "GroupBoxPlayback", "Playback");
        QWidget* q = GroupBoxPlayback;
        auto* pv = new QVBoxLayout(q);
        CheckBoxUseBobPlayback = Make<QCheckBox>(q, "CheckBoxUseBobPlayback", "Use BOB Display Method");
        CheckBoxPlayInTheSameWindow =
            Make<QCheckBox>(q, "CheckBoxPlayInTheSameWindow", "Play movie file use the same video window");
        CheckBoxAutoStopTimeShifting =
            Make<QCheckBox>(q, "CheckBoxAutoStopTimeShifting", "Stop time shifting playback automatically");
        CheckBoxPlaybackUseOverlay =
            Make<QCheckBox>(q, "CheckBoxPlaybackUseOverlay", "Time-Shift Playback use hardware overlay ");
        CheckBoxUseYV12Format = Make<QCheckBox>(q, "CheckBoxUseYV12Format", "Using YV12 overlay format ");
        // Hidden, yet still filled by FormCreate and read by ApplySetup, so the stored PLAYUSEYV12
        // passes through the dialog unchanged.
        CheckBoxUseYV12Format->setVisible(false);
        for (QWidget* w :
             std::initializer_list<QWidget*>{CheckBoxUseBobPlayback, CheckBoxPlayInTheSameWindow,
                                             CheckBoxAutoStopTimeShifting, CheckBoxPlaybackUseOverlay})
            pv->addWidget(w);
        GroupBoxLanguage = Make<QGroupBox>(sheetPlayback, "GroupBoxLanguage", "Language");
        GroupBoxLanguage->setVisible(false);
        outer->addWidget(GroupBoxSnapShot);
        outer->addWidget(GroupBoxPlayback);
        outer->addStretch();
        for (QRadioButton* r : {RadioButton8Bit, RadioButton16Bit, RadioButton24Bit})
            connect(r, &QRadioButton::clicked, this, [this, r] {
                CheckOnly(r, {RadioButton8Bit, RadioButton16Bit, RadioButton24Bit});
            });
        connect(editSnapShotFileName, &QLineEdit::editingFinished, this,
                [this] { editSnapShotFileNameExit(); });
        connect(btnBrowseSanpShot, &QPushButton::clicked, this, [this] { btnBrowseSanpShotClick(); });
    }

    // TV Tuner page.
    {
        QWidget* p = sheetTuner;
        auto* v = new QVBoxLayout(p);
        GroupBoxCableStandard = Make<QGroupBox>(p, "GroupBoxCableStandard", "Cable standard");
        auto* cg = new QGridLayout(GroupBoxCableStandard);
        RadioButtonUseDefaultTable =
            Make<QRadioButton>(GroupBoxCableStandard, "RadioButtonUseDefaultTable", "Use TV frequency table");
        ComboBoxNation = Make<QComboBox>(GroupBoxCableStandard, "ComboBoxNation");
        // The position in the list is the country code kept in NATIONCODE, so the box must be
        // filled in the order of tuner::Countries().
        for (const auto& c : tuner::Countries()) ComboBoxNation->addItem(c.listText);
        GroupBoxTVTable = Make<QGroupBox>(GroupBoxCableStandard, "GroupBoxTVTable");
        auto* tg = new QHBoxLayout(GroupBoxTVTable);
        RadioButtonAir = Make<QRadioButton>(GroupBoxTVTable, "RadioButtonAir", "Air");
        RadioButtonCable = Make<QRadioButton>(GroupBoxTVTable, "RadioButtonCable", "Cable");
        CheckBoxUseLocalIF =
            Make<QCheckBox>(GroupBoxTVTable, "CheckBoxUseLocalIF", "Use local intermediate frequency");
        tg->addWidget(RadioButtonAir);
        tg->addWidget(RadioButtonCable);
        tg->addWidget(CheckBoxUseLocalIF);
        RadioButtonAutoFind = Make<QRadioButton>(GroupBoxCableStandard, "RadioButtonAutoFind", "Auto ");
        ComboBoxAutoFind = Make<QComboBox>(GroupBoxCableStandard, "ComboBoxAutoFind");
        // The six Auto entries have the codes 1000 to 1005. Codes from 1000 up thus mean Auto and
        // lower ones a country, and entry i stands for code 1000 + i.
        for (int i = 0; i < 6; ++i) ComboBoxAutoFind->addItem(tuner::AutoFindParameters(1000 + i).listText);
        btnAutoScan = Make<QPushButton>(GroupBoxCableStandard, "btnAutoScan", "Auto Scan");
        cg->addWidget(RadioButtonUseDefaultTable, 0, 0);
        cg->addWidget(ComboBoxNation, 0, 1);
        cg->addWidget(GroupBoxTVTable, 1, 0, 1, 3);
        cg->addWidget(RadioButtonAutoFind, 2, 0);
        cg->addWidget(ComboBoxAutoFind, 2, 1);
        cg->addWidget(btnAutoScan, 2, 2);
        v->addWidget(GroupBoxCableStandard);

        gridChannel = Make<QTableWidget>(p, "gridChannel");
        gridChannel->setColumnCount(kColCount);
        gridChannel->setHorizontalHeaderLabels({"Channel", "Selected", "Channel Name", "", "", ""});
        gridChannel->verticalHeader()->setVisible(false);
        gridChannel->setColumnWidth(kColChannel, 63);
        gridChannel->setColumnWidth(kColSelected, 77);
        gridChannel->setColumnWidth(kColName, 350);
        // The hidden columns carry data along with the row; PasswordCell, for instance, reads the
        // password back from one of them when OK is pressed.
        for (int c : {kColPassword, kColWord, kColFrequency}) gridChannel->setColumnHidden(c, true);
        gridChannel->verticalHeader()->setDefaultSectionSize(21);
        v->addWidget(gridChannel, 1);
        auto* gb = new QHBoxLayout;
        btnReAssignChannel = Make<QPushButton>(p, "btnReAssignChannel", "Re-assign Channel");
        btnSelectAll = Make<QPushButton>(p, "btnSelectAll", "Select All");
        btnUnSelectAll = Make<QPushButton>(p, "btnUnSelectAll", "Clear All");
        btnTuning = Make<QPushButton>(p, "btnTuning", "Tuning");
        btnTuning->setVisible(false);
        for (QPushButton* b : {btnReAssignChannel, btnSelectAll, btnUnSelectAll, btnTuning}) gb->addWidget(b);
        v->addLayout(gb);

        connect(RadioButtonUseDefaultTable, &QRadioButton::clicked, this,
                [this] { RadioButtonUseDefaultTableClick(); });
        connect(RadioButtonAutoFind, &QRadioButton::clicked, this, [this] { RadioButtonAutoFindClick(); });
        connect(RadioButtonAir, &QRadioButton::clicked, this, [this] { RadioButtonAirClick(); });
        connect(RadioButtonCable, &QRadioButton::clicked, this, [this] { RadioButtonCableClick(); });
        connect(ComboBoxNation, &QComboBox::activated, this, [this] { ComboBoxNationChange(); });
        connect(ComboBoxAutoFind, &QComboBox::activated, this, [this] { ComboBoxAutoFindChange(); });
        connect(btnAutoScan, &QPushButton::clicked, this, [this] { btnAutoScanClick(); });
        connect(btnSelectAll, &QPushButton::clicked, this, [this] { btnSelectAllClick(); });
        connect(btnUnSelectAll, &QPushButton::clicked, this, [this] { btnUnSelectAllClick(); });
        connect(btnReAssignChannel, &QPushButton::clicked, this, [this] { btnReAssignChannelClick(); });
        connect(btnTuning, &QPushButton::clicked, this, [this] { btnTuningClick(); });
        // itemChanged fires for every column and for changes made by code, hence the column test.
        // The widget's row counts from 0 and GridCheckClick's from 1, hence the + 1.
        connect(gridChannel, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
            if (item->column() == kColSelected) GridCheckClick(item->row() + 1);
        });
    }

    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // Must stay last: it fills all the controls made above, and the slider values reach the
    // decoder through the connections.
    FormCreate();
}

TdlgSetting::~TdlgSetting() {
    // The test keeps the destructor of one dialog from clearing a pointer that already belongs to
    // another.
    if (dlgSetting == this) dlgSetting = nullptr;
}

void TdlgSetting::CheckOnly(QRadioButton* radio, std::initializer_list<QRadioButton*> group) {
    // Does the work of the exclusion switched off in Make: the given button ends up checked and
    // the rest of the group clear. The button must be in the group, otherwise the whole group is
    // cleared. Clicking a button that was already on would toggle it off, and this sets it on
    // again.
    for (QRadioButton* r : group) r->setChecked(r == radio);
}

void TdlgSetting::FormCreate() {
    // MainInfo must exist from here on; the helpers above allow for its absence, but this method
    // and ApplySetup do not. The steps below run in order, since some of them use controls filled
    // by earlier ones.
    TMainInfo& mi = *MainInfo;
    const int mode = mi.Mode;
    const bool live = IsLiveMode(mode);
    const bool playback = IsPlaybackMode(mode);

    // 1. Pages and the row selection.
    PageControl->setTabVisible(PageControl->indexOf(sheetVideoSource), !playback);
    PageControl->setTabVisible(PageControl->indexOf(sheetCapture), !playback);
    // The tuner page is offered only when the video comes from connector 2 and no playback is
    // running.
    PageControl->setTabVisible(PageControl->indexOf(sheetTuner), mi.VIDEOCONNECTOR == 2 && !playback);
    // RefillChannelGrid sets entries 1 to 130 from the tuner data in step 11; this gives the array
    // defined contents until then.
    RowSelected.fill(1);

    // 2. Deinterlacing and standard.
    RadioButtonBOB->setChecked(mi.DISPLAYMETHOD == 0);
    RadioButtonWEAVE->setChecked(mi.DISPLAYMETHOD == 1);
    // A stored value outside 0..2 leaves all three buttons clear, and ApplySetup then keeps the
    // stored value.
    RadioButtonNormal->setChecked(mi.FIELDSCANMETHOD == 0);
    RadioButtonSkipOdd->setChecked(mi.FIELDSCANMETHOD == 1);
    RadioButtonSkipEven->setChecked(mi.FIELDSCANMETHOD == 2);
    GroupBoxDisplayMethod->setEnabled(live);
    GroupBoxScanOption->setEnabled(live);
    const int standard = StandardIndex(mi);
    // An unknown standard is shown as an empty box (-1) rather than as a wrong entry.
    comboxVideoStandard->setCurrentIndex(standard >= 0 && standard < 8 ? standard : -1);

    // 3. Picture: setting the positions runs the change handlers, which write the decoder.
    OpenBrightness = PictureValues.Brightness;
    // The four opening values are kept apart from PictureValues so that Cancel can write them back
    // to the decoder after the sliders have changed it.
    OpenContrast = PictureValues.Contrast;
    OpenSaturation = PictureValues.Saturation;
    OpenHue = PictureValues.Hue;
    QSlider* sliders[4] = {SlideBarBrightness, SlideBarContrast, SlideBarSaturation, SlideBarHue};
    const int opened[4] = {OpenBrightness, OpenContrast, OpenSaturation, OpenHue};
    for (int i = 0; i < 4; ++i) {
        // setValue emits no signal when the position does not change, so in that case the handler
        // is called directly. Either way SlideBarChange runs once for each slider, which matters
        // because ApplySetup copies the New... values it sets. A stored 127 puts the slider at
        // 128, and the handler turns that back into 127.
        if (sliders[i]->value() == opened[i] + 1)
            SlideBarChange(i, opened[i] + 1);
        else
            sliders[i]->setValue(opened[i] + 1);
    }
    checkboxPreFiltering->setChecked(mi.USEPREFILTER);
    checkboxPreFiltering->setEnabled(live);

    // 4. Snapshot.
    CheckBoxSnapShotNumbered->setChecked(mi.SANPSHOTUSENUMBERED);
    // A colour depth other than 8, 16 or 24 leaves all three clear, and ApplySetup then does not
    // touch it.
    RadioButton8Bit->setChecked(mi.SNAPSHOTCOLORBIT == 8);
    RadioButton16Bit->setChecked(mi.SNAPSHOTCOLORBIT == 16);
    RadioButton24Bit->setChecked(mi.SNAPSHOTCOLORBIT == 24);
    // The default goes into MainInfo itself, so it stays there even if the dialog is cancelled.
    if (mi.SANPSHOTFILENAME.empty()) mi.SANPSHOTFILENAME = kDefaultSnapshotName;
    SnapshotName = mi.SANPSHOTFILENAME;
    editSnapShotFileName->setText(QString::fromStdString(SnapshotName));

    // 5. Capture.
    CheckBoxRecordingNumbered->setChecked(mi.CAPTUREUSENUMBERED);
    // Ticked only if the extended format is both supported and switched on; a setting left on
    // without support is shown as off.
    CheckBoxEnableAbove2G->setChecked(mi.ExtendedFormatSupported && mi.ExtendedFormatOn);
    CheckBoxAskBeforeCapture->setChecked(mi.CAPTUREASK);
    ComboBoxDefaultFrameRate->setCurrentIndex(FrameRateIndex(mi.CAPTUREFRAME));
    // An index outside 0..4 is shown as no choice (-1). The image size below is treated the same
    // way.
    ComboBoxImageFormat->setCurrentIndex(
        mi.CAPTUREIMAGEFORMATINDEX >= 0 && mi.CAPTUREIMAGEFORMATINDEX < 5 ? mi.CAPTUREIMAGEFORMATINDEX : -1);
    ComboBoxImageSize->setCurrentIndex(
        mi.CAPTUREIMAGESIZEINDEX >= 0 && mi.CAPTUREIMAGESIZEINDEX < 5 ? mi.CAPTUREIMAGESIZEINDEX : -1);
    // The quality is read afresh from the driver's profile, with 5 if the entry is missing, and
    // replaces the one held in MainInfo. The number box limits what it shows to 0..9.
    mi.CodecQuality = profile::GetInt(kDriverIni, appcore::kDriverSection, "ZOV2QL", 5);
    CSpinEditZOV2Quality->setValue(mi.CodecQuality);

    // 6. Capture method.
    if (mi.UseDriverCodec) {
        // The handler is called by hand because setChecked does not fire clicked. It has to come
        // after step 5: it reads the image format to decide whether the quality is shown, and the
        // above-2-GB box to enable the path button.
        RadioButtonUseZOV2->setChecked(true);
        RadioButtonUseZOV2Click();
    } else {
        RadioButtonUseZOV2->setChecked(false);
        // Video for Windows settings can be changed only in capture mode. In the other modes
        // neither method is shown as chosen, and the two buttons that open its dialogs are
        // disabled.
        if (IsCaptureMode(mode)) {
            RadioButtonUseVFWDefault->setChecked(true);
            RadioButtonUseVFWDefaultClick();
        } else {
            RadioButtonUseVFWDefault->setChecked(false);
            btnSetVideoFormat->setEnabled(false);
            btnSetVideoCodec->setEnabled(false);
        }
    }

    // 7. Audio.
    if (mi.MixerPresent) {
        CheckBoxAudioCapture->setChecked(mi.CAPTUREAUDIO);
        ComboBoxAudioOption->setEnabled(mi.CAPTUREAUDIO);
        // The user-defined entry, 12, counts as valid too, so the upper bound is included.
        const bool valid = mi.CAPTUREAUDIOINDEX >= 0 && mi.CAPTUREAUDIOINDEX <= kUserDefinedAudio;
        // With audio off the box is empty. If the user then ticks audio but picks no format,
        // ApplySetup stores format 0.
        ComboBoxAudioOption->setCurrentIndex(mi.CAPTUREAUDIO && valid ? mi.CAPTUREAUDIOINDEX : -1);
    } else {
        // Without a mixer the box is cleared as well as disabled, so pressing OK stores audio
        // capture as off.
        CheckBoxAudioCapture->setChecked(false);
        CheckBoxAudioCapture->setEnabled(false);
        ComboBoxAudioOption->setEnabled(false);
        ComboBoxAudioOption->setCurrentIndex(0);
    }

    // 8. Time limit, file name, the engine's limits.
    checkboxUseTimeInterval->setChecked(mi.CAPTUREUSETIMEINTERVAL);
    // The number box limits the value to 1..35000000 seconds. ApplySetup stores it only when the
    // limit is ticked, so a stored value outside the range is not altered just by opening the
    // dialog.
    cspinUseTimeInterval->setValue(mi.CAPTUREMAXTIMEINTERVAL);
    cspinUseTimeInterval->setEnabled(mi.CAPTUREUSETIMEINTERVAL);
    if (mi.CAPTUREFILENAME.empty()) mi.CAPTUREFILENAME = kDefaultCaptureName;
    CaptureName = mi.CAPTUREFILENAME;
    editCaptureFileName->setText(QString::fromStdString(CaptureName));
    // The values are capped while still unsigned, because a very large one could turn negative in
    // the cast to int. A limit of 20000 MB is shown as 10000, the top of that box.
    if (CaptureProject) {
        CSpinEditFileSizeLimit->setValue(int(std::min<uint32_t>(CaptureProject->FileSizeLimitMB, 10000)));
        CSpinEditReservedHDSpace->setValue(int(std::min<uint32_t>(CaptureProject->ReserveMB, 30)));
    }
    CSpinEditFileSizeLimit->setEnabled(CheckBoxHDSpaceLimit->isChecked());

    // 9. Playback.
    CheckBoxUseBobPlayback->setChecked(mi.PLAYBACKUSEBOB);
    // The box shows the opposite of the stored flag. ApplySetup inverts it again, so the two
    // places must be changed together.
    CheckBoxPlayInTheSameWindow->setChecked(!mi.PLAYINTTHESAMEWINDOW);
    CheckBoxAutoStopTimeShifting->setChecked(mi.AUTOSTOPTIMESHIFTING);
    CheckBoxPlaybackUseOverlay->setChecked(mi.PLAYBACKUSEOVERLAY);
    CheckBoxUseYV12Format->setChecked(mi.PLAYUSEYV12);

    // 10. Tuner.
    DialogNationCode = mi.NATIONCODE;
    // Both boxes start empty because the click handlers below fill a box from DialogNationCode
    // only when it has no choice yet.
    ComboBoxNation->setCurrentIndex(-1);
    ComboBoxAutoFind->setCurrentIndex(-1);
    // Cable mode 2 means Auto, with codes from 1000 up: code 1003 selects entry 3, and a code
    // outside the list selects entry 0. The country controls get plain starting values in case the
    // user switches to the frequency table.
    if (mi.CABLEMODE == 2) {
        RadioButtonAutoFindClick();
        const int i = DialogNationCode - 1000;
        ComboBoxAutoFind->setCurrentIndex(i >= 0 && i < ComboBoxAutoFind->count() ? i : 0);
        ComboBoxNation->setCurrentIndex(0);
        RadioButtonAir->setChecked(true);
        RadioButtonCable->setChecked(false);
        CheckBoxUseLocalIF->setChecked(false);
    } else {
        RadioButtonUseDefaultTableClick();
        // A code outside the country list leaves the box empty instead of naming a wrong country;
        // ApplySetup reads an empty box as country 0.
        ComboBoxNation->setCurrentIndex(
            DialogNationCode >= 0 && DialogNationCode < ComboBoxNation->count() ? DialogNationCode : -1);
        RadioButtonCable->setChecked(mi.CABLEMODE == 1);
        RadioButtonAir->setChecked(mi.CABLEMODE == 0);
        CheckBoxUseLocalIF->setChecked(mi.USELOCALIF);
    }

    // 11. The channel grid.
    RefillChannelGrid();

    // 12. Texts.
    ScanQuestion = InformMessage && !InformMessage->FileMissing ? InformMessage->ErrorText(58) : QString();
    // Runs after the controls are filled and replaces their captions; it needs the finished set of
    // object names.
    Localise();
    // From here on, ticking the above-2-GB box shows the notice about the separate picture files.
    Above2GNotice = true;
}

void TdlgSetting::Localise() {
    // Without a catalogue the English captions given in the constructor simply stay.
    if (!appcore::CatalogueActive()) return;
    // Each row ties a control, by the object name given in the constructor, to a numbered text in
    // one of the lists; buttons have a second row for their hint. If LocaliseForm returns false
    // the method stops, and the joined caption below is not set either.
    if (!appcore::LocaliseForm(*this, {
                                          {"", TextList::Caption, 2},
                                          {"sheetVideoSource", TextList::Label, 40},
                                          {"sheetCapture", TextList::Label, 12},
                                          {"sheetTuner", TextList::Label, 43},
                                          {"GroupBoxDisplayMethod", TextList::Label, 0},
                                          {"GroupBoxScanOption", TextList::Label, 1},
                                          {"RadioButtonNormal", TextList::Label, 37},
                                          {"RadioButtonSkipOdd", TextList::Label, 38},
                                          {"RadioButtonSkipEven", TextList::Label, 39},
                                          {"label1VideoStandard", TextList::Label, 2},
                                          {"labelBrightness", TextList::Label, 3},
                                          {"labelContrast", TextList::Label, 6},
                                          {"labelSaturation", TextList::Label, 5},
                                          {"labelHue", TextList::Label, 4},
                                          {"checkboxPreFiltering", TextList::Label, 7},
                                          {"CheckBoxRecordingNumbered", TextList::Label, 13},
                                          {"RadioButtonUseZOV2", TextList::Label, 79},
                                          {"RadioButtonUseVFWDefault", TextList::Label, 80},
                                          {"labelImageSize", TextList::Label, 77},
                                          {"labelImageFormat", TextList::Label, 78},
                                          {"labelFrameRate", TextList::Label, 14},
                                          {"labelQuality", TextList::Label, 18},
                                          {"labelSetVideoFormat", TextList::Label, 82},
                                          {"labelSetVideoCodec", TextList::Label, 83},
                                          {"GroupBoxVideoCapture", TextList::Label, 12},
                                          {"CheckBoxAskBeforeCapture", TextList::Label, 16},
                                          {"CheckBoxAudioCapture", TextList::Label, 17},
                                          {"CheckBoxHDSpaceLimit", TextList::Label, 22},
                                          {"checkboxUseTimeInterval", TextList::Label, 20},
                                          {"CheckBoxEnableAbove2G", TextList::Label, 81},
                                          {"labelCaptureFilename", TextList::Label, 15},
                                          {"labelAdditionalPath", TextList::Label, 21},
                                          {"GroupBoxSnapShot", TextList::Label, 8},
                                          {"CheckBoxSnapShotNumbered", TextList::Label, 9},
                                          {"labelSnapshotColor", TextList::Label, 10},
                                          {"labelSanpshotFilename", TextList::Label, 11},
                                          {"GroupBoxPlayback", TextList::Label, 52},
                                          {"CheckBoxPlaybackUseOverlay", TextList::Label, 53},
                                          {"CheckBoxUseBobPlayback", TextList::Label, 73},
                                          {"CheckBoxPlayInTheSameWindow", TextList::Label, 54},
                                          {"CheckBoxAutoStopTimeShifting", TextList::Label, 91},
                                          {"CheckBoxUseYV12Format", TextList::Label, 66},
                                          {"GroupBoxLanguage", TextList::Label, 55},
                                          {"GroupBoxCableStandard", TextList::Label, 48},
                                          {"RadioButtonCable", TextList::Label, 49},
                                          {"RadioButtonAir", TextList::Label, 50},
                                          {"RadioButtonUseDefaultTable", TextList::Label, 92},
                                          {"CheckBoxUseLocalIF", TextList::Label, 93},
                                          {"RadioButtonAutoFind", TextList::Label, 51},
                                          {"btnResetVideo", TextList::Button, 85},
                                          {"btnResetVideo", TextList::Hint, 85, TextTarget::Hint},
                                          {"btnBrowseSanpShot", TextList::Button, 55},
                                          {"btnBrowseSanpShot", TextList::Hint, 55, TextTarget::Hint},
                                          {"btnBrowseVideoCapture", TextList::Button, 55},
                                          {"btnBrowseVideoCapture", TextList::Hint, 55, TextTarget::Hint},
                                          {"btnAutoScan", TextList::Button, 37},
                                          {"btnAutoScan", TextList::Hint, 37, TextTarget::Hint},
                                          {"btnTuning", TextList::Button, 38},
                                          {"btnTuning", TextList::Hint, 38, TextTarget::Hint},
                                          {"btnReAssignChannel", TextList::Button, 100},
                                          {"btnReAssignChannel", TextList::Hint, 100, TextTarget::Hint},
                                          {"btnSelectAll", TextList::Button, 58},
                                          {"btnSelectAll", TextList::Hint, 58, TextTarget::Hint},
                                          {"btnUnSelectAll", TextList::Button, 59},
                                          {"btnUnSelectAll", TextList::Hint, 59, TextTarget::Hint},
                                          {"btnOK", TextList::Button, 52},
                                          {"btnOK", TextList::Hint, 52, TextTarget::Hint},
                                          {"btnCancel", TextList::Button, 53},
                                          {"btnCancel", TextList::Hint, 53, TextTarget::Hint},
                                      }))
        return;
    // The Snapshot/Playback page's caption joins two label texts.
    PageControl->setTabText(PageControl->indexOf(sheetPlayback),
                            appcore::CatalogueText(TextList::Label, 8) + "/" +
                                appcore::CatalogueText(TextList::Label, 52));
}

// --- Picture.

void TdlgSetting::SlideBarChange(int which, int position) {
    // The handler behind all four sliders. It keeps the new value for OK and writes the decoder at
    // once, so the picture follows the slider; PictureValues itself changes only in ApplySetup.
    const int v = position - 1;
    QLabel* labels[4] = {labelBrightnessValue, labelContrastValue, labelSaturationValue, labelHueValue};
    switch (which) {
    case 0:
        NewBrightness = v;
        WritePicture(0, uint8_t(v));
        break;
    case 1:
        NewContrast = v;
        WritePicture(1, ContrastRegister(v));
        break;
    case 2:
        NewSaturation = v;
        WritePicture(2, SaturationRegister(v));
        break;
    default:
        NewHue = v;
        WritePicture(3, HueRegister(v));
        break;
    }
    // The label shows a coarse scale, position / 8 in whole numbers: position 128 shows 16 and
    // position 144 shows 18. The & 3 keeps the index inside the four labels.
    labels[which & 3]->setText(QString::number(position / 8));
    // Draws the label at once instead of waiting for the event loop, so the number keeps up while
    // the slider is dragged.
    labels[which & 3]->repaint();
}

void TdlgSetting::btnResetVideoClick() {
    // Moving the sliders is enough, since valueChanged stores and writes each value: position 128
    // becomes value 127 and position 144 becomes 143. A slider already in place emits nothing, and
    // its value is already in force. The reset is kept only if OK follows.
    SlideBarBrightness->setValue(kResetPositions[0]);
    SlideBarContrast->setValue(kResetPositions[1]);
    SlideBarSaturation->setValue(kResetPositions[2]);
    SlideBarHue->setValue(kResetPositions[3]);
}

void TdlgSetting::DisplayMethodClick(QRadioButton* radio) {
    CheckOnly(radio, {RadioButtonBOB, RadioButtonWEAVE});
    // The video is restarted only in live mode; in the other modes a click changes just the
    // buttons.
    if (IsLiveMode(Mode())) RestartVideo();
}

void TdlgSetting::ScanOptionClick(QRadioButton* radio) {
    CheckOnly(radio, {RadioButtonNormal, RadioButtonSkipOdd, RadioButtonSkipEven});
    if (IsLiveMode(Mode())) RestartVideo();
}

void TdlgSetting::comboxVideoStandardChange() {
    const int i = comboxVideoStandard->currentIndex();
    // The standard is switched as soon as it is chosen, not on OK. The range test keeps an empty
    // box (-1) from reaching SelectStandard.
    if (i >= 0 && i < 8) ::SelectStandard(i);
}

// --- Capture.

void TdlgSetting::RadioButtonUseZOV2Click() {
    // The button is set here because FormCreate calls this without a click, and because a click on
    // a button already on would have toggled it off.
    RadioButtonUseZOV2->setChecked(true);
    GroupBoxZOVAZOV2->setEnabled(true);
    ComboBoxImageFormat->setEnabled(true);
    ComboBoxImageSize->setEnabled(true);
    ComboBoxDefaultFrameRate->setEnabled(true);
    CheckBoxEnableAbove2G->setEnabled(MainInfo->ExtendedFormatSupported);
    // Only the ZOV2 format, entry 0, has a quality, so its controls are hidden for the others.
    // ComboBoxImageFormatChange applies the same rule when the format changes.
    const bool zov2 = ComboBoxImageFormat->currentIndex() == 0;
    labelQuality->setVisible(zov2);
    CSpinEditZOV2Quality->setVisible(zov2);
    // The path dialog is about the separate .ZOV files, so its button follows the above-2-GB box.
    btnSetCaptureSearchingPath->setEnabled(CheckBoxEnableAbove2G->isChecked());
    RadioButtonUseVFWDefault->setChecked(false);
    GroupBoxUseVFW->setEnabled(false);
    btnSetVideoFormat->setEnabled(false);
    btnSetVideoCodec->setEnabled(false);
}

void TdlgSetting::RadioButtonUseVFWDefaultClick() {
    // The mirror image of RadioButtonUseZOV2Click: a control that one enables or shows must be
    // handled in the other too, or it keeps the state of the method left behind.
    RadioButtonUseVFWDefault->setChecked(true);
    RadioButtonUseZOV2->setChecked(false);
    GroupBoxUseVFW->setEnabled(true);
    btnSetVideoFormat->setEnabled(true);
    btnSetVideoCodec->setEnabled(true);
    GroupBoxZOVAZOV2->setEnabled(false);
    ComboBoxImageFormat->setEnabled(false);
    ComboBoxImageSize->setEnabled(false);
    ComboBoxDefaultFrameRate->setEnabled(false);
    // The box is cleared and not just disabled, since ApplySetup reads it: with this method OK
    // stores the extended format as off and sets the file limit to 2000 MB.
    CheckBoxEnableAbove2G->setChecked(false);
    CheckBoxEnableAbove2G->setEnabled(false);
    btnSetCaptureSearchingPath->setEnabled(false);
    labelQuality->setVisible(false);
    CSpinEditZOV2Quality->setVisible(false);
}

void TdlgSetting::ComboBoxImageFormatChange() {
    const int format = ComboBoxImageFormat->currentIndex();
    // In capture mode the running capture takes the new format at once; in other modes the choice
    // waits in the box until ApplySetup stores it.
    if (IsCaptureMode(Mode()) && CaptureProject) CaptureProject->SetVideoFormat(format, 4, 0, 0);
    labelQuality->setVisible(format == 0);
    CSpinEditZOV2Quality->setVisible(format == 0);
}

void TdlgSetting::ComboBoxImageSizeChange() {
    int32_t w = 0, h = 0;
    // When FrameSizeOf has no size for the entry, the video size stays as it is. Otherwise the
    // picture is resized at once, while the index itself is stored on OK.
    if (!capture::FrameSizeOf(ComboBoxImageSize->currentIndex(), w, h)) return;
    MainInfo->VideoWidth = w;
    MainInfo->VideoHeight = h;
    ::ResizeVideo(w, h, true);
}

void TdlgSetting::CheckBoxEnableAbove2GClick() {
    btnSetCaptureSearchingPath->setEnabled(CheckBoxEnableAbove2G->isChecked());
    // The notice answers a tick made by the user. btnSetVideoFormatClick turns Above2GNotice off
    // while it calls this method itself.
    if (Above2GNotice && CheckBoxEnableAbove2G->isChecked()) {
        // Uses the catalogue's text where there is one and the English sentence below where it
        // comes back empty.
        QString notice = appcore::CatalogueText(TextList::Label, 87);
        if (notice.isEmpty())
            notice = "Captures above 2 GB keep their pictures in separate .ZOV files; keep them with the AVI "
                     "file.";
        ui::MessageBox(notice);
    }
}

void TdlgSetting::btnSetCaptureSearchingPathClick() {
    OpenAdditionalPathDialog();
}

void TdlgSetting::btnSetVideoFormatClick() {
    // The format chooser works on a running capture, so in any other mode the user gets an error
    // message and nothing changes.
    if (!IsCaptureMode(Mode())) {
        ShowError(vistrel::errors::kCaptureModeOnly);
        return;
    }
    if (CaptureProject) CaptureProject->ChooseVideoFormat();
    ShowModeControls();
    // The chooser may have changed the format and size in MainInfo, so both boxes are set again.
    // An index of 5 or more has no entry and is shown as no choice.
    ComboBoxImageFormat->setCurrentIndex(
        MainInfo->CAPTUREIMAGEFORMATINDEX < 5 ? MainInfo->CAPTUREIMAGEFORMATINDEX : -1);
    ComboBoxImageSize->setCurrentIndex(MainInfo->CAPTUREIMAGESIZEINDEX < 5 ? MainInfo->CAPTUREIMAGESIZEINDEX
                                                                           : -1);
    // The above-2-GB switch is read again from the driver's profile, so that the box and MainInfo
    // agree with what is stored there now.
    MainInfo->ExtendedFormatOn = profile::GetInt(kDriverIni, appcore::kDriverSection, "ZOVX", 0) == 1;
    // The tick that follows comes from the program, so the notice is held back. The handler is
    // still called because it also sets the state of the path button.
    Above2GNotice = false;
    CheckBoxEnableAbove2G->setChecked(MainInfo->ExtendedFormatOn);
    CheckBoxEnableAbove2GClick();
    Above2GNotice = true;
    // Brings this dialog back to the front once the other one has closed.
    activateWindow();
}

void TdlgSetting::btnSetVideoCodecClick() {
    if (!IsCaptureMode(Mode())) {
        ShowError(vistrel::errors::kCaptureModeOnly);
        return;
    }
    // Without a live capture window there is nothing to set up, and the click passes without a
    // message.
    if (CapWindow()) {
        TdlgVideoCompression dialog(this);
        ui::ModalRunner::Exec(dialog);
    }
    activateWindow();
}

void TdlgSetting::CheckBoxAudioCaptureClick() {
    // Only enables or disables the list; the chosen format stays in it and returns if the box is
    // ticked again.
    ComboBoxAudioOption->setEnabled(CheckBoxAudioCapture->isChecked());
}

void TdlgSetting::ComboBoxAudioOptionChange() {
    // Just the last entry needs something done now; the fixed formats are stored by ApplySetup.
    if (ComboBoxAudioOption->currentIndex() == kUserDefinedAudio) ChooseAudioFormat();
}

void TdlgSetting::checkboxUseTimeIntervalClick() {
    cspinUseTimeInterval->setEnabled(checkboxUseTimeInterval->isChecked());
}

// --- File names.

void TdlgSetting::editSnapShotFileNameExit() {
    // The completed name is shown in the field and kept in SnapshotName, which is the copy
    // ApplySetup stores. Typing "shot" gives "shot.bmp".
    const std::string text = WithExtension(editSnapShotFileName->text().toStdString(), ".bmp");
    editSnapShotFileName->setText(QString::fromStdString(text));
    SnapshotName = text;
}

void TdlgSetting::btnBrowseSanpShotClick() {
    const std::string name = AskFileName("Bitmap file name (*.bmp)", SnapshotName);
    if (name.empty()) return;
    // Only this copy is lowered, so "X.BMP" is accepted and keeps its spelling. A name without an
    // extension gets .bmp, and any other extension is refused with the field left as it was.
    const std::string ext = Lower(prefix::ExtractFileExt(name));
    if (ext.empty())
        editSnapShotFileName->setText(QString::fromStdString(name + ".bmp"));
    else if (ext == ".bmp")
        editSnapShotFileName->setText(QString::fromStdString(name));
    else
        ui::MessageBox("It must be .bmp file extnsion");
}

void TdlgSetting::editCaptureFileNameExit() {
    const std::string text = WithExtension(editCaptureFileName->text().toStdString(), ".avi");
    editCaptureFileName->setText(QString::fromStdString(text));
    const std::string dir = prefix::ExtractFileDir(text);
    std::error_code ec;
    // A name without a folder, or in a folder that exists, is accepted as it stands. MapPath turns
    // the folder into the path to look at on this system, and the error code form keeps a failed
    // look-up from throwing.
    if (dir.empty() || std::filesystem::is_directory(prefix::MapPath(dir), ec)) {
        CaptureName = text;
        return;
    }
    // create_directory makes one level only: c:\a\b cannot be made while c:\a is missing. On
    // failure the user is told and the field goes back to the default name.
    if (!std::filesystem::create_directory(prefix::MapPath(dir), ec) || ec) {
        ui::MessageBox(
            QString::fromStdString("Cannot create " + dir + " directory. Please fill another filename.."));
        editCaptureFileName->setText(kDefaultCaptureName);
    }
}

void TdlgSetting::btnBrowseVideoCaptureClick() {
    const std::string name = AskFileName("AVI file name (*.avi)", CaptureName);
    if (name.empty()) return;
    // Same rule as for the snapshot: no extension gets .avi, .avi in any case is accepted, and
    // anything else is refused.
    const std::string ext = Lower(prefix::ExtractFileExt(name));
    if (ext.empty())
        editCaptureFileName->setText(QString::fromStdString(name + ".avi"));
    else if (ext == ".avi")
        editCaptureFileName->setText(QString::fromStdString(name));
    else
        ui::MessageBox("It must be .AVI file extnsion");
}

// --- Tuner.

void TdlgSetting::RadioButtonUseDefaultTableClick() {
    // Switches the page to the country table and the Auto controls off. FormCreate calls it too,
    // so it sets its own button rather than relying on a click.
    RadioButtonUseDefaultTable->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBoxNation, RadioButtonAir, RadioButtonCable,
                                                      CheckBoxUseLocalIF})
        w->setEnabled(true);
    // An existing choice is kept; only an empty box is filled. A code from 1000 up belongs to an
    // Auto entry and has no country, so the first country is taken.
    if (ComboBoxNation->currentIndex() < 0)
        ComboBoxNation->setCurrentIndex(DialogNationCode >= 1000 ? 0 : DialogNationCode);
    RadioButtonAutoFind->setChecked(false);
    ComboBoxAutoFind->setEnabled(false);
    btnAutoScan->setEnabled(false);
}

void TdlgSetting::RadioButtonAutoFindClick() {
    RadioButtonUseDefaultTable->setChecked(false);
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBoxNation, RadioButtonAir, RadioButtonCable,
                                                      CheckBoxUseLocalIF})
        w->setEnabled(false);
    RadioButtonAutoFind->setChecked(true);
    ComboBoxAutoFind->setEnabled(true);
    // The reverse case: a code below 1000 is a country and gives Auto entry 0, while 1003 gives
    // entry 3. An entry past the end of the list also becomes 0.
    if (ComboBoxAutoFind->currentIndex() < 0) {
        const int i = DialogNationCode < 1000 ? 0 : DialogNationCode - 1000;
        ComboBoxAutoFind->setCurrentIndex(i < ComboBoxAutoFind->count() ? i : 0);
    }
    btnAutoScan->setEnabled(true);
}

void TdlgSetting::RadioButtonAirClick() {
    RadioButtonAir->setChecked(true);
    RadioButtonCable->setChecked(false);
}

void TdlgSetting::RadioButtonCableClick() {
    RadioButtonCable->setChecked(true);
    RadioButtonAir->setChecked(false);
}

void TdlgSetting::ComboBoxNationChange() {
    // For countries the list position is the code itself. MainInfo keeps the old country until OK.
    DialogNationCode = ComboBoxNation->currentIndex();
}

void TdlgSetting::ComboBoxAutoFindChange() {
    // The code must be set before the call below, because the scan that may follow is started with
    // it. Picking an Auto entry thus leads straight to the scan question.
    DialogNationCode = 1000 + ComboBoxAutoFind->currentIndex();
    btnAutoScanClick();
}

void TdlgSetting::btnAutoScanClick() {
    // Without the catalogue the question would be an empty box; ask in plain words then.
    const QString question =
        ScanQuestion.isEmpty() ? QStringLiteral("Scan for TV channels now?") : ScanQuestion;
    // Any answer but Yes leaves the dialog open and starts nothing.
    if (ui::MessageBox(question, QString(), ui::MB_YESNO | ui::MB_ICONQUESTION, this) != ui::IDYES) return;
    // The dialog leaves the screen before the scan starts; unlike btnTuningClick, this method does
    // not show it again.
    hide();
    StartChannelScan(DialogNationCode);
}

void TdlgSetting::btnSelectAllClick() {
    // Needs the items made by RefillChannelGrid, which it uses without a null check. Changing a
    // tick also fires itemChanged, and GridCheckClick then stores the same value once more.
    for (int r = 1; r <= kGridRows; ++r) {
        RowSelected[size_t(r)] = 1;
        gridChannel->item(r - 1, kColSelected)->setCheckState(Qt::Checked);
    }
}

void TdlgSetting::btnUnSelectAllClick() {
    // As btnSelectAllClick, with the ticks cleared. TunerProject does not change until the dialog
    // closes.
    for (int r = 1; r <= kGridRows; ++r) {
        RowSelected[size_t(r)] = 0;
        gridChannel->item(r - 1, kColSelected)->setCheckState(Qt::Unchecked);
    }
}

void TdlgSetting::GridCheckClick(int row) {
    // Rows count from 1; a row outside 1..130 is ignored. RowSelected is the copy of the ticks
    // that both OK and Cancel store.
    if (row >= 1 && row <= kGridRows) RowSelected[size_t(row)] = RowChecked(row) ? 1 : 0;
}

void TdlgSetting::btnReAssignChannelClick() {
    ShowReassignDialog();
    // The other dialog may have changed which slot a row stands for, so the rows are read again
    // through the channel map.
    RefillChannelGrid();
}

void TdlgSetting::btnTuningClick() {
    // The main window is disabled while this dialog is hidden, so that the user cannot work in it
    // during tuning. It is enabled again only after the dialog is back.
    SetMainWindowEnabled(false);
    hide();
    ShowTuningDialog();
    show();
    SetMainWindowEnabled(true);
}

void TdlgSetting::RefillChannelGrid() {
    // Keeps itemChanged quiet during filling; otherwise each new item in the Selected column would
    // call GridCheckClick in the middle of the work. RowSelected is set directly below instead.
    const QSignalBlocker block(gridChannel);
    gridChannel->setRowCount(kGridRows);
    for (int r = 1; r <= kGridRows; ++r) {
        // The row number r is what the user sees; c is where that channel's data lies. If Slot(5)
        // is 9, row 5 shows the name, tick and frequency stored at 9.
        const int c = TunerProject.Slot(r);
        auto* number = new QTableWidgetItem(QString::number(r));
        number->setFlags(Qt::ItemIsEnabled);
        // The table takes ownership of an item given to setItem and deletes the one it replaces,
        // so refilling leaks nothing.
        gridChannel->setItem(r - 1, kColChannel, number);
        auto* check = new QTableWidgetItem;
        // The flags allow ticking but not typing in this cell.
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        RowSelected[size_t(r)] = TunerProject.ChannelSelected[c];
        check->setCheckState(RowSelected[size_t(r)] ? Qt::Checked : Qt::Unchecked);
        gridChannel->setItem(r - 1, kColSelected, check);
        // This item keeps the default flags, so the name can be edited in the grid; ApplySetup
        // reads it back through NameCell.
        gridChannel->setItem(r - 1, kColName, new QTableWidgetItem(ChannelText(TunerProject.ChannelName[c])));
        // The empty item has to be there first, because SetPasswordCell does nothing when the cell
        // has no item.
        gridChannel->setItem(r - 1, kColPassword, new QTableWidgetItem);
        SetPasswordCell(r, ChannelText(TunerProject.ChannelPassword[c]));
        gridChannel->setItem(r - 1, kColWord,
                             new QTableWidgetItem(QString::number(TunerProject.ChannelWord[c])));
        gridChannel->setItem(r - 1, kColFrequency,
                             new QTableWidgetItem(QString::number(TunerProject.ChannelFrequency[c])));
    }
}

QString TdlgSetting::ChannelCell(int r) const {
    // Rows count from 1 in all the cell methods. A cell without an item gives an empty text, so
    // they can be called before the grid is filled.
    const QTableWidgetItem* i = gridChannel->item(r - 1, kColChannel);
    return i ? i->text() : QString();
}

QString TdlgSetting::NameCell(int r) const {
    const QTableWidgetItem* i = gridChannel->item(r - 1, kColName);
    return i ? i->text() : QString();
}

QString TdlgSetting::PasswordCell(int r) const {
    const QTableWidgetItem* i = gridChannel->item(r - 1, kColPassword);
    // The password lies in the item's user data; the visible text holds only asterisks and must
    // not be read in its place.
    return i ? i->data(Qt::UserRole).toString() : QString();
}

void TdlgSetting::SetNameCell(int r, const QString& text) {
    if (QTableWidgetItem* i = gridChannel->item(r - 1, kColName)) i->setText(text);
}

void TdlgSetting::SetPasswordCell(int r, const QString& text) {
    QTableWidgetItem* i = gridChannel->item(r - 1, kColPassword);
    if (!i) return;
    // The cell never shows the password itself.
    i->setData(Qt::UserRole, text);
    // One asterisk for each character after trimming, while the data keeps the text as given: " ab
    // " shows two asterisks but is stored with its blanks.
    i->setText(QString(text.trimmed().size(), QLatin1Char('*')));
}

bool TdlgSetting::RowChecked(int r) const {
    const QTableWidgetItem* i = gridChannel->item(r - 1, kColSelected);
    // A row without an item counts as not ticked.
    return i && i->checkState() == Qt::Checked;
}

// --- OK and Cancel.

void TdlgSetting::ReloadTableWordsAndFrequencies() {
    // Copies the words and frequencies of the current table over the channels' own, which undoes
    // changes made to those since. Entries are matched by number directly, not through Slot, and
    // Table must be set.
    for (int n = 1; n <= kGridRows; ++n) {
        TunerProject.ChannelWord[n] = TunerProject.Table->Words[n];
        TunerProject.ChannelFrequency[n] = TunerProject.Table->Frequencies[n];
    }
}

void TdlgSetting::ApplySetup() {
    TMainInfo& mi = *MainInfo;
    // 1. Live video.
    mi.DISPLAYMETHOD = RadioButtonBOB->isChecked() ? 0 : 1;
    // If none of the three is checked, the stored value is left alone.
    if (RadioButtonNormal->isChecked())
        mi.FIELDSCANMETHOD = 0;
    else if (RadioButtonSkipOdd->isChecked())
        mi.FIELDSCANMETHOD = 1;
    else if (RadioButtonSkipEven->isChecked())
        mi.FIELDSCANMETHOD = 2;
    // FormCreate has run the slider handler for all four items, so the New... values are set even
    // if the user moved nothing.
    PictureValues.Brightness = NewBrightness;
    PictureValues.Contrast = NewContrast;
    PictureValues.Saturation = NewSaturation;
    PictureValues.Hue = NewHue;

    // 2, 3. Snapshot.
    mi.USEPREFILTER = checkboxPreFiltering->isChecked();
    mi.SANPSHOTUSENUMBERED = CheckBoxSnapShotNumbered->isChecked();
    if (RadioButton8Bit->isChecked())
        mi.SNAPSHOTCOLORBIT = 8;
    else if (RadioButton16Bit->isChecked())
        mi.SNAPSHOTCOLORBIT = 16;
    else if (RadioButton24Bit->isChecked())
        mi.SNAPSHOTCOLORBIT = 24;
    // A changed file name starts its consecutive numbering again from 0.
    if (mi.SANPSHOTFILENAME != editSnapShotFileName->text().toStdString()) mi.SnapshotCounter = 0;
    mi.SANPSHOTFILENAME = SnapshotName;

    // 4, 5. Capture format and quality.
    mi.CAPTUREUSENUMBERED = CheckBoxRecordingNumbered->isChecked();
    mi.UseDriverCodec = RadioButtonUseZOV2->isChecked();
    // Either index may be -1 when nothing is chosen; FormCreate accepts that and shows an empty
    // box.
    mi.CAPTUREIMAGEFORMATINDEX = ComboBoxImageFormat->currentIndex();
    mi.CAPTUREIMAGESIZEINDEX = ComboBoxImageSize->currentIndex();
    mi.CodecQuality = CSpinEditZOV2Quality->value();
    // The quality matters only to the ZOV2 format. In capture mode it goes through the capture
    // project; otherwise it is written to the profile entry that FormCreate reads at the next
    // opening.
    if (mi.CAPTUREIMAGEFORMATINDEX == 0) {
        if (IsCaptureMode(mi.Mode) && CaptureProject)
            CaptureProject->SetCodecQuality(mi.CodecQuality);
        else
            profile::WriteString(kDriverIni, appcore::kDriverSection, "ZOV2QL",
                                 std::to_string(mi.CodecQuality));
    }

    // 6. Above 2 GB.
    mi.ExtendedFormatOn = CheckBoxEnableAbove2G->isChecked();
    // Written on each OK, whether changed or not, under the key that btnSetVideoFormatClick reads
    // back.
    profile::WriteString(kDriverIni, appcore::kDriverSection, "ZOVX", mi.ExtendedFormatOn ? "1" : "0");
    if (CaptureProject) {
        // The size limit follows the above-2-GB box and not the hidden size field: 20000 MB with
        // the extended format, 2000 MB without. The reserve does come from its hidden field,
        // within 1..30.
        CaptureProject->FileSizeLimitMB = mi.ExtendedFormatOn ? 20000 : 2000;
        CaptureProject->ReserveMB = uint32_t(CSpinEditReservedHDSpace->value());
    }

    // 7. Rate, audio, time limit, ask.
    mi.CAPTUREFRAME = FrameRateAt(ComboBoxDefaultFrameRate->currentIndex());
    mi.CAPTUREAUDIO = CheckBoxAudioCapture->isChecked();
    mi.CAPTUREAUDIOINDEX = ComboBoxAudioOption->currentIndex();
    // The box is empty if audio was off at opening. Audio switched on without a choice needs a
    // valid format, so the first is taken.
    if (mi.CAPTUREAUDIOINDEX < 0 && mi.CAPTUREAUDIO) mi.CAPTUREAUDIOINDEX = 0;
    mi.CAPTUREUSETIMEINTERVAL = checkboxUseTimeInterval->isChecked();
    // With the limit off, the earlier number of seconds is kept for the next time it is switched
    // on.
    if (mi.CAPTUREUSETIMEINTERVAL) mi.CAPTUREMAXTIMEINTERVAL = cspinUseTimeInterval->value();
    mi.CAPTUREASK = CheckBoxAskBeforeCapture->isChecked();

    // 8. Capture file.
    if (mi.CAPTUREFILENAME != editCaptureFileName->text().toStdString()) {
        // A new name restarts the numbering, as for the snapshot.
        mi.CaptureCounter = 0;
        mi.CAPTUREFILENAME = CaptureName;
    }
    mi.CurrentCaptureFile = CaptureName;

    // 9. Playback.
    mi.PLAYBACKUSEOVERLAY = CheckBoxPlaybackUseOverlay->isChecked();
    mi.PLAYINTTHESAMEWINDOW = !CheckBoxPlayInTheSameWindow->isChecked();
    mi.AUTOSTOPTIMESHIFTING = CheckBoxAutoStopTimeShifting->isChecked();
    mi.PLAYUSEYV12 = CheckBoxUseYV12Format->isChecked();
    mi.PLAYBACKUSEBOB = CheckBoxUseBobPlayback->isChecked();

    // 10. Tuner.
    if (!TunerProject.IsTunerPresent()) return;
    // The rest is reached only with a tuner present; without one the country and channel settings
    // stay untouched.
    if (RadioButtonUseDefaultTable->isChecked()) {
        // An empty country box (-1) counts as country 0.
        const int country = std::max(0, ComboBoxNation->currentIndex());
        const uint8_t cable = RadioButtonAir->isChecked() ? 0 : 1;
        const bool localIF = CheckBoxUseLocalIF->isChecked();
        // Must be worked out before the three assignments below, which overwrite the old values it
        // compares with. A change loads the new country through SetCountry; otherwise the words
        // and frequencies are just taken again from the current table.
        const bool changed = country != mi.NATIONCODE || cable != mi.CABLEMODE || localIF != mi.USELOCALIF;
        mi.NATIONCODE = country;
        mi.CABLEMODE = cable;
        mi.USELOCALIF = localIF;
        if (changed)
            TunerProject.SetCountry(mi.NATIONCODE, mi.CABLEMODE);
        else
            ReloadTableWordsAndFrequencies();
    } else {
        // Stores Auto as code 1000 + entry with cable mode 2, the pair FormCreate looks for. Entry
        // 2 is stored as 1002.
        mi.NATIONCODE = 1000 + std::max(0, ComboBoxAutoFind->currentIndex());
        mi.CABLEMODE = 2;
    }
    // The rows are stored after the country is set, so the names, passwords and ticks of the grid
    // are the last to be written. As in RefillChannelGrid, Slot finds the place for each row.
    for (int r = 1; r <= kGridRows; ++r) {
        const int c = TunerProject.Slot(r);
        TunerProject.ChannelSelected[c] = RowSelected[size_t(r)];
        StoreChannelText(TunerProject.ChannelName[c], NameCell(r));
        StoreChannelText(TunerProject.ChannelPassword[c], PasswordCell(r));
    }
    // Tunes to the current channel again, so that it is received with the settings just stored.
    TuneToChannel(mi.CHANNELINDEX, false);
}

void TdlgSetting::btnOKClick() {
    // Guards against a second OK or Cancel arriving while the first is still at work.
    if (closing_) return;
    closing_ = true;
    // The settings are stored first, because the refreshes of the main window and the video window
    // that follow are meant to show the new ones.
    ApplySetup();
    ShowModeControls();
    if (frmShowVideo) frmShowVideo->RefreshForMode(Mode());
    done(QDialog::Accepted);
}

void TdlgSetting::btnCancelClick() {
    if (closing_) return;
    closing_ = true;
    // The sliders wrote straight to the decoder, so the opening values are sent again.
    // PictureValues needs no repair, as only OK changes it.
    WriteDecoder(OpenBrightness, OpenContrast, OpenSaturation, OpenHue);
    // Takes back changes made to the channel words and frequencies while the dialog was open.
    ReloadTableWordsAndFrequencies();
    // The check boxes go back through the channel map, as OK stores them: by bare row number they would
    // land on other channels' slots once the map is re-assigned.
    for (int r = 1; r <= kGridRows; ++r)
        TunerProject.ChannelSelected[TunerProject.Slot(r)] = RowSelected[size_t(r)];
    done(QDialog::Rejected);
}

void TdlgSetting::reject() {
    // Escape and the window's close button arrive here. They are sent through btnCancelClick,
    // since closing directly would leave the decoder at the slider values. Once closing has begun,
    // the base class does its normal work.
    if (closing_) {
        QDialog::reject();
        return;
    }
    btnCancelClick();
}

// --- The additional-path dialog.

TdlgSetAdditionalPath::TdlgSetAdditionalPath(QWidget* parent) : QDialog(parent) {
    // Edits the two .ZOV folders, which live in the driver's profile only. They are read here and
    // written on OK, so Cancel has nothing to undo.
    setObjectName("dlgSetAdditionalPath");
    setWindowTitle("Vistrel - Set additional path");
    resize(467, 244);
    labelOutputDirectory =
        Make<QLabel>(this, "labelOutputDirectory", "Separated video file (.ZOV) output directory");
    editOutputDirectory = Make<QLineEdit>(this, "editOutputDirectory");
    labelSearchingPath =
        Make<QLabel>(this, "labelSearchingPath", "Separated video file (.ZOV) searching path while playing");
    editSearchingPath = Make<QLineEdit>(this, "editSearchingPath");
    labelSeparateTip = Make<QLabel>(this, "labelSeparateTip", "(separate directorys by ',', eg. c:,d:)");
    btnOK = Make<QPushButton>(this, "btnOK", "OK");
    btnCancel = Make<QPushButton>(this, "btnCancel", "Cancel");
    auto* v = new QVBoxLayout(this);
    v->addWidget(labelOutputDirectory);
    v->addWidget(editOutputDirectory);
    v->addWidget(new QLabel("(eg. c:\\ or d:\\capture)", this));
    v->addWidget(labelSearchingPath);
    v->addWidget(editSearchingPath);
    v->addWidget(labelSeparateTip);
    auto* b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(btnOK);
    b->addWidget(btnCancel);
    v->addLayout(b);
    // The driver's profile reads give at most 254 characters.
    editOutputDirectory->setText(QString::fromStdString(
        profile::GetString(kDriverIni, appcore::kDriverSection, "ZOVX_OUT", "c:\\").substr(0, 254)));
    editSearchingPath->setText(QString::fromStdString(
        profile::GetString(kDriverIni, appcore::kDriverSection, "ZOVX_PLAYBACK", "c:\\").substr(0, 254)));
    // The result is not looked at, since no later step depends on it; if no texts are found, the
    // English ones above stay.
    appcore::LocaliseForm(*this, {
                                     {"", TextList::Caption, 11},
                                     {"labelOutputDirectory", TextList::Label, 84},
                                     {"labelSearchingPath", TextList::Label, 85},
                                     {"labelSeparateTip", TextList::Label, 86},
                                     {"btnOK", TextList::Button, 52},
                                     {"btnOK", TextList::Hint, 52, TextTarget::Hint},
                                     {"btnCancel", TextList::Button, 53},
                                     {"btnCancel", TextList::Hint, 53, TextTarget::Hint},
                                 });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TdlgSetAdditionalPath::btnOKClick() {
    // Both texts are written as typed, with no check that the folders exist.
    profile::WriteString(kDriverIni, appcore::kDriverSection, "ZOVX_OUT",
                         editOutputDirectory->text().toStdString());
    profile::WriteString(kDriverIni, appcore::kDriverSection, "ZOVX_PLAYBACK",
                         editSearchingPath->text().toStdString());
    accept();
}

// --- The audio format chooser and the compression dialog.

TdlgChooseAudioFormat::TdlgChooseAudioFormat(QWidget* parent) : QDialog(parent) {
    // This dialog only offers the choice; ChooseAudioFormat reads the selected index after OK and
    // applies it.
    setObjectName("dlgChooseAudioFormat");
    setWindowTitle("Sound Selection");
    ComboBoxFormat = Make<QComboBox>(this, "ComboBoxFormat");
    // Leaves out the "User define" entry, which is the one that leads here. The index in this box
    // can therefore be passed straight to capture::AudioFormatOf.
    for (int i = 0; i < kPcmFormatCount; ++i) ComboBoxFormat->addItem(kAudioTexts[i]);
    btnOK = Make<QPushButton>(this, "btnOK", "OK");
    btnCancel = Make<QPushButton>(this, "btnCancel", "Cancel");
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel("Format:", this));
    v->addWidget(ComboBoxFormat);
    auto* b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(btnOK);
    b->addWidget(btnCancel);
    v->addLayout(b);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

namespace {
// The order matches kCompressorFormats below: the chosen entry picks the format number at the same
// place.
constexpr const char* kCompressorTexts[] = {"ZOVA ZOV2 Codec", "UYVY (no compression)",
                                            "Full Frames (Uncompressed)"};
// The third compressor stands for format 2, the 24 bit RGB entry of the image format list.
constexpr int kCompressorFormats[] = {0, 1, 2};
} // namespace

TdlgVideoCompression::TdlgVideoCompression(QWidget* parent) : QDialog(parent) {
    setObjectName("dlgVideoCompression");
    setWindowTitle("Video Compression");
    ComboBoxCompressor = Make<QComboBox>(this, "ComboBoxCompressor");
    for (const char* t : kCompressorTexts) ComboBoxCompressor->addItem(t);
    SpinQuality = MakeSpin(this, "SpinQuality", 0, 9);
    btnOK = Make<QPushButton>(this, "btnOK", "OK");
    btnCancel = Make<QPushButton>(this, "btnCancel", "Cancel");
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel("Compressor:", this), 0, 0);
    g->addWidget(ComboBoxCompressor, 0, 1);
    g->addWidget(new QLabel("Quality:", this), 1, 0);
    g->addWidget(SpinQuality, 1, 1);
    g->addWidget(btnOK, 2, 0);
    g->addWidget(btnCancel, 2, 1);

    // Start from what the driver codes with now.
    const int format = MainInfo ? MainInfo->CAPTUREIMAGEFORMATINDEX : 0;
    // Formats 2, 3 and 4 are all shown as the uncompressed entry, since this list has only three;
    // anything else outside 1 shows the first.
    ComboBoxCompressor->setCurrentIndex(format == 1 ? 1 : format >= 2 && format <= 4 ? 2 : 0);
    SpinQuality->setValue(MainInfo ? MainInfo->CodecQuality : 5);
    // Set by hand because the connection that keeps it up to date is made only afterwards. Quality
    // applies to the first compressor alone.
    SpinQuality->setEnabled(ComboBoxCompressor->currentIndex() == 0);
    connect(ComboBoxCompressor, &QComboBox::currentIndexChanged, this,
            [this](int i) { SpinQuality->setEnabled(i == 0); });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (CaptureProject) {
            // clamp turns an empty box (-1) into the first compressor, so the array index stays
            // within 0..2.
            const int i = std::clamp(ComboBoxCompressor->currentIndex(), 0, 2);
            CaptureProject->SetVideoFormat(kCompressorFormats[i], 4, 0, 0);
            // The format is set first and the quality after it, and only for the codec that has
            // one. Without a capture project OK simply closes the dialog.
            if (i == 0) CaptureProject->SetCodecQuality(SpinQuality->value());
        }
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// --- Operations.

int OpenSetupDialog(int page) {
    // The on-screen display is hidden before the dialog opens over the video.
    if (MainInfo && MainInfo->OsdVisible) ::HideOsd();
    auto* dialog = new TdlgSetting(tuner::Host().MainWindow());
    // Set before the dialog runs, so that code called while it is open can find it through the
    // global pointer.
    dlgSetting = dialog;
    // The page numbers callers use differ from the tab order: 2 is the tuner and 4 is snapshot and
    // playback, while 3 has no page.
    QWidget* pages[5] = {dialog->sheetVideoSource, dialog->sheetCapture, dialog->sheetTuner, nullptr,
                         dialog->sheetPlayback};
    // A number out of range, one without a page or one whose tab FormCreate has hidden is ignored,
    // and the dialog opens on the tab it already shows.
    if (page >= 0 && page < 5 && pages[page] &&
        dialog->PageControl->isTabVisible(dialog->PageControl->indexOf(pages[page])))
        dialog->PageControl->setCurrentWidget(pages[page]);
    int result = 0;
    try {
        // An exception counts as 0, the same result as Cancel. Catching it here also makes sure
        // that the dialog is deleted and the global pointer cleared below.
        result = ui::ModalRunner::Exec(*dialog);
    } catch (...) {
        result = 0;
    }
    delete dialog;
    dlgSetting = nullptr;
    return result;
}

bool ReadCaptureAudioFormat() {
    // Without a capture window there is no format to read; the last one read stays.
    capture::TCapWindow* window = CapWindow();
    // Each way out returns true, so the result does not tell whether a format was read; MainInfo
    // changes only if one was.
    if (!window) return true;
    vfw::WaveFormat format;
    if (!window->GetAudioFormat(format)) return true;
    MainInfo->AudioChannels = format.channels;
    MainInfo->AudioSamplesPerSec = int32_t(format.samplesPerSec);
    MainInfo->AudioBitsPerSample = format.bitsPerSample;
    return true;
}

void ChooseAudioFormat() {
    // The audio format belongs to the capture window, so outside capture mode an error is shown
    // and no chooser opens.
    if (!IsCaptureMode(Mode())) {
        ShowError(vistrel::errors::kCaptureModeOnly);
        return;
    }
    capture::TCapWindow* window = CapWindow();
    vfw::WaveFormat current;
    if (window) window->GetAudioFormat(current);
    TdlgChooseAudioFormat dialog(tuner::Host().MainWindow());
    // Start from the window's format when it is one of the card's.
    for (int i = 0; i < kPcmFormatCount; ++i) {
        // Three fields identify a format: channels, rate and bits. If none of the twelve matches,
        // the box stays on its first entry.
        const vfw::WaveFormat f = capture::AudioFormatOf(i);
        if (f.channels == current.channels && f.samplesPerSec == current.samplesPerSec &&
            f.bitsPerSample == current.bitsPerSample)
            dialog.ComboBoxFormat->setCurrentIndex(i);
    }
    if (ui::ModalRunner::Exec(dialog) != QDialog::Accepted) return;
    // The window is looked up again because it may have been closed while the chooser was open;
    // the earlier pointer is not used for writing.
    window = CapWindow();
    if (window)
        window->SetAudioFormat(capture::AudioFormatOf(std::max(0, dialog.ComboBoxFormat->currentIndex())));
}

void EnsureSpinValue(QSpinBox* spin) {
    if (!spin) return;
    bool ok = false;
    // cleanText leaves out any prefix or suffix of the box, so only the typed part is tested.
    const QString text = spin->cleanText().trimmed();
    // Parsed as a 64-bit number so that a long figure still counts as one; keeping it within the
    // range is the spin box's own job.
    text.toLongLong(&ok, 10);
    // Empty or unreadable text becomes the minimum: clearing a box with the range 1..30 gives 1.
    if (!ok || text.isEmpty()) spin->setValue(spin->minimum());
}

void OpenAdditionalPathDialog() {
    // The result is not needed, as the dialog stores the paths itself when OK is pressed.
    TdlgSetAdditionalPath dialog(tuner::Host().MainWindow());
    ui::ModalRunner::Exec(dialog);
}
