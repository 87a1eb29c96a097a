// The setup dialog: the one modal dialog in which the user edits the persistent settings — picture and
// deinterlacing of the live video, capture format and files, snapshot and playback options, and the
// tuner's country, reception and channel list. Most choices are stored when the dialog closes with OK;
// the picture sliders, the standard, the capture size and format and the driver's own dialogs act at
// once. Cancel undoes the picture and the channel check boxes only.
//
// Also here: the additional-path dialog (the driver's ZOVX_OUT and ZOVX_PLAYBACK keys), the audio format
// chooser behind "User define", the capture driver's compression dialog, and the operations other
// windows call: OpenSetupDialog, ReadCaptureAudioFormat, EnsureSpinValue.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QWidget;

class TdlgSetting : public QDialog {
    Q_OBJECT
public:
    explicit TdlgSetting(QWidget* parent = nullptr);
    ~TdlgSetting() override;

    QTabWidget* PageControl;
    QWidget* sheetVideoSource;
    QWidget* sheetCapture;
    QWidget* sheetPlayback;
    QWidget* sheetTuner;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // Video Source page.
    QGroupBox* GroupBoxDisplayMethod;
    QRadioButton* RadioButtonBOB;
    QRadioButton* RadioButtonWEAVE;
    QGroupBox* GroupBoxScanOption;
    QRadioButton* RadioButtonNormal;
    QRadioButton* RadioButtonSkipOdd;
    QRadioButton* RadioButtonSkipEven;
    QLabel* label1VideoStandard;
    QComboBox* comboxVideoStandard;
    QLabel* labelBrightness;
    QLabel* labelContrast;
    QLabel* labelSaturation;
    QLabel* labelHue;
    QSlider* SlideBarBrightness;
    QSlider* SlideBarContrast;
    QSlider* SlideBarSaturation;
    QSlider* SlideBarHue;
    QLabel* labelBrightnessValue;
    QLabel* labelContrastValue;
    QLabel* labelSaturationValue;
    QLabel* labelHueValue;
    QCheckBox* checkboxPreFiltering;
    QPushButton* btnResetVideo;

    // Capture page.
    QGroupBox* GroupBoxVideoCapture;
    QCheckBox* CheckBoxRecordingNumbered;
    QRadioButton* RadioButtonUseZOV2;
    QGroupBox* GroupBoxZOVAZOV2;
    QLabel* labelImageFormat;
    QComboBox* ComboBoxImageFormat;
    QLabel* labelImageSize;
    QComboBox* ComboBoxImageSize;
    QLabel* labelFrameRate;
    QComboBox* ComboBoxDefaultFrameRate;
    QLabel* labelQuality;
    QSpinBox* CSpinEditZOV2Quality;
    QCheckBox* CheckBoxEnableAbove2G;
    QPushButton* btnSetCaptureSearchingPath;
    QRadioButton* RadioButtonUseVFWDefault;
    QGroupBox* GroupBoxUseVFW;
    QLabel* labelSetVideoFormat;
    QPushButton* btnSetVideoFormat;
    QLabel* labelSetVideoCodec;
    QPushButton* btnSetVideoCodec;
    QCheckBox* CheckBoxAudioCapture;
    QComboBox* ComboBoxAudioOption;
    QLabel* labelCaptureFilename;
    QLineEdit* editCaptureFileName;
    QPushButton* btnBrowseVideoCapture;
    QCheckBox* CheckBoxAskBeforeCapture;
    QCheckBox* checkboxUseTimeInterval;
    QSpinBox* cspinUseTimeInterval;
    QCheckBox* CheckBoxHDSpaceLimit;
    QSpinBox* CSpinEditFileSizeLimit;
    QSpinBox* CSpinEditReservedHDSpace;
    QLabel* labelAdditionalPath;

    // Snapshot/Playback page.
    QGroupBox* GroupBoxSnapShot;
    QCheckBox* CheckBoxSnapShotNumbered;
    QLabel* labelSnapshotColor;
    QRadioButton* RadioButton8Bit;
    QRadioButton* RadioButton16Bit;
    QRadioButton* RadioButton24Bit;
    QLabel* labelSanpshotFilename;
    QLineEdit* editSnapShotFileName;
    QPushButton* btnBrowseSanpShot;
    QGroupBox* GroupBoxPlayback;
    QCheckBox* CheckBoxUseBobPlayback;
    QCheckBox* CheckBoxPlayInTheSameWindow;
    QCheckBox* CheckBoxAutoStopTimeShifting;
    QCheckBox* CheckBoxPlaybackUseOverlay;
    QCheckBox* CheckBoxUseYV12Format;
    QGroupBox* GroupBoxLanguage;

    // TV Tuner page.
    QGroupBox* GroupBoxCableStandard;
    QRadioButton* RadioButtonUseDefaultTable;
    QComboBox* ComboBoxNation;
    QGroupBox* GroupBoxTVTable;
    QRadioButton* RadioButtonAir;
    QRadioButton* RadioButtonCable;
    QCheckBox* CheckBoxUseLocalIF;
    QRadioButton* RadioButtonAutoFind;
    QComboBox* ComboBoxAutoFind;
    QPushButton* btnAutoScan;
    // Table row r - 1 is grid row r (1..130); the header row is the table's own header. Columns:
    // 0 channel, 1 selected (check box), 2 name, then hidden: 3 password (shown masked, the text kept
    // in the item's user data), 4 tuner word, 5 frequency.
    QTableWidget* gridChannel;
    QPushButton* btnReAssignChannel;
    QPushButton* btnSelectAll;
    QPushButton* btnUnSelectAll;
    QPushButton* btnTuning;

    int32_t NewBrightness = 0, NewContrast = 0, NewSaturation = 0, NewHue = 0;
    int32_t OpenBrightness = 0, OpenContrast = 0, OpenSaturation = 0, OpenHue = 0;
    int32_t DialogNationCode = 0;
    std::string SnapshotName;
    std::string CaptureName;
    std::array<uint8_t, 131> RowSelected{};
    QString ScanQuestion;
    bool Above2GNotice = false;

    // Handlers, by the control and event they belong to.
    void SlideBarChange(int which, int position); // 0 brightness, 1 contrast, 2 saturation, 3 hue
    void btnResetVideoClick();
    void DisplayMethodClick(QRadioButton* radio);
    void ScanOptionClick(QRadioButton* radio);
    void comboxVideoStandardChange();
    void RadioButtonUseZOV2Click();
    void RadioButtonUseVFWDefaultClick();
    void ComboBoxImageFormatChange();
    void ComboBoxImageSizeChange();
    void CheckBoxEnableAbove2GClick();
    void btnSetCaptureSearchingPathClick();
    void btnSetVideoFormatClick();
    void btnSetVideoCodecClick();
    void CheckBoxAudioCaptureClick();
    void ComboBoxAudioOptionChange();
    void checkboxUseTimeIntervalClick();
    void editSnapShotFileNameExit();
    void btnBrowseSanpShotClick();
    void editCaptureFileNameExit();
    void btnBrowseVideoCaptureClick();
    void RadioButtonUseDefaultTableClick();
    void RadioButtonAutoFindClick();
    void RadioButtonAirClick();
    void RadioButtonCableClick();
    void ComboBoxNationChange();
    void ComboBoxAutoFindChange();
    void btnAutoScanClick();
    void btnSelectAllClick();
    void btnUnSelectAllClick();
    void btnReAssignChannelClick();
    void btnTuningClick();
    void GridCheckClick(int row);
    void RefillChannelGrid();
    // OK: stores the settings, then refreshes the windows; the dialog closes with OK.
    void btnOKClick();
    // Cancel: the decoder and the channel check boxes back to what they were; closes with Cancel.
    void btnCancelClick();

    // Grid texts by grid row r (1..130).
    QString ChannelCell(int r) const;
    QString NameCell(int r) const;
    QString PasswordCell(int r) const;
    void SetNameCell(int r, const QString& text);
    void SetPasswordCell(int r, const QString& text);
    bool RowChecked(int r) const;

    void reject() override; // Esc and the close box act as Cancel

private:
    void FormCreate();
    void Localise();
    void ApplySetup();
    void ReloadTableWordsAndFrequencies();
    void CheckOnly(QRadioButton* radio, std::initializer_list<QRadioButton*> group);
    bool closing_ = false;
};

class TdlgSetAdditionalPath : public QDialog {
    Q_OBJECT
public:
    explicit TdlgSetAdditionalPath(QWidget* parent = nullptr);
    QLabel* labelOutputDirectory;
    QLineEdit* editOutputDirectory;
    QLabel* labelSearchingPath;
    QLineEdit* editSearchingPath;
    QLabel* labelSeparateTip;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    void btnOKClick();
};

// The audio-format chooser of "User define": the PCM formats the card's capture supports.
class TdlgChooseAudioFormat : public QDialog {
    Q_OBJECT
public:
    explicit TdlgChooseAudioFormat(QWidget* parent = nullptr);
    QComboBox* ComboBoxFormat;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// The capture driver's compression dialog: the compressor of captured pictures and its quality.
class TdlgVideoCompression : public QDialog {
    Q_OBJECT
public:
    explicit TdlgVideoCompression(QWidget* parent = nullptr);
    QComboBox* ComboBoxCompressor;
    QSpinBox* SpinQuality;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// The dialog while it exists, else nullptr.
extern TdlgSetting* dlgSetting;

// Opens the setup dialog on a page (0 Video Source, 1 Capture, 2 TV Tuner, 4 Snapshot/Playback) and
// returns its result.
int OpenSetupDialog(int page);
// Reads the capture window's audio format into AudioChannels, AudioSamplesPerSec, AudioBitsPerSample.
bool ReadCaptureAudioFormat();
// "User define": the format chooser; the chosen format goes to the capture window at once.
void ChooseAudioFormat();
// A spin edit whose text is not a whole decimal number gets its minimum.
void EnsureSpinValue(QSpinBox* spin);
void OpenAdditionalPathDialog();

namespace vistrel::app {

// Frame-rate list: 32 rates in thousandths and their texts.
inline constexpr int kFrameRateCount = 32;
int32_t FrameRateAt(int index);
QString FrameRateText(int index);
// Index of the first entry equal to rate, 0 when none is.
int FrameRateIndex(int32_t rate);

// The decoder values the sliders write for a picture value.
inline uint8_t ContrastRegister(int v) {
    return uint8_t(v / 2);
}
inline uint8_t SaturationRegister(int v) {
    return uint8_t(v / 2);
}
inline uint8_t HueRegister(int v) {
    return uint8_t((v + 128) % 256);
}

// Edit-leaving rule of a file name: appends ext unless the lower-case extension already is ext.
std::string WithExtension(const std::string& name, const std::string& ext);

} // namespace vistrel::app
