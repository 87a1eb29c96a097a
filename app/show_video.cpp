/*
 * Runs the video window: it paints the live or played picture, lays out the tool bar and the
 * on-screen display, and turns mouse, key and application messages into calls on the rest of the
 * program. New fields reach TVideoPanel through a display-device listener, and the panel copies
 * the overlay or the screen into an image that it draws. MainInfo is the shared state; its Mode
 * decides which widget carries the on-screen labels, which menu items show and whether the overlay
 * or the capture window is refreshed. The constructor builds the widgets first and posts
 * kVideoWindowReady last, and the overlay starts when that message is handled. After a change of
 * size or mode, RefreshForMode brings the controls back in line.
 */
#include "app/show_video.h"
#include "core/error_numbers.h"
#include "app/capture_operations.h"
#include "playback/capture_operation.h"
#include "playback/captured_files.h"
#include "tuner/channel_index.h"
#include "tuner/tuner_panel.h"

#include "core/app_messages.h"
#include "core/error_dialog.h"
#include "hardware/card_control.h"
#include "core/inform_message.h"
#include "core/localise.h"
#include "core/main_info.h"
#include "app/key_handler.h"
#include "app/part_calls.h"
#include "app/main_window.h"
#include "app/mode_controls.h"
#include "app/osd.h"
#include "app/operations.h"
#include "app/pictures.h"
#include "app/remote_control.h"
#include "app/startup_steps.h"
#include "app/tip_dialog.h"
#include "app/video_geometry.h"
#include "platform/ddraw/convert.h"
#include "platform/messages/messages.h"
#include "platform/ui/hand_over.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"
#include "hardware/video_signal.h"
#include "playback/play_movie_base.h"
#include "tuner/auto_scan_dialog.h"
#include "tuner/channel_selection.h"
#include "tuner/tuner_project.h"
#include "tuner/tuner_windows.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

using namespace vistrel::app;
namespace appmsg = vistrel::appmsg;
using vistrel::appcore::CatalogueText;
using vistrel::appcore::TextList;
namespace dd = vistrel::ddraw;

namespace {

const QColor kKeyColour(255, 0, 255); // clFuchsia: the overlay's colour key

// Measures the whole primary screen, task bars included, because the full-screen view covers them.
// With no screen attached, 1024x768 stands in so that centring and clipping still have a size to
// work with.
QSize ScreenSize() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

// Right and bottom are exclusive here, whereas QRect::right() is left + width - 1. A QRect at
// 10,20 of 352x240 becomes 10, 20, 362, 260.
dd::Rect ToRect(const QRect& r) {
    return dd::Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

} // namespace

// --- The video panel -------------------------------------------------------------------------------

TVideoPanel::TVideoPanel(TfrmShowVideo* owner) : QWidget(owner), owner_(owner) {
    setObjectName("panelShow");
    // Qt no longer clears the background before painting, so every path through paintEvent has to
    // fill the whole panel itself; otherwise old pixels would stay visible.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // New fields arrive on the card's clock thread; the panel repaints on the user-interface thread,
    // at most once per pending field.
    listener_ = dd::DisplayDevice::Instance().AddListener([this] {
        // exchange returns the old flag, so the first field queues an update and later ones are
        // dropped until paintEvent clears it. Without the flag, a busy user-interface thread would
        // collect one queued call per field.
        if (!updatePending_.exchange(true)) vistrel::ui::HandOver(this, [this] { update(); });
    });
}

TVideoPanel::~TVideoPanel() {
    // The listener's lambda holds this panel's pointer, so it has to be removed before the panel's
    // memory goes away.
    dd::DisplayDevice::Instance().RemoveListener(listener_);
}

QImage TVideoPanel::LastPicture() const {
    // Gives a null image before the first picture has been painted. QImage shares its pixels until
    // one side writes, so the next paint works on a separate copy and the caller's picture stays
    // as it was.
    return picture_ ? *picture_ : QImage();
}

void TVideoPanel::ShowScreen(bool on) {
    if (showsScreen_ == on) return;
    showsScreen_ = on;
    update();
}

// Shows the part of the primary surface that lies under the panel. mine is in screen coordinates
// and may reach past the surface, so only the common part is converted and then drawn at its
// offset. A panel 352 wide at x = -20 gives a part 332 wide, drawn from x = 20 on; the rest stays
// black.
void TVideoPanel::PaintScreen(QPainter& g, const QRect& mine) {
    g.fillRect(rect(), Qt::black);
    const std::shared_ptr<dd::Surface> screen = dd::DisplayDevice::Instance().Primary();
    if (!screen) return;
    const QRect shown = mine.intersected(QRect(0, 0, screen->Desc().width, screen->Desc().height));
    if (shown.isEmpty()) return;
    if (!picture_ || picture_->size() != shown.size())
        picture_ = std::make_shared<QImage>(shown.size(), QImage::Format_RGB32);
    {
        // The lock lives only in this block, so the surface is released before the image is drawn.
        // When the lock is refused, the black background already painted is what remains.
        auto lock = screen->ReadFront();
        if (!lock) return;
        const dd::PixelFormat& f = screen->Desc().format;
        const int bpp = dd::BytesPerPixel(f);
        if (bpp <= 0) return;
        const std::vector<uint8_t> palette = dd::DisplayDevice::Instance().Palette();
        // The first byte is top * pitch + left * bytes per pixel. With a pitch of 2048, top 10,
        // left 5 and 2 bytes per pixel that is 20480 + 10 = 20490. An empty palette is passed as
        // null.
        dd::ScreenToRgb32(lock.bits() + size_t(shown.top()) * lock.pitch() + size_t(shown.left()) * bpp,
                          lock.pitch(), f, picture_->bits(), int(picture_->bytesPerLine()), shown.width(),
                          shown.height(), palette.empty() ? nullptr : palette.data());
    }
    g.drawImage(shown.topLeft() - mine.topLeft(), *picture_);
}

void TVideoPanel::paintEvent(QPaintEvent*) {
    // Cleared before the surface is read: a field that arrives during the painting queues another
    // update, where clearing it at the end could swallow that field's request.
    updatePending_ = false;
    QPainter g(this);
    dd::OverlayState st;
    const QRect mine(mapToGlobal(QPoint(0, 0)), size());
    if (showsScreen_) {
        PaintScreen(g, mine);
        return;
    }
    // Without a current overlay the panel shows the plain key colour, as it also does below when
    // the overlay lies elsewhere or its surface cannot be read.
    if (!dd::DisplayDevice::Instance().CurrentOverlay(st)) {
        g.fillRect(rect(), kKeyColour);
        return;
    }
    // The overlay's destination is in screen coordinates, like mine; the panel's own position is
    // subtracted further down, just before drawing.
    const QRect dst(st.dst.left, st.dst.top, st.dst.Width(), st.dst.Height());
    if (!dst.intersects(mine)) {
        g.fillRect(rect(), kKeyColour);
        return;
    }
    {
        auto lock = st.surface->ReadFront();
        if (!lock) {
            g.fillRect(rect(), kKeyColour);
            return;
        }
        // Convert the shown part of the overlay from its pixel pairs (the left edge rounded down to a
        // pair, the extra pixel cut off when drawing).
        const int left = st.src.left & ~1;
        // The width counts from the rounded left edge. For a source from 5 to 101, left is 4 and w
        // is 97; the drawing then starts at image column 1 and takes 96 columns, the width asked
        // for.
        const int w = st.src.right - left, h = st.src.Height();
        if (!picture_ || picture_->width() != w || picture_->height() != h)
            picture_ = std::make_shared<QImage>(w, h, QImage::Format_RGB32);
        const auto& fmt = st.surface->Desc().format;
        // UYVY stores two pixels in four bytes, which is why the column offset is left * 2 and why
        // left has to be even. A surface in another format is shown as black.
        if ((fmt.flags & dd::kPfFourCC) && fmt.fourCC == dd::kFourCCUYVY) {
            dd::UyvyToRgb32(lock.bits() + size_t(st.src.top) * lock.pitch() + size_t(left) * 2, lock.pitch(),
                            picture_->bits(), int(picture_->bytesPerLine()), w, h);
        } else {
            picture_->fill(Qt::black);
        }
    }
    // The key colour goes down first because the destination may cover just part of the panel.
    // drawImage then scales the source part to the destination's size.
    g.fillRect(rect(), kKeyColour);
    const QRect target(dst.topLeft() - mine.topLeft(), dst.size());
    g.drawImage(target, *picture_,
                QRect(st.src.left - (st.src.left & ~1), 0, st.src.Width(), st.src.Height()));
}

void TVideoPanel::resizeEvent(QResizeEvent*) {
    // panelShowResize
    if (owner_->TrackSize && MainInfo) {
        // The panel's size becomes the picture size only while TrackSize is set; at other times a
        // resize, such as the one for full screen, leaves the stored size alone.
        MainInfo->VideoWidth = width();
        MainInfo->VideoHeight = height();
    }
    owner_->UpdateOverlayPlacement();
    if (frmMainWindow && MainInfo)
        frmMainWindow->panelVideoSize->setText(QStringLiteral("%1x%2").arg(width()).arg(height()));
    // Has to follow the update of panelVideoSize, since RefreshForMode copies that text into the
    // resolution label.
    if (MainInfo) owner_->RefreshForMode(MainInfo->Mode);
}

void TVideoPanel::mousePressEvent(QMouseEvent* e) {
    // The panel covers much of the window, so its mouse events are handed on. They go as global
    // positions because the window moves during a drag, and positions relative to it would shift
    // along.
    owner_->FormMouseDown(e->button(), e->globalPosition().toPoint());
}
void TVideoPanel::mouseMoveEvent(QMouseEvent* e) {
    owner_->FormMouseMove(e->globalPosition().toPoint());
}
void TVideoPanel::mouseReleaseEvent(QMouseEvent* e) {
    owner_->FormMouseUp(e->button());
}

// --- The window ------------------------------------------------------------------------------------

TfrmShowVideo::TfrmShowVideo(QWidget* parent) : QWidget(parent) {
    setObjectName("frmShowVideo");
    setWindowTitle("Vistrel");
    setWindowIcon(ProgramIcon());
    // A borderless pop-up window.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFocusPolicy(Qt::StrongFocus);
    // The panel comes first among the widgets: BuildOsd makes its labels children of panelShow,
    // and the capture window is placed in it later.
    panelShow = new TVideoPanel(this);
    panelShow->setContextMenuPolicy(Qt::NoContextMenu);
    imageCapturePreview = new QLabel(this);
    imageCapturePreview->setObjectName("imageCapturePreview");
    imageCapturePreview->setScaledContents(true);
    imageCapturePreview->hide();
    BuildOsd();
    BuildToolBar();
    BuildPopupMenu();

    // Timers are created stopped and repeat once started. A handler that should act once per start
    // therefore stops its own timer, as timerDisplayChannelTimer and timerDisplayStatusTimer do.
    auto timer = [this](const char* name, int ms) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        t->setInterval(ms);
        return t;
    };
    timerCheckOverlay = timer("timerCheckOverlay", 200);
    timerRemoteControl = timer("timerRemoteControl", 30);
    timerCalcKeyPress = timer("timerCalcKeyPress", 1000);
    timerDisplayChannel = timer("timerDisplayChannel", 1000);
    timerDisplayStatus = timer("timerDisplayStatus", 2000);
    connect(timerCheckOverlay, &QTimer::timeout, this, [this] { timerCheckOverlayTimer(); });
    connect(timerRemoteControl, &QTimer::timeout, this, [] { PollRemoteControl(); });
    connect(timerCalcKeyPress, &QTimer::timeout, this, [] { FinishTypedChannel(); });
    connect(timerDisplayChannel, &QTimer::timeout, this, [this] { timerDisplayChannelTimer(); });
    connect(timerDisplayStatus, &QTimer::timeout, this, [this] { timerDisplayStatusTimer(); });

    // Set before the main window and the capture window are created, so code called during the
    // rest of this constructor can already reach this window through the global.
    frmShowVideo = this;
    vistrel::messages::RegisterWindow("VISTREL", "Vistrel", this);

    // FormCreate.
    if (MainInfo && MainInfo->SHOWTIP && !MainInfo->AutoRecordStart) ::ShowTipDialog();
    // Created without a parent, which makes it a separate top-level window that Qt does not delete
    // along with this one; the destructor deletes it explicitly.
    frmMainWindow = new TfrmMainWindow();
    frmMainWindow->show();
    vistrel::messages::PostAppMessage(frmMainWindow, appmsg::kInitializeMainWindow, 0, 0);
    if (MainInfo) {
        MainInfo->VideoWidth = 352;
        // A 525-line standard starts at 352x240 and the others at 352x288.
        MainInfo->VideoHeight = Is525Line(MainInfo->VIDEOSTANDARD) ? 240 : 288;
    }
    Localise();
    captureWindow = vistrel::app::CreateCaptureWindow(panelShow);
    // Lays out the panel, the labels and the status line, so it needs everything built above.
    // Centring follows because it uses the window's final width and height.
    SetPictureSize(MainInfo ? MainInfo->VideoWidth : 352, MainInfo ? MainInfo->VideoHeight : 240);
    CenterOnScreen();
    vistrel::messages::PostAppMessage(this, appmsg::kVideoWindowReady, 0, 0);
}

TfrmShowVideo::~TfrmShowVideo() {
    // Closed without the shutdown sequence (which destroys it first): the capture window still lives in
    // the panel.
    if (captureWindow) DestroyCaptureWindow();
    // The capture window is dealt with while the panel still exists, because Qt destroys this
    // window's child widgets after the destructor body has finished.
    captureWindow = nullptr;
    vistrel::messages::UnregisterWindow(this);
    // DDraw is released only if it is bound to this very window. Clearing windowHandle afterwards
    // leaves no pointer to a destroyed widget behind.
    if (DDraw && DDraw->windowHandle == this) {
        DDraw->ReleaseAll();
        DDraw->windowHandle = nullptr;
    }
    delete frmMainWindow;
    frmMainWindow = nullptr;
    if (frmShowVideo == this) frmShowVideo = nullptr;
}

TfrmMainWindow* TfrmShowVideo::MainWindow() const {
    return frmMainWindow;
}

// Makes one hidden label for the on-screen display. The object name matters, as LayoutOSD finds
// the label by it, and the event filter sends mouse releases on the label to eventFilter.
QLabel* TfrmShowVideo::OsdLabel(const char* name, const QString& text) {
    auto* l = new QLabel(text, panelShow);
    l->setObjectName(name);
    // The panels' background is the key colour, so the picture shows through them.
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setAutoFillBackground(false);
    l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // A dark edge around the letters keeps the yellow texts readable over any picture, the card's
    // yellow bar included.
    auto* edge = new QGraphicsDropShadowEffect(l);
    edge->setColor(Qt::black);
    edge->setOffset(1, 1);
    edge->setBlurRadius(3);
    l->setGraphicsEffect(edge);
    l->hide();
    l->installEventFilter(this);
    return l;
}

void TfrmShowVideo::BuildOsd() {
    labelChannelName = OsdLabel("labelChannelName");
    labelChannelName->setAlignment(Qt::AlignCenter);
    panelBrightness = OsdLabel("panelBrightness", "Brightness");
    panelContrast = OsdLabel("panelContrast", "Contrast");
    panelSaturation = OsdLabel("panelSaturation", "Saturation");
    panelHue = OsdLabel("panelHue", "Hue");
    panelBarBrightness = OsdLabel("panelBarBrightness");
    panelBarContrast = OsdLabel("panelBarContrast");
    panelBarSaturation = OsdLabel("panelBarSaturation");
    panelBarHue = OsdLabel("panelBarHue");
    for (QLabel* bar : {panelBarBrightness, panelBarContrast, panelBarSaturation, panelBarHue}) {
        // OsdLabel made these labels translucent; a bar needs a solid background of its own, so
        // the attribute is taken back.
        bar->setAttribute(Qt::WA_TranslucentBackground, false);
        bar->setStyleSheet("background: yellow;");
    }
    // The fill is a child of its bar: it moves and hides with the bar, and LayoutOSD and
    // SetOsdValue get the bar's width from the fill's parent.
    auto fill = [this](QLabel* bar, const char* name) {
        auto* f = new QLabel(bar);
        f->setObjectName(name);
        f->setStyleSheet("background: aqua;");
        f->installEventFilter(this);
        return f;
    };
    panelAdjustBrightness = fill(panelBarBrightness, "panelAdjustBrightness");
    panelAdjustContrast = fill(panelBarContrast, "panelAdjustContrast");
    panelAdjustSaturation = fill(panelBarSaturation, "panelAdjustSaturation");
    panelAdjustHue = fill(panelBarHue, "panelAdjustHue");
    panelValueBrightness = OsdLabel("panelValueBrightness");
    panelValueContrast = OsdLabel("panelValueContrast");
    panelValueSaturation = OsdLabel("panelValueSaturation");
    panelValueHue = OsdLabel("panelValueHue");
    panelVideoConnecter = OsdLabel("panelVideoConnecter", "Video Input");
    panelComposite = OsdLabel("panelComposite", "Composite");
    panelSVideo = OsdLabel("panelSVideo", "S-Video");
    panelTuner = OsdLabel("panelTuner", "TV Tuner");
    panelDisplayStatus = OsdLabel("panelDisplayStatus");
}

void TfrmShowVideo::BuildToolBar() {
    panelToolBar = new QWidget(this);
    panelToolBar->setObjectName("panelToolBar");
    panelStatus = new QWidget(panelToolBar);
    panelStatus->setObjectName("panelStatus");
    labelVideoStatus = new QLabel(panelStatus);
    labelVideoStatus->setObjectName("labelVideoStatus");
    labelVideoStatus->setStyleSheet("color: #c0ffc0;");
    labelVideoResolution = new QLabel(panelStatus);
    labelVideoResolution->setObjectName("labelVideoResolution");
    labelVideoResolution->setStyleSheet("color: #c0ffc0;");
    labelVideoResolution->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelVideoResolution->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the event filter catches the mouse release and opens the
    // size menu from there.
    labelVideoResolution->installEventFilter(this);
    auto button = [this](const char* name, const char* picture, const char* hint) {
        auto* b = new QToolButton(panelToolBar);
        b->setObjectName(name);
        b->setIcon(ButtonPicture(picture));
        b->setIconSize(QSize(18, 18));
        b->setFixedSize(24, 24);
        b->setAutoRaise(true);
        b->setToolTip(hint);
        return b;
    };
    // These two buttons share one place on the tool bar. resizeEvent puts them on the same spot
    // and RefreshForMode shows the one that fits ALWAYSONTOP.
    btnEnableAlwaysOnTop = button("btnEnableAlwaysOnTop", "ontop", "Always on top");
    btnDisableAlwaysOnTop = button("btnDisableAlwaysOnTop", "notontop", "Not always on top");
    btnZoomIn = button("btnZoomIn", "zoomin", "Zoom in");
    btnZoomOut = button("btnZoomOut", "zoomout", "Zoom out");
    btnShowOSDSetup = button("btnShowOSDSetup", "osd", "OSD Setup");
    btnMinimizeAll = button("btnMinimizeAll", "minimize", "Minimize all windows");
    btnExit = button("btnExit", "exit", "Exit");
    connect(btnEnableAlwaysOnTop, &QToolButton::clicked, this, [] { ToggleAlwaysOnTop(); });
    connect(btnDisableAlwaysOnTop, &QToolButton::clicked, this, [] { ToggleAlwaysOnTop(); });
    connect(btnZoomIn, &QToolButton::clicked, this, [] { SizeStepUp(); });
    connect(btnZoomOut, &QToolButton::clicked, this, [] { SizeStepDown(); });
    connect(btnShowOSDSetup, &QToolButton::clicked, this, [this] { btnShowOSDSetupClick(); });
    connect(btnMinimizeAll, &QToolButton::clicked, this, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->showMinimized();
    });
    connect(btnExit, &QToolButton::clicked, this, [] { RequestExitApplication(); });
}

void TfrmShowVideo::BuildPopupMenu() {
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    auto item = [this](const char* name, const char* text, const char* shortcut = nullptr) {
        QAction* a = PopupMenu->addAction(text);
        a->setObjectName(name);
        if (shortcut) a->setShortcut(QKeySequence(shortcut));
        return a;
    };
    itemAlwaysOnTop = item("itemAlwaysOnTop", "Always on top");
    itemAlwaysOnTop->setCheckable(true);
    PopupMenu->addSeparator();
    itemSwitchTo = PopupMenu->addMenu("Switch to");
    itemSwitchTo->setObjectName("itemSwitchTo");
    itemComposite = itemSwitchTo->addAction("Composite");
    itemComposite->setObjectName("itemComposite");
    itemSVideo = itemSwitchTo->addAction("S-Video");
    itemSVideo->setObjectName("itemSVideo");
    itemTVTuner = itemSwitchTo->addAction("TV Tuner");
    itemTVTuner->setObjectName("itemTVTuner");
    itemZoomIn = item("itemZoomIn", "Zoom In");
    itemZoomOut = item("itemZoomOut", "Zoom Out");
    PopupMenu->addSeparator();
    itemSnapshot = item("itemSnapshot", "Snapshot");
    itemCaptureFrames = item("itemCaptureFrames", "Capture Frames");
    itemCaptureVideo = item("itemCaptureVideo", "Capture Video");
    itemStartTimeShifting = item("itemStartTimeShifting", "Start Time Shifting");
    itemFullScreen = item("itemFullScreen", "Full Screen", "Ctrl+S");
    itemFullScreen->setCheckable(true);
    itemWallPaper = item("itemWallPaper", "Wallpaper", "Ctrl+W");
    itemWallPaper->setCheckable(true);
    itemPlay = item("itemPlay", "Play");
    itemPause = item("itemPause", "Pause");
    itemStop = item("itemStop", "Stop");
    PopupMenu->addSeparator();
    itemShowCapturedLibrary = item("itemShowCapturedLibrary", "Show Captured Library");
    itemHideCapturedLibrary = item("itemHideCapturedLibrary", "Hide Captured Library");
    itemShowChannelIndex = item("itemShowChannelIndex", "Show Cahnnel Index");
    itemSetup = item("itemSetup", "Setup", "F9");
    itemExit = item("itemExit", "Exit");
    // The key texts stay visible in the menu, but the shortcuts are tied to the menu widget
    // itself. Keys typed in the window go through keyReleaseEvent to ApplicationKey, so one press
    // does not act twice.
    for (QAction* a : PopupMenu->actions()) a->setShortcutContext(Qt::WidgetShortcut);

    auto on = [this](QAction* a, auto fn) { connect(a, &QAction::triggered, this, fn); };
    // Input numbers are the same for the combo box and VIDEOCONNECTOR: 0 Composite, 1 S-Video, 2
    // TV Tuner. The combo box is set first so that it already shows the new input when
    // SelectConnector runs.
    auto input = [](int c) {
        if (frmMainWindow) frmMainWindow->ComboxVideoConnecter->setCurrentIndex(c);
        SelectConnector(c, false);
    };
    on(itemAlwaysOnTop, [] { ToggleAlwaysOnTop(); });
    on(itemComposite, [input] { input(0); });
    on(itemSVideo, [input] { input(1); });
    on(itemTVTuner, [input] { input(2); });
    on(itemZoomIn, [] { SizeStepUp(); });
    on(itemZoomOut, [] { SizeStepDown(); });
    on(itemSnapshot, [] { ::TakeSnapshot(); });
    on(itemCaptureFrames, [] { ::CaptureFrames(); });
    on(itemCaptureVideo, [] { ::CaptureVideo(); });
    on(itemStartTimeShifting, [] { ::StartTimeShifting(); });
    on(itemFullScreen, [] { ToggleFullScreen(); });
    on(itemWallPaper, [] { ToggleWallpaper(); });
    on(itemPlay, [] { Playback(PlaybackCommand::Play); });
    on(itemPause, [] { Playback(PlaybackCommand::Pause); });
    on(itemStop, [] { Playback(PlaybackCommand::Stop); });
    on(itemShowCapturedLibrary, [] { SetLibraryShown(true); });
    on(itemHideCapturedLibrary, [] { SetLibraryShown(false); });
    on(itemShowChannelIndex, [] { ::ShowChannelIndex(); });
    on(itemSetup, [] {
        // The page follows what the window is doing: a capture mode opens Capture, a playback mode
        // opens Playback, and the remaining modes open Video.
        const int m = MainInfo->Mode;
        OpenSetupPage(IsCaptureMode(m)    ? SetupPage::Capture
                      : IsPlaybackMode(m) ? SetupPage::Playback
                                          : SetupPage::Video);
    });
    on(itemExit, [] { RequestExitApplication(); });
}

void TfrmShowVideo::Localise() {
    // With no catalogue active, the English texts given in the Build methods stay in place.
    if (!vistrel::appcore::CatalogueActive()) return;
    vistrel::appcore::ApplyCatalogueFont(*this);
    setWindowTitle(CatalogueText(TextList::Caption, 0));
    // The message registry holds a title of its own from RegisterWindow, so a translated title has
    // to be passed on to it as well.
    vistrel::messages::SetWindowTitle(this, windowTitle().toStdString());
    const std::pair<QToolButton*, int> hints[] = {
        {btnEnableAlwaysOnTop, 10}, {btnDisableAlwaysOnTop, 11}, {btnZoomIn, 21},
        {btnZoomOut, 22},           {btnMinimizeAll, 23},        {btnExit, 27}};
    for (const auto& [b, n] : hints) b->setToolTip(CatalogueText(TextList::Hint, n));
    btnShowOSDSetup->setToolTip("OSD" + CatalogueText(TextList::Hint, 18));
    const std::pair<QAction*, int> items[] = {
        {itemAlwaysOnTop, 10},
        {itemFullScreen, 3},
        {itemWallPaper, 5},
        {itemSnapshot, 7},
        {itemCaptureFrames, 8},
        {itemCaptureVideo, 9},
        {itemStartTimeShifting, 98},
        {itemPlay, 14},
        {itemPause, 16},
        {itemStop, 17},
        {itemZoomIn, 21},
        {itemZoomOut, 22},
        {itemShowCapturedLibrary, 24},
        {itemHideCapturedLibrary, 25},
        {itemShowChannelIndex, 91},
        {itemSetup, 18},
        {itemExit, 27},
    };
    for (const auto& [a, n] : items) a->setText(CatalogueText(TextList::Button, n));
    itemSwitchTo->setTitle(CatalogueText(TextList::Button, 29));
    panelBrightness->setText(CatalogueText(TextList::Label, 3));
    panelHue->setText(CatalogueText(TextList::Label, 4));
    panelSaturation->setText(CatalogueText(TextList::Label, 5));
    panelContrast->setText(CatalogueText(TextList::Label, 6));
    panelVideoConnecter->setText(CatalogueText(TextList::Label, 35));
}

// --- Layout --------------------------------------------------------------------------------------

void TfrmShowVideo::SetPictureSize(int width, int height) {
    // The frame follows the picture; the resize handler stays out while the size is set.
    resizing_ = true;
    // The window is larger than the picture, so the frame size is worked out from the picture
    // size. In full-screen view the frame is left alone, because a fixed size would pull the
    // window off the full screen.
    const QSize client = ClientSizeForPicture(width, height);
    if (!fullScreenView_) {
        setFixedSize(client);
        resize(client);
    }
    resizing_ = false;
    // resizeEvent returned early while resizing_ was set, so the panel and the labels are placed
    // here, once, for the final size.
    PlaceVideoPanel(this->width(), this->height());
    LayoutOSD();
    if (MainInfo) RefreshForMode(MainInfo->Mode);
    setFocus();
}

void TfrmShowVideo::resizeEvent(QResizeEvent*) {
    panelToolBar->setGeometry(0, height() - 40, width(), 40);
    // Seven slots of 26 pixels, ending 8 pixels from the right edge. At a width of 400 the first
    // button stands at 400 - 8 - 182 = 210 and the next at 236.
    int x = width() - 8 - 7 * 26;
    for (QToolButton* b : {btnEnableAlwaysOnTop, btnDisableAlwaysOnTop, btnZoomIn, btnZoomOut,
                           btnShowOSDSetup, btnMinimizeAll, btnExit}) {
        // Takes the slot of its counterpart without moving x on, so seven buttons use six slots
        // and the last slot stays empty.
        if (b == btnDisableAlwaysOnTop) {
            b->move(btnEnableAlwaysOnTop->pos());
            continue;
        }
        b->move(x, 8);
        x += 26;
    }
    // The tool bar has been placed by now in any case. The picture is left alone when the window
    // is minimised, when SetPictureSize does the layout itself, and in full-screen view, where the
    // panel fills the screen.
    if (isMinimized() || resizing_ || fullScreenView_) return;
    PlaceVideoPanel(width(), height());
    LayoutOSD();
    if (MainInfo) {
        RefreshForMode(MainInfo->Mode);
        if (MainInfo->Mode >= 7 && MainInfo->Mode <= 9) RedrawPlayback();
    }
}

void TfrmShowVideo::paintEvent(QPaintEvent*) {
    QPainter g(this);
    if (ShowTVSet && !fullScreenView_)
        g.drawPixmap(rect(), TelevisionSet(width(), height()));
    else
        g.fillRect(rect(), Qt::black);
}

void TfrmShowVideo::moveEvent(QMoveEvent*) {
    UpdateOverlayPlacement();
}

void TfrmShowVideo::UpdateOverlayPlacement() {
    // WM_MOVE: the overlay follows the panel.
    if (DDraw && DDraw->overlaySurface && MainInfo && !IsCaptureMode(MainInfo->Mode)) DDraw->CheckOverlay();
    // In capture modes the picture is in the capture window and not in the overlay, so that window
    // is repainted instead of the overlay being checked.
    if (MainInfo && IsCaptureMode(MainInfo->Mode)) PaintCaptureWindow();
    panelShow->update();
}

void TfrmShowVideo::CenterOnScreen() {
    const QSize s = ScreenSize();
    move((s.width() - width()) / 2, (s.height() - height()) / 2);
}

void TfrmShowVideo::ShowFullScreenView() {
    // Where the window goes back to, as a maximised window is restored to its place.
    if (!fullScreenView_) normalPos_ = pos();
    // Set before the window changes size, so that resizeEvent leaves the panel alone. The old
    // position is stored on the first call only; a second call while in full screen would store
    // the full-screen corner instead.
    fullScreenView_ = true;
    panelToolBar->hide();
    ShowTVSet = false;
    // SetPictureSize gave the window a fixed size. Unless both limits are lifted, it could not
    // grow to the size of the screen.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize s = ScreenSize();
    setGeometry(0, 0, s.width(), s.height());
    showFullScreen();
    panelShow->setGeometry(0, 0, s.width(), s.height());
    LayoutOSD();
    UpdateOverlayPlacement();
    setFocus();
}

void TfrmShowVideo::RestoreWindowView() {
    const bool wasFullScreen = fullScreenView_;
    // Cleared before showNormal, so the resize that follows is laid out as a normal window. Only
    // the position is put back here; the frame gets its fixed size again from the next
    // SetPictureSize.
    fullScreenView_ = false;
    panelToolBar->show();
    ShowTVSet = true;
    update();
    showNormal();
    if (wasFullScreen) move(normalPos_);
}

void TfrmShowVideo::ShowAsWallpaper() {
    // The desktop background of this system: the full-screen picture kept below every other window.
    setWindowFlag(Qt::WindowStaysOnBottomHint, true);
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    // Changing a window flag hides the window in Qt, so it has to be shown again afterwards.
    // LeaveWallpaperView and SetTopmost call show() for the same reason.
    showFullScreen();
    lower();
}

void TfrmShowVideo::LeaveWallpaperView() {
    setWindowFlag(Qt::WindowStaysOnBottomHint, false);
    setWindowFlag(Qt::WindowStaysOnTopHint, MainInfo && MainInfo->ALWAYSONTOP);
    show();
}

void TfrmShowVideo::SetTopmost(bool on) {
    // The geometry is kept and set again because changing the flag can make the system create the
    // window anew, at another place.
    const QRect g = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    setGeometry(g);
    show();
}

void TfrmShowVideo::StartRemoteTimer() {
    timerRemoteControl->setInterval(30);
    timerRemoteControl->start();
}

void TfrmShowVideo::SetToolbarEnabled(bool busy) {
    // The argument is inverted: true means a job is running and switches the buttons off, false
    // switches them on again.
    for (QToolButton* b : {btnEnableAlwaysOnTop, btnDisableAlwaysOnTop, btnZoomIn, btnZoomOut,
                           btnShowOSDSetup, btnMinimizeAll, btnExit})
        b->setEnabled(!busy);
}

// Derives the visible controls from the mode, MainInfo and the main window's texts. It reads the
// combo boxes, the size text and the channel number as they are, so callers have to update those
// first. It can be called repeatedly, and without MainInfo it does nothing.
void TfrmShowVideo::RefreshForMode(int mode) {
    if (!MainInfo) return;
    Resizable = !IsCaptureMode(mode);
    const bool channelLabel = MainInfo->VIDEOCONNECTOR == 2 && !IsPlaybackMode(mode);
    QWidget* parent = OsdParent();
    // setParent hides a widget even when the parent stays the same, so the label is moved only on
    // a real change; a channel number on display would vanish otherwise.
    if (labelChannelName->parentWidget() != parent) labelChannelName->setParent(parent);
    if (!channelLabel) {
        labelChannelName->hide();
        timerDisplayChannel->stop();
    }
    const QString sizeText = frmMainWindow ? frmMainWindow->panelVideoSize->text() : QString();
    labelVideoResolution->setText(sizeText + " ");
    itemAlwaysOnTop->setChecked(MainInfo->ALWAYSONTOP);
    btnDisableAlwaysOnTop->setVisible(MainInfo->ALWAYSONTOP);
    btnEnableAlwaysOnTop->setVisible(!MainInfo->ALWAYSONTOP);
    itemSwitchTo->menuAction()->setVisible(!IsPlaybackMode(mode));
    itemStartTimeShifting->setVisible(!IsPlaybackMode(mode));
    itemSnapshot->setVisible(IsCaptureMode(mode));
    itemCaptureFrames->setVisible(IsCaptureMode(mode));
    itemCaptureVideo->setVisible(IsCaptureMode(mode));
    // Full screen is offered outside the capture modes and mode 1, and is ticked in modes 2 and 9.
    // Wallpaper is offered in modes 0 and 1 and ticked in mode 1.
    itemFullScreen->setVisible(!IsCaptureMode(mode) && mode != 1);
    itemFullScreen->setChecked(mode == 2 || mode == 9);
    itemWallPaper->setVisible(mode == 0 || mode == 1);
    itemWallPaper->setChecked(mode == 1);
    itemPlay->setVisible(IsPlaybackMode(mode));
    itemPause->setVisible(IsPlaybackMode(mode));
    itemStop->setVisible(IsPlaybackMode(mode));
    const bool library = ::PreviewShown;
    itemShowCapturedLibrary->setVisible(!library);
    itemHideCapturedLibrary->setVisible(library);

    const int w = MainInfo->VideoWidth;
    QString standard, input, channel;
    if (frmMainWindow) {
        standard = frmMainWindow->comboxVideoStandard->currentText();
        input = frmMainWindow->ComboxVideoConnecter->currentText();
        channel = frmMainWindow->panelChannelNumber->text();
    }
    const QString tunerText = QString::fromStdString(TunerProject.TunerDisplayText());
    labelVideoStatus->setText(
        VideoStatusText(mode, MainInfo->VIDEOCONNECTOR, w, standard, input, channel, tunerText));
    if (w > 200) {
        // The two panelShow->x() terms cancel out, leaving the panel's width - 182 + 20. For a
        // panel 352 wide the status area is 190 wide, which leaves the right side to the buttons.
        panelStatus->setGeometry(panelShow->x(), 0,
                                 panelShow->x() + panelShow->width() - panelShow->x() - 7 * 26 + 20, 40);
        // One row when the status and the size fit side by side; else the status on the upper half and the
        // size under it, so the channel number at the status's end stays in sight. A status too long even
        // for the whole row takes the shorter form of a narrower picture.
        const int sw = panelStatus->width();
        const QFontMetrics fm = labelVideoStatus->fontMetrics();
        // Tries shorter wordings step by step and measures the text anew each time. At w = 352 the
        // step 400 is passed over, 320 is tried if the text is too long, and 250 follows if it
        // still does not fit.
        for (int narrower : {400, 320, 250})
            if (fm.horizontalAdvance(labelVideoStatus->text()) + 4 > sw && w > narrower)
                labelVideoStatus->setText(VideoStatusText(mode, MainInfo->VIDEOCONNECTOR, narrower, standard,
                                                          input, channel, tunerText));
        const int statusWidth = fm.horizontalAdvance(labelVideoStatus->text()) + 4;
        const int sizeWidth =
            labelVideoResolution->fontMetrics().horizontalAdvance(labelVideoResolution->text()) + 8;
        // With sw = 190, a status of 120 and a size text of 60 need 180 and share the row: the
        // status gets 130 and the size starts at 130. A status of 150 would need 210, so the two
        // are stacked in rows of 20.
        if (statusWidth + sizeWidth <= sw) {
            labelVideoStatus->setGeometry(0, 0, sw - sizeWidth, 40);
            labelVideoResolution->setGeometry(sw - sizeWidth, 0, sizeWidth, 40);
        } else {
            labelVideoStatus->setGeometry(0, 0, sw, 20);
            labelVideoResolution->setGeometry(0, 20, sw, 20);
        }
        panelStatus->show();
    } else {
        panelStatus->hide();
    }
    if (panelDisplayStatus->parentWidget() != parent) panelDisplayStatus->setParent(parent);
    // The labels get their colours again here because the input or the selected row may have
    // changed along with the mode.
    if (MainInfo->OsdVisible) {
        if (IsCaptureMode(mode)) PaintCaptureWindow();
        PaintOSDSelection();
    }
}

QWidget* TfrmShowVideo::OsdParent() const {
    // In capture modes the capture window lies in the panel and would cover labels that belong to
    // the panel, so the labels become children of the capture window. Until that window exists,
    // the panel keeps them.
    if (MainInfo && IsCaptureMode(MainInfo->Mode) && captureWindow) return captureWindow;
    return panelShow;
}

// --- On-screen display ---------------------------------------------------------------------------

QLabel* TfrmShowVideo::BarFill(int item) const {
    // The order brightness, contrast, saturation, hue is the same here, in ValuePanel, OsdValue
    // and SetOsdValue, and matches OsdItem 0 to 3. The index is not checked, and row 4, the video
    // input, has no bar, so callers have to keep it out.
    QLabel* fills[] = {panelAdjustBrightness, panelAdjustContrast, panelAdjustSaturation, panelAdjustHue};
    return fills[item];
}

QLabel* TfrmShowVideo::ValuePanel(int item) const {
    QLabel* values[] = {panelValueBrightness, panelValueContrast, panelValueSaturation, panelValueHue};
    return values[item];
}

// Returns a reference, so ShowOSD and SetOsdValue can store a value through the same lookup that
// reads it.
int& TfrmShowVideo::OsdValue(int item) {
    int* values[] = {&OsdBrightness, &OsdContrast, &OsdSaturation, &OsdHue};
    return *values[item];
}

void TfrmShowVideo::LayoutOSD() {
    const bool large = frmMainWindow && frmMainWindow->LargeFonts;
    for (const OsdPlace& p : LayoutOsd(panelShow->width(), panelShow->height(), large)) {
        // The search by name goes through all levels below the window, so it finds a label under
        // the panel as well as under the capture window. Names without a label are passed over.
        auto* w = findChild<QLabel*>(p.name);
        if (!w) continue;
        w->setGeometry(p.rect);
        QFont f("Arial");
        f.setBold(true);
        // QFont does not accept a pixel size of zero or less, which a very small panel could lead
        // to.
        f.setPixelSize(std::max(1, p.fontPixels));
        w->setFont(f);
    }
    // Fills come after the loop above, since their width is a share of the bar's width and the
    // bars have just been resized.
    for (int i = 0; i < 4; ++i) {
        QLabel* bar = BarFill(i)->parentWidget() ? static_cast<QLabel*>(BarFill(i)->parentWidget()) : nullptr;
        if (bar) BarFill(i)->setGeometry(0, 0, OsdFillWidth(OsdValue(i), bar->width()), bar->height());
    }
}

void TfrmShowVideo::ShowOSD() {
    QWidget* parent = OsdParent();
    const int values[4] = {PictureValues.Brightness, PictureValues.Contrast, PictureValues.Saturation,
                           PictureValues.Hue};
    for (QLabel* l :
         {panelBrightness, panelContrast, panelSaturation, panelHue, panelBarBrightness, panelBarContrast,
          panelBarSaturation, panelBarHue, panelValueBrightness, panelValueContrast, panelValueSaturation,
          panelValueHue, panelVideoConnecter, panelComposite, panelSVideo, panelTuner}) {
        // Moving a label to another parent hides it, so show() has to come after this. raise()
        // then puts it above its neighbours.
        if (l->parentWidget() != parent) l->setParent(parent);
        l->setEnabled(true);
        l->show();
        l->raise();
    }
    // The stored picture values are copied before LayoutOSD runs, because the width of the fills
    // is worked out from OsdValue.
    for (int i = 0; i < 4; ++i) {
        OsdValue(i) = values[i];
        ValuePanel(i)->setText(OsdValueText(values[i]));
    }
    PaintOSDSelection();
    LayoutOSD();
    if (MainInfo && IsCaptureMode(MainInfo->Mode)) PaintCaptureWindow();
}

void TfrmShowVideo::HideOSD() {
    for (QLabel* l :
         {panelBrightness, panelContrast, panelSaturation, panelHue, panelBarBrightness, panelBarContrast,
          panelBarSaturation, panelBarHue, panelValueBrightness, panelValueContrast, panelValueSaturation,
          panelValueHue, panelVideoConnecter, panelComposite, panelSVideo, panelTuner}) {
        l->setEnabled(false);
        l->hide();
    }
}

void TfrmShowVideo::PaintOSDSelection() {
    // Rows 0 to 3 are the picture settings and row 4 is the video input. The input in use is aqua
    // whichever row is selected: with row 4 and VIDEOCONNECTOR 2, the heading, Composite and
    // S-Video turn red and TV Tuner stays aqua.
    const int selected = MainInfo ? MainInfo->OsdItem : 0;
    auto colour = [](QLabel* l, const char* c) { l->setStyleSheet(QStringLiteral("color: %1;").arg(c)); };
    QLabel* names[] = {panelBrightness, panelContrast, panelSaturation, panelHue};
    QLabel* bars[] = {panelBarBrightness, panelBarContrast, panelBarSaturation, panelBarHue};
    for (int i = 0; i < 4; ++i) {
        const char* c = i == selected ? "red" : "yellow";
        colour(names[i], c);
        colour(ValuePanel(i), c);
        // The fill inside the bar has its own style sheet, so it stays aqua when the bar's colour
        // changes.
        bars[i]->setStyleSheet(QStringLiteral("background: %1;").arg(c));
    }
    colour(panelVideoConnecter, selected == 4 ? "red" : "yellow");
    QLabel* inputs[] = {panelComposite, panelSVideo, panelTuner};
    for (int i = 0; i < 3; ++i)
        colour(inputs[i], MainInfo && MainInfo->VIDEOCONNECTOR == i ? "aqua"
                          : selected == 4                           ? "red"
                                                                    : "yellow");
}

// Keeps the display, the decoder and the stored PictureValues on the same setting. The decoder
// gets the value converted by OsdDecoderValue, while the other two keep the displayed one. item
// has to be 0 to 3.
void TfrmShowVideo::SetOsdValue(int item, int value) {
    OsdValue(item) = value;
    DecoderWritePicture(item, OsdDecoderValue(item, value));
    int32_t* stored[] = {&PictureValues.Brightness, &PictureValues.Contrast, &PictureValues.Saturation,
                         &PictureValues.Hue};
    *stored[item] = value;
    QWidget* bar = BarFill(item)->parentWidget();
    BarFill(item)->setGeometry(0, 0, OsdFillWidth(value, bar->width()), bar->height());
    ValuePanel(item)->setText(OsdValueText(value));
}

// Up and down change the row; left and right change the setting in that row. In row 4 they step
// through the inputs, but not during a capture, which depends on its source. Other keys change
// nothing.
void TfrmShowVideo::OSDKey(uint16_t vk) {
    using namespace vistrel::ui;
    if (!MainInfo) return;
    const int item = MainInfo->OsdItem;
    if (vk == VK_UP || vk == VK_DOWN) {
        MainInfo->OsdItem = uint8_t(vk == VK_UP ? OsdPreviousItem(item) : OsdNextItem(item));
        PaintOSDSelection();
    } else if (vk == VK_LEFT || vk == VK_RIGHT) {
        const bool right = vk == VK_RIGHT;
        if (item < 4) {
            SetOsdValue(item, OsdStep(OsdValue(item), right));
        } else if (!CaptureRunning()) {
            const int next = OsdNextInput(MainInfo->VIDEOCONNECTOR, right);
            if (frmMainWindow) frmMainWindow->ComboxVideoConnecter->setCurrentIndex(next);
            SelectConnector(next, false);
            // After a switch to the tuner the window takes the keyboard focus back, so further
            // arrow keys still arrive here.
            if (next == 2) setFocus();
            PaintOSDSelection();
        }
    }
    if (IsCaptureMode(MainInfo->Mode)) PaintCaptureWindow();
}

void TfrmShowVideo::OsdItemClicked(int item, int part, const QPoint& pos) {
    // part: 0 the name, 1 the fill, 2 the bar background, 3 an input panel
    if (!MainInfo) return;
    using namespace vistrel::ui;
    // For an input panel, item is the input number 0 to 2 and not a row, so row 4 is selected
    // instead. During a capture the click moves the selection but leaves the input as it is.
    if (part == 3) {
        MainInfo->OsdItem = 4;
        if (!CaptureRunning()) {
            if (frmMainWindow) frmMainWindow->ComboxVideoConnecter->setCurrentIndex(item);
            SelectConnector(item, false);
        }
        PaintOSDSelection();
        return;
    }
    // The row has to be set before OSDKey is called, because OSDKey works on OsdItem. A click on
    // the fill steps as the left key does, one on the rest of the bar as the right key does, and
    // one on the name or value only selects.
    MainInfo->OsdItem = uint8_t(item);
    PaintOSDSelection();
    (void)pos;
    if (part == 1) OSDKey(VK_LEFT);
    if (part == 2) OSDKey(VK_RIGHT);
}

// --- Status line and channel label ---------------------------------------------------------------------

void TfrmShowVideo::ShowStatus(int kind) {
    // Kind 1 shows the volume, 2 the sound mode, 3 the mute state and 4 a fixed text from the
    // catalogue; another number shows the first three together with the channel number.
    const bool muted = TunerProject.Muted != 0;
    QString text;
    if (kind == 4) {
        text = CatalogueText(TextList::Label, 72);
    } else {
        bool stereo = false, sap = false;
        const bool decoder = StereoDecoderStatus(stereo, sap);
        const QString audio = StatusAudioPart(TunerProject.StereoMode != 0, decoder, stereo, sap);
        const QString mute = StatusMutePart(muted, CatalogueText(TextList::Label, 32));
        int lo = 0, hi = 0;
        AudioVolumeLimits(lo, hi);
        const QString volume =
            StatusVolumePart(CatalogueText(TextList::Label, 59), TunerProject.Volume, lo, hi);
        switch (kind) {
        case 1:
            text = volume;
            break;
        case 2:
            text = audio;
            break;
        case 3:
            text = mute;
            break;
        default:
            text = audio + "    " + mute + "     " + volume;
            // The channel label gets no timer of its own here, because timerDisplayStatusTimer
            // hides it together with the status text.
            ShowChannelLabel(QString::number(MainInfo ? MainInfo->CHANNELINDEX : 0), false);
            break;
        }
    }
    panelDisplayStatus->setText(text);
    panelDisplayStatus->setStyleSheet("color: yellow;");
    panelDisplayStatus->show();
    panelDisplayStatus->raise();
    if (kind == 3 && muted) return; // the mute text stays
    timerDisplayStatus->start();
}

void TfrmShowVideo::ShowStatusText(const QString& text) {
    panelDisplayStatus->setText(text);
    panelDisplayStatus->setStyleSheet("color: yellow;");
    panelDisplayStatus->show();
    panelDisplayStatus->raise();
    // start() on a running timer begins the interval again, so a new text stays for the full two
    // seconds even if it replaces an older one.
    timerDisplayStatus->start();
}

void TfrmShowVideo::HideStatus() {
    panelDisplayStatus->hide();
}

void TfrmShowVideo::timerDisplayStatusTimer() {
    timerDisplayStatus->stop();
    HideChannelLabel();
    HideStatus();
    // The mute text comes back once a passing status has run out. ShowStatus(3) returns before
    // starting the timer while muted, so this does not repeat every two seconds.
    if (TunerProject.Muted) ShowStatus(3);
}

void TfrmShowVideo::timerDisplayChannelTimer() {
    labelChannelName->hide();
    labelChannelName->clear();
    timerDisplayChannel->stop();
    if (MainInfo && IsCaptureMode(MainInfo->Mode) && MainInfo->OsdVisible) PaintCaptureWindow();
    // When the channel number goes, the status text goes with it, except while the sound is muted.
    panelDisplayStatus->setVisible(TunerProject.Muted != 0);
}

void TfrmShowVideo::ShowChannelLabel(const QString& text, bool startTimer) {
    labelChannelName->setText(text);
    labelChannelName->setStyleSheet("color: yellow;");
    labelChannelName->show();
    labelChannelName->raise();
    // With startTimer false the label stays until something else hides it, such as the status
    // timer or HideChannelLabel.
    if (startTimer) timerDisplayChannel->start();
}

void TfrmShowVideo::HideChannelLabel() {
    timerDisplayChannel->stop();
    labelChannelName->hide();
}

void TfrmShowVideo::StopTypingTimer() {
    timerCalcKeyPress->stop();
}

void TfrmShowVideo::StartDigitEntry(int digit) {
    // Each digit starts the one-second wait afresh, and FinishTypedChannel runs when no further
    // digit follows in time. digit has to be 0 to 9, as it is turned into one character: 7 becomes
    // '7'.
    timerCalcKeyPress->stop();
    if (timerDisplayChannel->isActive()) HideChannelLabel();
    ChannelTyping = true;
    AddTypedDigit(char('0' + digit));
    timerCalcKeyPress->start();
}

void TfrmShowVideo::ShowCapturePreview() {
    // The file name is joined to DataDir as it stands, so DataDir has to end with a separator. If
    // the file does not exist, the method returns with the live panel still showing.
    const std::string file = (MainInfo ? MainInfo->DataDir : std::string()) + "captmp.bmp";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    panelShow->hide();
    // The preview takes the panel's exact place; hiding a widget does not change its geometry, so
    // it can still be read here.
    imageCapturePreview->setGeometry(panelShow->geometry());
    imageCapturePreview->setPixmap(QPixmap(QString::fromStdString(file)));
    imageCapturePreview->show();
    PreviewShown = true;
}

void TfrmShowVideo::HideCapturePreview() {
    imageCapturePreview->clear();
    imageCapturePreview->hide();
    panelShow->show();
    PreviewShown = false;
}

// --- Overlay --------------------------------------------------------------------------------------

vistrel::ddraw::Rect TfrmShowVideo::PanelScreenRect() const {
    return ToRect(QRect(panelShow->mapToGlobal(QPoint(0, 0)), panelShow->size()));
}

bool TfrmShowVideo::Minimized() const {
    return isMinimized();
}

// Starts with the panel clipped to the primary screen and cuts out the program's own windows,
// apart from pop-ups and tool tips. If a window covers the left 100 columns of a 352x240 panel,
// one rectangle 252 wide is left. The list is empty when nothing can be seen.
std::vector<vistrel::ddraw::Rect> TfrmShowVideo::VisibleRects() const {
    const QRect panel(panelShow->mapToGlobal(QPoint(0, 0)), panelShow->size());
    QRegion visible = QRegion(panel).intersected(QRect(QPoint(0, 0), ScreenSize()));
    // The program's other windows lie above the video window unless it is kept on top.
    if (!(windowFlags() & Qt::WindowStaysOnTopHint))
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->isVisible() && !w->isMinimized() && !(w->windowType() == Qt::Popup) &&
                !(w->windowType() == Qt::ToolTip))
                visible -= QRegion(w->frameGeometry());
    std::vector<vistrel::ddraw::Rect> out;
    for (const QRect& r : visible) out.push_back(ToRect(r));
    return out;
}

void TfrmShowVideo::SetCheckTimer(bool on) {
    if (on)
        timerCheckOverlay->start();
    else
        timerCheckOverlay->stop();
}

void TfrmShowVideo::PaintCaptureWindow() {
    RepaintCaptureWindow();
}

void TfrmShowVideo::OverlayLostForGood() {
    // The tuner's sound is switched off before the window disappears, so it does not play on while
    // the application is closing.
    if (MainInfo && MainInfo->VIDEOCONNECTOR == 2) TunerProject.SetAudioOn(false);
    hide();
    RequestExitApplication();
}

void TfrmShowVideo::timerCheckOverlayTimer() {
    // A playback that shows the running capture instead of its picture keeps the capture window painted.
    const bool showingCapture = PlayMovieProject && PlayMovieProject->showCapture.load();
    // Checked on each tick, so a change of mode needs no call here: the capture window is
    // repainted when it holds the picture, and otherwise the overlay is checked.
    if (MainInfo && (IsCaptureMode(MainInfo->Mode) || showingCapture))
        PaintCaptureWindow();
    else if (DDraw)
        DDraw->CheckOverlay();
    if (MainInfo && MainInfo->VbiOn && VBI) VBI->Capture();
    // Each notice replaces the text of the one before it, so if several arrive in one tick, the
    // last one stays on display.
    for (const std::string& notice : vistrel::hardware::TakeSourceNotices())
        ShowStatusText(QString::fromStdString(notice));
    // Repeated on each tick so that the main window follows a change of screen resolution. It is
    // at least 1014 wide, even on a narrower screen.
    if (frmMainWindow) frmMainWindow->setFixedWidth(std::max(1014, ScreenSize().width()));
}

void TfrmShowVideo::StartOverlay() {
    // Without DirectDraw there is no picture to show: the sound goes off and the window is hidden
    // before the error appears, then the surfaces are released and the exit is requested.
    if (!DDraw || !DDraw->directDraw) {
        if (MainInfo && MainInfo->VIDEOCONNECTOR == 2) TunerProject.SetAudioOn(false);
        hide();
        ShowError(vistrel::errors::kNoVideoPort);
        if (DDraw) DDraw->ReleaseAll();
        RequestExitApplication();
        return;
    }
    if (DDraw->CreateVideoPort() && DDraw->ConnectVideoPort(this)) {
        setFocus();
        return;
    }
    if (DDraw->overlayCreated) {
        if (MainInfo && MainInfo->VIDEOCONNECTOR == 2) TunerProject.SetAudioOn(false);
        hide();
        ShowError(vistrel::errors::kOverlayNotCreated);
        DDraw->ReleaseAll();
        RequestExitApplication();
    } else {
        ShowError(vistrel::errors::kNoVideoPort);
    }
}

// --- Keys, mouse, messages ------------------------------------------------------------------------------

void TfrmShowVideo::keyReleaseEvent(QKeyEvent* e) {
    // A key that is held down produces repeated release events; only the real release counts, so a
    // command runs once per press.
    if (e->isAutoRepeat()) return;
    KeyUp(vistrel::ui::VirtualKeyOf(*e), vistrel::ui::ShiftStateOf(*e));
}

void TfrmShowVideo::KeyUp(uint16_t vk, uint8_t shift) {
    if (CaptureRunning()) return;
    ApplicationKey(vk, shift);
}

void TfrmShowVideo::btnShowOSDSetupClick() {
    // A disabled button sends no clicks, so this test matters when the method is called directly
    // while SetToolbarEnabled has switched the buttons off.
    if (!btnShowOSDSetup->isEnabled()) return;
    if (MainInfo && MainInfo->OsdVisible)
        HideOsd();
    else
        ShowOsd();
}

void TfrmShowVideo::labelVideoResolutionClick() {
    ShowSizeMenu(QCursor::pos().x(), QCursor::pos().y());
}

void TfrmShowVideo::FormMouseDown(Qt::MouseButton button, const QPoint& globalPos) {
    if (!MainInfo) return;
    if (button == Qt::RightButton) {
        if (!CaptureRunning()) PopupMenu->popup(globalPos);
        return;
    }
    if (button != Qt::LeftButton) return;
    const int mode = MainInfo->Mode;
    if (mode == 2 || mode == 9) {
        // In full screen there is nothing to drag, so the left button brings the program's other
        // windows to the front on every second click. The clicks in between raise nothing.
        FrontToggle = !FrontToggle;
        if (FrontToggle) {
            if (mode == 2 && ::TunerPanelShown)
                if (QWidget* w = TunerPanelWindow()) w->raise();
            if (mode == 9 && ::CaptureOperationShown)
                if (QWidget* w = CaptureOperationWindow()) w->raise();
            if (frmMainWindow) frmMainWindow->raise();
        }
        return;
    }
    if (IsCaptureMode(mode)) {
        // The check timer slows down from 200 to 600 milliseconds in capture modes, and the window
        // is repainted at once instead of on the next tick.
        timerCheckOverlay->setInterval(600);
        PaintCaptureWindow();
    }
    if (MainInfo->ALWAYSONTOP) {
        // A video window kept on top would cover the tuner panel and the main window when clicked,
        // so both are raised above it again.
        if (QWidget* w = TunerPanelWindow()) w->raise();
        if (frmMainWindow) frmMainWindow->raise();
    }
    if (rect().contains(mapFromGlobal(globalPos))) {
        Dragging = true;
        DragPoint = globalPos;
        setCursor(Qt::CrossCursor);
        // While the mouse is grabbed, moves and the release arrive here even if the pointer leaves
        // the window. FormMouseUp has to release it, or the other windows would get no clicks.
        grabMouse();
    }
}

void TfrmShowVideo::FormMouseMove(const QPoint& globalPos) {
    if (!Dragging) return;
    // Moves by the distance since the last event: from 100,100 to 110,95 the window goes 10 right
    // and 5 up. DragPoint then takes the new position, so that distance is not added twice.
    move(pos() + (globalPos - DragPoint));
    DragPoint = globalPos;
}

void TfrmShowVideo::FormMouseUp(Qt::MouseButton button) {
    // A release without a drag, as after a click in full screen, ends here, so the mouse is
    // released only after it was grabbed.
    if (button != Qt::LeftButton || !Dragging) return;
    Dragging = false;
    unsetCursor();
    releaseMouse();
    if (MainInfo && MainInfo->Mode >= 7 && MainInfo->Mode <= 9) RedrawPlayback();
    if (MainInfo && IsCaptureMode(MainInfo->Mode) && TunerProject.Muted) PaintCaptureWindow();
}

void TfrmShowVideo::mousePressEvent(QMouseEvent* e) {
    FormMouseDown(e->button(), e->globalPosition().toPoint());
}
void TfrmShowVideo::mouseMoveEvent(QMouseEvent* e) {
    FormMouseMove(e->globalPosition().toPoint());
}
void TfrmShowVideo::mouseReleaseEvent(QMouseEvent* e) {
    FormMouseUp(e->button());
}

void TfrmShowVideo::closeEvent(QCloseEvent* e) {
    e->accept();
    RequestExitApplication();
}

bool TfrmShowVideo::event(QEvent* e) {
    if (auto* m = vistrel::messages::AsAppMessage(e)) {
        // Any application message ends here, including numbers that HandleMessage does nothing
        // with; QWidget sees the other events.
        HandleMessage(m->msg, m->wParam, m->lParam);
        return true;
    }
    if (e->type() == QEvent::MouseButtonRelease) {
        // handled in mouseReleaseEvent
    }
    return QWidget::event(e);
}

bool TfrmShowVideo::eventFilter(QObject* watched, QEvent* e) {
    // Only mouse releases are of interest; the rest goes on to the normal handling, so watched
    // labels still paint and resize as usual.
    if (e->type() != QEvent::MouseButtonRelease) return QWidget::eventFilter(watched, e);
    auto* me = static_cast<QMouseEvent*>(e);
    if (watched == labelVideoResolution) {
        labelVideoResolutionClick();
        return true;
    }
    const QObject* names[] = {panelBrightness, panelContrast, panelSaturation, panelHue};
    const QObject* fills[] = {panelAdjustBrightness, panelAdjustContrast, panelAdjustSaturation,
                              panelAdjustHue};
    const QObject* bars[] = {panelBarBrightness, panelBarContrast, panelBarSaturation, panelBarHue};
    for (int i = 0; i < 4; ++i) {
        // The value text counts as part of the name, so clicking it selects the row without
        // changing it. Returning true ends the event here, and the label does not handle it as
        // well.
        if (watched == names[i] || watched == ValuePanel(i)) return OsdItemClicked(i, 0, me->pos()), true;
        if (watched == fills[i]) return OsdItemClicked(i, 1, me->pos()), true;
        if (watched == bars[i]) return OsdItemClicked(i, 2, me->pos()), true;
    }
    if (watched == panelVideoConnecter) {
        MainInfo->OsdItem = 4;
        PaintOSDSelection();
        return true;
    }
    const QObject* inputs[] = {panelComposite, panelSVideo, panelTuner};
    for (int i = 0; i < 3; ++i)
        if (watched == inputs[i]) return OsdItemClicked(i, 3, me->pos()), true;
    return QWidget::eventFilter(watched, e);
}

void TfrmShowVideo::HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // Messages posted before the shutdown ran (a signal during the start's tip dialog) find nothing
    // left to act on.
    if (!MainInfo) return;
    switch (msg) {
    case 3: // WM_MOVE
        UpdateOverlayPlacement();
        break;
    case 22: // WM_ENDSESSION
        // wParam is zero when the session is not ending after all, and the program then keeps
        // running.
        if (wParam) RequestExitApplication();
        break;
    case 955:
    case 956:
    case 957:
        PlayerMessage(int(msg), wParam, lParam);
        break;
    case appmsg::kVideoWindowReady:
        // The picture gets its size before the overlay starts, so the overlay meets a panel that
        // is already laid out. A timer recording is started last, by a direct call and not through
        // the queue.
        ResizeVideo(MainInfo->VideoWidth, MainInfo->VideoHeight, true);
        StartOverlay();
        if (MainInfo->AutoRecordStart) HandleMessage(appmsg::kStartTimerRecording, 0, 0);
        break;
    case appmsg::kTimeShiftAllowed:
        SetTimeShiftBlocked(wParam == 0);
        break;
    case appmsg::kAddCapturedFile:
        // The library is opened first if it is not showing, and then the new file is added to its
        // list.
        if (!::PreviewShown) SetLibraryShown(true);
        AddLastCapturedFile();
        if (MainInfo->Mode >= 7 && MainInfo->Mode <= 9) {
            setFocus();
            update();
            RedrawPlayback();
        }
        break;
    case appmsg::kReconnect:
        SetCaptureOverlayAllowed(true);
        ReconnectCaptureDriver(false);
        break;
    case appmsg::kStartTimerRecording:
        // A recording needs a capture mode, so a live mode is left first. Mode is read again
        // afterwards because the change may not have happened; in that case the timer log gets
        // entry 104 instead of a recording.
        if (IsLiveMode(MainInfo->Mode)) EnterCaptureMode();
        if (IsCaptureMode(MainInfo->Mode))
            ::StartTimerRecording();
        else
            WriteTimerLog(104);
        break;
    case appmsg::kCaptureEnded:
        ::CaptureStopped();
        break;
    case appmsg::kStopTimeShifting:
        ::StopCapture();
        break;
    case appmsg::kAgentCommand:
        AgentCommand(uint32_t(wParam));
        break;
    case appmsg::kRemoteCommand:
        ExecuteRemoteCommand(int(wParam));
        break;
    default: // 0x8016, 0x8018, 0x8019, 0x801A and every other number: nothing
        break;
    }
}

void TfrmShowVideo::AgentCommand(uint32_t wParam) {
    const ::vistrel::app::AgentCommand c = DecodeAgentCommand(wParam);
    switch (c.kind) {
    case AgentKind::Standard:
        SelectStandard(c.value);
        break;
    case AgentKind::Input:
        SelectConnector(c.value, false);
        break;
    case AgentKind::AirCountry:
    case AgentKind::CableCountry:
        // Both commands carry a country code and differ in the cable flag: 1 for cable, 0 for air.
        // The settings are stored before SetCountry, which is given the new cable flag.
        MainInfo->CABLEMODE = c.kind == AgentKind::CableCountry ? 1 : 0;
        MainInfo->NATIONCODE = c.value;
        MainInfo->USELOCALIF = false;
        TunerProject.SetCountry(c.value, MainInfo->CABLEMODE);
        break;
    case AgentKind::Channel:
        TuneToChannel(c.value, false);
        break;
    case AgentKind::Volume: {
        int lo = 0, hi = 0;
        // Volume commands count from 0 above the card's lowest level. With limits 10 and 40,
        // values up to 30 are accepted and 5 sets level 15. Nothing happens if the tuner panel is
        // closed or the limits cannot be read.
        if (!::TunerPanelShown || !AudioVolumeLimits(lo, hi)) break;
        if (c.value > hi - lo) break;
        // The mute is lifted before the new level is set, so the change can be heard and the
        // status line shows the volume without the mute text.
        TunerProject.SetMute(false);
        PressTunerPanel(int(kTunerSetVolume0) + c.value);
        TunerProject.SetVolume(c.value + lo);
        ShowStatus(1);
        break;
    }
    case AgentKind::SoundMode:
        if (AudioProcessorExists()) AudioSoundMode(c.value);
        break;
    case AgentKind::None:
        break;
    }
}
