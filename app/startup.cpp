#include "app/startup.h"

#include "app/app_bridges.h"
#include "app/capture_operations.h"
#include "core/error_dialog.h"
#include "core/inform_message.h"
#include "core/main_info.h"
#include "core/pending_deletes.h"
#include "app/logo.h"
#include "app/setup_library_bridge.h"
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

// A display-driver escape exists only on the one driver family that knows it; every other driver
// answers an unknown escape with 0, which passes the test. There is no such escape here.
int DisplayDriverEscape(int /*code*/, unsigned char* /*out*/, int /*size*/) {
    return 0;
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
    TStartupSteps& steps = StartupSteps();
    exiting = false;

    // 1. The screen test runs before the catalogue is loaded; the error dialog then shows its built-in
    // English text.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !ScreenLargeEnough(screen->geometry().size())) return Fail(10);

    // 2.
    logo = std::make_unique<TfrmLogo>();
    logo->show();
    logo->repaint();
    QApplication::processEvents();

    // 3.-6. The card must be visible to the probes before the settings object asks them.
    steps.PrepareHardware();
    delete MainInfo;
    MainInfo = new TMainInfo();
    MainInfo->AutoRecordStart = IsAutoRecordStart(QCoreApplication::arguments());
    CapturePaths.clear();
    PendingDeletes.clear();
    // What a run that crashed or was killed could not delete.
    appcore::FinishPendingDeletes(DeleteBufferFiles);
    delete InformMessage;
    InformMessage = new TInformMessage();
    InformMessage->Load(MainInfo->CountryCode);

    // 7. A state of the display driver of model 5 cards that rules out the video input.
    if (MainInfo->ModelCode == 5) {
        unsigned char buffer[164] = {};
        buffer[4] = 1; // second 32-bit word = 1
        const int answer = DisplayDriverEscape(28308, buffer, sizeof buffer);
        const bool thirdWordSet = buffer[8] | buffer[9] | buffer[10] | buffer[11];
        if (answer > 0 && thirdWordSet) return Fail(65);
    }

    // 8.-11.
    for (const auto& step :
         {steps.ChooseDecoder, steps.BindDecoder, steps.BindAudioProcessor, steps.BindStereoDecoder}) {
        const int error = step();
        if (error > 0) return Fail(error);
    }

    // 12. The maker's other live-video program and its watchdog hold the card.
    if (messages::FindWindow("ZOVALIVE")) return Fail(7);
    if (messages::FindWindow("ZOVAWatchDog")) return Fail(8);

    // 13.-17.
    steps.InitializeDecoder();
    MainInfo->LoadSettings();
    MainInfo->LoadChannelConfig();
    steps.DetectVideoSignal();
    steps.ClearTypedChannel();
    steps.BuildVideoSignal();

    // 18. Versions compare as text, as the display system reports them.
    QString version;
    const StepResult created = steps.CreateDirectDraw(version);
    if (created != StepResult::NotBuilt && (version.isEmpty() || version < QLatin1String("4.06"))) {
        CloseLogo();
        ShowError(2);
        steps.DeleteDirectDraw();
        steps.DecoderOutputOff();
        return false;
    }
    // 19.
    if (steps.OpenLiveVideo() == StepResult::Failed) {
        CloseLogo();
        steps.ReleaseDirectDraw();
        steps.DeleteDirectDraw();
        steps.DecoderOutputOff();
        return false;
    }
    // 20.-23.
    steps.ApplyPictureAndInput();
    steps.InitializeAviLibrary();
    steps.CreateVbi();
    steps.SetCaptureFileLimit(MainInfo->ExtendedFormatOn ? 20000 : 2000);

    // 24.
    CloseLogo();
    return true;
}

void ExitApplication() {
    if (exiting) return;
    exiting = true;
    TStartupSteps& steps = StartupSteps();
    if (MainInfo) {
        // 1.-6.
        if (MainInfo->Mode == 1) steps.RestoreWallpaper();
        if (MainInfo->Mode >= 6 && MainInfo->Mode <= 9) steps.StopPlayback();
        steps.MuteAudioProcessor();
        steps.MuteMixerLines();
        steps.ReleaseDirectDraw();
        steps.DisconnectCaptureDriver();
        // 7.
        MainInfo->SaveSettings();
        MainInfo->SaveChannelConfig();
        MainInfo->WriteDriverSettings();
    }
    // 8.-10.
    steps.DecoderOutputOff();
    steps.ReleaseAviLibrary();
    steps.DeleteVbi();
    steps.DeleteDirectDraw();
    delete MainInfo;
    MainInfo = nullptr;
    CapturePaths.clear();
    // 11.
    steps.DeletePendingFiles();
    PendingDeletes.clear();
    delete InformMessage;
    InformMessage = nullptr;
    // 12.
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
        InstallSetupAndLibrary();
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
