/*
 * Holds what the playback engines share: play state, slider moves, choice of display method,
 * project lists, frame presentation and pacing. Opening a name either records a single movie or
 * reads a project, whose files are laid end to end along the slider's range. An engine's
 * ShowPosition decodes a frame and can pass it to PresentDecoded, which draws it by the current
 * display method; a picture effect forces the bitmap method. State and display method are atomics
 * read by the play loops, while work on widgets is sent to the interface thread.
 */
#include "playback/play_movie_base.h"

#include "core/main_info.h"
#include "playback/capture_operation.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/hand_over.h"
#include "platform/vfw/avi_file.h"
#include "platform/vfw/bitmap_file.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>

PlayMovieProjectBaseType* PlayMovieProject = nullptr;

TPositionSlider& PositionSlider() {
    // Built on the first call, so the constructor of a global object may use it whatever the order
    // in which source files are initialised.
    static TPositionSlider slider;
    return slider;
}

namespace {
// Not owned: the pointer is only stored, so the host must outlive every use of it.
TPlaybackHost* playbackHost = nullptr;
} // namespace

void ConnectPlaybackHost(TPlaybackHost* host) {
    playbackHost = host;
}

// Engines and commands run only after start-up connected the application.
TPlaybackHost& PlaybackHost() {
    if (!playbackHost) qFatal("playback: no application connected");
    return *playbackHost;
}

void OnUiThread(std::function<void()> fn) {
    vistrel::ui::RunOnInterfaceThread(nullptr, std::move(fn));
}

// Turns elapsed real time into play time: 1000 ms become 500 at Half and 4000 at Quadruple. The
// halving and quartering round down, and the index engine's DueAfterMs rounds up to match: at 30
// f/s and Half, frame 1 is due after 68 ms, which scales back to 34 ms, just past its 33.3.
int64_t ScaleBySpeed(int64_t e, TPlaySpeed speed) {
    switch (speed) {
    case TPlaySpeed::Half:
        return e / 2;
    case TPlaySpeed::Quarter:
        return e / 4;
    case TPlaySpeed::Double:
        return 2 * e;
    case TPlaySpeed::Quadruple:
        return 4 * e;
    default:
        return e;
    }
}

// The layout is a 32-bit entry count, then fixed-size records with a zero-terminated name in the
// first 256 bytes and the file size at offset 256. On failure `out` is left empty; `err` may be
// null. A count of 5 with only two whole records behind it still succeeds, with two entries.
bool ParseProjectFile(const uint8_t* data, size_t size, std::vector<TProjectRecord>& out, std::string* err) {
    out.clear();
    if (size < 4) {
        if (err) *err = "project file shorter than its entry count";
        return false;
    }
    const uint32_t count = vistrel::vfw::Get32(data);
    // A count larger than the file can hold is only believed as far as whole records go.
    const size_t present = std::min<size_t>(count, (size - 4) / kProjectEntryBytes);
    for (size_t i = 0; i < present; ++i) {
        const uint8_t* rec = data + 4 + i * kProjectEntryBytes;
        // The search stops at 256 bytes, so an unterminated name is rejected instead of running on
        // into the size field.
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(rec, 0, 256));
        if (!end) {
            if (err) *err = "project entry " + std::to_string(i) + ": file name not terminated";
            out.clear();
            return false;
        }
        TProjectRecord r;
        r.fileName.assign(reinterpret_cast<const char*>(rec), size_t(end - rec));
        r.fileSize = vistrel::vfw::Get32(rec + 256);
        out.push_back(std::move(r));
    }
    return true;
}

PlayMovieProjectBaseType::PlayMovieProjectBaseType() = default;
PlayMovieProjectBaseType::~PlayMovieProjectBaseType() = default;

TPlaybackSourceInfo PlayMovieProjectBaseType::SourceInfo() const {
    TPlaybackSourceInfo i;
    i.active = active.load();
    i.displayMethod = int(displayMethod.load());
    i.frameWidth = frameWidth.load();
    i.frameHeight = frameHeight.load();
    return i;
}

void PlayMovieProjectBaseType::Reset() {
    isProject = false;
    frameWidth = 352;
    frameHeight = 240;
    framesPerSecond = 30.0;
    frameInterval = 33;
    projectFiles.clear();
    projectSnapshot.clear();
    projectIndex = projectCount = 0;
    totalSeconds = 0;
    frameBitmapBits.clear();
    // This goes together with clearing frameBitmapBits, because frameBitmap.bits points into that
    // vector.
    frameBitmap = TFrameBitmap{};
    shownFrames = failedFrames = 0;
    direction = TPlayDirection::Forward;
    rewindOnStop = false;
    saveFrameRequest = false;
    position = 1;
    state = TPlayState::Closed;
    // Comes after the state is set to Closed, so SetEffect picks the display method again but does
    // not try to show a frame.
    SetEffect(0, 0, 0);
}

void PlayMovieProjectBaseType::SetEffect(int kind, int32_t p1, int32_t p2) {
    effectKind = kind;
    effectParam1 = p1;
    effectParam2 = p2;
    ChooseDisplayMethod();
    const TPlayState s = state.load();
    // A still picture has to be redrawn for the change to be seen; during play the following
    // frames pick it up.
    if (s == TPlayState::Stopped || s == TPlayState::Paused) ShowPosition(slider->Position.load());
}

void PlayMovieProjectBaseType::ChooseDisplayMethod() {
    TDisplayMethod m;
    // PresentDecoded applies effects only on its bitmap path, so an active effect overrides both
    // the mode and the overlay setting. Without MainInfo and without an effect the result is Dib.
    if (effectKind.load() != 0)
        m = TDisplayMethod::Bitmap;
    else if (MainInfo && MainInfo->PreviousMode <= 2)
        m = TDisplayMethod::Overlay;
    else
        m = (MainInfo && MainInfo->PLAYBACKUSEOVERLAY) ? TDisplayMethod::Overlay : TDisplayMethod::Dib;
    displayMethod = m;
    const bool visible = m == TDisplayMethod::Overlay;
    OnUiThread([visible] { PlaybackHost().ShowVideoPanel(visible); });
}

// Changes effectImage in place, so the picture must be made afresh by MakeFrameBitmap before each
// call; otherwise the effect would be applied on top of itself.
void PlayMovieProjectBaseType::ApplyEffect() {
    vistrel::playback::ApplyEffectTo(effectImage, effectKind.load(), effectParam1, effectParam2);
}

void PlayMovieProjectBaseType::Stop() {
    const TPlayState s = state.load();
    // Only a playing or paused engine can be stopped, so a repeated Stop neither touches the sound
    // nor rewinds again.
    if (s != TPlayState::Playing && s != TPlayState::Paused) return;
    if (audioOn) StopAudio();
    // Stored before the rewind, so that GoToStart does not find the engine playing and turn the
    // stop into a pause.
    state = TPlayState::Stopped;
    if (rewindOnStop) GoToStart();
}

void PlayMovieProjectBaseType::Halt() {
    Stop();
}

void PlayMovieProjectBaseType::Pause() {
    state = TPlayState::Paused;
    if (audioOn) StopAudio();
}

void PlayMovieProjectBaseType::PauseBeforeJoin() {
    if (state.PauseAndVoidStarts() && audioOn) StopAudio();
}

// The engine's position and the slider are both moved before the frame is shown, since
// ShowPosition is given the slider's value.
void PlayMovieProjectBaseType::GoToStart() {
    if (IsPlaying()) Pause();
    position = slider->Min.load();
    slider->SetPosition(slider->Min.load());
    ShowPosition(slider->Position.load());
}

void PlayMovieProjectBaseType::GoToEnd() {
    if (IsPlaying()) Pause();
    position = slider->Max.load();
    slider->SetPosition(slider->Max.load());
    ShowPosition(slider->Position.load());
}

void PlayMovieProjectBaseType::SetFrameSize(int32_t width, int32_t height) {
    frameWidth = width;
    frameHeight = height;
}

// Takes the snapshot by showing the current position once more through the bitmap path, where
// PresentDecoded sees the request and writes the file. The previous display method is put back
// afterwards.
bool PlayMovieProjectBaseType::SaveFrameToFile(const std::string& fileName) {
    saveFrameRequest = true;
    frameFileName = fileName;
    const TDisplayMethod kept = displayMethod.load();
    displayMethod = TDisplayMethod::Bitmap;
    const uint32_t failedBefore = failedFrames.load();
    ShowPosition(position.load());
    displayMethod = kept;
    saveFrameRequest = false;
    // ShowPosition returns nothing, so success is read from the failure counter: a failed decode
    // or file write raises it.
    return failedFrames.load() == failedBefore;
}

// Accepts ".avp" and ".avi" in either case. For an AVI, true means only that the name was taken
// over; the file itself is not opened here. Any other extension returns false and leaves the
// current state as it was.
bool PlayMovieProjectBaseType::OpenByExtension(const std::string& fileName) {
    std::string ext = vistrel::prefix::ExtractFileExt(fileName);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // `head` is kept as a bare pointer until the interface thread runs the call, so pass string
    // literals only.
    auto memo = [](const char* head, const std::string& name) {
        OnUiThread([head, name] {
            if (!frmCaptureOperation || !frmCaptureOperation->memoPlayStatus->isVisible()) return;
            frmCaptureOperation->memoPlayStatus->clear();
            frmCaptureOperation->memoPlayStatus->appendPlainText(QString::fromLatin1(head));
            frmCaptureOperation->memoPlayStatus->appendPlainText(QString::fromStdString(name));
            for (int i = 0; i < 5; ++i) frmCaptureOperation->memoPlayStatus->appendPlainText(" ");
        });
    };
    if (ext == ".avp") {
        Reset();
        isProject = true;
        // ReadProject takes its file from projectName, so the name must be set first, and after
        // Reset has cleared the old list.
        projectName = fileName;
        const bool ok = ReadProject(true);
        if (ok) {
            projectIndex = 0;
            SelectProjectFile(0);
        }
        memo("Project file:", fileName);
        return ok;
    }
    if (ext == ".avi") {
        Reset();
        isProject = false;
        projectName.clear();
        movieName = fileName;
        memo("Playing file:", fileName);
        return true;
    }
    return false;
}

// Succeeds only if every listed file exists and opens as an AVI. On failure projectCount stays 0,
// even if projectFiles already holds some entries, and SelectProjectFile then refuses every index.
bool PlayMovieProjectBaseType::ReadProject(bool takeSnapshot) {
    projectFiles.clear();
    projectSnapshot.clear();
    projectCount = 0;
    totalSeconds = 0;
    std::string data;
    if (!vistrel::prefix::ReadWholeFile(vistrel::prefix::MapPath(projectName), data)) return false;
    std::vector<TProjectRecord> records;
    if (!ParseProjectFile(reinterpret_cast<const uint8_t*>(data.data()), data.size(), records, nullptr))
        return false;
    for (const TProjectRecord& r : records) {
        const auto path = vistrel::prefix::MapPath(r.fileName);
        std::error_code ec;
        if (r.fileName.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
        vistrel::vfw::AviFile avi;
        if (!avi.Open(path)) return false;
        const auto& info = avi.FileInfo();
        // Both values are divisors, directly or through framesPerSecond, so a zero in either ends
        // the read.
        if (info.scale == 0 || info.rate == 0) return false;
        TPlayListFileInfo e;
        e.fileName = r.fileName;
        e.fileSize = r.fileSize;
        e.readTime = std::chrono::duration_cast<std::chrono::seconds>(
                         vistrel::clock::Current().Now().time_since_epoch())
                         .count();
        frameWidth = int32_t(info.width);
        frameHeight = int32_t(info.height);
        // For example, 30000 / 1001 gives 29.97 f/s, and 900 frames then last 30.03 s. Frame size
        // and rate are overwritten by each file, so the last one's values remain after the loop.
        framesPerSecond = double(info.rate) / info.scale;
        e.frameCount = info.length;
        e.durationSeconds = info.length / framesPerSecond;
        totalSeconds += e.durationSeconds;
        projectFiles.push_back(std::move(e));
    }
    // Also protects the division by totalSeconds below.
    if (projectFiles.empty() || totalSeconds <= 0) return false;
    const int32_t max = slider->Max.load();
    int32_t last = 0;
    // Each file gets a share of the slider in proportion to its duration. With Max 1000 and files
    // of 30 s and 10 s, the first gets 1 to 750 and the second 751 to 1000. The last file ends
    // exactly at Max, which absorbs what the earlier shares lost to rounding down.
    for (size_t i = 0; i < projectFiles.size(); ++i) {
        auto& e = projectFiles[i];
        e.first = last + 1;
        e.last = i + 1 == projectFiles.size() ? max : last + int32_t(e.durationSeconds / totalSeconds * max);
        last = e.last;
    }
    projectCount = int32_t(projectFiles.size());
    if (takeSnapshot) projectSnapshot = projectFiles;
    return true;
}

bool PlayMovieProjectBaseType::SelectProjectFile(int32_t index) {
    if (index < 0 || index >= projectCount) return false;
    projectIndex = index;
    movieName = projectFiles[size_t(index)].fileName;
    rangeFirst = projectFiles[size_t(index)].first;
    rangeLast = projectFiles[size_t(index)].last;
    return true;
}

// At the last file this returns false and keeps the current selection.
bool PlayMovieProjectBaseType::NextProjectFile() {
    if (projectIndex + 1 >= projectCount) return false;
    return SelectProjectFile(projectIndex + 1);
}

// Maps a slider value from 0..Max onto rangeFirst..rangeLast - 1. With the range 751 to 1000 and
// Max 1000, 500 gives 751 + 500 * 248 / 1000 = 875, and 1000 gives 999. The product is taken in 64
// bits so that long ranges do not overflow.
int32_t PlayMovieProjectBaseType::PositionInFile(int32_t v) const {
    const int32_t max = slider->Max.load();
    if (max <= 0) return rangeFirst;
    return rangeFirst + int32_t(int64_t(v) * (rangeLast - rangeFirst - 1) / max);
}

void PlayMovieProjectBaseType::ShowOsdText(const std::string& text) {
    OnUiThread([text] { PlaybackHost().ShowOsdText(text); });
}

void PlayMovieProjectBaseType::SetStatusLine(const std::string& text, int line) {
    OnUiThread([text, line] {
        if (!frmCaptureOperation || !frmCaptureOperation->memoPlayStatus->isVisible()) return;
        QStringList lines = frmCaptureOperation->memoPlayStatus->toPlainText().split('\n');
        while (lines.size() <= line) lines.append(QString());
        lines[line] = QString::fromStdString(text);
        frmCaptureOperation->memoPlayStatus->setPlainText(lines.join('\n'));
    });
}

// `bits` must hold at least the image size the header gives. The result goes to effectImage, and
// formats ImageFromDib does not take return false.
bool PlayMovieProjectBaseType::MakeFrameBitmap(const vistrel::vfw::BitmapInfoHeader& h, const uint8_t* bits) {
    if (!vistrel::playback::ImageFromDib(h, bits, h.DibImageBytes(), effectImage)) return false;
    frameWidth2 = effectImage.width;
    frameHeight2 = effectImage.height;
    return true;
}

// Overlay and Dib hand the decoded bits straight to DDraw; Bitmap goes through effectImage. False,
// which includes having no DDraw to draw with, makes the index engine count the frame as failed.
bool PlayMovieProjectBaseType::PresentDecoded(int32_t, const vistrel::vfw::BitmapInfoHeader* header) {
    switch (displayMethod.load()) {
    case TDisplayMethod::Overlay:
        return DDraw && DDraw->ShowFrame(nullptr, nullptr, frameBits);
    case TDisplayMethod::Dib:
        return DDraw && header && DDraw->ShowFrame(&frameBitmap, header, frameBits);
    case TDisplayMethod::Bitmap:
        break;
    }
    // The picture is rebuilt from frameBits even if the decoder step already made one, so the
    // effect works on an untouched picture.
    if (!header || !MakeFrameBitmap(*header, frameBits)) return false;
    ApplyEffect();
    const bool saving = saveFrameRequest.load();
    if (saving) {
        vistrel::vfw::BitmapInfoHeader h;
        vistrel::playback::ImageToDib24(effectImage, h, frameBitmapBits);
        if (!vistrel::vfw::WriteBitmapFile(vistrel::prefix::MapPath(frameFileName), h, frameBitmapBits.data(),
                                           frameBitmapBits.size()))
            return false;
        // The AVI engine writes the snapshot instead of drawing it; the index engine does both.
        if (engineKind == TEngineKind::Avi) return true;
    }
    vistrel::vfw::BitmapInfoHeader h;
    vistrel::playback::ImageToDib24(effectImage, h, frameBitmapBits);
    frameBitmap.width = h.width;
    frameBitmap.height = h.height;
    frameBitmap.bitCount = 24;
    // Taken after ImageToDib24 has filled the vector, which may move its storage; the pointer is
    // good only until the vector next changes.
    frameBitmap.bits = frameBitmapBits.data();
    return DDraw && DDraw->ShowFrame(&frameBitmap, nullptr, nullptr);
}

// `due` is in microseconds on the current clock. Returns true once that time is reached and false
// as soon as the state is no longer Playing. The state is tested first, so a stop wins even over a
// frame that is already late.
bool PlayMovieProjectBaseType::WaitUntil(int64_t due) {
    auto& clock = vistrel::clock::Current();
    for (;;) {
        if (state.load() != TPlayState::Playing) return false;
        // An overdue frame gives zero or less and returns without sleeping. On a test clock, 12000
        // left naps 5 ms, while 400 rounds down to 0 and is raised to 1 ms, so the clock still
        // moves on.
        const int64_t left = due - clock.Micros();
        if (left <= 0) return true;
        // On the real clock one wait per frame, cut short by any change of the state: every wake-up
        // costs the processor more than the wait itself. A test's clock moves only when slept on, so
        // there the loop naps as before, a pause being seen within a few milliseconds.
        if (dynamic_cast<vistrel::clock::RealClock*>(&clock))
            state.WaitWhilePlaying(std::chrono::microseconds(left));
        else
            clock.Sleep(uint32_t(std::clamp<int64_t>(left / 1000, 1, 5)));
    }
}
