#include "app/startup_steps.h"

#include "app/operations.h"
#include "capture/capture_project.h"
#include "core/error_numbers.h"
#include "core/inform_message.h"
#include "core/main_info.h"
#include "core/pending_deletes.h"
#include "display/card_video_source.h"
#include "display/direct_draw.h"
#include "hardware/startup.h"
#include "hardware/video_signal.h"
#include "platform/ddraw/ddraw.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "playback/play_movie_base.h"
#include "playback/playback_control.h"
#include "tuner/channel_selection.h"
#include "tuner/tuner_chips.h"
#include "tuner/tuner_project.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <filesystem>

namespace vistrel::app {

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

IStepObserver* observer = nullptr;

template <void (*F)()>
int Go() {
    F();
    return 0;
}

// The card must be visible to the probes before the settings object asks them.
int PrepareHardware() {
    hardware::PrepareHardware();
    // The card's decoder output is what the display's video port carries: the live picture and the
    // capture driver's overlay both come from it.
    display::AttachCardToVideoPort();
    // The display device's screen is the desktop the windows live on, so that overlays and frames drawn
    // at a window's place on the desktop land inside it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->virtualGeometry();
        ddraw::ScreenInfo info = ddraw::DisplayDevice::Instance().Screen();
        info.width = std::max(desktop.right() + 1, 640);
        info.height = std::max(desktop.bottom() + 1, 480);
        ddraw::DisplayDevice::Instance().SetScreen(info);
    }
    // The tuner object takes the decoder's bus and the channel block before the settings load. It is a
    // static instance that binds the settings object's channel data when it is made; naming it here keeps
    // it in the program.
    static TTunerProject* volatile tuner = &TunerProject;
    (void)tuner;
    tuner::InstallTuner();
    return 0;
}

int CreateSettings() {
    delete MainInfo;
    MainInfo = new TMainInfo();
    MainInfo->AutoRecordStart =
        QCoreApplication::arguments().size() > 1 &&
        QCoreApplication::arguments()[1].compare(QLatin1String("zova_auto_rec"), Qt::CaseInsensitive) == 0;
    CapturePaths.clear();
    PendingDeletes.clear();
    // What a run that crashed or was killed could not delete.
    appcore::FinishPendingDeletes(DeleteBufferFiles);
    delete InformMessage;
    InformMessage = new TInformMessage();
    InformMessage->Load(MainInfo->CountryCode);
    return 0;
}

// A display-driver escape exists only on the one driver family that knows it; every other driver
// answers an unknown escape with 0, which passes the test. There is no such escape here.
int DisplayDriverEscape(int /*code*/, unsigned char* /*out*/, int /*size*/) {
    return 0;
}

// A state of the display driver of model 5 cards that rules out the video input.
int CheckDisplayDriver() {
    if (MainInfo->ModelCode != 5) return 0;
    unsigned char buffer[164] = {};
    buffer[4] = 1; // second 32-bit word = 1
    const int answer = DisplayDriverEscape(28308, buffer, sizeof buffer);
    const bool thirdWordSet = buffer[8] | buffer[9] | buffer[10] | buffer[11];
    return answer > 0 && thirdWordSet ? errors::kDisplayDriverState : 0;
}

// The maker's other live-video program and its watchdog hold the card.
int CheckOtherLivePrograms() {
    if (messages::FindWindow("ZOVALIVE")) return errors::kOtherLiveProgram;
    if (messages::FindWindow("ZOVAWatchDog")) return errors::kWatchdogRunning;
    return 0;
}

int LoadSettings() {
    MainInfo->LoadSettings();
    MainInfo->LoadChannelConfig();
    return 0;
}

// The video window's typed-channel buffer lives with the channel selection.
int ClearTypedChannel() {
    ChannelTyping = false;
    TypedChannel.clear();
    return 0;
}

void DeleteDirectDraw() {
    delete DDraw;
    DDraw = nullptr;
}

// Versions compare as text, as the display system reports them.
int CreateDirectDraw() {
    delete DDraw;
    DDraw = new TDirectDraw();
    const QString version = QString::fromStdString(DDraw->directXVersion);
    if (!version.isEmpty() && version >= QLatin1String("4.06")) return 0;
    DeleteDirectDraw();
    hardware::DecoderOutputOff();
    return errors::kDisplayLayerTooOld;
}

// The presenter reports its own failures.
int OpenLiveVideo() {
    if (DDraw->OpenLiveVideo()) return 0;
    DDraw->ReleaseAll();
    DeleteDirectDraw();
    hardware::DecoderOutputOff();
    return kEndSilently;
}

// The VBI object reads its lines from the overlay's VBI surface.
class OverlayVbiLines final : public IVbiLineSource {
public:
    bool ReadVbiLines(uint8_t* buffer, size_t size) override {
        return DDraw && DDraw->ReadVbiLines(buffer, size);
    }
};

int CreateVbi() {
    static OverlayVbiLines lines;
    hardware::CreateVbi(lines);
    return 0;
}

// The system's AVI file library needs setting up (step 21) and releasing (step 9 of the shutdown);
// the AVI file services here keep no process-wide state, so neither step appears in the tables.
constexpr TStartupStep kStartupSteps[] = {
    {"PrepareHardware", PrepareHardware},
    {"CreateSettings", CreateSettings},
    {"CheckDisplayDriver", CheckDisplayDriver},
    {"ChooseDecoder", hardware::ChooseDecoder},
    {"BindDecoder", hardware::BindDecoder},
    {"BindAudioProcessor", hardware::BindAudioProcessor},
    {"BindStereoDecoder", hardware::BindStereoDecoder},
    {"CheckOtherLivePrograms", CheckOtherLivePrograms},
    {"InitializeDecoder", Go<hardware::InitializeDecoder>},
    {"LoadSettings", LoadSettings},
    {"DetectVideoSignal", Go<hardware::DetectAndApplyStandard>},
    {"ClearTypedChannel", ClearTypedChannel},
    {"BuildVideoSignal", Go<hardware::BuildSignalDescription>},
    {"CreateDirectDraw", CreateDirectDraw},
    {"OpenLiveVideo", OpenLiveVideo},
    {"ApplyPictureAndInput", Go<hardware::ApplyPictureAndConnector>},
    {"CreateVbi", CreateVbi},
    {"SetCaptureFileLimit", SetCaptureFileLimit},
};

// --- Shutdown.

void RestoreWallpaperAtExit() {
    if (MainInfo && MainInfo->Mode == 1) ::RestoreWallpaper();
}

// A playing engine is paused and closed. Whatever its state, the playback thread is ended here, before
// the presenter and the settings it draws with go: a thread left running would play on into them.
void StopPlaybackAtExit() {
    PlayMovieProjectBaseType* e = PlayMovieProject;
    const bool playbackMode = MainInfo && MainInfo->Mode >= 6 && MainInfo->Mode <= 9;
    if (e && playbackMode && e->PlayingOrStarting()) {
        e->Pause();
        StopPlayThread();
        if (e->state.load() != TPlayState::Closed) e->Close();
    }
    StopPlayThread();
}

void ReleaseDirectDraw() {
    if (DDraw) DDraw->ReleaseAll();
}

void SaveSettings() {
    if (!MainInfo) return;
    MainInfo->SaveSettings();
    // A configuration saved lets the driver use its overlay again on the next run.
    if (MainInfo->SaveChannelConfig() && CaptureProject) CaptureProject->SetOverlayAllowed(true);
    MainInfo->WriteDriverSettings();
}

void DeleteObjects() {
    hardware::DeleteVbi();
    DeleteDirectDraw();
    delete MainInfo;
    MainInfo = nullptr;
    CapturePaths.clear();
}

void DeletePendingFiles() {
    for (const std::string& name : PendingDeletes) DeleteBufferFiles(name);
    PendingDeletes.clear();
}

constexpr TShutdownStep kShutdownSteps[] = {
    {"RestoreWallpaper", RestoreWallpaperAtExit},
    {"StopPlayback", StopPlaybackAtExit},
    {"MuteAudioProcessor", hardware::MuteAudioProcessor},
    {"MuteMixerLines", hardware::MuteMixerLines},
    {"ReleaseDirectDraw", ReleaseDirectDraw},
    {"DisconnectCaptureDriver", DisconnectCaptureAtExit},
    {"SaveSettings", SaveSettings},
    {"DecoderOutputOff", hardware::DecoderOutputOff},
    {"DeleteObjects", DeleteObjects},
    {"DeletePendingFiles", DeletePendingFiles},
};

} // namespace

std::span<const TStartupStep> StartupSequence() {
    return kStartupSteps;
}

std::span<const TShutdownStep> ShutdownSequence() {
    return kShutdownSteps;
}

void SetStepObserver(IStepObserver* o) {
    observer = o;
}

void NotifyStep(const char* name) {
    if (observer) observer->StepStarting(name);
}

} // namespace vistrel::app
