// TfrmShowVideo: the live video window (window class "VISTREL"). A television set around the video
// panel; the overlay's picture shows in the panel; the on-screen display, the channel label and the
// status line lie over it; a tool strip with the status text and seven buttons below.
// These two windows (with app/main_window.h) are the full forms that take the place of the start-up
// shells; start-up creates TfrmShowVideo as the main form and it creates the main window.
#pragma once

#include "display/direct_draw.h"

#include <QLabel>
#include <QWidget>
#include <atomic>
#include <memory>

class QMenu;
class QAction;
class QTimer;
class QToolButton;
class QImage;

class TfrmShowVideo;

// The video panel: paints the overlay's current picture where the key colour would show.
class QPainter;

class TVideoPanel : public QWidget {
    Q_OBJECT
public:
    explicit TVideoPanel(TfrmShowVideo* owner);
    ~TVideoPanel() override;
    // The picture last painted (the overlay's source converted to RGB), for tests and snapshots.
    QImage LastPicture() const;
    // Playback that draws frames onto the screen itself (not through the overlay): the panel then shows
    // the screen's memory under it instead of the key colour and the overlay.
    void ShowScreen(bool on);
    bool ShowsScreen() const { return showsScreen_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    TfrmShowVideo* owner_;
    int listener_ = 0;
    std::atomic<bool> updatePending_{false};
    std::shared_ptr<QImage> picture_;
    bool showsScreen_ = false;
    void PaintScreen(QPainter& g, const QRect& mine);
};

class TfrmShowVideo : public QWidget, public TOverlayWindow {
    Q_OBJECT
public:
    explicit TfrmShowVideo(QWidget* parent = nullptr);
    ~TfrmShowVideo() override;

    // Operations for other parts.
    void RefreshForMode(int mode);
    void SetToolbarEnabled(bool busy);
    void CenterOnScreen();
    void ShowOSD();
    void HideOSD();
    void PaintOSDSelection();
    void LayoutOSD();
    void OSDKey(uint16_t vk);
    void ShowStatus(int kind);
    // A line of its own in the status line for a while (a video source's failure).
    void ShowStatusText(const QString& text);
    void HideStatus();
    void ShowCapturePreview();
    void HideCapturePreview();
    void StartDigitEntry(int digit);
    void StopTypingTimer();
    void HideChannelLabel();
    void ShowChannelLabel(const QString& text, bool startTimer);

    class TfrmMainWindow* MainWindow() const;

    // Presentation changes of the mode operations.
    void ShowFullScreenView();
    void RestoreWindowView();
    void ShowAsWallpaper();
    void LeaveWallpaperView();
    void UpdateOverlayPlacement();
    void SetPictureSize(int width, int height);
    void SetTopmost(bool on);
    void StartRemoteTimer();

    // Handlers.
    void KeyUp(uint16_t vk, uint8_t shift);
    void btnShowOSDSetupClick();
    void labelVideoResolutionClick();
    void FormMouseDown(Qt::MouseButton button, const QPoint& globalPos);
    void FormMouseMove(const QPoint& globalPos);
    void FormMouseUp(Qt::MouseButton button);
    void timerCheckOverlayTimer();
    void timerDisplayChannelTimer();
    void timerDisplayStatusTimer();
    void HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void AgentCommand(uint32_t wParam);

    // TOverlayWindow.
    vistrel::ddraw::Rect PanelScreenRect() const override;
    bool Minimized() const override;
    std::vector<vistrel::ddraw::Rect> VisibleRects() const override;
    void InvalidateWindow() override { update(); }
    void SetCheckTimer(bool on) override;
    void PaintCaptureWindow() override;
    void OverlayLostForGood() override;

    // Window state.
    bool Dragging = false;
    QPoint DragPoint;
    bool FrontToggle = false;
    bool Resizable = true;
    bool TrackSize = false;
    bool PreviewShown = false;
    int OsdBrightness = 128, OsdContrast = 128, OsdSaturation = 128, OsdHue = 128;
    bool ShowTVSet = true;

    // Controls.
    TVideoPanel* panelShow;
    QLabel* imageCapturePreview;
    QWidget* captureWindow = nullptr;
    QLabel *labelChannelName, *panelDisplayStatus;
    QLabel *panelBrightness, *panelContrast, *panelSaturation, *panelHue;
    QLabel *panelBarBrightness, *panelBarContrast, *panelBarSaturation, *panelBarHue;
    QLabel *panelAdjustBrightness, *panelAdjustContrast, *panelAdjustSaturation, *panelAdjustHue;
    QLabel *panelValueBrightness, *panelValueContrast, *panelValueSaturation, *panelValueHue;
    QLabel *panelVideoConnecter, *panelComposite, *panelSVideo, *panelTuner;
    QWidget* panelToolBar;
    QWidget* panelStatus;
    QLabel *labelVideoStatus, *labelVideoResolution;
    QToolButton *btnEnableAlwaysOnTop, *btnDisableAlwaysOnTop, *btnZoomIn, *btnZoomOut, *btnShowOSDSetup,
        *btnMinimizeAll, *btnExit;
    QTimer *timerCheckOverlay, *timerRemoteControl, *timerCalcKeyPress, *timerDisplayChannel,
        *timerDisplayStatus;
    QMenu* PopupMenu;
    QAction *itemAlwaysOnTop, *itemZoomIn, *itemZoomOut, *itemSnapshot, *itemCaptureFrames, *itemCaptureVideo,
        *itemStartTimeShifting, *itemFullScreen, *itemWallPaper, *itemPlay, *itemPause, *itemStop,
        *itemShowCapturedLibrary, *itemHideCapturedLibrary, *itemShowChannelIndex, *itemSetup, *itemExit;
    QMenu* itemSwitchTo;
    QAction *itemComposite, *itemSVideo, *itemTVTuner;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void closeEvent(QCloseEvent*) override;

private:
    void BuildOsd();
    void BuildToolBar();
    void BuildPopupMenu();
    void Localise();
    void StartOverlay();
    QLabel* OsdLabel(const char* name, const QString& text = QString());
    QLabel* BarFill(int item) const;
    QLabel* ValuePanel(int item) const;
    int& OsdValue(int item);
    void SetOsdValue(int item, int value);
    void OsdItemClicked(int item, int part, const QPoint& pos);
    QWidget* OsdParent() const;
    bool resizing_ = false;
    bool fullScreenView_ = false;
    QPoint normalPos_; // the window's place before full screen
};
