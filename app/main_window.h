// TfrmMainWindow: the application's control bar at the top of the screen: menu, picture buttons of
// the current mode, the input controls, and in playback the slider with ten preview pictures.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <array>

// Forward declarations are enough for classes used only through pointers; QLabel, QWidget and
// QDialog need their full headers because classes here derive from them.
class QComboBox;
class QMenu;
class QMenuBar;
class QAction;
class QSlider;
class QTimer;
class QToolButton;
class QPushButton;

namespace vistrel::messages {
class AppMessageEvent;
}

// The up-down control of the channel number: two arrow buttons, Min/Max/Position, no wrap.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);
    // Plain public fields: assigning Position neither clamps it to Min..Max nor emits clicked, so
    // the code that changes it has to keep the range itself.
    int Min = 1, Max = 130, Position = 1;
    QToolButton* btnUp;
    QToolButton* btnDown;
signals:
    void clicked(bool up);
};

// A preview picture that reports double clicks.
class TPreviewImage : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    // The signal has no argument while PreviewDoubleClick takes an index, so the connection of
    // each of the ten pictures has to supply its own number.
    void doubleClicked();

protected:
    // The base handler is not called: it would ignore the event and let it travel on to the parent
    // widget, whereas here the double click ends at the picture.
    void mouseDoubleClickEvent(QMouseEvent*) override { emit doubleClicked(); }
};

// RefreshWindows drives this window by passing MainInfo->Mode to ShowModeControls. The controls
// are public because operations reach into them directly, as SelectStandard does with
// ComboBoxVideoSize.
class TfrmMainWindow : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMainWindow(QWidget* parent = nullptr);
    ~TfrmMainWindow() override;

    // Operations used by other parts.
    void ShowModeControls(int mode, bool relayout);
    void LockControls(bool locked);
    void ShowPlaybackPanel();
    void HidePlaybackPanel();
    void SetPreviewIcon(int index, int size, const QImage& source);
    void ShowTimeLabels();
    void SetVideoSize(int width, int height);

    // Size box helpers for the mode operations.
    void FillSizeBox(bool is525);
    // The caller has to call ComboBoxVideoSizeChange next to apply the entry, as SizeStepUp and
    // SizeStepDown do.
    void SetSizeEntrySilently(int entry);
    // SelectStandard also calls this by hand after restoring the index: a QComboBox sends no
    // change signal when the index stays the same, yet the refilled list may hold another size
    // there.
    void ComboBoxVideoSizeChange();
    void PopupSizeMenu(bool is525, const QPoint& at);
    // The text panelVideoSize shows.
    QString SizeText() const;

    // The application key map (both windows pass keys here).
    void ApplyButtonTexts();

    // Window fields.
    bool ShowButtonText = false;
    bool LargeFonts = false;
    int BarHeight = 95;
    bool ChannelSkip = false;
    bool SliderUpdating = true;
    int AutoStopsSent = 0;

    // Controls.
    QWidget* TileBmpMainMenu;
    // The control pointers have no initialiser, so they must not be read before the construction
    // code has assigned them; a null test does not detect an unassigned one.
    QMenuBar* MainMenu;
    QMenu *submenuLive, *submenuCapture, *submenuPlayback, *submenuSetup, *submenuWindow, *submenuHelp;
    QAction *itemFullScreen, *WallpaerItem, *itemCaptureMode, *itemDirectStartTimeShifting,
        *item1PlaybackMode;
    QAction *itemSanpshot, *itemCaptureFrames, *itemCaptureVideo, *itemStartTimeShifting, *itemLiveMode,
        *item2PlaybackMode;
    QAction *itemPlay, *itemReversePlay, *itemPause, *itemStop, *itemForward, *itemBackward,
        *itemExitPlayback;
    QMenu *itemFastMotion, *itemSlowMotion;
    QAction *item2xSpeed, *item4xSpeed, *itemHalfSpeed, *itemDoubleHalfSpeed;
    QAction *itemSetupVideoSource, *itemSetupCapture, *itemSetupTVTuner, *itemSetupAutoRecording,
        *itemSetupPlayback, *itemShowButtonText;
    QAction *itemAlwaysOnTop, *itemShowCaptureLibrary, *itemHideCaptureLibrary, *itemShowChannelIndex,
        *itemMinimize;
    QAction *itemContents, *itemAbout;

    // The tables in mode_controls.cpp refer to these buttons by objectName, as strings. The
    // compiler does not notice a mismatch, so a rename has to be made in both places.
    QToolButton *obtnLiveMode, *obtnCaptureMode, *obtnPlaybackMode, *obtnStartTimeShifting;
    QToolButton *obtnFullScreenOn, *obtnFullScreenOff, *obtnWallPaperOn, *obtnWallPaperOff;
    QToolButton *obtnSnapShot, *obtnCaptureFrames, *obtnCaptureVideo, *obtnSetup, *obtnSetAutoRec;
    QToolButton *obtnOpen, *obtnClose, *obtnPlay, *obtnReversePlay, *obtnPause, *obtnStop, *obtnForward,
        *obtnBackward, *obtnStepForward, *obtnStepBackward, *obtnTwoSpeed, *obtnFourSpeed, *obtnHalfSpeed,
        *obtn2HalfSpeed;

    QLabel *labelConnecter, *labelVideoStandard, *labeVideoSize, *labelChannel;
    QComboBox *ComboxVideoConnecter, *comboxVideoStandard, *ComboBoxVideoSize;
    QLabel *panelVideoSize, *panelChannelNumber;
    TUpDown* UpDownChannel;

    QWidget* panelPlayback;
    QSlider* SliderBarPos;
    QLabel *labelBeginTime, *labelEndTime;
    // Ten entries, matching the array that TimeLabelTexts returns; the two sizes have to change
    // together.
    std::array<QLabel*, 10> labelTime{};
    QWidget* panelPreview;
    std::array<TPreviewImage*, 10> imagePreviewIcon{};
    QTimer* timerChangeSliderBarPosition;
    QTimer* timerUpdateTimeShiftLable;
    QMenu *PopupMenuNTSCSize, *PopupMenuPALSize;

    // Handlers (named after their controls).
    void ComboxVideoConnecterChange();
    void comboxVideoStandardChange();
    void UpDownChannelClick(bool up);
    void SliderBarPosChange();
    void timerChangeSliderBarPositionTimer();
    void PreviewDoubleClick(int index);
    void itemContentsClick();
    void itemAboutClick();
    void obtnCaptureVideoClick();
    void obtnSetupClick();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void LayoutInputs();
    QToolButton* MakeButton(const char* name, const char* hint, const char* picture);
    QAction* MakeItem(QMenu* menu, const char* name, const char* caption, const char* shortcut = nullptr);
    void BuildMenus();
    void BuildInputs();
    void BuildPlaybackPanel();
    void Localise();
    void Message8012();
    // The flags correspond to liveMenu, captureMenu and playbackMenu of ModeLayout, of which
    // LayoutForMode sets exactly one.
    void PlaceMenus(bool live, bool capture, bool playback);
    QString SliderTime(int position) const;
    QString TotalTime() const;

    QWidget* toolbarArea_;
    bool sizeBoxSilent_ = false;
    int inputsLeft_ = 420;
};

// The About box: modal, freed when closed.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    QLabel* labelProductName;
    QLabel* labelVersion;
    QPushButton* btnExit;
};
