/*
 * Builds the two application windows in a fixed order and finishes their set-up through messages.
 * Constructing TfrmShowVideo creates and shows the main window, then posts a message to each
 * window, so the longer steps run from the event loop after the constructors have returned. The
 * event overrides turn those messages into calls on StartupSteps. MainInfo supplies the settings
 * and is tested before use, because it may be null. Closing either window leads to
 * ExitApplication.
 */
#include "app/shell_windows.h"

#include "app/core/localise.h"
#include "app/core/main_info.h"
#include "app/startup.h"
#include "app/startup_steps.h"
#include "app/tip_dialog.h"
#include "platform/messages/messages.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

using namespace vistrel;
using namespace vistrel::app;

TfrmMainWindow::TfrmMainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMainWindow"));
    setWindowTitle(QStringLiteral("Vistrel"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Vistrel"), this);
    label->setObjectName(QStringLiteral("labelProductName"));
    layout->addWidget(label);
    // The control bar spans the top of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The available area leaves out task bars and docks, so the 95-pixel bar starts below a
        // desktop panel at the top edge.
        const QRect r = screen->availableGeometry();
        setGeometry(r.x(), r.y(), r.width(), 95);
    }
    appcore::LocaliseForm(*this, {{nullptr, appcore::TextList::Caption, 1}});
}

bool TfrmMainWindow::event(QEvent* e) {
    if (auto* m = messages::AsAppMessage(e)) {
        // Messages still queued when the shutdown ran find nothing left to act on.
        if (m->msg == kMsgInitializeMainWindow && !ExitingApplication())
            StartupSteps().InitializeMainWindow();
        // Application messages count as handled even when nothing acted on them, so QWidget gets
        // ordinary Qt events alone.
        return true;
    }
    return QWidget::event(e);
}

void TfrmMainWindow::closeEvent(QCloseEvent* e) {
    e->accept();
    ExitApplication();
}

TfrmShowVideo::TfrmShowVideo(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmShowVideo"));
    setWindowTitle(QStringLiteral("Vistrel"));
    panelShow = new QWidget(this);
    panelShow->setObjectName(QStringLiteral("panelShow"));
    panelShow->setAutoFillBackground(true);
    QPalette black = panelShow->palette();
    black.setColor(QPalette::Window, Qt::black);
    panelShow->setPalette(black);
    labelVideoStatus = new QLabel(this);
    labelVideoStatus->setObjectName(QStringLiteral("labelVideoStatus"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panelShow, 1);
    layout->addWidget(labelVideoStatus);

    // Window creation, in the order the rest of the application relies on.
    // 1. The tip, unless switched off or started for a timer recording.
    if (MainInfo && MainInfo->SHOWTIP && !MainInfo->AutoRecordStart) ShowTipDialog();
    // 2. The main window, initialised from inside the message loop.
    mainWindow_ = std::make_unique<TfrmMainWindow>();
    mainWindow_->show();
    messages::PostAppMessage(mainWindow_.get(), kMsgInitializeMainWindow, 0, 0);
    // 3. Picture size by the lines of the standard.
    if (MainInfo) {
        const uint8_t s = MainInfo->VIDEOSTANDARD;
        // Standard codes 0, 1, 2 and 4 take 240 lines; another code, such as 3, takes 288, so the
        // panel's minimum becomes 352x240 or 352x288.
        const bool lines525 = s == 0 || s == 1 || s == 2 || s == 4;
        MainInfo->VideoWidth = 352;
        MainInfo->VideoHeight = lines525 ? 240 : 288;
        panelShow->setMinimumSize(MainInfo->VideoWidth, MainInfo->VideoHeight);
    }
    appcore::LocaliseForm(*this, {{nullptr, appcore::TextList::Caption, 0}});
    // Registered after LocaliseForm, which may have changed the caption, so the registered name
    // matches the window's title. The destructor removes the entry again.
    messages::RegisterWindow(kVideoWindowClass, windowTitle().toStdString(), this);
    // 4. The capture window inside the video panel, handed to the capture engine.
    StartupSteps().CreateCaptureWindow(panelShow);
    // 5.
    messages::PostAppMessage(this, kMsgVideoWindowReady, 0, 0);
}

TfrmShowVideo::~TfrmShowVideo() {
    messages::UnregisterWindow(this);
}

bool TfrmShowVideo::event(QEvent* e) {
    if (auto* m = messages::AsAppMessage(e)) {
        if (ExitingApplication()) return true;
        switch (m->msg) {
        case kMsgVideoWindowReady:
            if (MainInfo) panelShow->resize(MainInfo->VideoWidth, MainInfo->VideoHeight);
            adjustSize();
            StartupSteps().StartOverlay(this);
            // Timer recording comes last in this step, after StartOverlay has been called;
            // kMsgStartTimerRecording can also arrive by itself and then takes the next branch.
            if (MainInfo && MainInfo->AutoRecordStart)
                messages::SendAppMessage(this, kMsgStartTimerRecording, 0, 0);
            break;
        case kMsgStartTimerRecording:
            StartupSteps().StartTimerRecording();
            break;
        default:
            break;
        }
        return true;
    }
    return QWidget::event(e);
}

void TfrmShowVideo::closeEvent(QCloseEvent* e) {
    e->accept();
    ExitApplication();
}
