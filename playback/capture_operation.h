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

// Calls into the windows, the playback engine and the capture operations above this layer; an unset
// hook does nothing (and answers false).
struct TOperationHooks {
    std::function<TVolumeLine*()> Volume;
    // The main window's frame (top + height places this window).
    std::function<QRect()> MainWindowFrame;
    std::function<bool()> StartTimeShiftPlayback;
    std::function<bool()> StopCapture;
    // Playback engine.
    std::function<bool()> EngineActive;
    std::function<bool()> EnginePlaying;
    std::function<void(int kind, int p1, int p2)> SetEffect;
    std::function<void()> PlayFromReplay;
    std::function<void()> TakeReplayThumbnail;
    std::function<void()> EndReplayMark;
    std::function<void()> ClosePlayback;
    std::function<void(bool on)> ShowCapture; // the engine's show-capture state (pause, panel, status)
    std::function<void()> PlayForwardNormal;
};
TOperationHooks& OperationHooks();

// Lets the capture engine write into this window (status memo, disk labels, the Play button).
void InstallOperationWindowHooks();

} // namespace vistrel::playback
