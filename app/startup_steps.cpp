#include "app/startup_steps.h"

#include "app/core/main_info.h"
#include "platform/prefix/prefix.h"

#include <QtGlobal>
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
        for (const char* ext : {".vdx", ".adx", ".zov"})
            std::filesystem::remove(prefix::MapPath(stem + ext), ec);
    }
    return removed;
}

namespace {

TStartupSteps DefaultSteps() {
    TStartupSteps s;
    // Hardware (decoder, audio chips, video signal, VBI).
    s.ChooseDecoder = [](int) { return ReportNotBuilt("StartupChooseDecoder"); };
    s.BindDecoder = [] { return ReportNotBuilt("StartupBindDecoder"); };
    s.DetectDecoder = [] { return ReportNotBuilt("StartupDetectDecoder"); };
    s.BindAudioProcessor = [] { return ReportNotBuilt("StartupBindAudioProcessor"); };
    s.BindStereoDecoder = [] { return ReportNotBuilt("StartupBindStereoDecoder"); };
    s.InitializeDecoder = [] { return ReportNotBuilt("StartupInitializeDecoder"); };
    s.DetectVideoSignal = [] { return ReportNotBuilt("StartupDetectVideoSignal"); };
    s.BuildVideoSignal = [] { return ReportNotBuilt("StartupBuildVideoSignal"); };
    s.ApplyPictureAndInput = [] { return ReportNotBuilt("StartupApplyPictureAndInput"); };
    s.CreateVbi = [] { return ReportNotBuilt("StartupCreateVbi"); };
    s.DecoderOutputOff = [] { return ReportNotBuilt("DecoderOutputOff"); };
    s.MuteAudioProcessor = [] { return ReportNotBuilt("ExitMuteAudioProcessor"); };
    s.MuteMixerLines = [] { return ReportNotBuilt("ExitMuteMixerLines"); };
    s.DeleteVbi = [] { return ReportNotBuilt("ExitDeleteVbi"); };
    // Windows (video window, main window, modes).
    s.ClearTypedChannel = [] { return ReportNotBuilt("StartupClearTypedChannel"); };
    s.InitializeMainWindow = [] { return ReportNotBuilt("MainWindowInitialize (message 0x8012)"); };
    s.RestoreWallpaper = [] { return ReportNotBuilt("ExitRestoreWallpaper"); };
    // Display (the presenter).
    s.CreateDirectDraw = [](QString&) { return ReportNotBuilt("StartupCreateDirectDraw"); };
    s.OpenLiveVideo = [] { return ReportNotBuilt("StartupOpenLiveVideo"); };
    s.ReleaseDirectDraw = [] { return ReportNotBuilt("ReleaseDirectDraw"); };
    s.DeleteDirectDraw = [] { return ReportNotBuilt("DeleteDirectDraw"); };
    s.StartOverlay = [](QWidget*) { return ReportNotBuilt("VideoWindowStartOverlay (message 0x0464)"); };
    // Capture engine and capture operations.
    s.SetCaptureFileLimit = [](int) { return ReportNotBuilt("StartupSetCaptureFileLimit"); };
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
    static TStartupSteps steps = DefaultSteps();
    return steps;
}

void ResetStartupSteps() {
    StartupSteps() = DefaultSteps();
}

} // namespace vistrel::app
