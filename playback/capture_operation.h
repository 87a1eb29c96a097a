// The capture operation window: the small borderless panel under the main window while the application
// captures, records for time shifting or plays back. It shows the capture or playback status, the
// captured size and free disk space, a volume control, and the buttons of the mode.
#pragma once

#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QCheckBox;
class QToolButton;

class TfrmCaptureOperation : public QWidget {
    Q_OBJECT
public:
    explicit TfrmCaptureOperation(QWidget* parent = nullptr);
    ~TfrmCaptureOperation() override;

    void RefreshOperationWindow();
    void EnableAudioControls();
    void DisableAudioControls();

    void btnDecVolumeClick();
    void btnIncVolumeClick();
    void btnMuteOnClick();
    void btnMuteOffClick();
    void btnFilterClick();
    void btnPlayTimeShiftClick();
    void btnStopRecordingClick();
    void btnCaptureFramesClick();
    void btnExitClick();
    void CheckBoxUseBobClick();
    void CheckBoxShowCaptureClick();
    void imageReplayDblClick();

    QPlainTextEdit* memoStatus;
    QPlainTextEdit* memoPlayStatus;
    QLabel *labelCaptured, *labelCapturedSize;
    QLabel *labelCurrentHDSpace, *labelCurrentHDFreeSpace;
    QLabel *labelTotalHDSpace, *labelTotalHDFreeSpace;
    QLabel* labelVolume;
    QProgressBar* ProgressBarVolume;
    QToolButton *btnDecVolume, *btnIncVolume, *btnMuteOn, *btnMuteOff;
    QLabel* labelPlaybackRate;
    QLabel* imageReplay;
    QLabel* imageBookmarkDot;
    QPushButton *btnBookmarkOn, *btnBookmarkOff, *btnFilter, *btnPlayTimeShift, *btnStopRecording;
    QPushButton *btnCaptureFrames, *btnExit;
    QCheckBox* CheckBoxUseBob;
    QLabel* labelUseBob;
    QCheckBox* CheckBoxShowCapture;
    QLabel* labelShowCaptureWindow;
    QMenu* PopupMenuFilter;

    // Shows the captured size and the free space of the capture drive.
    void SetDiskLabels(const QString& captured, const QString& free);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Localise();
    void LayoutTexts();
    void WriteVolume();

    int formWidth_ = 209;
    bool dragging_ = false;
    QPoint lastPoint_;
};

// The form while it is shown (null otherwise).
extern TfrmCaptureOperation* frmCaptureOperation;
extern bool CaptureOperationShown;

void ShowOperationWindow();
// Puts the open window right under the main window's lower edge (which moves when the playback panel
// opens or closes).
void PlaceOperationWindow();
void CloseOperationWindow();
void RefreshOperationWindow();
void EnableAudioControls();
void DisableAudioControls();

namespace vistrel::playback {

// The effect menu: item text and the values it passes to the engine's SetEffect.
struct TEffectItem {
    const char* text;
    int kind, parameter1, parameter2;
};
inline constexpr TEffectItem kEffectItems[] = {
    {"Normal", 0, 0, 0},    {"Gray Level", 10, 0, 0}, {"Invert", 11, 0, 0},   {"Sharpen", 13, 10, 0},
    {"Flip", 7, 0, 0},      {"Flop", 8, 0, 0},        {"Gaussian", 15, 5, 0}, {"Emboss", 14, 0, 0},
    {"Mosaic", 12, 10, 10}, {"Twist", 19, 50, 0},     {"Fish Eye", 18, 1, 0}, {"Split Blur", 17, 10, 0},
    {"Spray", 16, 10, 0},
};

// The mixer line whose volume the window shows: destination 0, its master control.
class TVolumeLine {
public:
    virtual ~TVolumeLine() = default;
    // Left and right volume 0..65535 and the mute state; false when the line cannot be read.
    virtual bool Read(uint32_t& left, uint32_t& right, bool& mute) = 0;
    virtual bool Write(uint32_t left, uint32_t right, bool mute) = 0;
};

// Volume step of the buttons: one twentieth of the range.
inline constexpr int kVolumeStep = 3276;

// Module state that outlives the form.
struct TOperationState {
    bool muted = false;
    uint32_t left = 0, right = 0;
};
TOperationState& OperationState();

// What the window asks of the application above it: the mixer line it shows, where the main window is,
// and the capture operations behind its Play, Stop and Exit buttons. Connected at start-up.
class TOperationHost {
public:
    // The master line of the mixer the main window opened; nullptr when there is none.
    virtual TVolumeLine* Volume() = 0;
    // The main window's frame (top + height places this window).
    virtual QRect MainWindowFrame() = 0;
    virtual bool StartTimeShiftPlayback() = 0;
    virtual bool StopCapture() = 0;
    // Ends playback; while a capture runs, only its playback.
    virtual void ClosePlayback() = 0;
    // "Show capture window": the running capture takes the playback picture's place (on) until the box
    // is cleared.
    virtual void ShowCapture(bool on) = 0;

protected:
    ~TOperationHost() = default;
};
void ConnectOperationHost(TOperationHost* host);

// The window as the capture engine writes into it (status memo, disk labels, the Play button); each
// does nothing while the window is not shown.
bool OperationWindowShown();
void OperationMemoClear();
void OperationMemoAdd(const std::string& line);
bool OperationMemoVisible();
void OperationDiskLabels(const std::string& captured, const std::string& free);
bool OperationPlayButtonEnabled();
void OperationEnablePlayButton();

} // namespace vistrel::playback
