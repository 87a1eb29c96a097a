/*
 * Lets the user set the options of a video capture and hands them on when Start is pressed. The
 * constructor fills the widgets from the shared MainInfo record; Start checks the file name,
 * writes the choices back to MainInfo and passes the formats to CaptureProject when there is one.
 * Format, frame rate and audio choices travel as list positions, so the item order of those lists
 * is part of the stored settings. RunBeginCapture shows the dialog modally and reports whether it
 * was accepted; the choices themselves are read from MainInfo.
 */
#include "capture/begin_capture_dialog.h"

#include "core/localise.h"
#include "core/main_info.h"
#include "capture/capture_project.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_runner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <filesystem>
#include <system_error>

namespace vistrel::capture {

// Rates are in thousandths of a frame per second, so 29.97 is held as 29970. The combo box is
// filled in this order and Start indexes the table with the combo position, so the two must stay
// in step.
const TFrameRateItem kFrameRateItems[32] = {
    {"30 ", 30000},
    {"29.97 (NTSC)", 29970},
    {"29", 29000},
    {"28", 28000},
    {"27", 27000},
    {"26", 26000},
    {"25 ", 25000},
    {"24", 24000},
    {"23.976 (PAL)", 23976},
    {"23", 23000},
    {"22", 22000},
    {"21", 21000},
    {"20", 20000},
    {"19", 19000},
    {"18", 18000},
    {"17", 17000},
    {"16", 16000},
    {"15", 15000},
    {"14", 14000},
    {"13", 13000},
    {"12", 12000},
    {"11", 11000},
    {"10", 10000},
    {"9", 9000},
    {"8", 8000},
    {"7", 7000},
    {"6", 6000},
    {"5", 5000},
    {"4", 4000},
    {"3", 3000},
    {"2", 2000},
    {"1", 1000},
};

// Only an exact match counts: 25000 gives index 6, while 25001 matches nothing.
int FrameRateItemIndex(int32_t rate) {
    for (int i = 0; i < 32; ++i)
        if (kFrameRateItems[i].rate == rate) return i;
    // An unlisted rate falls back to the first entry, 30000.
    return 0;
}

} // namespace vistrel::capture

using namespace vistrel;

namespace {

constexpr const char* kDefaultCaptureFile = "c:\\capture.avi";

// The position encodes the format: four entries per sample rate, then 8 or 16 bit, then mono or
// stereo. 22050Hz 16bit stereo is 1*4 + 1*2 + 1 = 7. This index is what goes to SetAudioFormat, so
// entries can't be reordered freely.
const char* const kAudioItems[12] = {
    "11025Hz  8bit mono", "11025Hz  8bit stereo", "11025Hz 16bit mono", "11025Hz 16bit stereo",
    "22050Hz  8bit mono", "22050Hz  8bit stereo", "22050Hz 16bit mono", "22050Hz 16bit stereo",
    "44100Hz  8bit mono", "44100Hz  8bit stereo", "44100Hz 16bit mono", "44100Hz 16bit stereo",
};

// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in one expression. The names reappear as keys in the LocaliseForm list, so a rename has to be
// made in both places.
template <typename T>
T* Named(T* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// Leaving a spin edit whose text is not a whole number sets it to its minimum.
void FixSpinOnLeave(QSpinBox* spin) {
    // The spin box is also the context object, so the connection ends with it and the captured
    // pointer can't outlive it.
    QObject::connect(spin, &QSpinBox::editingFinished, spin, [spin] {
        bool ok = false;
        // The converted number is dropped; only the success flag matters here.
        spin->cleanText().toInt(&ok);
        if (!ok) spin->setValue(spin->minimum());
    });
}

} // namespace

// Works in a fixed order: create the widgets, lay them out, load the values from MainInfo,
// localise the texts, connect the signals. Connecting last keeps the loading from triggering the
// handlers. MainInfo must exist before the dialog is built, as it is dereferenced unchecked. The
// widgets have the dialog as parent, so Qt deletes them with it.
TdlgBeginCapture::TdlgBeginCapture(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgBeginCapture"));
    setWindowTitle(QStringLiteral("Start Capture"));
    auto* grid = new QGridLayout(this);
    labelImageFormat = Named(new QLabel(QStringLiteral("Image format"), this), "labelImageFormat");
    ComboBoxImageFormat = Named(new QComboBox(this), "ComboBoxImageFormat");
    // Position 0 is the one format with a quality setting, and the code tests for it by index. The
    // limit of 5 used when the stored index is loaded matches the number of items here.
    ComboBoxImageFormat->addItems({QStringLiteral("ZOV2 "), QStringLiteral("UYVY"),
                                   QStringLiteral("24 bit RGB"), QStringLiteral("16 bit RGB"), QString()});
    labelQuality = Named(new QLabel(QStringLiteral("Quality"), this), "labelQuality");
    CSpinEditZOV2Quality = Named(new QSpinBox(this), "CSpinEditZOV2Quality");
    CSpinEditZOV2Quality->setRange(0, 9);
    labelFrameRate = Named(new QLabel(QStringLiteral("Frame rate"), this), "labelFrameRate");
    ComboBoxDefaultFrameRate = Named(new QComboBox(this), "ComboBoxDefaultFrameRate");
    for (const auto& item : capture::kFrameRateItems)
        ComboBoxDefaultFrameRate->addItem(QString::fromLatin1(item.text));
    checkboxUseTimeInterval =
        Named(new QCheckBox(QStringLiteral("Time limit (seconds)"), this), "checkboxUseTimeInterval");
    cspinUseTimeInterval = Named(new QSpinBox(this), "cspinUseTimeInterval");
    cspinUseTimeInterval->setRange(1, 35000000);
    CheckBoxAudioCapture =
        Named(new QCheckBox(QStringLiteral("Capture audio"), this), "CheckBoxAudioCapture");
    ComboBoxAudioOption = Named(new QComboBox(this), "ComboBoxAudioOption");
    for (const char* item : kAudioItems) ComboBoxAudioOption->addItem(QString::fromLatin1(item));
    labelCaptureFileName = Named(new QLabel(QStringLiteral("Capture file"), this), "labelCaptureFileName");
    editCaptureFileName = Named(new QLineEdit(this), "editCaptureFileName");
    btnBrowseVideoCapture = Named(new QPushButton(QStringLiteral("Browse"), this), "btnBrowseVideoCapture");
    btnSetVideo = Named(new QPushButton(QStringLiteral("Video Format"), this), "btnSetVideo");
    btnSetVideo->hide();
    CheckBoxAskBeforeCapture =
        Named(new QCheckBox(QStringLiteral("Show next time before video capture"), this),
              "CheckBoxAskBeforeCapture");
    dbtnStart = Named(new QPushButton(QStringLiteral("Start"), this), "dbtnStart");
    dbtnCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "dbtnCancel");

    // The last widget placed in a row advances the counter with row++, so a widget added to a row
    // must go before that call.
    int row = 0;
    grid->addWidget(labelImageFormat, row, 0);
    grid->addWidget(ComboBoxImageFormat, row, 1);
    grid->addWidget(labelQuality, row, 2);
    grid->addWidget(CSpinEditZOV2Quality, row++, 3);
    grid->addWidget(labelFrameRate, row, 0);
    grid->addWidget(ComboBoxDefaultFrameRate, row++, 1);
    grid->addWidget(checkboxUseTimeInterval, row, 0);
    grid->addWidget(cspinUseTimeInterval, row++, 1);
    grid->addWidget(CheckBoxAudioCapture, row, 0);
    grid->addWidget(ComboBoxAudioOption, row++, 1);
    grid->addWidget(labelCaptureFileName, row, 0);
    grid->addWidget(editCaptureFileName, row, 1, 1, 2);
    grid->addWidget(btnBrowseVideoCapture, row++, 3);
    grid->addWidget(btnSetVideo, row, 0);
    grid->addWidget(CheckBoxAskBeforeCapture, row++, 1, 1, 3);
    grid->addWidget(dbtnStart, row, 2);
    grid->addWidget(dbtnCancel, row, 3);

    TMainInfo& m = *MainInfo;
    CheckBoxAskBeforeCapture->setChecked(m.CAPTUREASK);
    // A stored index outside 0 to 4 selects the first format.
    ComboBoxImageFormat->setCurrentIndex(
        m.CAPTUREIMAGEFORMATINDEX >= 0 && m.CAPTUREIMAGEFORMATINDEX < 5 ? m.CAPTUREIMAGEFORMATINDEX : 0);
    ComboBoxDefaultFrameRate->setCurrentIndex(capture::FrameRateItemIndex(m.CAPTUREFRAME));
    CSpinEditZOV2Quality->setValue(m.CodecQuality);
    m.CodecQuality = profile::GetInt("system.ini", appcore::kDriverSection, "ZOV2QL", 5);
    // The quality controls are set by hand here because the handler that follows the combo box is
    // not connected yet.
    const bool codec = ComboBoxImageFormat->currentIndex() == 0;
    labelQuality->setVisible(codec);
    CSpinEditZOV2Quality->setVisible(codec);
    CheckBoxAudioCapture->setEnabled(m.MixerPresent);
    ComboBoxAudioOption->setEnabled(m.MixerPresent);
    CheckBoxAudioCapture->setChecked(m.CAPTUREAUDIO);
    // The stored audio format is shown only if audio capture was on; otherwise the list starts at
    // its first entry.
    ComboBoxAudioOption->setCurrentIndex(
        m.CAPTUREAUDIO && m.CAPTUREAUDIOINDEX >= 0 && m.CAPTUREAUDIOINDEX < 12 ? m.CAPTUREAUDIOINDEX : 0);
    checkboxUseTimeInterval->setChecked(m.CAPTUREUSETIMEINTERVAL);
    cspinUseTimeInterval->setValue(m.CAPTUREMAXTIMEINTERVAL);
    cspinUseTimeInterval->setEnabled(m.CAPTUREUSETIMEINTERVAL);
    editCaptureFileName->setText(
        QString::fromStdString(m.CurrentCaptureFile.empty() ? kDefaultCaptureFile : m.CurrentCaptureFile));

    using appcore::TextList;
    using appcore::TextTarget;
    appcore::LocaliseForm(*this, {
                                     {"", TextList::Caption, 6},
                                     {"labelImageFormat", TextList::Label, 78},
                                     {"labelFrameRate", TextList::Label, 14},
                                     {"labelQuality", TextList::Label, 18},
                                     {"CheckBoxAudioCapture", TextList::Label, 17},
                                     {"checkboxUseTimeInterval", TextList::Label, 20},
                                     {"labelCaptureFileName", TextList::Label, 15},
                                     {"CheckBoxAskBeforeCapture", TextList::Label, 24},
                                     {"btnBrowseVideoCapture", TextList::Button, 55},
                                     {"btnBrowseVideoCapture", TextList::Hint, 55, TextTarget::Hint},
                                     {"btnSetVideo", TextList::Button, 67},
                                     {"dbtnStart", TextList::Button, 63},
                                     {"dbtnCancel", TextList::Button, 53},
                                 });

    connect(ComboBoxImageFormat, &QComboBox::currentIndexChanged, this, [this](int i) {
        labelQuality->setVisible(i == 0);
        CSpinEditZOV2Quality->setVisible(i == 0);
    });
    connect(CheckBoxAudioCapture, &QCheckBox::toggled, ComboBoxAudioOption, &QWidget::setEnabled);
    connect(checkboxUseTimeInterval, &QCheckBox::toggled, cspinUseTimeInterval, &QWidget::setEnabled);
    connect(editCaptureFileName, &QLineEdit::editingFinished, this, [this] { CheckFileName(); });
    FixSpinOnLeave(CSpinEditZOV2Quality);
    FixSpinOnLeave(cspinUseTimeInterval);
    connect(btnBrowseVideoCapture, &QPushButton::clicked, this,
            &TdlgBeginCapture::btnBrowseVideoCaptureClick);
    connect(btnSetVideo, &QPushButton::clicked, this, &TdlgBeginCapture::btnSetVideoClick);
    connect(dbtnStart, &QPushButton::clicked, this, &TdlgBeginCapture::dbtnStartClick);
    connect(dbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Completes the name with .avi and makes sure its directory exists, creating it if need be. It
// runs when the edit field is left and again on Start, since a name put in by the browse button
// raises no editingFinished signal. An empty name passes, because Start has its own test for that.
bool TdlgBeginCapture::CheckFileName() {
    QString name = editCaptureFileName->text();
    if (name.isEmpty()) return true;
    // The comparison ignores case, and another extension is kept: CLIP.AVI stays as it is, clip
    // becomes clip.avi and clip.mpg becomes clip.mpg.avi.
    if (QString::fromStdString(prefix::ExtractFileExt(name.toStdString())).toLower() !=
        QLatin1String(".avi")) {
        name += QStringLiteral(".avi");
        editCaptureFileName->setText(name);
    }
    const std::string dir = prefix::ExtractFileDir(name.toStdString());
    std::error_code ec;
    // A name without a directory part is checked against the current directory.
    const std::filesystem::path mapped = prefix::MapPath(dir.empty() ? std::string(".") : dir);
    // create_directory makes one level only, so the parent must already exist. With the error code
    // overloads a failure gives false instead of an exception.
    if (std::filesystem::is_directory(mapped, ec) || std::filesystem::create_directory(mapped, ec))
        return true;
    ui::MessageBox(QStringLiteral("Cannot create ") + QString::fromStdString(dir) +
                   QStringLiteral(" directory. Please fill another filename.."));
    // The rejected name is replaced by the default, and the false result keeps Start from going
    // on.
    editCaptureFileName->setText(QString::fromLatin1(kDefaultCaptureFile));
    return false;
}

void TdlgBeginCapture::dbtnStartClick() {
    if (editCaptureFileName->text().isEmpty()) {
        ui::MessageBox(QStringLiteral("Please fill capture file name ..."));
        return;
    }
    if (!CheckFileName()) return;
    TMainInfo& m = *MainInfo;
    // Read only after CheckFileName, which may have added the extension to the text.
    const std::string name = editCaptureFileName->text().toStdString();
    // The counter restarts only for a different name; starting again with the same file leaves
    // CaptureCounter and CAPTUREFILENAME alone.
    if (name != m.CurrentCaptureFile) {
        m.CaptureCounter = 0;
        m.CAPTUREFILENAME = name;
    }
    m.CurrentCaptureFile = name;
    m.CAPTUREIMAGEFORMATINDEX = ComboBoxImageFormat->currentIndex();
    // A combo box with no selection reports -1, which max turns into the first entry.
    m.CAPTUREFRAME = capture::kFrameRateItems[std::max(0, ComboBoxDefaultFrameRate->currentIndex())].rate;
    m.CodecQuality = CSpinEditZOV2Quality->value();
    m.CAPTUREAUDIO = CheckBoxAudioCapture->isChecked();
    m.CAPTUREAUDIOINDEX = ComboBoxAudioOption->currentIndex();
    m.CAPTUREUSETIMEINTERVAL = checkboxUseTimeInterval->isChecked();
    // With the limit switched off, the previous number of seconds is kept for the next time the
    // dialog opens.
    if (m.CAPTUREUSETIMEINTERVAL) m.CAPTUREMAXTIMEINTERVAL = cspinUseTimeInterval->value();

    if (CaptureProject) {
        CaptureProject->SetVideoFormat(m.CAPTUREIMAGEFORMATINDEX, m.CAPTUREIMAGESIZEINDEX, 0, 0);
        CaptureProject->SetAudioFormat(m.CAPTUREAUDIOINDEX);
        if (m.CAPTUREIMAGEFORMATINDEX == 0) CaptureProject->SetCodecQuality(m.CodecQuality);
    }
    // Only the first image format gets kind 2, and only that kind goes through the mode and
    // overlay steps below.
    m.RecordingKind = m.CAPTUREIMAGEFORMATINDEX == 0 ? 2 : 0;
    if (m.RecordingKind == 2) {
        m.Mode = 4;
        if (m.PLAYBACKUSEOVERLAY) {
            // The still is grabbed before the overlay is disallowed and the driver reconnected, so
            // it comes from the connection as it was until now.
            const std::string still = m.DataDir + "captmp.bmp";
            if (CaptureProject && CaptureProject->GrabFrameToFile(still))
                CaptureProject->Host().ShowStillPicture(still);
            if (CaptureProject) CaptureProject->SetOverlayAllowed(false);
            // Without a project, or if reconnecting fails, the dialog closes as rejected and
            // RunBeginCapture returns false. The settings stored above remain in MainInfo, but
            // CAPTUREASK is not updated.
            if (!CaptureProject || !CaptureProject->Host().ReconnectCaptureDriver(false)) {
                reject();
                return;
            }
        }
    }
    m.CAPTUREASK = CheckBoxAskBeforeCapture->isChecked();
    accept();
}

void TdlgBeginCapture::btnBrowseVideoCaptureClick() {
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgBrowseCaptureFile"));
    dialog.setNameFilter(QStringLiteral("AVI file name (*.avi)"));
    // The chosen path goes in as it is; the extension and directory are checked on Start at the
    // latest.
    if (ui::ModalRunner::Exec(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        editCaptureFileName->setText(dialog.selectedFiles().first());
}

void TdlgBeginCapture::btnSetVideoClick() {
    if (CaptureProject) {
        CaptureProject->ChooseVideoFormat();
        CaptureProject->Host().ResizeVideo(MainInfo->VideoWidth, MainInfo->VideoHeight, true);
        CaptureProject->Host().ShowModeControls();
    }
    // ChooseVideoFormat may have changed the stored format, so the list is set from MainInfo
    // again; a change of position also updates the quality controls through the connected handler.
    ComboBoxImageFormat->setCurrentIndex(
        MainInfo->CAPTUREIMAGEFORMATINDEX < 5 ? MainInfo->CAPTUREIMAGEFORMATINDEX : 0);
    activateWindow();
}

bool RunBeginCapture() {
    TdlgBeginCapture dialog;
    return ui::ModalRunner::Exec(dialog) == QDialog::Accepted;
}
