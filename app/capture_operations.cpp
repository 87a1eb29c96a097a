/*
 * Starts and ends snapshots, frame sequences, recordings and time-shift playback by copying
 * settings or a timer item into the one capture engine and moving the shared mode number. Modes 3
 * to 5 count as capture and 6 to 9 as playback; 4 is set for a running recording, 5 for a timer
 * recording, 8 for time-shift playback. StartCapture serves video, time-shift and timer
 * recordings, and CaptureStopped does the clearing up once a recording has ended. RecordingKind 1
 * marks a time-shift buffer, whose file is deleted afterwards instead of being counted as a
 * capture.
 */
#include "app/capture_operations.h"
#include "core/error_numbers.h"

#include "core/error_dialog.h"
#include "core/main_info.h"
#include "app/part_calls.h"
#include "core/pending_deletes.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/show_video.h"
#include "app/startup_steps.h"
#include "platform/messages/messages.h"
#include "capture/begin_capture_dialog.h"
#include "capture/capture_project.h"
#include "capture/timer_recording_file.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"
#include "platform/process/process.h"
#include "platform/profile/profile.h"
#include "platform/ui/message_box.h"
#include "playback/capture_operation.h"
#include "playback/captured_files.h"
#include "playback/playback_control.h"
#include "tuner/channel_selection.h"
#include "tuner/tuner_panel.h"
#include "tuner/tuner_project.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace vistrel::app;

namespace {

bool IsCaptureMode(int mode) {
    return mode >= 3 && mode <= 5;
}
bool IsPlaybackMode(int mode) {
    return mode >= 6 && mode <= 9;
}
// Callers stop the remote-control timer for a capture only when this connector is selected, and
// ask again before restarting it.
bool TunerInput() {
    return MainInfo->VIDEOCONNECTOR == 2;
}

void RemoteTimer(bool on) {
    if (!frmShowVideo) return;
    if (on)
        frmShowVideo->StartRemoteTimer();
    else
        frmShowVideo->timerRemoteControl->stop();
}

void RemoveStillPicture() {
    if (frmShowVideo && frmShowVideo->PreviewShown) frmShowVideo->HideCapturePreview();
}

// A picture after a snapshot, a video after a capture; the library lists it in captured.txt.
void AddLastToLibrary() {
    if (!CaptureProject) return;
    if (!PreviewShown) ShowLibrary();
    const bool video = CaptureProject->LastCaptureVideo;
    // The second argument tells the library the type of entry, 1 for a video and 0 for a picture,
    // and must match the file chosen before it.
    AddItem(video ? CaptureProject->VideoFile : CaptureProject->SnapshotFile, video ? 1 : 0);
}

// Both flags are changed for one start only.
struct SavedAskFlags {
    bool ask = MainInfo->CAPTUREASK;
    bool driverCodec = MainInfo->UseDriverCodec;
    // Runs at every return of StartCapture, early ones included, and on success only after the
    // engine's start call has returned. Until then the changed flags are in force.
    ~SavedAskFlags() {
        if (!MainInfo) return;
        MainInfo->CAPTUREASK = ask;
        MainInfo->UseDriverCodec = driverCodec;
    }
};

// Step 2 of the capture start for a timer recording: the engine from the item. False (with log entry
// 63) when the item's input cannot be selected.
bool FillFromTimerItem(TCaptureProject& e) {
    const TAutoRecordingItem& item = AutoRecordingItem;
    e.TimerRecording = true;
    e.VideoFile = item.FileName;
    e.FrameRate = uint32_t(item.FrameRate);
    // With this off, StartCapture leaves out the step that forbids the overlay and reconnects the
    // driver.
    MainInfo->PLAYBACKUSEOVERLAY = false;
    e.SizeIndex = vistrel::app::SizeIndexOfPicture(item.Width, item.Height);
    e.FormatIndex = item.FormatIndex;
    // Code 0 keeps the current input, 2000 and 2001 choose connectors 1 and 0, and any other code
    // is a channel on the tuner connector. Code 12, for example, selects connector 2 and tunes to
    // channel 12.
    switch (item.InputCode) {
    case 0:
        break;
    case 2000:
        SelectConnector(1, false);
        break;
    case 2001:
        SelectConnector(0, false);
        break;
    default:
        if (!SelectConnector(2, false)) {
            MainInfo->LogTimerEvent(63);
            return false;
        }
        MainInfo->CHANNELINDEX = item.InputCode;
        TuneToChannel(item.InputCode, false);
        break;
    }
    e.CaptureAudio = MainInfo->MixerPresent && item.AudioOn;
    int32_t audio = item.AudioIndex;
    // An index of 1000 or more also asks for SAP: 1003 switches the tuner panel's SAP box on, if
    // the panel is shown and the box is clear, and leaves audio format 3. The click goes through
    // the box so that its own handler runs.
    if (e.CaptureAudio && audio >= 1000) {
        if (TunerPanelShown && frmTunerPanel && !frmTunerPanel->CheckBoxSAP->isChecked())
            frmTunerPanel->CheckBoxSAP->click();
        audio -= 1000;
    }
    e.AudioFormatIndex = audio;
    e.TimeLimitOn = true;
    e.TimeLimitSec = item.Length;
    // Without asking, StartCapture derives RecordingKind from the item's format index instead of
    // keeping the value already there.
    MainInfo->CAPTUREASK = false;
    if (e.FormatIndex != 5) e.SetVideoFormat(e.FormatIndex, e.SizeIndex, item.Width, item.Height);
    if (e.CaptureAudio && e.AudioFormatIndex != 12) e.SetAudioFormat(e.AudioFormatIndex);
    // Index 4 means the size is none of the four capture sizes; the stored video size and the
    // picture on screen then stay as they are.
    if (e.SizeIndex != 4) {
        MainInfo->VideoWidth = item.Width;
        MainInfo->VideoHeight = item.Height;
        ResizeVideo(item.Width, item.Height, true);
    }
    return true;
}

// The counters of numbered names start at 0 in every run: the numbers of files an earlier run left are
// passed over rather than written over.
constexpr int32_t kMaxFileNumber = 99999;

bool StoredFileExists(const std::string& stored) {
    // The error code form of the test does not throw: a path that cannot be examined counts as not
    // existing, and so does an empty name.
    std::error_code ec;
    return !stored.empty() && std::filesystem::exists(vistrel::prefix::MapPath(stored), ec);
}

void SkipExistingNumberedNames() {
    // Counter 0 tests the configured name itself. With c:\capture.avi and c:\capture1.avi on disk
    // the counter goes from 0 to 2, and the capture is written to c:\capture2.avi.
    if (MainInfo->CAPTUREUSENUMBERED)
        while (MainInfo->CaptureCounter < kMaxFileNumber &&
               StoredFileExists(vistrel::app::NumberedCaptureName(
                   MainInfo->CAPTUREFILENAME, MainInfo->CurrentCaptureFile, MainInfo->CaptureCounter, true)))
            ++MainInfo->CaptureCounter;
}

void SkipExistingSnapshotNames(const TCaptureProject& e) {
    // The engine is asked for its name again after each step of the counter, so the test is made
    // on the name that TakeSnapshot will use.
    if (MainInfo->SANPSHOTUSENUMBERED)
        while (MainInfo->SnapshotCounter < kMaxFileNumber && StoredFileExists(e.SnapshotName()))
            ++MainInfo->SnapshotCounter;
}

void BuildCaptureFileName(TCaptureProject& e) {
    // This has to come first: it can move the counter away from 0, which decides the branch below.
    SkipExistingNumberedNames();
    if (MainInfo->CaptureCounter == 0) {
        e.BaseFile = MainInfo->CAPTUREFILENAME;
        MainInfo->CurrentCaptureFile = MainInfo->CAPTUREFILENAME;
    } else {
        // With numbering off, this gives back the current name, so later captures go on using the
        // same file.
        MainInfo->CurrentCaptureFile =
            vistrel::app::NumberedCaptureName(MainInfo->CAPTUREFILENAME, MainInfo->CurrentCaptureFile,
                                              MainInfo->CaptureCounter, MainInfo->CAPTUREUSENUMBERED);
    }
}

// Undoes what a start that did not happen changed: overlay allowed and the driver reconnected, the
// remote-control timer, the still picture, the mode.
void UndoStart(TCaptureProject& e) {
    // The overlay is forbidden only by a start that got as far as the driver reconnection;
    // otherwise the driver is left alone.
    if (!e.IsOverlayAllowed()) {
        e.SetOverlayAllowed(true);
        ReconnectCaptureDriver(false);
    }
    if (TunerInput()) RemoteTimer(true);
    RemoveStillPicture();
    MainInfo->Mode = 3;
}

} // namespace

namespace vistrel::app {

std::string TimeShiftFileName(const std::string& captureFile, unsigned r) {
    // No separator is added, so the extracted path must bring its own. For c:\video\cap.avi and r
    // = 1234567 the result is c:\video\c34567.avi; the number is not padded with zeros.
    return prefix::ExtractFilePath(captureFile) + "c" + std::to_string(r % 100000) + ".avi";
}

std::string NumberedCaptureName(const std::string& configured, const std::string& current, int counter,
                                bool numbered) {
    if (counter == 0) return configured;
    if (!numbered) return current;
    // The last four characters are taken to be a dot and a three-letter extension: c:\cap.avi with
    // counter 3 becomes c:\cap3.avi. A configured name shorter than four characters leaves only
    // the number, as in 3.avi.
    const std::string stem = configured.size() >= 4 ? configured.substr(0, configured.size() - 4) : "";
    return stem + std::to_string(counter) + ".avi";
}

void AddLastCaptureToLibrary() {
    AddLastToLibrary();
}

int SizeIndexOfPicture(int width, int height) {
    // Both dimensions must match exactly: 352 by 288 gives 1, while 640 by 480 gives 4.
    if (width == 352 && height == 240) return 0;
    if (width == 352 && height == 288) return 1;
    if (width == 704 && height == 480) return 2;
    if (width == 704 && height == 576) return 3;
    return 4;
}

} // namespace vistrel::app

// In a capture mode the picture comes from the capture engine, in a playback mode from the frame
// being played; in the remaining modes nothing is done and the result is true.
bool TakeSnapshot() {
    if (!MainInfo || !CaptureProject) return false;
    const int mode = MainInfo->Mode;
    if (MainInfo->SANPSHOTFILENAME.empty()) MainInfo->SANPSHOTFILENAME = "c:\\capture.bmp";
    TCaptureProject& e = *CaptureProject;
    if (IsCaptureMode(mode)) {
        e.SnapshotBits = uint32_t(MainInfo->SNAPSHOTCOLORBIT);
        SkipExistingSnapshotNames(e);
        // The configured name is put in first and then replaced by the name the engine makes for
        // the current counter.
        e.SnapshotFile = MainInfo->SANPSHOTFILENAME;
        e.SnapshotFile = e.SnapshotName();
        e.SetSnapshotFormat();
        const bool tuner = TunerInput();
        if (tuner) RemoteTimer(false);
        const bool ok = e.TakeSnapshot();
        if (tuner) RemoteTimer(true);
        // The capture format comes back for the next capture and for the live picture.
        e.SetVideoFormat(MainInfo->CAPTUREIMAGEFORMATINDEX, 4, 0, 0);
        if (!ok) return false;
        AddLastToLibrary();
        // Counted only after success, so a failed snapshot does not use up a number.
        ++MainInfo->SnapshotCounter;
        return true;
    }
    if (IsPlaybackMode(mode)) {
        if (!EngineExists() || EngineClosed()) return false;
        const bool playing = EnginePlaying();
        // Playback is held while the frame is saved and resumed only if it was running before, so
        // a film the user had paused stays paused.
        if (playing) Playback(vistrel::app::PlaybackCommand::Pause);
        SkipExistingSnapshotNames(e);
        e.SnapshotFile = MainInfo->SANPSHOTFILENAME;
        e.SnapshotFile = e.SnapshotName();
        // Marks the last capture as a picture, which AddLastToLibrary reads to choose between
        // SnapshotFile and VideoFile.
        e.LastCaptureVideo = false;
        const bool saved = PlayMovieProject && PlayMovieProject->SaveFrameToFile(e.SnapshotFile);
        if (saved) OpenWithSystem(e.SnapshotFile);
        if (playing) Playback(vistrel::app::PlaybackCommand::Resume);
        if (!saved) return false;
        ++MainInfo->SnapshotCounter;
        return true;
    }
    return true;
}

bool CaptureFrames() {
    if (!MainInfo || !CaptureProject || !IsCaptureMode(MainInfo->Mode)) return false;
    if (MainInfo->OsdVisible) HideOsd();
    TCaptureProject& e = *CaptureProject;
    BuildCaptureFileName(e);
    e.VideoFile = MainInfo->CurrentCaptureFile;
    const bool tuner = TunerInput();
    if (tuner) RemoteTimer(false);
    // StopCapture looks at this value to end a frame sequence rather than a video recording.
    e.CaptureKind = 1;
    ShowOperationWindow();
    const bool ok = e.StartFramesCapture();
    if (!ok && tuner) RemoteTimer(true);
    return ok;
}

bool CaptureVideo() {
    return StartCapture(true);
}

bool StartTimeShifting() {
    if (!MainInfo) return false;
    if (MainInfo->Mode <= 2) EnterCaptureMode();
    // The mode is tested again because entering capture mode may not have succeeded.
    return IsCaptureMode(MainInfo->Mode) && StartCapture(false);
}

// Fills the engine from one of three sources, settles the recording kind, prepares the driver and
// then starts. Mode 5 takes precedence over the argument and reads AutoRecordingItem. Failures
// from the overlay step onwards go through UndoStart; the earlier returns come before mode 4 or
// the overlay has been touched.
bool StartCapture(bool video) {
    if (!MainInfo || !CaptureProject || !IsCaptureMode(MainInfo->Mode)) return false;
    const SavedAskFlags saved;
    TCaptureProject& e = *CaptureProject;
    if (MainInfo->OsdVisible) HideOsd();

    const bool timer = MainInfo->Mode == 5;
    if (timer) {
        if (!FillFromTimerItem(e)) return false;
    } else if (video) {
        e.TimerRecording = false;
        BuildCaptureFileName(e);
        // The settings are copied into the engine only after the dialog has returned, so a change
        // it makes to them applies to this recording.
        if (MainInfo->CAPTUREASK && MainInfo->UseDriverCodec && !RunBeginCapture()) return false;
        if (MainInfo->CurrentCaptureFile.empty()) MainInfo->CurrentCaptureFile = "c:\\capture.avi";
        e.VideoFile = MainInfo->CurrentCaptureFile;
        e.SizeIndex = MainInfo->CAPTUREIMAGESIZEINDEX;
        e.FormatIndex = MainInfo->CAPTUREIMAGEFORMATINDEX;
        e.FrameRate = uint32_t(MainInfo->CAPTUREFRAME);
        e.Quality = MainInfo->CodecQuality;
        e.CaptureAudio = MainInfo->CAPTUREAUDIO;
        e.AudioFormatIndex = MainInfo->CAPTUREAUDIOINDEX;
        e.TimeLimitOn = MainInfo->CAPTUREUSETIMEINTERVAL;
        e.TimeLimitSec = e.TimeLimitOn ? MainInfo->CAPTUREMAXTIMEINTERVAL : 0;
    } else {
        e.TimerRecording = false;
        // These two flags lead into the driver codec branch below and, with format index 0, make
        // the recording kind 1. SavedAskFlags puts the user's values back.
        MainInfo->UseDriverCodec = true;
        MainInfo->CAPTUREASK = false;
        // Seeded with the time in seconds: two starts within one second give the same name.
        const auto now = vistrel::clock::Current().Now();
        std::srand(
            unsigned(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()));
        e.VideoFile = vistrel::app::TimeShiftFileName(MainInfo->CAPTUREFILENAME, unsigned(std::rand()));
        // Listed on disk before the first byte is written: a crash must not leave the buffer for ever.
        vistrel::appcore::RememberPendingDelete(e.VideoFile);
        e.SizeIndex = MainInfo->CAPTUREIMAGESIZEINDEX;
        e.FormatIndex = 0;
        e.FrameRate = uint32_t(MainInfo->CAPTUREFRAME);
        e.Quality = MainInfo->CodecQuality;
        e.CaptureAudio = MainInfo->MixerPresent;
        // Index 12 keeps the step below from setting an audio format.
        e.AudioFormatIndex = MainInfo->MixerPresent ? 0 : 12;
        e.TimeLimitOn = false;
        e.TimeLimitSec = 0;
    }
    // A timer recording has already had its audio format set in FillFromTimerItem.
    if (!timer && e.CaptureAudio && e.AudioFormatIndex != 12) e.SetAudioFormat(e.AudioFormatIndex);

    if (MainInfo->UseDriverCodec) {
        // Format index 0 gives kind 2 for a video and 1 for time shifting; any other format gives
        // 0. When asking is on, the value already in RecordingKind is kept.
        if (!MainInfo->CAPTUREASK) MainInfo->RecordingKind = e.FormatIndex == 0 ? (video ? 2 : 1) : 0;
        const uint8_t kind = MainInfo->RecordingKind;
        if (kind == 1 || kind == 2) {
            // A timer recording keeps its own mode until it ends.
            if (!timer) MainInfo->Mode = 4;
            // The grabbed frame becomes the still picture shown during a time-shift recording; if
            // the grab fails, the recording goes on without it.
            if (kind == 1 && e.GrabFrameToFile(MainInfo->DataDir + "captmp.bmp") && frmShowVideo)
                frmShowVideo->ShowCapturePreview();
            if (MainInfo->PLAYBACKUSEOVERLAY) {
                e.SetOverlayAllowed(false);
                if (!ReconnectCaptureDriver(false)) {
                    UndoStart(e);
                    return false;
                }
            }
            // The still picture left the driver in a bitmap format; the recording's format goes back.
            e.SetVideoFormat(e.FormatIndex, e.SizeIndex, 0, 0);
        }
        if (MainInfo->ExtendedFormatOn) {
            // Only the file name is passed, without its folder: c:\video\capture2.avi is written
            // as capture2.zov. This is done before the engine starts.
            const std::string name = vistrel::prefix::ExtractFileName(e.VideoFile);
            const std::string stem = name.size() >= 4 ? name.substr(0, name.size() - 4) : name;
            vistrel::profile::WriteString("system.ini", vistrel::appcore::kDriverSection, "ZOVX_FNAME",
                                          stem + ".zov");
        }
    } else {
        MainInfo->RecordingKind = 0;
    }

    if (TunerInput()) RemoteTimer(false);
    ShowOperationWindow();
    const bool ok = e.StartVideoCapture();
    // The window is closed and the engine finished before UndoStart, which may reconnect the
    // driver and sets mode 3 again.
    if (!ok) {
        CloseOperationWindow();
        e.FinishCapture();
        UndoStart(e);
    }
    return ok;
}

bool StopCapture() {
    if (!MainInfo || !CaptureProject) return false;
    TCaptureProject& e = *CaptureProject;
    if (e.CaptureKind == 1) {
        e.EndFramesCapture();
        CloseOperationWindow();
        // A sequence that took no frame has nothing to list in the library.
        if (e.FramesCaptured != 0)
            AddLastToLibrary();
        else if (TunerInput())
            RemoteTimer(true);
        return true;
    }
    const bool stopped = e.StopCapture();
    // While the buffer is being played, the end is handled here directly. CaptureStopped leaves
    // the file alone in a playback mode, so it is deleted after playback has closed it, or queued
    // in PendingDeletes if that fails.
    if (MainInfo->RecordingKind == 1 && IsPlaybackMode(MainInfo->Mode)) {
        CaptureStopped();
        // Pauses the engine, closes it and returns to capture mode.
        if (PlayMovieProject) CloseTimeShiftPlayback();
        if (e.CaptureOk && !vistrel::app::DeleteBufferFiles(e.VideoFile))
            PendingDeletes.push_back(e.VideoFile);
    }
    return stopped;
}

void CaptureStopped() {
    if (!MainInfo || !CaptureProject) return;
    TCaptureProject& e = *CaptureProject;
    e.FinishCapture();
    StopTimeShiftPlayback();
    if (frmCaptureOperation) {
        frmCaptureOperation->btnExit->show();
        frmCaptureOperation->btnStopRecording->hide();
        frmCaptureOperation->btnPlayTimeShift->hide();
    }
    RemoveStillPicture();
    // A time-shift buffer is not a kept capture, so it does not advance the number used for the
    // next file name.
    if (e.CaptureOk && MainInfo->RecordingKind != 1) {
        ++MainInfo->CaptureCounter;
        if (frmShowVideo) vistrel::messages::PostAppMessage(frmShowVideo, 0x8017, 0, 0);
    }
    if (IsCaptureMode(MainInfo->Mode)) {
        CloseOperationWindow();
        if (!e.IsOverlayAllowed() && frmShowVideo)
            vistrel::messages::PostAppMessage(frmShowVideo, 0x801B, 0, 0);
        MainInfo->Mode = 3;
        // Reached only in a capture mode, when no playback has the buffer open; StopCapture
        // deletes it in the other case.
        if (MainInfo->RecordingKind == 1 && !vistrel::app::DeleteBufferFiles(e.VideoFile))
            PendingDeletes.push_back(e.VideoFile);
    }
    if (e.TimerRecording) {
        // Goes back to the remembered channel after a timer recording; values of 1 and below leave
        // the tuner where it is.
        if (TunerInput() && TunerProject.RecallChannel > 1) TuneToChannel(TunerProject.RecallChannel, false);
        MainInfo->LogTimerEvent(101);
    }
    if (TunerInput()) RemoteTimer(true);
    vistrel::app::RefreshWindows();
}

// Plays the file named by the engine's VideoFile, the same one the time-shift recording is written
// to.
bool StartTimeShiftPlayback() {
    if (!MainInfo || !CaptureProject) return false;
    if (TimeShiftBlocked) {
        vistrel::ui::MessageBox(QStringLiteral("Error executing time-shift playback..."));
        return false;
    }
    CaptureProject->PlaybackStartTick = vistrel::clock::Current().MultimediaTime();
    EnterPlaybackMode(false);
    if (!PreparePlaybackView()) return false;
    // Set only once the view is ready, so a failed preparation never reaches mode 8.
    MainInfo->Mode = 8;
    MainInfo->TimeShiftPlaying = true;
    RefreshOperationWindow();
    if (frmMainWindow) frmMainWindow->ShowModeControls(8, true);
    RemoveStillPicture();
    PlaybackStartTicks = StatusTicks;
    const bool opened = OpenTimeShiftRecording(CaptureProject->VideoFile);
    if (frmMainWindow) frmMainWindow->timerUpdateTimeShiftLable->start(3000);
    return opened;
}

// CaptureStopped calls this at the end of every video recording, so it must also work when no
// playback is running. Clearing TimeShiftBlocked lets the next playback start.
void StopTimeShiftPlayback() {
    TimeShiftBlocked = false;
    if (MainInfo) MainInfo->TimeShiftPlaying = false;
    if (frmMainWindow) frmMainWindow->timerUpdateTimeShiftLable->stop();
    EndTimeShiftRecording();
}

bool OpenWithSystem(const std::string& file) {
    if (vistrel::process::ShellOpen(vistrel::prefix::MapPath(file).string())) return true;
    ShowError(vistrel::errors::kNoProgramForFile);
    return false;
}

bool StartScheduleAgentSetup() {
    // The folder is joined without a separator, so AppDir has to end in one.
    const std::string program = (MainInfo ? MainInfo->AppDir : std::string()) + "recsched.exe";
    if (vistrel::process::StartProgram(program, {"setup"})) return true;
    vistrel::ui::MessageBox(QStringLiteral("Cannot execute Vistrel Schedule Agent..."));
    return false;
}

// Each refusal here writes its own log number: 104 when capture mode is not reached, 102 when the
// recording file cannot be read, 62 when a capture is already running.
bool StartTimerRecording() {
    if (!MainInfo) return false;
    if (MainInfo->Mode <= 2) EnterCaptureMode();
    if (!IsCaptureMode(MainInfo->Mode)) {
        MainInfo->LogTimerEvent(104);
        return false;
    }
    if (!ReadTimerRecordingFile(MainInfo->DataDir + vistrel::capture::kTimerRecordFile, AutoRecordingItem)) {
        MainInfo->LogTimerEvent(102);
        return false;
    }
    if (CaptureProject && CaptureProject->Capturing) {
        MainInfo->LogTimerEvent(62);
        return false;
    }
    // Mode 5 is what makes StartCapture use the item just read, so it is set after all the checks.
    MainInfo->Mode = 5;
    if (CaptureVideo()) return true;
    // UndoStart has already left mode 5 if the start got that far; this covers the earlier return,
    // when the item's input could not be selected.
    if (MainInfo->Mode == 5) MainInfo->Mode = 3;
    return false;
}
