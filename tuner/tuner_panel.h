// The tuner panel: a small borderless window under the left end of the main window while the tuner is
// the video input — key pad, channel up/down and recall, volume bar with its buttons, mute and SAP
// boxes, and the buttons that open the channel index, a channel scan, the tuner setup page and the fine
// tuning dialog. The key map, the remote control, the timer recording and the video window press its
// controls through PressTunerPanelControl. Everything here runs on the user-interface thread.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QCheckBox;
class QToolButton;

namespace vistrel::tuner {
class TPictureButton;
class TColorButton;
} // namespace vistrel::tuner

class TfrmTunerPanel : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTunerPanel(QWidget* parent = nullptr);

    // false until FormCreate has set the controls; the check-box handlers change no state before.
    bool Created = false;
    // The panel's copies of the tuner's Muted and StereoMode; only the panel's handlers change them.
    bool PanelMuted = false;
    bool PanelStereoMode = true;
    bool Dragging = false;
    QPoint DragPoint; // last mouse position, screen coordinates

    QLabel* imageBackground;
    vistrel::tuner::TPictureButton* btnNumber[10];
    vistrel::tuner::TPictureButton* btnRecall;
    vistrel::tuner::TPictureButton* btnEnter;
    QLabel* labelChannel;
    vistrel::tuner::TPictureButton* btnDecChannel;
    vistrel::tuner::TPictureButton* btnIncChannel;
    QLabel* labelVolumeDesc;
    vistrel::tuner::TPictureButton* btnDecVolume;
    vistrel::tuner::TPictureButton* btnIncVolume;
    QProgressBar* ProgressBarVolume;
    QCheckBox* CheckBoxSAP;
    QCheckBox* CheckBoxMute;
    vistrel::tuner::TColorButton* dbtnPreview;
    vistrel::tuner::TColorButton* dbtnTuning;
    vistrel::tuner::TColorButton* dbtnScan;
    vistrel::tuner::TColorButton* dbtnSetupCable;
    QToolButton* btnStartVBI;

    // Handlers (also run by the key map, the remote control and the timer recording).
    void DigitClick(int digit);
    void btnEnterClick();
    void brnRecallClick();
    void btnIncChannelClick();
    void btnDecChannelClick();
    void CheckBoxMuteClick();
    void CheckBoxSAPClick();
    void btnIncVolumeClick();
    void btnDecVolumeClick();
    void dbtnScanClick();
    void dbtnSetupCableClick();
    void dbtnTuningClick();
    void dbtnPreviewClick();
    void btnStartVBIClick();
    // The video window's volume-step command: unmute, clear the mute box, bar at step, volume set.
    void SetVolumeStep(int step);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FormCreate();
    void Localise();
    void StepVolume(int delta);
};

// Whether the panel is open, and the open panel (null when closed).
extern bool TunerPanelShown;
extern QPointer<TfrmTunerPanel> frmTunerPanel;

// Opens the panel under the main window (once); false when it could not be created.
bool ShowTunerPanel();
// Closes the panel; false when it was not open.
bool HideTunerPanel();
// Puts the open panel right under the main window's lower edge.
void PlaceTunerPanel();

namespace vistrel::tuner {

// Controls that other windows press on the open panel. The "invert" entries flip a check box without
// running its handler (callers that run a box's handler flip the box themselves).
enum class PanelControl {
    SapClick,
    SapInvert,
    MuteClick,
    MuteInvert,
    VolumeUp,
    VolumeDown,
};
// Presses a control of the open panel; false when the panel is not open.
bool PressTunerPanelControl(PanelControl control);
// The volume-step command (step 0 .. MaxVolume - MinVolume); false when the panel is not open or the
// step is out of range.
bool SetTunerPanelVolumeStep(int step);

} // namespace vistrel::tuner
