#include "app/startup.h"

#include "app/app_bridges.h"
#include "app/capture_operations.h"
#include "core/error_dialog.h"
#include "core/error_numbers.h"
#include "core/inform_message.h"
#include "core/main_info.h"
#include "app/logo.h"
#include "app/show_video.h"
#include "app/startup_steps.h"
#include "hardware/card_control.h"
#include "platform/messages/messages.h"
#include "platform/process/process.h"
#include "platform/process/shutdown_signals.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/message_box.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>

namespace vistrel::app {

namespace {

bool exiting = false;
QPointer<QWidget> mainForm;
// The logo exists only while InitializeApplication runs.
std::unique_ptr<TfrmLogo> logo;

void CloseLogo() {
    if (logo) {
        logo->close();
        logo.reset();
    }
}

// "Fail with n": close the logo, show error text n, give up the start.
bool Fail(int n) {
    CloseLogo();
    ShowError(n);
    return false;
}

// SIGTERM and SIGINT close the application the way closing its window does, so that the settings are
// saved (a second signal ends it at once). Nobody is there to answer a dialog any more: what one would
// have shown goes to stderr and the log, and the shutdown goes on.
void ReportUnattended(const QString& title, const QString& text) {
    const QString line = (title.isEmpty() ? QString() : title + QStringLiteral(": ")) + text.simplified();
    std::fprintf(stderr, "vistrel: %s\n", line.toLocal8Bit().constData());
    if (MainInfo) MainInfo->LogLine(line);
}

void CloseOnSignal() {
    // The system is ending the program: an error of the shutdown must not wait for a click.
    appcore::SetUnattended(true);
    // A modal dialog (the tip, an error, one of the shutdown's own) runs its own loop: end it first.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        QTimer::singleShot(0, [] { CloseOnSignal(); });
        return;
    }
    if (exiting) return;
    if (mainForm)
        mainForm->close();
    else
        QTimer::singleShot(50, [] { CloseOnSignal(); }); // still starting: close once the form exists
}

void InstallSignalClose() {
    process::InstallShutdownSignals([] {
        ui::ModalRunner::SetUnattended(ReportUnattended);
        CloseOnSignal();
    });
}

} // namespace

bool ScreenLargeEnough(const QSize& screen) {
    return screen.width() >= 800 && screen.height() >= 600;
}

bool IsAutoRecordStart(const QStringList& arguments) {
    return arguments.size() > 1 &&
           arguments[1].compare(QLatin1String("zova_auto_rec"), Qt::CaseInsensitive) == 0;
}

QWidget* MainForm() {
    return mainForm.data();
}

bool ExitingApplication() {
    return exiting;
}

bool InitializeApplication() {
    exiting = false;

    // 1. The screen test runs before the catalogue is loaded; the error dialog then shows its built-in
    // English text.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !ScreenLargeEnough(screen->geometry().size())) return Fail(errors::kScreenTooSmall);

    // 2.
    logo = std::make_unique<TfrmLogo>();
    logo->show();
    logo->repaint();
    QApplication::processEvents();

    for (const TStartupStep& step : StartupSequence()) {
        NotifyStep(step.name);
        const int error = step.run();
        if (error > 0) return Fail(error);
        if (error == kEndSilently) {
            CloseLogo();
            return false;
        }
    }
    CloseLogo();
    return true;
}

void ExitApplication() {
    if (exiting) return;
    exiting = true;
    for (const TShutdownStep& step : ShutdownSequence()) {
        NotifyStep(step.name);
        step.run();
    }
    delete InformMessage;
    InformMessage = nullptr;
    QCoreApplication::quit();
}

int RunApplication() {
    QApplication::setApplicationName(QStringLiteral("Vistrel"));
    try {
        // 1. One copy only; a second copy brings the first to the front and ends without a window.
        static process::InstanceMutex mutex(process::kInstanceMutexName);
        if (mutex.AlreadyExisted()) {
            // The second copy is not to be found by its own search.
            QApplication::setApplicationDisplayName(QStringLiteral("Testing"));
            process::BringFirstInstanceToFront();
            return 0;
        }
        InstallSignalClose();
        InstallCaptureOperations();
        InstallAppBridges();
        // 2.
        if (!InitializeApplication()) return 0;
        hardware::StartCardControl();
        // 3.
        QApplication::setApplicationDisplayName(QStringLiteral("Vistrel"));
        auto* front = new process::FrontRequestHandler(qApp);
        front->Register(process::kApplicationTitle);
        QObject::connect(front, &process::FrontRequestHandler::frontRequested,
                         [] { std::fprintf(stderr, "vistrel: another copy asked to come to the front\n"); });
        auto* videoWindow = new TfrmShowVideo();
        mainForm = videoWindow;
        front->SetMainWindow(videoWindow);
        videoWindow->show();
        const int status = QApplication::exec();
        hardware::StopCardControl();
        delete videoWindow;
        return status;
    } catch (const std::exception&) {
        // 4. The start-up guard.
        ui::MessageBox(QStringLiteral("Unknow memory access error! Vistrel will be Terminated...."));
        return 0;
    }
}

} // namespace vistrel::app
