#include "app/startup_steps.h"

#include "core/main_info.h"
#include "core/pending_deletes.h"
#include "capture/capture_project.h"
#include "display/card_video_source.h"
#include "display/direct_draw.h"
#include "hardware/startup.h"
#include "tuner/tuner_project.h"
#include "platform/ddraw/ddraw.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "tuner/channel_selection.h"
#include "tuner/tuner_chips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace vistrel::app {

StepResult ReportNotBuilt(const char* step) {
    std::fprintf(stderr, "vistrel: %s: not built yet\n", step);
    return StepResult::NotBuilt;
}

bool DeleteBufferFiles(const std::string& name) {
    std::error_code ec;
    const bool removed = std::filesystem::remove(prefix::MapPath(name), ec);
    if (name.size() >= 4) {
        const std::string stem = name.substr(0, name.size() - 4);
        for (const char* ext : {".vdx", ".adx"}) std::filesystem::remove(prefix::MapPath(stem + ext), ec);
        // The driver writes the stream file into its output folder, which need not be the recording's:
        // without one beside the recording, the one of that name there goes.
        if (!std::filesystem::remove(prefix::MapPath(stem + ".zov"), ec)) {
            std::string out = profile::GetString("system.ini", appcore::kDriverSection, "ZOVX_OUT", "c:\\");
            if (out.empty()) out = "c:\\";
            out = prefix::WithTrailingSeparator(out);
            std::filesystem::remove(prefix::MapPath(out + prefix::ExtractFileName(stem + ".zov")), ec);
        }
    }
    if (removed) appcore::ForgetPendingDelete(name);
    return removed;
}

namespace {

// A step of a part that does its work and reports nothing.
std::function<StepResult()> Done(void (*step)()) {
    return [step] {
        step();
        return StepResult::Ok;
    };
}

TStartupSteps DefaultSteps() {
    TStartupSteps s;
    // Hardware (decoder, audio chips, video signal, VBI, mixer lines).
    s.PrepareHardware = [] {
        hardware::PrepareHardware();
        // The card's decoder output is what the display's video port carries: the live picture and the
        // capture driver's overlay both come from it.
        display::AttachCardToVideoPort();
        // The display device's screen is the desktop the windows live on, so that overlays and frames
        // drawn at a window's place on the desktop land inside it.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect desktop = screen->virtualGeometry();
            ddraw::ScreenInfo info = ddraw::DisplayDevice::Instance().Screen();
            info.width = std::max(desktop.right() + 1, 640);
            info.height = std::max(desktop.bottom() + 1, 480);
            ddraw::DisplayDevice::Instance().SetScreen(info);
        }
        // The tuner object takes the decoder's bus and the channel block before the settings load.
        tuner::InstallTuner();
        return StepResult::Ok;
    };
    s.ChooseDecoder = [] { return hardware::ChooseDecoder(); };
    s.BindDecoder = [] { return hardware::BindDecoder(); };
    s.BindAudioProcessor = [] { return hardware::BindAudioProcessor(); };
    s.BindStereoDecoder = [] { return hardware::BindStereoDecoder(); };
    s.InitializeDecoder = Done(hardware::InitializeDecoder);
    s.DetectVideoSignal = Done(hardware::DetectAndApplyStandard);
    s.BuildVideoSignal = Done(hardware::BuildSignalDescription);
    s.ApplyPictureAndInput = Done(hardware::ApplyPictureAndConnector);
    s.CreateVbi = Done(hardware::CreateVbi);
    s.DecoderOutputOff = Done(hardware::DecoderOutputOff);
    s.MuteAudioProcessor = Done(hardware::MuteAudioProcessor);
    s.MuteMixerLines = Done(hardware::MuteMixerLines);
    s.DeleteVbi = Done(hardware::DeleteVbi);
    // Windows (video window, main window, modes).
    s.ClearTypedChannel = [] {
        // The video window's typed-channel buffer lives with the channel selection.
        ChannelTyping = false;
        TypedChannel.clear();
        return StepResult::Ok;
    };
    s.InitializeMainWindow = [] { return ReportNotBuilt("MainWindowInitialize (message 0x8012)"); };
    s.RestoreWallpaper = [] { return ReportNotBuilt("ExitRestoreWallpaper"); };
    // Display: the one presenter.
    s.CreateDirectDraw = [](QString& version) {
        delete DDraw;
        DDraw = new TDirectDraw();
        version = QString::fromStdString(DDraw->directXVersion);
        return StepResult::Ok;
    };
    s.OpenLiveVideo = [] { return DDraw && DDraw->OpenLiveVideo() ? StepResult::Ok : StepResult::Failed; };
    s.ReleaseDirectDraw = [] {
        if (DDraw) DDraw->ReleaseAll();
        return StepResult::Ok;
    };
    s.DeleteDirectDraw = [] {
        delete DDraw;
        DDraw = nullptr;
        return StepResult::Ok;
    };
    s.StartOverlay = [](QWidget*) { return ReportNotBuilt("VideoWindowStartOverlay (message 0x0464)"); };
    // Capture engine and capture operations.
    s.SetCaptureFileLimit = [](int megabytes) {
        if (!CaptureProject)
            return ReportNotBuilt("StartupSetCaptureFileLimit (no capture engine is created yet)");
        CaptureProject->FileSizeLimitMB = static_cast<uint32_t>(megabytes);
        return StepResult::Ok;
    };
    s.CreateCaptureWindow = [](QWidget*) { return ReportNotBuilt("VideoWindowCreateCaptureWindow"); };
    s.StartTimerRecording = [] { return ReportNotBuilt("StartTimerRecording (message 0x801C)"); };
    s.DisconnectCaptureDriver = [] { return ReportNotBuilt("ExitDisconnectCaptureDriver"); };
    // Playback.
    s.StopPlayback = [] { return ReportNotBuilt("ExitStopPlayback"); };
    // The AVI file services of the platform layer keep no process-wide state: nothing to set up or
    // release, unlike the system library they stand in for.
    s.InitializeAviLibrary = [] { return StepResult::Ok; };
    s.ReleaseAviLibrary = [] { return StepResult::Ok; };
    s.DeletePendingFiles = [] {
        for (const std::string& name : PendingDeletes) DeleteBufferFiles(name);
        return StepResult::Ok;
    };
    return s;
}

} // namespace

TStartupSteps& StartupSteps() {
    // The tuner object is a static instance that binds the settings object's channel hooks when it is
    // made; naming it here keeps it in the program.
    static TTunerProject* volatile tuner = &TunerProject;
    (void)tuner;
    static TStartupSteps steps = DefaultSteps();
    return steps;
}

void ResetStartupSteps() {
    StartupSteps() = DefaultSteps();
}

} // namespace vistrel::app
