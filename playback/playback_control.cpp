/*
 * Turns user commands into actions on the current playback engine and owns the thread that runs
 * its play loop. A chosen file goes through PlayFile into AVIPlayInfo; SetPlayMovieProjectActive
 * then picks and opens an engine, and StartPlayThread gives its loop a thread. A command that
 * changes position, direction or speed keeps one order: pause the engine, join the loop, change
 * the values, then start a new loop if play is to go on. Joining without pausing would block the
 * caller until the loop ended by itself.
 */
#include "playback/playback_control.h"
#include "core/error_numbers.h"

#include "core/error_dialog.h"
#include "core/main_info.h"
#include "capture/capture_project.h"
#include "playback/capture_operation.h"
#include "playback/captured_files.h"
#include "playback/play_index.h"
#include "playback/play_vfw.h"
#include "platform/ddraw/ddraw.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <cmath>
#include <filesystem>

TAVIPlayInfo AVIPlayInfo;
TPlaybackThread* PlaybackThread = nullptr;

// PlayMovieProject goes on pointing at the last engine after a close, so a non-null pointer is not
// enough: the active flag tells whether playback is open.
PlayMovieProjectBaseType* ActiveEngine() {
    return PlayMovieProject && PlayMovieProject->active.load() ? PlayMovieProject : nullptr;
}

namespace {

// Information texts of the commands, by catalogue number.
enum InfoText {
    kPlayForward = 14,
    kPlayBackward = 15,
    kPause = 16,
    kStop = 17,
    kSpeed2x = 42,
    kSpeed4x = 43,
    kSpeedHalf = 44,
    kSpeedQuarter = 45,
    kJumpForward = 46,
    kJumpBack = 47,
    kStepForward = 48,
    kStepBack = 49
};

void Osd(int number) {
    if (PlayMovieProject) PlayMovieProject->ShowOsdText(std::to_string(number));
}

// Leaves the engine paused at the new place. StopPlayThread is called even when IsPlaying is
// false, because a thread may remain whose loop has already returned. The position is read back
// from the slider, so both agree on the frame shown.
void MoveTo(int32_t value, int text) {
    auto* e = ActiveEngine();
    if (!e || e->state.load() == TPlayState::Closed) return;
    if (e->IsPlaying()) e->Pause();
    StopPlayThread();
    e->slider->SetPosition(value);
    Osd(text);
    e->position = e->slider->Position.load();
    e->ShowPosition(e->slider->Position.load());
}

} // namespace

TPlaybackSourceInfo CurrentPlaybackSource() {
    return PlayMovieProject ? PlayMovieProject->SourceInfo() : TPlaybackSourceInfo{};
}

TPlaybackThread::TPlaybackThread(PlayMovieProjectBaseType* engine) {
    // A pause or stop that comes before the loop has begun must not be overtaken by it: the loop would
    // play on while the caller joins this thread.
    engine->startTicket = engine->state.Ticket();
    thread_ = std::thread([this, engine] {
        if (engine->direction.load() == TPlayDirection::Backward)
            engine->PlayBackward();
        else
            engine->PlayForward();
        engine->state.EndStart(); // a loop that returned before it began playing
        finished_ = true;
    });
}

TPlaybackThread::~TPlaybackThread() {
    if (thread_.joinable()) thread_.join();
}

// With no thread this returns without touching the engine, so callers that need the paused state
// call Pause themselves. A loop that ran to its end still leaves its thread object behind; it is
// joined and freed here or in StartPlayThread.
void StopPlayThread() {
    if (!PlaybackThread) return;
    if (PlayMovieProject) PlayMovieProject->PauseBeforeJoin();
    delete PlaybackThread;
    PlaybackThread = nullptr;
}

void StartPlayThread() {
    auto* e = PlayMovieProject;
    if (!e) return;
    const bool back = e->direction.load() == TPlayDirection::Backward;
    // Nothing to play in this direction: with 100 frames, forward play is refused from position 99
    // on, and reverse play at positions 1 and 0. The return comes before any text is shown and
    // leaves the engine's state as it is.
    if (!back && e->position.load() >= e->frameCount.load() - 1) return;
    if (back && e->position.load() <= 1) return;
    switch (e->speed.load()) {
    case TPlaySpeed::Normal:
        Osd(back ? kPlayBackward : kPlayForward);
        break;
    case TPlaySpeed::Half:
        Osd(kSpeedHalf);
        break;
    case TPlaySpeed::Quarter:
        Osd(kSpeedQuarter);
        break;
    case TPlaySpeed::Double:
        Osd(kSpeed2x);
        break;
    case TPlaySpeed::Quadruple:
        Osd(kSpeed4x);
        break;
    }
    if (PlaybackThread) {
        // The loop returns once it sees the state the caller set; a loop still running is asked to.
        e->PauseBeforeJoin();
        delete PlaybackThread;
        PlaybackThread = nullptr;
    }
    // Creating a thread can throw. PlaybackThread is already null at this point, so a failure
    // leaves no dangling pointer, and held keeps its value.
    try {
        PlaybackThread = new TPlaybackThread(e);
        e->held = false;
    } catch (...) {
        vistrel::ui::MessageBox(QStringLiteral("Error create Playback Thread..."));
    }
}

// Resets the speed as well: after 4x or reverse this goes back to 1x forward. At the last frame
// StartPlayThread declines and no loop is started.
void PlayForwardNormal() {
    auto* e = ActiveEngine();
    if (!e) return;
    e->Pause();
    StopPlayThread();
    e->direction = TPlayDirection::Forward;
    e->speed = TPlaySpeed::Normal;
    StartPlayThread();
}

void PlayBackwardNormal() {
    auto* e = ActiveEngine();
    if (!e) return;
    e->Pause();
    StopPlayThread();
    e->direction = TPlayDirection::Backward;
    e->speed = TPlaySpeed::Normal;
    StartPlayThread();
}

// Asking for the speed already set does nothing, even while paused. A new speed starts play from a
// pause too and keeps the direction, so reverse at 1x becomes reverse at 2x.
void SetSpeed(TPlaySpeed s) {
    auto* e = ActiveEngine();
    if (!e || e->speed.load() == s) return;
    e->Pause();
    StopPlayThread();
    e->speed = s;
    StartPlayThread();
}

void PausePlayback() {
    auto* e = ActiveEngine();
    if (!e) return;
    e->Pause();
    StopPlayThread();
    Osd(kPause);
    e->held = true;
}

void StopPlayback() {
    auto* e = ActiveEngine();
    if (!e) return;
    if (e->isProject) {
        AVIPlayInfo.stoppedByUser = true;
        e->slider->SetPosition(e->slider->Min.load());
        e->rewindOnStop = true;
        e->Stop();
        StopPlayThread();
        Osd(kStop);
        e->held = true;
        return;
    }
    // Once a project was stopped the flag is cleared here, so a single file can be stopped again.
    AVIPlayInfo.stoppedByUser = false;
    e->slider->SetPosition(e->slider->Max.load());
    Osd(kStop);
    e->rewindOnStop = true;
    if (e->IsPlaying()) e->Pause(); // the loop is joined before the rewind draws a frame
    StopPlayThread();
    e->Stop();
    e->slider->SetPosition(e->slider->Min.load());
    e->held = true;
}

// Moves by a twentieth of the slider's maximum, held at Min: with Min 0 and Max 1000 the jump is
// 50, so 30 goes to 0 and not -20. Below a maximum of 20 the integer division gives 0 and the
// position stays.
void JumpBack() {
    if (auto* e = ActiveEngine())
        MoveTo(std::max(e->slider->Min.load(), e->slider->Position.load() - e->slider->Max.load() / 20),
               kJumpBack);
}

void JumpForward() {
    if (auto* e = ActiveEngine())
        MoveTo(std::min(e->slider->Max.load(), e->slider->Position.load() + e->slider->Max.load() / 20),
               kJumpForward);
}

void StepBack() {
    if (auto* e = ActiveEngine()) {
        const int32_t v = e->slider->Position.load();
        MoveTo(v > e->slider->Min.load() ? v - 1 : v, kStepBack);
    }
}

void StepForward() {
    if (auto* e = ActiveEngine()) {
        const int32_t v = e->slider->Position.load();
        MoveTo(v < e->slider->Max.load() ? v + 1 : v, kStepForward);
    }
}

void JumpToThumbnail(int i) {
    auto* e = ActiveEngine();
    if (!e || e->state.load() == TPlayState::Closed) return;
    e->Pause();
    StopPlayThread();
    if (e->isProject) {
        e->slider->SetPosition(e->PositionInFile(i * 1000));
        e->position = e->slider->Position.load();
    } else {
        // Thumbnail i of a single file lies at i tenths of the maximum: i = 3 with Max 5000 gives
        // 1500. The product is taken in 64 bits because i times a large Max may not fit 32.
        e->position = i == 0 ? e->slider->Min.load() : int32_t(int64_t(i) * e->slider->Max.load() / 10);
        e->slider->SetPosition(e->position.load());
    }
    StartPlayThread();
}

namespace {
// The active engine with its loop ended, or nullptr when none is open; wasPlaying tells whether it played.
PlayMovieProjectBaseType* EngineHeldStill(bool& wasPlaying) {
    auto* e = ActiveEngine();
    if (!e || e->state.load() == TPlayState::Closed) return nullptr;
    wasPlaying = e->PlayingOrStarting();
    if (wasPlaying) {
        e->Pause();
        StopPlayThread();
    }
    return e;
}
} // namespace

// The loop is stopped first, so the position marked and the frame saved belong together. An engine
// that was paused starts forward play at normal speed afterwards.
void TakeReplayThumbnail() {
    bool wasPlaying = false;
    auto* e = EngineHeldStill(wasPlaying);
    if (!e) return;
    e->markingReplay = true;
    e->replayPosition = e->slider->Position.load();
    const std::string file = "c:\\AVI_temp.bmp";
    e->SaveFrameToFile(file);
    const auto path = vistrel::prefix::MapPath(file);
    std::error_code ec;
    // The error-code overloads keep a file problem from throwing. QPixmap reads the file while it
    // is built, so the bitmap can be removed right after; with no bitmap written, the old picture
    // stays.
    if (std::filesystem::exists(path, ec)) {
        if (frmCaptureOperation)
            frmCaptureOperation->imageReplay->setPixmap(QPixmap(QString::fromStdString(path.string())));
        std::filesystem::remove(path, ec);
    }
    // Marking a replay point is no play command: reverse or 2x go on as they were.
    if (wasPlaying)
        StartPlayThread();
    else
        PlayForwardNormal();
    RefreshOperationWindow();
}

void PlayFromReplay() {
    // A running loop counts from the frame it started at: it is restarted at the replay point, in the
    // direction and at the speed it had. A paused engine starts as it was set.
    bool wasPlaying = false;
    auto* e = EngineHeldStill(wasPlaying);
    if (!e) return;
    e->slider->SetPosition(e->replayPosition);
    e->position = e->slider->Position.load();
    StartPlayThread();
}

void EndReplayMark() {
    if (PlayMovieProject) PlayMovieProject->markingReplay = false;
    RefreshOperationWindow();
}

// Rounds to the nearest second, so 59.6 becomes "1:00". Minutes 1 to 9 are padded only behind an
// hour, while zero minutes show as "00": 5 gives "00:05", 65 gives "1:05" and 3725 gives
// "1:02:05".
std::string FormatTime(double x) {
    const int64_t s = int64_t(std::floor(x + 0.5));
    int64_t m = s / 60, h = 0;
    if (m >= 60) {
        h = s / 3600;
        m -= 60 * h;
    }
    std::string mm;
    if (m >= 10)
        mm = std::to_string(m);
    else if (m == 0)
        mm = "00";
    else
        mm = (h ? "0" : "") + std::to_string(m);
    const int64_t sec = s % 60;
    const std::string ss = sec >= 10 ? std::to_string(sec) : sec == 0 ? "00" : "0" + std::to_string(sec);
    return h >= 1 ? std::to_string(h) + ":" + mm + ":" + ss : mm + ":" + ss;
}

std::string SliderTimeText(int32_t v) {
    auto* e = PlayMovieProject;
    if (!e) return "0:00";
    // At least 1, so an empty slider cannot cause a division by zero. With Max 1000 and a total of
    // 3600 seconds, slider value 250 gives 900 seconds, shown as "15:00".
    const int32_t max = std::max(1, e->slider->Max.load());
    const double total = e->isProject ? e->totalSeconds : e->GetDuration();
    return FormatTime(double(v) / max * total);
}

// Keys count only in modes 6 to 9. A known key is reported as handled even when its command finds
// nothing to do, for instance a step with no active engine.
bool HandlePlaybackKey(uint16_t key, uint8_t shift) {
    using namespace vistrel::ui;
    if (!MainInfo || MainInfo->Mode < 6 || MainInfo->Mode > 9 || !PlayMovieProject) return false;
    auto* e = PlayMovieProject;
    const bool ctrl = shift & ssCtrl;
    switch (key) {
    case VK_TAB:
        (shift & ssShift) ? JumpBack() : JumpForward();
        return true;
    case VK_SPACE:
        if (e->IsPlaying()) {
            e->Pause();
            StopPlayThread();
        } else if (ctrl) {
            PlayBackwardNormal();
        } else {
            PlayForwardNormal();
        }
        return true;
    case VK_END:
        StopPlayThread();
        e->GoToEnd();
        return true;
    case VK_HOME:
        StopPlayThread();
        e->GoToStart();
        return true;
    case VK_LEFT:
    case VK_SUBTRACT:
        StepBack();
        return true;
    case VK_RIGHT:
    case VK_ADD:
        StepForward();
        return true;
    case VK_NUMPAD0 + 1:
        PlayForwardNormal();
        return true;
    case VK_NUMPAD0 + 2:
        SetSpeed(ctrl ? TPlaySpeed::Half : TPlaySpeed::Double);
        return true;
    case VK_NUMPAD0 + 4:
        SetSpeed(ctrl ? TPlaySpeed::Quarter : TPlaySpeed::Quadruple);
        return true;
    case VK_F1 + 4:
        PlaybackHost().Snapshot();
        return true;
    default:
        return false;
    }
}

std::string ChooseMovieFile() {
    std::string preset;
    if (PlayMovieProject && PlayMovieProject->active.load())
        preset = PlayMovieProject->isProject ? PlayMovieProject->projectName : PlayMovieProject->movieName;
    const std::string name = PlaybackHost().ChooseFile(preset);
    if (name.empty()) return {};
    std::error_code ec;
    if (!std::filesystem::exists(vistrel::prefix::MapPath(name), ec)) {
        ShowError(vistrel::errors::kFileMissing);
        return {};
    }
    return name;
}

bool OpenMovie() {
    const std::string name = ChooseMovieFile();
    if (name.empty()) return false;
    if (!PlaybackHost().PreparePlaybackView()) return false;
    // Reached only after a file was chosen and the view prepared, so giving up in the dialog
    // leaves the running movie alone. A paused engine is not closed here;
    // SetPlayMovieProjectActive does that.
    if (PlayMovieProject && PlayMovieProject->active.load() && PlayMovieProject->PlayingOrStarting()) {
        PlayMovieProject->Pause();
        StopPlayThread();
        PlayMovieProject->Close();
    }
    if (MainInfo) MainInfo->Mode = 7;
    PlaybackHost().HideCapturePreview();
    CloseLibrary();
    return PlayFile(name);
}

bool PreparePlaybackDisplay() {
    PlaybackHost().CloseTunerPanel();
    if (CaptureOperationShown)
        RefreshOperationWindow();
    else
        ShowOperationWindow();
    PlaybackHost().ShowPlaybackPanel();
    return true;
}

bool PlayFile(const std::string& fileName) {
    AVIPlayInfo.fileName = fileName;
    AVIPlayInfo.autoPlay = true;
    SetPlayMovieProjectActive();
    return PlayMovieProject && PlayMovieProject->state.load() != TPlayState::Closed;
}

int PlaybackOutputBits(uint32_t screenBits) {
    // Decoding to the screen's own depth spares the conversion when the frame is drawn. No codec gives
    // palettised RGB: an 8-bit screen gets 16-bit frames, which the presenter maps to its palette.
    if (screenBits == 0 || screenBits > 24) return 24;
    return screenBits <= 16 ? 16 : 24;
}

void SetPlayMovieProjectActive() {
    // The old loop has to end and the old engine close before PlayMovieProject changes below.
    // StopPlayThread pauses whatever that pointer names, and would otherwise pause the new engine
    // while waiting for the old one's loop.
    StopPlayThread();
    if (PlayMovieProject && PlayMovieProject->state.load() != TPlayState::Closed) PlayMovieProject->Close();
    const bool timeShift = MainInfo && MainInfo->TimeShiftPlaying;
    if (timeShift) {
        PlayMovieProject = &PlayMovieUseIndex;
        PlayMovieProject->useOverlay = MainInfo->PLAYBACKUSEOVERLAY;
        PlayMovieProject->engineKind = TEngineKind::Index;
    } else {
        PlayMovieProject = &PlayMovieUseVFW;
        PlayMovieProject->useOverlay = true;
        PlayMovieProject->engineKind = TEngineKind::Avi;
    }
    auto* e = PlayMovieProject;
    // Set before the file is opened and not taken back if that fails, so an active engine may
    // still be Closed; MoveTo and JumpToThumbnail test for both.
    e->active = true;
    if (DDraw) DDraw->playbackSource = CurrentPlaybackSource;
    e->outputBits = PlaybackOutputBits(vistrel::ddraw::DisplayDevice::Instance().Screen().format.rgbBitCount);
    if (!e->OpenByExtension(AVIPlayInfo.fileName)) return;
    e->slider->SetPosition(e->slider->Min.load());
    if (!e->Open(!timeShift)) return;
    e->direction = TPlayDirection::Forward;
    if (AVIPlayInfo.autoPlay) PlayForwardNormal();
}

// Takes down the playback view and returns to the mode before it: a PreviousMode up to 2 goes to
// live, 3 to 5 to capture, and higher values enter neither.
void ClosePlayback() {
    if (MainInfo && MainInfo->Mode == 9) PlaybackHost().ToggleFullScreen();
    if (CaptureOperationShown) CloseOperationWindow();
    PlaybackHost().HidePlaybackPanel();
    if (auto* e = ActiveEngine()) {
        if (e->IsPlaying()) e->Pause();
        StopPlayThread();
        if (e->state.load() != TPlayState::Closed) e->Close();
        if (DDraw) DDraw->ReleaseAll();
        PlaybackHost().ShowVideoPanel(true);
    }
    if (PlayMovieProject) PlayMovieProject->active = false;
    PlaybackHost().ShowOsdText("");
    if (!MainInfo) return;
    if (MainInfo->PreviousMode <= 2) {
        PlaybackHost().EnterLiveMode();
    } else if (MainInfo->PreviousMode <= 5) {
        PlaybackHost().EnterCaptureMode();
    }
}

// Unlike ClosePlayback this goes to capture mode whatever the previous mode was, leaves the
// operation window open and does not call ReleaseAll on DDraw.
void CloseTimeShiftPlayback() {
    if (MainInfo && MainInfo->Mode == 9) PlaybackHost().ToggleFullScreen();
    PlaybackHost().HidePlaybackPanel();
    if (auto* e = ActiveEngine()) {
        if (e->IsPlaying()) e->Pause();
        StopPlayThread();
        if (e->state.load() != TPlayState::Closed) e->Close();
        PlaybackHost().ShowVideoPanel(true);
    }
    if (PlayMovieProject) PlayMovieProject->active = false;
    PlaybackHost().ShowOsdText("");
    int w = 0, h = 0;
    if (PlaybackHost().CaptureStatus(w, h) && MainInfo) {
        MainInfo->VideoWidth = w;
        MainInfo->VideoHeight = h;
        PlaybackHost().ResizeVideo(w, h, true);
    }
    PlaybackHost().EnterCaptureMode();
    RefreshOperationWindow();
}

bool OpenTimeShiftRecording(const std::string& recording) {
    // Must be set before PlayFile, because SetPlayMovieProjectActive chooses the index engine by
    // this flag.
    if (MainInfo) MainInfo->TimeShiftPlaying = true;
    return PlayFile(recording);
}

// The engine in use is not exchanged: only its length is refreshed, and the cleared flag decides
// the engine at the next open.
void EndTimeShiftRecording() {
    if (MainInfo) MainInfo->TimeShiftPlaying = false;
    if (PlayMovieProject) PlayMovieProject->RefreshLength();
}
