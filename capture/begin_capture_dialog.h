// The start-capture dialog: the user checks and changes the capture settings before a video capture.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TdlgBeginCapture : public QDialog {
    Q_OBJECT
public:
    explicit TdlgBeginCapture(QWidget* parent = nullptr);

    QLabel* labelImageFormat;
    QComboBox* ComboBoxImageFormat;
    QLabel* labelQuality;
    QSpinBox* CSpinEditZOV2Quality;
    QLabel* labelFrameRate;
    QComboBox* ComboBoxDefaultFrameRate;
    QCheckBox* checkboxUseTimeInterval;
    QSpinBox* cspinUseTimeInterval;
    QCheckBox* CheckBoxAudioCapture;
    QComboBox* ComboBoxAudioOption;
    QLabel* labelCaptureFileName;
    QLineEdit* editCaptureFileName;
    QPushButton* btnBrowseVideoCapture;
    QPushButton* btnSetVideo;
    QCheckBox* CheckBoxAskBeforeCapture;
    QPushButton* dbtnStart;
    QPushButton* dbtnCancel;

    void dbtnStartClick();
    void btnBrowseVideoCaptureClick();
    void btnSetVideoClick();
    // Steps on leaving the file-name edit: ".avi" appended, the folder made. False (with the message) when
    // the folder cannot be made.
    bool CheckFileName();
};

// Runs the dialog modally; true unless it was cancelled.
bool RunBeginCapture();

namespace vistrel::capture {
// The frame-rate list: item text and thousandths of a frame per second.
struct TFrameRateItem {
    const char* text;
    int32_t rate;
};
extern const TFrameRateItem kFrameRateItems[32];
// Index of a rate in the list; 0 when it is not there.
int FrameRateItemIndex(int32_t rate);
} // namespace vistrel::capture
