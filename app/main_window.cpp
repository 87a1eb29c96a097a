/*
 * Builds the bar window with its menus, tool buttons, input boxes and playback panel, and passes
 * the user's actions on to the mode, playback, capture and tuner operations. ShowModeControls
 * brings these widgets in line with the mode and the settings in MainInfo. The flags
 * sizeBoxSilent_ and SliderUpdating keep changes made by the program from being handled as the
 * user's. Buttons are found by object name for their texts and places, so names and tables must
 * agree. Menus, buttons and inputs have to exist before the texts are localised and the first mode
 * is shown.
 */
#include "app/main_window.h"
#include "core/error_numbers.h"
#include "app/capture_operations.h"
#include "playback/captured_files.h"
#include "tuner/channel_index.h"

#include "core/error_dialog.h"
#include "core/inform_message.h"
#include "core/localise.h"
#include "core/main_info.h"
#include "app/help_window.h"
#include "app/key_handler.h"
#include "app/part_calls.h"
#include "app/mode_controls.h"
#include "app/operations.h"
#include "app/pictures.h"
#include "app/show_video.h"
#include "app/video_geometry.h"
#include "platform/video/video_facts.h"
#include "hardware/mixer.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_runner.h"
#include "playback/capture_operation.h"
#include "playback/play_movie_base.h"
#include "tuner/channel_selection.h"
#include "tuner/tuner_panel.h"
#include "tuner/tuner_project.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

using namespace vistrel::app;
using vistrel::appcore::CatalogueText;
using vistrel::appcore::TextList;

namespace {

// The order is the connector number: the box index goes to SelectConnector as it is and is set
// from VIDEOCONNECTOR, where 2 means the tuner throughout this window.
constexpr const char* kConnectors[] = {"Composite", "S-Video", "Tuner"};

// The tiled background strip behind the toolbar.
class TTileBmp : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        QPixmap tile(16, 16);
        tile.fill(QColor(212, 220, 236));
        QPainter t(&tile);
        t.setPen(QColor(198, 208, 228));
        // The line leaves the tile at its upper right corner and enters the next one at its lower
        // left, so the repeated tiles show unbroken slanted stripes.
        t.drawLine(0, 15, 15, 0);
        // The tile's painter must finish before the pixmap is used as a source; Qt does not allow
        // drawing from a pixmap that is still being painted on.
        t.end();
        g.drawTiledPixmap(rect(), tile);
    }
};

// The catalogue numbers of each button: caption and hint.
struct ButtonText {
    const char* name;
    int number;
};
// The names must equal those passed to MakeButton, because Localise and ApplyButtonTexts find the
// buttons by them. A name that finds no button is passed over without a message, so a misspelt one
// shows up only as a text that stays unchanged.
constexpr ButtonText kButtonTexts[] = {
    {"obtnLiveMode", 0},     {"obtnCaptureMode", 1},   {"obtnPlaybackMode", 2},
    {"obtnFullScreenOn", 3}, {"obtnFullScreenOff", 4}, {"obtnWallPaperOn", 5},
    {"obtnWallPaperOff", 6}, {"obtnSnapShot", 7},      {"obtnCaptureFrames", 8},
    {"obtnCaptureVideo", 9}, {"obtnOpen", 12},         {"obtnClose", 13},
    {"obtnPlay", 14},        {"obtnReversePlay", 15},  {"obtnPause", 16},
    {"obtnStop", 17},        {"obtnSetup", 18},        {"obtnSetAutoRec", 19},
    {"obtnTwoSpeed", 42},    {"obtnFourSpeed", 43},    {"obtnHalfSpeed", 44},
    {"obtn2HalfSpeed", 45},  {"obtnForward", 46},      {"obtnBackward", 47},
    {"obtnStepForward", 48}, {"obtnStepBackward", 49}, {"obtnStartTimeShifting", 98},
};

} // namespace

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
    btnUp = new QToolButton(this);
    btnUp->setArrowType(Qt::UpArrow);
    btnUp->setObjectName("btnUp");
    btnDown = new QToolButton(this);
    btnDown->setArrowType(Qt::DownArrow);
    btnDown->setObjectName("btnDown");
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(btnUp);
    l->addWidget(btnDown);
    // No wrap: the position stays within Min..Max; the click is reported either way.
    connect(btnUp, &QToolButton::clicked, this, [this] {
        // With Max at 130, a click at 130 leaves the position there and still sends the signal.
        // UpDownChannelClick uses only the direction from it and does not read Position, so the
        // channel step does not depend on this count.
        Position = std::min(Max, Position + 1);
        emit clicked(true);
    });
    connect(btnDown, &QToolButton::clicked, this, [this] {
        Position = std::max(Min, Position - 1);
        emit clicked(false);
    });
}

// The steps depend on each other: the toolbar area comes before the buttons that are its children,
// the inputs before the size box is set, and the application-wide event filter only after the
// widgets exist. MainInfo may be null; the channel position then starts at 1 and ShowModeControls
// returns at once.
TfrmMainWindow::TfrmMainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("frmMainWindow");
    setWindowTitle("Vistrel");
    setWindowIcon(ProgramIcon());
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    QScreen* screen = QGuiApplication::primaryScreen();
    // From 120 dots per inch, 125 percent of the usual 96, the bar is 105 pixels high rather than
    // 95. This height includes the menu bar, and the toolbar strip gets what the menu leaves over.
    LargeFonts = screen && screen->logicalDotsPerInch() >= 120;
    BarHeight = LargeFonts ? 105 : 95;

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName("MainMenu");
    // Keeps the menu inside this window on desktops that would move it to a global bar; the layout
    // at the end of the constructor counts on its height.
    MainMenu->setNativeMenuBar(false);
    toolbarArea_ = new QWidget(this);
    toolbarArea_->setObjectName("toolbarArea");
    TileBmpMainMenu = new TTileBmp(toolbarArea_);
    TileBmpMainMenu->setObjectName("TileBmpMainMenu");
    TileBmpMainMenu->setGeometry(0, 0, std::max(1014, screen ? screen->geometry().width() : 1024), 80);
    BuildMenus();

    obtnLiveMode = MakeButton("obtnLiveMode", "Switch to live mode", "live");
    obtnCaptureMode = MakeButton("obtnCaptureMode", "Switch to capture mode", "capture");
    obtnPlaybackMode = MakeButton("obtnPlaybackMode", "Switch to Playback mode", "playback");
    obtnStartTimeShifting = MakeButton("obtnStartTimeShifting", "Switch to capture mode", "timeshift");
    obtnFullScreenOn = MakeButton("obtnFullScreenOn", "set full screen mode on", "fullscreen");
    obtnFullScreenOff = MakeButton("obtnFullScreenOff", "set full screen mode off", "window");
    obtnWallPaperOn = MakeButton("obtnWallPaperOn", "Set wallpaper mode on", "wallpaper");
    obtnWallPaperOff = MakeButton("obtnWallPaperOff", "Set wallpaper mode off", "nowallpaper");
    obtnSnapShot = MakeButton("obtnSnapShot", "Take a snapshot from video stream", "snapshot");
    obtnCaptureFrames = MakeButton("obtnCaptureFrames", "Capture Frames from video stream", "frames");
    obtnCaptureVideo = MakeButton("obtnCaptureVideo", "Capture video from video stream", "record");
    obtnSetup = MakeButton("obtnSetup", "Setup", "setup");
    obtnSetAutoRec = MakeButton("obtnSetAutoRec", "Set auto timer recording", "autorec");
    obtnOpen = MakeButton("obtnOpen", "Open an existing movie file", "open");
    obtnClose = MakeButton("obtnClose", "Close current movie file", "close");
    obtnPlay = MakeButton("obtnPlay", "Play movie file", "play");
    obtnReversePlay = MakeButton("obtnReversePlay", "Play movie file", "reverse");
    obtnPause = MakeButton("obtnPause", "Pause playback", "pause");
    obtnStop = MakeButton("obtnStop", "Stop playback", "stop");
    obtnForward = MakeButton("obtnForward", "Forward", "forward");
    obtnBackward = MakeButton("obtnBackward", "Backward", "backward");
    obtnStepForward = MakeButton("obtnStepForward", "Play single frame forward", "stepforward");
    obtnStepBackward = MakeButton("obtnStepBackward", "Play single frame backward", "stepbackward");
    obtnTwoSpeed = MakeButton("obtnTwoSpeed", "2x speed playback", "2x");
    obtnFourSpeed = MakeButton("obtnFourSpeed", "4x speed playback", "4x");
    obtnHalfSpeed = MakeButton("obtnHalfSpeed", "1/2 speed playback", "1/2x");
    obtn2HalfSpeed = MakeButton("obtn2HalfSpeed", "1/4 speed playback", "1/4x");
    // Built-in captions for use without a catalogue. They must be set before ApplyButtonTexts
    // first runs, because that run saves the current text as the button's formCaption.
    obtnLiveMode->setText("Live");
    obtnCaptureMode->setText("Capture");
    obtnPlaybackMode->setText("Playback");
    obtnStartTimeShifting->setText("Capture");

    auto pb = [this](QToolButton* b, PlaybackCommand c) {
        connect(b, &QToolButton::clicked, this, [c] { Playback(c); });
    };
    connect(obtnLiveMode, &QToolButton::clicked, this, [] { EnterLiveMode(); });
    connect(obtnCaptureMode, &QToolButton::clicked, this, [] { EnterCaptureMode(); });
    connect(obtnPlaybackMode, &QToolButton::clicked, this, [] { EnterPlaybackMode(true); });
    connect(obtnStartTimeShifting, &QToolButton::clicked, this, [] { ::StartTimeShifting(); });
    connect(obtnFullScreenOn, &QToolButton::clicked, this, [] { ToggleFullScreen(); });
    connect(obtnFullScreenOff, &QToolButton::clicked, this, [] { ToggleFullScreen(); });
    connect(obtnWallPaperOn, &QToolButton::clicked, this, [] { ToggleWallpaper(); });
    connect(obtnWallPaperOff, &QToolButton::clicked, this, [] { ToggleWallpaper(); });
    connect(obtnSnapShot, &QToolButton::clicked, this, [] { ::TakeSnapshot(); });
    connect(obtnCaptureFrames, &QToolButton::clicked, this, [] { ::CaptureFrames(); });
    connect(obtnCaptureVideo, &QToolButton::clicked, this, [this] { obtnCaptureVideoClick(); });
    connect(obtnSetup, &QToolButton::clicked, this, [this] { obtnSetupClick(); });
    connect(obtnSetAutoRec, &QToolButton::clicked, this, [] { ::StartScheduleAgentSetup(); });
    connect(obtnOpen, &QToolButton::clicked, this, [] {
        if (CaptureRunning())
            ShowError(vistrel::errors::kCaptureRunningOpen);
        else
            OpenMovieFile();
    });
    // Whether a capture runs is asked at the click, not when the connection is made, so the answer
    // fits the moment the file is closed.
    connect(obtnClose, &QToolButton::clicked, this, [] { EndPlayback(CaptureRunning()); });
    pb(obtnPlay, PlaybackCommand::Play);
    pb(obtnReversePlay, PlaybackCommand::ReversePlay);
    pb(obtnPause, PlaybackCommand::Pause);
    pb(obtnStop, PlaybackCommand::Stop);
    pb(obtnForward, PlaybackCommand::Forward);
    pb(obtnBackward, PlaybackCommand::Backward);
    pb(obtnStepForward, PlaybackCommand::StepForward);
    pb(obtnStepBackward, PlaybackCommand::StepBackward);
    pb(obtnTwoSpeed, PlaybackCommand::TwoSpeed);
    pb(obtnFourSpeed, PlaybackCommand::FourSpeed);
    pb(obtnHalfSpeed, PlaybackCommand::HalfSpeed);
    pb(obtn2HalfSpeed, PlaybackCommand::QuarterSpeed);

    BuildInputs();
    BuildPlaybackPanel();

    // Window creation.
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
    itemShowButtonText->setVisible(false);
    UpDownChannel->Max = 130;
    UpDownChannel->Position = MainInfo ? MainInfo->CHANNELINDEX : 1;
    // Comes before ApplyButtonTexts, since it stores the catalogue captions in the property that
    // ApplyButtonTexts prefers over the built-in ones.
    Localise();
    ShowButtonText = false;
    ApplyButtonTexts();
    if (MainInfo) {
        // The window's mixer is the one the hardware layer opened (the card's, or ALSA's): with one,
        // captures record sound and the volume controls work.
        MainInfo->MixerPresent = vistrel::hardware::CurrentMixer() != nullptr;
        panelVideoSize->setText(SizeText());
    }
    // This change is not silent: the box's signal is already connected, so with MainInfo set,
    // entry 3 goes through ComboBoxVideoSizeChange and is applied as the video size.
    ComboBoxVideoSize->setCurrentIndex(3);
    // The menu bar on top, the toolbar strip below it. Without a geometry of its own the strip would grow
    // over the menu bar to the bounding box of its buttons and hide every menu from the mouse.
    const int menuHeight = MainMenu->sizeHint().height();
    MainMenu->setGeometry(0, 0, 1014, menuHeight);
    toolbarArea_->setGeometry(0, menuHeight, 1014, BarHeight - menuHeight);
    resize(1014, BarHeight);
    setFixedWidth(1014);
    // With a fixed height a plain resize cannot make the window taller, so code that opens the
    // playback panel must raise the fixed height itself.
    setFixedHeight(BarHeight);
    if (screen) move(screen->geometry().topLeft());
    // Installed on the application, so eventFilter sees the events of all its objects and has to
    // pick out those of this window.
    qApp->installEventFilter(this);
    ShowModeControls(MainInfo ? MainInfo->Mode : 0, true);
}

// The filter comes off first, so no event reaches it while the members are being destroyed. The
// global pointer is cleared only when it points here, which keeps a newer window's pointer intact.
TfrmMainWindow::~TfrmMainWindow() {
    qApp->removeEventFilter(this);
    if (frmMainWindow == this) frmMainWindow = nullptr;
}

// A button starts hidden; ShowModeControls later moves and shows those that the layout of the mode
// names. The object name is a working key, not just a label, as the layout and the text tables
// look the button up by it. The parent owns the button, so nobody deletes it by hand.
QToolButton* TfrmMainWindow::MakeButton(const char* name, const char* hint, const char* picture) {
    auto* b = new QToolButton(toolbarArea_);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setIcon(ButtonPicture(picture));
    b->setIconSize(QSize(32, 32));
    b->setFixedSize(48, 48);
    b->setAutoRaise(true); // office style
    b->setCursor(Qt::PointingHandCursor);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->hide();
    return b;
}

QAction* TfrmMainWindow::MakeItem(QMenu* menu, const char* name, const char* caption, const char* shortcut) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (shortcut) {
        a->setShortcut(QKeySequence(shortcut));
        // The key map handles the keys itself; the short-cut is shown in the menu.
        a->setShortcutContext(Qt::WidgetShortcut);
    }
    return a;
}

// Creates the menus and their items with built-in captions, which Localise replaces when a
// catalogue is active. Items that must not act during a capture ask CaptureRunning when they are
// triggered, so they need no enabling or disabling as captures start and stop. An item added here
// also needs its connection below and, for a translated text, an entry in Localise.
void TfrmMainWindow::BuildMenus() {
    auto menu = [this](const char* name, const char* caption) {
        QMenu* m = MainMenu->addMenu(caption);
        m->setObjectName(name);
        return m;
    };
    submenuLive = menu("submenuLive", "Live(&L)");
    submenuCapture = menu("submenuCapture", "Capture(&C)");
    submenuPlayback = menu("submenuPlayback", "Playback(&P)");
    submenuSetup = menu("submenuSetup", "Setup(&S)");
    submenuWindow = menu("submenuWindow", "Window(&W)");
    submenuHelp = menu("submenuHelp", "&Help");

    itemFullScreen = MakeItem(submenuLive, "itemFullScreen", "Full Screen", "Ctrl+S");
    WallpaerItem = MakeItem(submenuLive, "WallpaerItem", "Wallpaer", "Ctrl+W");
    submenuLive->addSeparator();
    itemCaptureMode = MakeItem(submenuLive, "itemCaptureMode", "Capture Mode", "F3");
    itemDirectStartTimeShifting =
        MakeItem(submenuLive, "itemDirectStartTimeShifting", "Start Time Shifting", "F8");
    item1PlaybackMode = MakeItem(submenuLive, "item1PlaybackMode", "Playback Mode", "F4");

    itemSanpshot = MakeItem(submenuCapture, "itemSanpshot", "Sanpshot", "F5");
    itemCaptureFrames = MakeItem(submenuCapture, "itemCaptureFrames", "Capture Frames", "F6");
    itemCaptureVideo = MakeItem(submenuCapture, "itemCaptureVideo", "Capture Video", "F7");
    itemStartTimeShifting = MakeItem(submenuCapture, "itemStartTimeShifting", "Start TimeShifting", "F8");
    submenuCapture->addSeparator();
    itemLiveMode = MakeItem(submenuCapture, "itemLiveMode", "Live Mode", "F2");
    item2PlaybackMode = MakeItem(submenuCapture, "item2PlaybackMode", "Playback Mode", "F4");

    itemPlay = MakeItem(submenuPlayback, "itemPlay", "Play");
    itemReversePlay = MakeItem(submenuPlayback, "itemReversePlay", "Reverse Play");
    itemPause = MakeItem(submenuPlayback, "itemPause", "Pause");
    itemStop = MakeItem(submenuPlayback, "itemStop", "Stop");
    submenuPlayback->addSeparator();
    itemFastMotion = submenuPlayback->addMenu("Fast Motion");
    itemFastMotion->setObjectName("itemFastMotion");
    item2xSpeed = MakeItem(itemFastMotion, "item2xSpeed", "2x Speed");
    item4xSpeed = MakeItem(itemFastMotion, "item4xSpeed", "4x Speed");
    itemSlowMotion = submenuPlayback->addMenu("Slow Motion");
    itemSlowMotion->setObjectName("itemSlowMotion");
    itemHalfSpeed = MakeItem(itemSlowMotion, "itemHalfSpeed", "1/2x Speed");
    itemDoubleHalfSpeed = MakeItem(itemSlowMotion, "itemDoubleHalfSpeed", "1/4x Speed");
    itemForward = MakeItem(submenuPlayback, "itemForward", "Forward");
    itemBackward = MakeItem(submenuPlayback, "itemBackward", "Backward");
    submenuPlayback->addSeparator();
    itemExitPlayback = MakeItem(submenuPlayback, "itemExitPlayback", "Exit Playback");

    itemSetupVideoSource = MakeItem(submenuSetup, "itemSetupVideoSource", "Video Source");
    itemSetupCapture = MakeItem(submenuSetup, "itemSetupCapture", "Capture...");
    itemSetupTVTuner = MakeItem(submenuSetup, "itemSetupTVTuner", "TV Tuner");
    itemSetupAutoRecording = MakeItem(submenuSetup, "itemSetupAutoRecording", "Auto Recording");
    itemSetupPlayback = MakeItem(submenuSetup, "itemSetupPlayback", "Playback");
    submenuSetup->addSeparator();
    itemShowButtonText = MakeItem(submenuSetup, "itemShowButtonText", "Show Button Text");
    itemShowButtonText->setCheckable(true);

    itemAlwaysOnTop = MakeItem(submenuWindow, "itemAlwaysOnTop", "Always on top");
    submenuWindow->addSeparator();
    itemShowCaptureLibrary = MakeItem(submenuWindow, "itemShowCaptureLibrary", "Show Captured Library ");
    itemHideCaptureLibrary = MakeItem(submenuWindow, "itemHideCaptureLibrary", "Hide Captured Library");
    itemShowChannelIndex = MakeItem(submenuWindow, "itemShowChannelIndex", "Show Channel Index");
    itemMinimize = MakeItem(submenuWindow, "itemMinimize", "Minimize All Windows");

    itemContents = MakeItem(submenuHelp, "itemContents", "&Contents", "F1");
    itemAbout = MakeItem(submenuHelp, "itemAbout", "&About...");

    // Passing this as the context object ends the connections together with the window, even for
    // handlers that capture nothing.
    auto on = [this](QAction* a, auto fn) { connect(a, &QAction::triggered, this, fn); };
    auto pbItem = [&](QAction* a, PlaybackCommand c) { on(a, [c] { Playback(c); }); };
    on(itemFullScreen, [] { ToggleFullScreen(); });
    on(WallpaerItem, [] { ToggleWallpaper(); });
    on(itemCaptureMode, [] { EnterCaptureMode(); });
    on(itemDirectStartTimeShifting, [] { ::StartTimeShifting(); });
    on(itemStartTimeShifting, [] { ::StartTimeShifting(); });
    on(item1PlaybackMode, [] { EnterPlaybackMode(true); });
    on(item2PlaybackMode, [] { EnterPlaybackMode(true); });
    on(itemLiveMode, [] { EnterLiveMode(); });
    on(itemSanpshot, [] { ::TakeSnapshot(); });
    on(itemCaptureFrames, [] { ::CaptureFrames(); });
    on(itemCaptureVideo, [] { ::CaptureVideo(); });
    pbItem(itemPlay, PlaybackCommand::Play);
    pbItem(itemReversePlay, PlaybackCommand::ReversePlay);
    pbItem(itemPause, PlaybackCommand::Pause);
    pbItem(itemStop, PlaybackCommand::Stop);
    pbItem(item2xSpeed, PlaybackCommand::TwoSpeed);
    pbItem(item4xSpeed, PlaybackCommand::FourSpeed);
    pbItem(itemHalfSpeed, PlaybackCommand::HalfSpeed);
    pbItem(itemDoubleHalfSpeed, PlaybackCommand::QuarterSpeed);
    pbItem(itemForward, PlaybackCommand::Forward);
    pbItem(itemBackward, PlaybackCommand::Backward);
    on(itemExitPlayback, [] { EndPlayback(CaptureRunning()); });
    on(itemSetupVideoSource, [] { OpenSetupPage(SetupPage::Video); });
    on(itemSetupCapture, [] {
        if (!CaptureRunning()) OpenSetupPage(SetupPage::Capture);
    });
    on(itemSetupPlayback, [] {
        if (!CaptureRunning()) OpenSetupPage(SetupPage::Playback);
    });
    on(itemSetupTVTuner, [] {
        if (TunerProject.IsTunerPresent())
            OpenSetupPage(SetupPage::Tuner);
        else
            ShowError(vistrel::errors::kNoTuner);
    });
    on(itemSetupAutoRecording, [] {
        if (!CaptureRunning()) ::StartScheduleAgentSetup();
    });
    // A checkable action flips its own mark when clicked. The mark is set again from
    // ShowButtonText, so that the flag decides and the two cannot drift apart.
    on(itemShowButtonText, [this] {
        ShowButtonText = !ShowButtonText;
        itemShowButtonText->setChecked(ShowButtonText);
        ApplyButtonTexts();
    });
    on(itemAlwaysOnTop, [] {
        if (!CaptureRunning()) ToggleAlwaysOnTop();
    });
    on(itemShowCaptureLibrary, [] { SetLibraryShown(true); });
    on(itemHideCaptureLibrary, [] {
        if (!CaptureRunning()) SetLibraryShown(false);
    });
    on(itemShowChannelIndex, [] { ::ShowChannelIndex(); });
    // Covers the visible top-level windows of the whole application, not only this bar. The list
    // is a copy, so minimising a window does not disturb the loop.
    on(itemMinimize, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->showMinimized();
    });
    on(itemContents, [this] { itemContentsClick(); });
    on(itemAbout, [this] { itemAboutClick(); });
}

void TfrmMainWindow::BuildInputs() {
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(text, toolbarArea_);
        l->setObjectName(name);
        return l;
    };
    auto combo = [this](const char* name, std::initializer_list<const char*> items) {
        auto* c = new QComboBox(toolbarArea_);
        c->setObjectName(name);
        for (const char* i : items) c->addItem(i);
        // The boxes take the focus by a click but not by Tab or the mouse wheel, which keeps a
        // wheel movement from giving them the focus.
        c->setFocusPolicy(Qt::ClickFocus);
        return c;
    };
    labelConnecter = label("labelConnecter", "Input:");
    ComboxVideoConnecter = combo("ComboxVideoConnecter", {kConnectors[0], kConnectors[1], kConnectors[2]});
    labelVideoStandard = label("labelVideoStandard", "Standard:");
    comboxVideoStandard = combo("comboxVideoStandard", {});
    // The index in this box is used directly as VIDEOSTANDARD, so the entries must stay in the
    // order of kStandardNames.
    for (const char* s : vistrel::video::kStandardNames) comboxVideoStandard->addItem(s);
    labeVideoSize = label("labeVideoSize", "Size:");
    ComboBoxVideoSize = combo("ComboBoxVideoSize", {});
    panelVideoSize = label("panelVideoSize", "352x240");
    panelVideoSize->setFrameShape(QFrame::Panel);
    panelVideoSize->setFrameShadow(QFrame::Sunken);
    panelVideoSize->setAlignment(Qt::AlignCenter);
    labelChannel = label("labelChannel", "Channel:");
    panelChannelNumber = label("panelChannelNumber", "1");
    panelChannelNumber->setFrameShape(QFrame::Panel);
    panelChannelNumber->setFrameShadow(QFrame::Sunken);
    panelChannelNumber->setAlignment(Qt::AlignCenter);
    UpDownChannel = new TUpDown(toolbarArea_);
    UpDownChannel->setObjectName("UpDownChannel");

    // Filled before the size signal is connected below, with the 525-line texts to begin with.
    // FillSizeBox can be called again with false for the other line standard.
    FillSizeBox(true);
    LayoutInputs();

    // The activated signal comes only from a choice by the user, so ShowModeControls can set these
    // two boxes without selecting the input or standard again. The size box uses
    // currentIndexChanged, which also fires for changes made by code, and so needs the
    // sizeBoxSilent_ test.
    connect(ComboxVideoConnecter, &QComboBox::activated, this, [this] { ComboxVideoConnecterChange(); });
    connect(comboxVideoStandard, &QComboBox::activated, this, [this] { comboxVideoStandardChange(); });
    connect(ComboBoxVideoSize, &QComboBox::currentIndexChanged, this, [this] {
        if (!sizeBoxSilent_) ComboBoxVideoSizeChange();
    });
    connect(UpDownChannel, &TUpDown::clicked, this, [this](bool up) { UpDownChannelClick(up); });

    // The size pop-ups of the video window's resolution label.
    PopupMenuNTSCSize = new QMenu(this);
    PopupMenuNTSCSize->setObjectName("PopupMenuNTSCSize");
    PopupMenuPALSize = new QMenu(this);
    PopupMenuPALSize->setObjectName("PopupMenuPALSize");
    for (int e = 0; e < 6; ++e) {
        QAction* n = PopupMenuNTSCSize->addAction(SizeEntryText(true, e));
        n->setObjectName(QStringLiteral("itemNTSCSize%1").arg(e));
        connect(n, &QAction::triggered, this, [this, e] {
            // Entry 0 only moves the size box; the others apply their size first.
            if (e != 0) {
                const SizeEntry& s = SizeBoxEntry(true, e);
                SetVideoSize(s.width, s.height);
            }
            SetSizeEntrySilently(e);
        });
        QAction* p = PopupMenuPALSize->addAction(SizeEntryText(false, e));
        p->setObjectName(QStringLiteral("itemPALSize%1").arg(e));
        connect(p, &QAction::triggered, this, [this, e] { SetSizeEntrySilently(e); });
    }
}

void TfrmMainWindow::BuildPlaybackPanel() {
    panelPlayback = new QWidget(this);
    panelPlayback->setObjectName("panelPlayback");
    panelPlayback->hide();
    SliderBarPos = new QSlider(Qt::Horizontal, panelPlayback);
    SliderBarPos->setObjectName("SliderBarPos");
    // SliderTime divides by the maximum, so the range must not end at 0. It starts at 1, which is
    // why PreviewDoubleClick treats the first icon separately.
    SliderBarPos->setRange(1, 10000);
    SliderBarPos->setSingleStep(5);
    SliderBarPos->setPageStep(10);
    SliderBarPos->setEnabled(false);
    SliderBarPos->setGeometry(60, 4, 780, 20);
    labelBeginTime = new QLabel("0:00", panelPlayback);
    labelBeginTime->setObjectName("labelBeginTime");
    labelBeginTime->setGeometry(4, 4, 54, 20);
    labelEndTime = new QLabel("0:00:00/0:00:00", panelPlayback);
    labelEndTime->setObjectName("labelEndTime");
    labelEndTime->setGeometry(846, 4, 160, 20);
    labelBeginTime->hide();
    labelEndTime->hide();
    panelPreview = new QWidget(panelPlayback);
    panelPreview->setObjectName("panelPreview");
    panelPreview->setGeometry(60, 28, 780, 86);
    // Labels and icons share a spacing of 75 pixels but have different parents. A label sits on
    // the panel and adds the 60 by which the preview strip is indented; an icon sits in the strip
    // and does not. Number 3 is at 60 + 225 = 285 for the label and at 225 in the strip, which is
    // the same column. The labels are created after the strip and so lie on top where the two
    // overlap.
    for (int i = 0; i < 10; ++i) {
        labelTime[size_t(i)] = new QLabel("00:00", panelPlayback);
        labelTime[size_t(i)]->setObjectName(QStringLiteral("labelTime%1").arg(i));
        labelTime[size_t(i)]->setGeometry(60 + i * 75, 24, 60, 14);
        labelTime[size_t(i)]->hide();
        auto* img = new TPreviewImage(panelPreview);
        img->setObjectName(QStringLiteral("imagePreviewIcon%1").arg(i));
        img->setGeometry(i * 75, 16, 48, 48);
        img->setFrameShape(QFrame::Box);
        img->setScaledContents(true);
        connect(img, &TPreviewImage::doubleClicked, this, [this, i] { PreviewDoubleClick(i); });
        imagePreviewIcon[size_t(i)] = img;
    }
    // Only set up here: ShowPlaybackPanel starts it and HidePlaybackPanel stops it, so there are
    // no ticks while the panel is closed.
    timerChangeSliderBarPosition = new QTimer(this);
    timerChangeSliderBarPosition->setObjectName("timerChangeSliderBarPosition");
    timerChangeSliderBarPosition->setInterval(800);
    connect(timerChangeSliderBarPosition, &QTimer::timeout, this,
            [this] { timerChangeSliderBarPositionTimer(); });
    timerUpdateTimeShiftLable = new QTimer(this);
    timerUpdateTimeShiftLable->setObjectName("timerUpdateTimeShiftLable");
    connect(SliderBarPos, &QSlider::valueChanged, this, [this] { SliderBarPosChange(); });
}

void TfrmMainWindow::LayoutInputs() {
    // Two columns of label and box; each label column is as wide as its longest caption in the current
    // language, and the group moves left from its usual place when it would run off the window.
    auto textWidth = [](const QLabel* l) { return l->fontMetrics().horizontalAdvance(l->text()) + 6; };
    const int w0 = std::max({60, textWidth(labelConnecter), textWidth(labelVideoStandard)});
    const int w1 = std::max({50, textWidth(labeVideoSize), textWidth(labelChannel)});
    // From left to right: label, gap 2, box 140, gap 12, label, gap 2, size box 100, gap 4, size
    // field 80. With the smallest label widths of 60 and 50 this makes 450, so the group starts at
    // 1014 - 6 - 450 = 558 at the latest. A change to a width below has to be made in this sum and
    // in x1 too.
    const int total = w0 + 2 + 140 + 12 + w1 + 2 + 100 + 4 + 80;
    const int x0 = std::min(inputsLeft_, 1014 - 6 - total);
    const int x1 = x0 + w0 + 2 + 140 + 12;
    labelConnecter->setGeometry(x0, 4, w0, 20);
    ComboxVideoConnecter->setGeometry(x0 + w0 + 2, 2, 140, 22);
    labelVideoStandard->setGeometry(x0, 28, w0, 20);
    comboxVideoStandard->setGeometry(x0 + w0 + 2, 26, 140, 22);
    labeVideoSize->setGeometry(x1, 4, w1, 20);
    ComboBoxVideoSize->setGeometry(x1 + w1 + 2, 2, 100, 22);
    panelVideoSize->setGeometry(x1 + w1 + 106, 2, 80, 22);
    labelChannel->setGeometry(x1, 28, w1, 20);
    panelChannelNumber->setGeometry(x1 + w1 + 2, 26, 48, 22);
    UpDownChannel->setGeometry(x1 + w1 + 52, 26, 18, 22);
}

void TfrmMainWindow::Localise() {
    using vistrel::appcore::LocaliseForm;
    using vistrel::appcore::LocaliseRow;
    using vistrel::appcore::TextTarget;
    // Without an active catalogue the built-in texts stay. With one, the widgets are used below
    // without null tests, so this must not run before the menus and inputs are built.
    if (!vistrel::appcore::CatalogueActive()) return;
    vistrel::appcore::ApplyCatalogueFont(*this);
    setWindowTitle(CatalogueText(TextList::Caption, 1));
    labelConnecter->setText(CatalogueText(TextList::Label, 35));
    labelVideoStandard->setText(CatalogueText(TextList::Label, 2));
    labeVideoSize->setText(CatalogueText(TextList::Label, 36));
    labelChannel->setText(CatalogueText(TextList::Label, 25));
    // The new captions may be wider than the old ones, so the label columns are measured again.
    LayoutInputs();
    for (const auto& b : kButtonTexts)
        if (auto* w = findChild<QToolButton*>(b.name)) {
            // Kept as a property instead of being put on the button, because whether a text is
            // shown at all depends on ShowButtonText. ApplyButtonTexts must run afterwards for the
            // caption to appear.
            w->setProperty("caption", CatalogueText(TextList::Button, b.number));
            w->setToolTip(CatalogueText(TextList::Hint, b.number));
        }
    const std::pair<QMenu*, std::pair<int, const char*>> menus[] = {
        {submenuLive, {0, "(&L)"}},   {submenuCapture, {1, "(&C)"}}, {submenuPlayback, {14, "(&P)"}},
        {submenuSetup, {18, "(&S)"}}, {submenuWindow, {77, "(&W)"}}, {submenuHelp, {26, "(&H)"}},
    };
    // The access key is added in brackets behind the catalogue text, so it stays the same letter
    // whatever the language: Alt+C opens the capture menu in each of them.
    for (const auto& [m, t] : menus) m->setTitle(CatalogueText(TextList::Button, t.first) + t.second);
    // Items share their numbers with the tool buttons of the same function, such as 98 for time
    // shifting. The full screen, wallpaper and always-on-top texts are only starting values here;
    // ShowModeControls changes them with the state.
    const std::pair<QAction*, int> items[] = {
        {itemFullScreen, 3},
        {WallpaerItem, 5},
        {itemCaptureMode, 1},
        {itemDirectStartTimeShifting, 98},
        {itemSanpshot, 7},
        {itemCaptureFrames, 8},
        {itemCaptureVideo, 9},
        {itemStartTimeShifting, 98},
        {itemLiveMode, 0},
        {item1PlaybackMode, 2},
        {item2PlaybackMode, 2},
        {itemSetupCapture, 1},
        {itemSetupTVTuner, 20},
        {itemSetupAutoRecording, 19},
        {itemShowButtonText, 78},
        {itemMinimize, 23},
        {itemAlwaysOnTop, 10},
        {itemShowCaptureLibrary, 24},
        {itemHideCaptureLibrary, 25},
        {itemContents, 26},
        {itemAbout, 80},
        {itemPlay, 14},
        {itemReversePlay, 15},
        {itemPause, 16},
        {itemStop, 17},
        {item2xSpeed, 42},
        {item4xSpeed, 43},
        {itemHalfSpeed, 44},
        {itemDoubleHalfSpeed, 45},
        {itemForward, 46},
        {itemBackward, 47},
        {itemExitPlayback, 13},
    };
    for (const auto& [a, n] : items) a->setText(CatalogueText(TextList::Button, n));
    itemFastMotion->setTitle(CatalogueText(TextList::Button, 81));
    itemSlowMotion->setTitle(CatalogueText(TextList::Button, 82));
    itemSetupVideoSource->setText(CatalogueText(TextList::Label, 40));
    itemSetupPlayback->setText(CatalogueText(TextList::Label, 52));
    itemShowChannelIndex->setText(CatalogueText(TextList::Label, 25) + " " +
                                  CatalogueText(TextList::Button, 91));
    // Only the font family is replaced, so size and weight stay. Without InformMessage the font
    // remains as it is.
    if (InformMessage) {
        QFont f = font();
        f.setFamily(InformMessage->FontName);
        setFont(f);
    }
}

// The first run saves the built-in caption in formCaption, because setText overwrites it, with an
// empty string when texts are off. Later runs take the catalogue caption if Localise stored one
// and the saved text otherwise, so texts can be switched on and off without losing them.
void TfrmMainWindow::ApplyButtonTexts() {
    for (const auto& b : kButtonTexts)
        if (auto* w = findChild<QToolButton*>(b.name)) {
            const QVariant caption = w->property("caption");
            if (!w->property("formCaption").isValid()) w->setProperty("formCaption", w->text());
            const QString text =
                caption.isValid() ? caption.toString() : w->property("formCaption").toString();
            w->setText(ShowButtonText ? text : QString());
            w->setToolButtonStyle(ShowButtonText ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        }
}

// The visibility is set on each menu's action, since that is the entry in the menu bar; the QMenu
// itself is only the pop-up. Setup, Window and Help are shown in each mode.
void TfrmMainWindow::PlaceMenus(bool live, bool capture, bool playback) {
    submenuLive->menuAction()->setVisible(live);
    submenuCapture->menuAction()->setVisible(capture);
    submenuPlayback->menuAction()->setVisible(playback);
    submenuSetup->menuAction()->setVisible(true);
    submenuWindow->menuAction()->setVisible(true);
    submenuHelp->menuAction()->setVisible(true);
}

// Brings the bar in line with a mode. The input boxes, the playback panel and the items that
// depend on a setting are updated on each call; menus, tool buttons, window height and channel
// controls only when relayout is true. It does nothing before MainInfo exists.
void TfrmMainWindow::ShowModeControls(int mode, bool relayout) {
    if (!MainInfo) return;
    const bool tuner = MainInfo->VIDEOCONNECTOR == 2;
    ComboxVideoConnecter->setCurrentIndex(MainInfo->VIDEOCONNECTOR);
    comboxVideoStandard->setCurrentIndex(MainInfo->VIDEOSTANDARD);
    // Narrower than IsPlaybackMode: the playback modes are 6 to 9, but mode 6 has no panel.
    const bool playbackPanel = mode >= 7 && mode <= 9;
    // The panel is opened or closed only when its state differs, since both functions change the
    // height of the window.
    if (panelPlayback->isVisible() != playbackPanel) {
        if (playbackPanel)
            ShowPlaybackPanel();
        else
            HidePlaybackPanel();
    }
    // The text names what a click will do, not the present state, so with ALWAYSONTOP set the item
    // offers to end it.
    if (MainInfo->ALWAYSONTOP) {
        itemAlwaysOnTop->setText(vistrel::appcore::CatalogueActive() ? CatalogueText(TextList::Button, 11)
                                                                     : QStringLiteral("Not always on top"));
        itemAlwaysOnTop->setIcon(MenuPicture(25));
    } else {
        itemAlwaysOnTop->setText(vistrel::appcore::CatalogueActive() ? CatalogueText(TextList::Button, 10)
                                                                     : QStringLiteral("Always on top"));
        itemAlwaysOnTop->setIcon(MenuPicture(24));
    }
    const bool library = ::PreviewShown;
    itemShowCaptureLibrary->setVisible(!library);
    itemHideCaptureLibrary->setVisible(library);
    itemShowChannelIndex->setVisible(tuner);
    itemSetupTVTuner->setVisible(tuner);
    itemSetupAutoRecording->setVisible(true);
    const bool inputs = !IsPlaybackMode(mode);
    // The casts give the list a single element type; pointers to different widget classes would
    // not let the compiler deduce one.
    for (QWidget* w : {static_cast<QWidget*>(labelConnecter), static_cast<QWidget*>(ComboxVideoConnecter),
                       static_cast<QWidget*>(labelVideoStandard), static_cast<QWidget*>(comboxVideoStandard),
                       static_cast<QWidget*>(labeVideoSize), static_cast<QWidget*>(ComboBoxVideoSize),
                       static_cast<QWidget*>(panelVideoSize)})
        w->setVisible(inputs);

    if (relayout) {
        const ModeLayout l = LayoutForMode(mode, MainInfo->TimeShiftPlaying, MainInfo->RecordingKind);
        PlaceMenus(l.liveMenu, l.captureMenu, l.playbackMenu);
        if (l.liveMenu) {
            auto apply = [](QAction* a, const LiveMenuItem& i, const char* fallback) {
                a->setVisible(i.visible);
                a->setText(vistrel::appcore::CatalogueActive() ? CatalogueText(TextList::Button, i.buttonText)
                                                               : QString(fallback));
                a->setIcon(MenuPicture(i.picture));
            };
            // Texts 4 and 6 are those of the buttons that leave full screen and wallpaper. Testing
            // them makes the built-in text follow the same choice as the layout's catalogue
            // number.
            const bool offFirst = l.liveFirst.buttonText == 4, offSecond = l.liveSecond.buttonText == 6;
            apply(itemFullScreen, l.liveFirst, offFirst ? "Exit Full Screen" : "Full Screen");
            apply(WallpaerItem, l.liveSecond, offSecond ? "Exit Wallpaer" : "Wallpaer");
        }
        if (l.buttonsChanged) {
            // All the buttons are hidden before those of the new layout are placed; one left over
            // from the former mode would otherwise stay on the bar beside or under the new ones.
            for (const char* name : AllToolbarButtons())
                if (auto* b = findChild<QToolButton*>(name)) b->hide();
            for (const ButtonPlace& p : l.buttons)
                if (auto* b = findChild<QToolButton*>(p.name)) {
                    b->move(p.left, 1);
                    b->show();
                }
        }
        // An open panel adds its own height: a bar of 95 with a panel of 118 gives 213, or 141
        // with the panel of 46 used during a capture. Under another height rule the height is left
        // alone here.
        if (l.height == HeightRule::BarHeight) {
            const int h = BarHeight + (panelPlayback->isVisible() ? panelPlayback->height() : 0);
            setFixedHeight(h);
        }
        if (IsPlaybackMode(mode)) {
            // LockControls may have left the snapshot button disabled, and the playback modes need
            // it.
            obtnSnapShot->setEnabled(true);
            labelChannel->hide();
            UpDownChannel->hide();
            panelChannelNumber->hide();
        } else {
            labelChannel->setVisible(tuner);
            UpDownChannel->setVisible(tuner);
            panelChannelNumber->setVisible(tuner);
            if (tuner) panelChannelNumber->setText(QString::number(MainInfo->CHANNELINDEX));
        }
    }
    // Draws at once rather than at the next pass of the event loop, so the bar is up to date even
    // when the caller goes on with lengthy work.
    repaint();
}

void TfrmMainWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The windows that hang under the bar follow its lower edge as the playback panel opens and closes.
    PlaceOperationWindow();
    PlaceTunerPanel();
}

// Disables the controls that would change the input, the mode or the settings. What is not in the
// list, such as the playback buttons and the Playback and Help menus, keeps its state. The calls
// do not count: a single unlock enables the whole list, however many locks came before it.
void TfrmMainWindow::LockControls(bool locked) {
    const bool on = !locked;
    for (QWidget* w :
         {static_cast<QWidget*>(ComboxVideoConnecter), static_cast<QWidget*>(comboxVideoStandard),
          static_cast<QWidget*>(ComboBoxVideoSize), static_cast<QWidget*>(UpDownChannel),
          static_cast<QWidget*>(obtnLiveMode), static_cast<QWidget*>(obtnPlaybackMode),
          static_cast<QWidget*>(obtnSnapShot), static_cast<QWidget*>(obtnCaptureFrames),
          static_cast<QWidget*>(obtnCaptureVideo), static_cast<QWidget*>(obtnStartTimeShifting),
          static_cast<QWidget*>(obtnSetup), static_cast<QWidget*>(obtnSetAutoRec)})
        w->setEnabled(on);
    submenuCapture->menuAction()->setEnabled(on);
    submenuSetup->menuAction()->setEnabled(on);
    submenuWindow->menuAction()->setEnabled(on);
}

// Clearing and filling the box moves its current entry, and each move sends a signal that would
// resize the picture; sizeBoxSilent_ holds these back. The choice is kept by index, as both line
// standards have six entries. On the first call the box is empty and keep is -1, which leaves
// nothing selected.
void TfrmMainWindow::FillSizeBox(bool is525) {
    sizeBoxSilent_ = true;
    const int keep = ComboBoxVideoSize->currentIndex();
    ComboBoxVideoSize->clear();
    for (int e = 0; e < 6; ++e) ComboBoxVideoSize->addItem(SizeEntryText(is525, e));
    ComboBoxVideoSize->setCurrentIndex(keep);
    sizeBoxSilent_ = false;
}

// The flag ends as false, not as its former value, so a call from inside another silent section
// would end that section early.
void TfrmMainWindow::SetSizeEntrySilently(int entry) {
    sizeBoxSilent_ = true;
    ComboBoxVideoSize->setCurrentIndex(entry);
    sizeBoxSilent_ = false;
}

QString TfrmMainWindow::SizeText() const {
    return MainInfo ? QStringLiteral("%1x%2").arg(MainInfo->VideoWidth).arg(MainInfo->VideoHeight)
                    : QString();
}

// Applies the chosen entry to the picture. Full screen (mode 2) and wallpaper (mode 1) are left
// first, and Mode is read anew for each test because a toggle can change it.
void TfrmMainWindow::ComboBoxVideoSizeChange() {
    if (!MainInfo) return;
    if (MainInfo->Mode == 2) ToggleFullScreen();
    if (MainInfo->Mode == 1) ToggleWallpaper();
    const int entry = ComboBoxVideoSize->currentIndex();
    // An empty box or one without a choice gives -1, which has no entry in the size table.
    if (entry < 0) return;
    // The same index stands for different sizes under 525 and 625 lines, so the line standard
    // chooses the table.
    const SizeEntry& s = SizeBoxEntry(Is525Line(MainInfo->VIDEOSTANDARD), entry);
    // The capture size setting follows the box in the capture modes only; a size chosen in another
    // mode leaves it untouched.
    if (IsCaptureMode(MainInfo->Mode)) MainInfo->CAPTUREIMAGESIZEINDEX = s.captureIndex;
    SetVideoSize(s.width, s.height);
}

// MainInfo must exist, as it is written without a test. The new size is stored before ResizeVideo
// runs, so code called from there that reads MainInfo, such as SizeText, finds the new values.
void TfrmMainWindow::SetVideoSize(int width, int height) {
    MainInfo->VideoWidth = width;
    MainInfo->VideoHeight = height;
    ResizeVideo(width, height, true);
}

void TfrmMainWindow::PopupSizeMenu(bool is525, const QPoint& at) {
    (is525 ? PopupMenuNTSCSize : PopupMenuPALSize)->popup(at);
}

void TfrmMainWindow::ComboxVideoConnecterChange() {
    // The input stays fixed during a capture, so the box is put back to the stored connector.
    // Setting it by code sends no activated signal, and this handler is not entered again.
    if (CaptureRunning()) {
        ComboxVideoConnecter->setCurrentIndex(MainInfo->VIDEOCONNECTOR);
        return;
    }
    SelectConnector(ComboxVideoConnecter->currentIndex(), false);
}

void TfrmMainWindow::comboxVideoStandardChange() {
    if (comboxVideoStandard->currentIndex() >= 0) SelectStandard(comboxVideoStandard->currentIndex());
}

void TfrmMainWindow::UpDownChannelClick(bool up) {
    if (up)
        NextChannel(false);
    else
        PreviousChannel(false);
    // The remote control's channel commands pass ChannelSkip on to the channel step, so after a
    // click here they too go with false.
    ChannelSkip = false;
}

void TfrmMainWindow::obtnCaptureVideoClick() {
    // From a live mode one click both enters capture mode and starts recording. The mode is read
    // again because the change may not have happened, and then nothing is recorded. In a capture
    // mode the ask setting applies as it stands; in the playback modes the click has no effect.
    if (IsLiveMode(MainInfo->Mode)) {
        EnterCaptureMode();
        if (!IsCaptureMode(MainInfo->Mode)) return;
        // This one start does not ask first.
        const bool ask = MainInfo->CAPTUREASK;
        MainInfo->CAPTUREASK = false;
        ::CaptureVideo();
        MainInfo->CAPTUREASK = ask;
    } else if (IsCaptureMode(MainInfo->Mode)) {
        ::CaptureVideo();
    }
}

void TfrmMainWindow::obtnSetupClick() {
    const int m = MainInfo->Mode;
    const SetupPage page = IsCaptureMode(m)    ? SetupPage::Capture
                           : IsPlaybackMode(m) ? SetupPage::Playback
                                               : SetupPage::Video;
    OpenSetupPage(page);
}

// --- Playback panel -----------------------------------------------------------------------------------

void TfrmMainWindow::ShowPlaybackPanel() {
    if (panelPlayback->isVisible()) return;
    const bool capture = CaptureRunning();
    panelPreview->setVisible(!capture);
    // A capture hides the preview strip, and 46 pixels hold the slider and times. Otherwise the
    // strip reaches down to 28 + 86 = 114, which fits in 118.
    const int h = capture ? 46 : 118;
    panelPlayback->setGeometry(0, height(), width(), h);
    panelPlayback->show();
    // The fixed height grows by the panel's height, and the panel then takes the new space at the
    // bottom. From a bar of 95 the window becomes 95 + 118 = 213, and the panel lies at 213 - 118
    // = 95, just under the toolbar.
    setFixedHeight(height() + h);
    panelPlayback->move(0, height() - h);
    // Holds back SliderBarPosChange until the first timer tick has matched the slider to the
    // engine and cleared the flag. Resetting AutoStopsSent lets the automatic stop act once more
    // for this opening of the panel.
    SliderUpdating = true;
    timerChangeSliderBarPosition->start();
    AutoStopsSent = 0;
    PressCaptureOperation(int(kOpPlaceBelowMainWindow));
}

void TfrmMainWindow::HidePlaybackPanel() {
    if (!panelPlayback->isVisible()) return;
    panelPlayback->hide();
    // A hidden widget keeps its size, so the panel's height can still be taken off: 213 - 118 =
    // 95. The lower bound keeps the bar whole if its height was already set back by other means.
    setFixedHeight(std::max(BarHeight, height() - panelPlayback->height()));
    timerChangeSliderBarPosition->stop();
    timerUpdateTimeShiftLable->stop();
    if (frmShowVideo) frmShowVideo->HideChannelLabel();
    PressCaptureOperation(int(kOpPlaceBelowMainWindow));
}

// Converts a slider position to a time in proportion to the maximum: position 2500 of 10000 in a
// film of 120 seconds is 0.25 * 120 = 30 seconds. The division is done in double, as whole numbers
// would give 0 for any position below the maximum.
QString TfrmMainWindow::SliderTime(int position) const {
    const double total = TotalSeconds();
    const double seconds = double(position) / double(SliderBarPos->maximum()) * total;
    return FormatTimeText(seconds);
}

QString TfrmMainWindow::TotalTime() const {
    return FormatTimeText(TotalSeconds());
}

// Runs for moves by the user and by the program alike; SliderUpdating marks the program's own and
// makes them end here. For the user's move a playing engine is paused first, so it does not run on
// while the slider is dragged, and then it is set to the new position and the picture shown.
void TfrmMainWindow::SliderBarPosChange() {
    if (!EngineExists() || EngineClosed() || SliderUpdating) return;
    if (EnginePlaying()) Playback(PlaybackCommand::Pause);
    labelEndTime->setText(SliderTime(SliderBarPos->value()) + "/" + TotalTime());
    labelEndTime->repaint();
    SetEnginePosition(SliderBarPos->value());
    ShowPosition(SliderBarPos->value());
}

// Moves the slider along with the engine. setValue calls SliderBarPosChange before it returns, so
// the flag must be up by then; without it each tick would pause the playback it follows. Clearing
// the flag at the end also opens the slider to the user after the panel was shown.
void TfrmMainWindow::timerChangeSliderBarPositionTimer() {
    SliderUpdating = true;
    if (EngineExists()) {
        if (EnginePlaying()) {
            SliderBarPos->setValue(EnginePosition());
            const QString text = SliderTime(SliderBarPos->value()) + "/" + TotalTime();
            labelEndTime->setText(text);
            labelEndTime->repaint();
            SetStatusLine(text);
        } else if (PlayMovieProject && PlayMovieProject->displayMethod.load() == TDisplayMethod::Dib) {
            // A stopped or paused frame drawn onto the screen under the panel is drawn again (a window
            // passing over it wiped it).
            ShowPosition(EnginePosition());
        }
        // Ends time shifting when playback comes within 60 positions of the end: with a count of
        // 5000 this happens from position 4940 on. The request is posted, so it is handled after
        // this tick has returned. Stopping the timer and counting the request keep it from being
        // sent again until the panel is opened anew.
        if (MainInfo->RecordingKind == 1 && MainInfo->AUTOSTOPTIMESHIFTING &&
            EngineFrameCount() - EnginePosition() <= 60 && AutoStopsSent == 0) {
            if (frmShowVideo) vistrel::messages::PostAppMessage(frmShowVideo, 0x801F, 0, 0);
            timerChangeSliderBarPosition->stop();
            ++AutoStopsSent;
        }
    }
    SliderUpdating = false;
}

void TfrmMainWindow::ShowTimeLabels() {
    labelBeginTime->show();
    labelEndTime->show();
    // The maximum position stands for the whole length, so the label shows the total time until
    // the first move replaces it with position and total.
    labelEndTime->setText(SliderTime(SliderBarPos->maximum()));
    int first = SliderBarPos->minimum(), last = SliderBarPos->maximum();
    // In a project the labels cover the selected entry, not the whole slider.
    if (PlayMovieProject && PlayMovieProject->isProject &&
        PlayMovieProject->rangeLast > PlayMovieProject->rangeFirst) {
        first = PlayMovieProject->rangeFirst;
        last = PlayMovieProject->rangeLast;
    }
    // The slider maximum and the total length go along with the range, because a position becomes
    // a time only against the whole slider, as in SliderTime, even when the labels cover just one
    // entry.
    const auto texts = TimeLabelTexts(first, last, SliderBarPos->maximum(), TotalSeconds());
    for (int i = 0; i < 10; ++i) {
        labelTime[size_t(i)]->setText(QString::fromStdString(texts[size_t(i)]));
        labelTime[size_t(i)]->show();
        labelTime[size_t(i)]->repaint();
    }
}

// Takes the square of the given side from the picture's top left corner and scales it to the icon.
// A size of 96, for example, is reduced to the icon's 48 x 48. An index without an icon or an
// empty picture leaves the old icon in place.
void TfrmMainWindow::SetPreviewIcon(int index, int size, const QImage& source) {
    auto* img = findChild<QLabel*>(QStringLiteral("imagePreviewIcon%1").arg(index));
    if (!img || source.isNull()) return;
    const QImage square = source.copy(0, 0, size, size).scaled(img->size(), Qt::IgnoreAspectRatio);
    img->setPixmap(QPixmap::fromImage(square));
    img->setToolTip(QStringLiteral("Playback Index %1, Double click here to play").arg(index));
    img->repaint();
}

// Jumps to the place an icon stands for and goes on playing from there. Playback is paused before
// the position changes and resumed only if the engine is not playing by then.
void TfrmMainWindow::PreviewDoubleClick(int index) {
    if (!EngineExists() || EngineClosed()) return;
    Playback(PlaybackCommand::Pause);
    // A project is addressed in steps of 1000 per icon. In a single file the icons divide the
    // slider into tenths: with a maximum of 10000, icon 3 goes to 3 * 10000 / 10 = 3000. Icon 0
    // uses the minimum, because the slider does not start at 0.
    if (ProjectOpen())
        JumpTo(index * 1000);
    else
        SetEnginePosition(index == 0 ? SliderBarPos->minimum() : index * SliderBarPos->maximum() / 10);
    if (!EnginePlaying()) Playback(PlaybackCommand::Resume);
}

// --- Help and About -----------------------------------------------------------------------------------

void TfrmMainWindow::itemContentsClick() {
    const std::string dir = MainInfo ? MainInfo->AppDir : std::string();
    // The folder and the name are joined without a separator, so AppDir has to end with one.
    // Without MainInfo the path is relative to the current directory. Country code 81 chooses
    // helpJ.htm.
    const std::string file =
        dir + (MainInfo && MainInfo->CountryCode == 81 ? "help/helpJ.htm" : "help/help.htm");
    std::error_code ec;
    // The form with an error code does not throw, so a path that cannot be examined counts as a
    // missing file and leads to the message.
    if (!std::filesystem::is_regular_file(file, ec)) {
        vistrel::ui::MessageBox(QStringLiteral("Cann't find help.htm file...."));
        return;
    }
    // The desktop's browser when it has one, else our own window: the file is there either way.
    const QString path = QString::fromStdString(file);
    // The second call runs only when the desktop fails to open the file, and the message appears
    // only when both fail.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)) && !vistrel::app::ShowHelpWindow(path))
        vistrel::ui::MessageBox(QStringLiteral("Cann't find help.htm file...."));
}

void TfrmMainWindow::itemAboutClick() {
    // The box lives on the stack and is gone when the modal run returns, so no pointer to it may
    // be kept.
    TAboutBox box(this);
    vistrel::ui::ModalRunner::Exec(box);
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle(vistrel::appcore::CatalogueActive() ? CatalogueText(TextList::Caption, 3)
                                                       : QStringLiteral("About Vistrel"));
    setFixedSize(372, 257);
    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setGeometry(8, 8, 356, 200);
    auto* icon = new QLabel(panel);
    icon->setObjectName("ProgramIcon");
    icon->setPixmap(ProgramIcon().pixmap(40, 40));
    icon->setGeometry(12, 12, 40, 40);
    labelProductName = new QLabel("Vistrel", panel);
    labelProductName->setObjectName("labelProductName");
    // Yellow bold text, raised and extruded towards the bottom right.
    labelProductName->setStyleSheet("color: yellow; font-weight: bold; font-size: 16px;");
    auto* shadow = new QLabel("Vistrel", panel);
    shadow->setStyleSheet("color: #806000; font-weight: bold; font-size: 16px;");
    shadow->setGeometry(72, 18, 200, 24);
    shadow->setProperty("decoration", true); // drawn under the name on purpose
    labelProductName->setGeometry(70, 16, 200, 24);
    // The shadow label was created later and would cover the name, so the name is raised above it.
    // The offset of two pixels to the right and down, 72,18 against 70,16, leaves the darker edge
    // visible.
    labelProductName->raise();
    labelVersion = new QLabel(panel);
    labelVersion->setObjectName("labelVersion");
    labelVersion->setText(QStringLiteral("Version :  1.4 (%1)")
                              .arg(MainInfo ? QString::fromStdString(MainInfo->ModelName) : QString()));
    labelVersion->setGeometry(70, 50, 270, 20);
    auto* notice = new QLabel(panel);
    notice->setObjectName("Comments");
    notice->setWordWrap(true);
    notice->setText("Television, capture and time shifting for cards of the ZOVA family.");
    notice->setGeometry(12, 90, 330, 60);
    btnExit = new QPushButton("OK", this);
    btnExit->setObjectName("btnExit");
    btnExit->setGeometry(148, 218, 75, 27);
    if (vistrel::appcore::CatalogueActive()) {
        btnExit->setText(CatalogueText(TextList::Button, 52));
        btnExit->setToolTip(CatalogueText(TextList::Hint, 52));
    }
    connect(btnExit, &QPushButton::clicked, this, &QDialog::accept);
}

// --- Messages, keys, close ----------------------------------------------------------------------------

void TfrmMainWindow::Message8012() {
    // Posted at creation; a shutdown (a signal during the tip dialog) may have run before it arrives.
    if (!MainInfo) return;
    // Finishes the start-up once the event loop runs. Setting the boxes sends no activated signal,
    // so the stored input and standard have to be selected by the explicit calls that follow.
    ComboxVideoConnecter->setCurrentIndex(MainInfo->VIDEOCONNECTOR);
    comboxVideoStandard->setCurrentIndex(MainInfo->VIDEOSTANDARD);
    SelectConnector(MainInfo->VIDEOCONNECTOR, true);
    SelectStandard(MainInfo->VIDEOSTANDARD);
    // Read after SelectStandard, so the size fits the standard that is then in force: 352 x 240
    // for 525 lines and 352 x 288 otherwise.
    const bool is525 = Is525Line(MainInfo->VIDEOSTANDARD);
    MainInfo->VideoWidth = 352;
    MainInfo->VideoHeight = is525 ? 240 : 288;
    ResizeVideo(MainInfo->VideoWidth, MainInfo->VideoHeight, true);
    if (MainInfo->ALWAYSONTOP && frmShowVideo) frmShowVideo->SetTopmost(true);
    ShowModeControls(MainInfo->Mode, true);
}

bool TfrmMainWindow::event(QEvent* e) {
    // Application messages end here whatever their number, though only 0x8012 has an effect; other
    // events go to the base class.
    if (auto* m = vistrel::messages::AsAppMessage(e)) {
        if (m->msg == 0x8012) Message8012();
        return true;
    }
    return QWidget::event(e);
}

bool TfrmMainWindow::eventFilter(QObject* watched, QEvent* e) {
    // Key preview: the window sees the keys of all its controls first.
    if (e->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Only widgets inside this window count, so the keys of dialogs and of the video window
        // are left to them.
        if (w && w->window() == this && isEnabled()) {
            auto* k = static_cast<QKeyEvent*>(e);
            const uint16_t vk = vistrel::ui::VirtualKeyOf(*k);
            const bool arrow = vk >= vistrel::ui::VK_LEFT && vk <= vistrel::ui::VK_DOWN;
            // The four arrow codes are consecutive and stay with the control that has the focus,
            // such as the slider. Repeats of a held key are dropped, so a toggle does not flip
            // back and forth, and no key acts from here while a capture runs.
            if (!arrow && !k->isAutoRepeat() && !CaptureRunning()) {
                ApplicationKey(vk, vistrel::ui::ShiftStateOf(*k));
                // True ends the event, which is done for F1 to F12. Other keys have run their
                // action by now and still go on to the control with the focus.
                return vk != 0 && vk >= vistrel::ui::VK_F1 && vk <= vistrel::ui::VK_F1 + 11;
            }
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TfrmMainWindow::closeEvent(QCloseEvent* e) {
    // A capture has to be stopped before the window can close; ignoring the event keeps the window
    // open. Otherwise accepting it closes only this window, and the request that follows ends the
    // whole program through the shutdown sequence.
    if (CaptureRunning()) {
        ShowError(vistrel::errors::kCaptureRunningClose);
        e->ignore();
        return;
    }
    e->accept();
    RequestExitApplication();
}
