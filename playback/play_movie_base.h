// The common base of the two playback engines: the index engine that plays a time-shift recording while
// it grows (play_index.h) and the AVI engine for finished files (play_vfw.h). It holds the frame geometry
// and rate, the play state, speed and direction, the position the main window's slider shows, the
// display method, the image effect, the snapshot request and the list of a playback project (".avp").
//
// Who touches what:
//  - atomic: state, speed, direction, position, held, frameCount, saveFrameRequest and the slider model.
//    The user-interface thread writes them (buttons, slider, keys); the play loop on the playback thread
//    reads them on every pass. A loop ends when another thread moves the state away from Playing.
//  - play loop (playback thread) while it runs, user-interface thread otherwise: the decoder, the frame
//    buffers and the file positions. Only one loop runs at a time (playback_control.h) and the control
//    pauses and joins the loop before it opens, closes or steps.
//  - everything else: the user-interface thread.
#pragma once

#include "display/direct_draw.h"
#include "playback/effects.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class TPlayState : uint8_t { Closed = 0, Stopped = 1, Paused = 2, Playing = 3 };
enum class TPlaySpeed : uint8_t { Normal = 0, Half = 1, Quarter = 2, Double = 3, Quadruple = 4 };
enum class TPlayDirection : uint8_t { Forward = 0, Backward = 1 };
enum class TDisplayMethod : uint8_t { Bitmap = 0, Dib = 1, Overlay = 2 };
enum class TEngineKind : uint8_t { Avi = 0, Index = 2 };

// Elapsed play time scaled by the speed (integer, rounding toward zero).
int64_t ScaleBySpeed(int64_t elapsedMs, TPlaySpeed speed);

// The play state, readable like an atomic. Every change wakes a play loop waiting for its next frame,
// so the loop can sleep until the frame is due and still see a pause or stop at once.
class TPlayStateCell {
public:
    explicit TPlayStateCell(TPlayState s) : value_(s) {}
    TPlayState load() const { return value_.load(); }
    operator TPlayState() const { return value_.load(); }
    void store(TPlayState s) {
        {
            // Under the lock, so that a waiter between its check and its wait cannot miss the change.
            std::lock_guard g(lock_);
            value_.store(s);
            ++changes_;
            starting_ = false;
        }
        changed_.notify_all();
    }
    // A mark of the state as it is now, for a start decided here and carried out on another thread.
    // Until that start is made, given up (EndStart) or overtaken by a change, the state counts as
    // starting.
    uint64_t Ticket() {
        std::lock_guard g(lock_);
        starting_ = true;
        return changes_;
    }
    void EndStart() {
        std::lock_guard g(lock_);
        starting_ = false;
    }
    // Playing, or a start taken and not yet made: what a caller deciding between play and pause, or
    // whether it may use the decoder itself, must go by.
    bool PlayingOrStarting() const {
        std::lock_guard g(lock_);
        return starting_ || value_.load() == TPlayState::Playing;
    }
    // Stopped or Paused becomes Playing; with a ticket, only while nothing has changed the state since
    // the ticket was taken (a pause or stop that came before the play loop got going wins).
    bool StartPlaying(const std::optional<uint64_t>& ticket) {
        {
            std::lock_guard g(lock_);
            starting_ = false;
            if (ticket && *ticket != changes_) return false;
            const TPlayState from = value_.load();
            if (from != TPlayState::Stopped && from != TPlayState::Paused) return false;
            value_.store(TPlayState::Playing);
            ++changes_;
        }
        changed_.notify_all();
        return true;
    }
    // Playing becomes Paused, and a start taken before this call is void whatever the state was: a
    // loop whose thread is made but has not begun never begins. True when it was Playing.
    bool PauseAndVoidStarts() {
        bool was;
        {
            std::lock_guard g(lock_);
            was = value_.load() == TPlayState::Playing;
            if (was) value_.store(TPlayState::Paused);
            ++changes_;
            starting_ = false;
        }
        changed_.notify_all();
        return was;
    }
    TPlayStateCell& operator=(TPlayState s) {
        store(s);
        return *this;
    }
    // Returns once the state is not Playing or `timeout` has passed, whichever comes first.
    void WaitWhilePlaying(std::chrono::microseconds timeout) {
        std::unique_lock g(lock_);
        changed_.wait_for(g, timeout, [this] { return value_.load() != TPlayState::Playing; });
    }

private:
    std::atomic<TPlayState> value_;
    uint64_t changes_ = 0;
    bool starting_ = false;
    mutable std::mutex lock_;
    std::condition_variable changed_;
};

// The main window's position slider as the engines see it. The main window copies it into its track
// bar on its timer and writes the user's moves back; the engines never touch the widget.
struct TPositionSlider {
    std::atomic<int32_t> Min{1};
    std::atomic<int32_t> Max{10000};
    std::atomic<int32_t> Position{1};
    std::atomic<bool> Enabled{false};
    void SetPosition(int32_t v) { Position = std::clamp(v, Min.load(), std::max(Min.load(), Max.load())); }
};
TPositionSlider& PositionSlider();

// One entry of a playback project.
struct TPlayListFileInfo {
    std::string fileName;
    uint32_t fileSize = 0;
    int64_t readTime = 0; // seconds since the epoch
    double durationSeconds = 0;
    uint32_t frameCount = 0;
    int32_t first = 0, last = 0; // slider range
};

// The records of a project file as stored: entry count, then 360-byte entries.
struct TProjectRecord {
    std::string fileName;
    uint32_t fileSize = 0;
};
inline constexpr size_t kProjectEntryBytes = 360;
// Parses a project file. Records that are cut short are skipped; a file shorter than its count field,
// or a name that is not terminated inside its 256 bytes, fails with err set.
bool ParseProjectFile(const uint8_t* data, size_t size, std::vector<TProjectRecord>& out, std::string* err);

// Thumbnail of the strip.
struct TThumbnail {
    TEffectImage image; // thumbnailSize square
    int32_t frame = 0;
};

class PlayMovieProjectBaseType {
public:
    PlayMovieProjectBaseType();
    virtual ~PlayMovieProjectBaseType();

    // Slots 0-22.
    virtual void BuildThumbnails() = 0;
    virtual void RefreshLength() = 0;
    virtual double GetDuration() = 0;
    virtual void Reset();
    virtual bool Open(bool withThumbnails) = 0;
    virtual void Close() = 0;
    virtual void PlayForward() = 0;
    virtual void PlayBackward() = 0;
    virtual void Stop();
    virtual void Halt();
    virtual void Pause();
    virtual void GoToStart();
    virtual void GoToEnd();
    virtual void SetFrameSize(int32_t width, int32_t height);
    virtual void ShowPosition(int32_t frame) = 0;
    virtual int32_t GetFrameCount() = 0;
    virtual bool SaveFrameToFile(const std::string& fileName);
    virtual bool DecodeFrame(bool rgb, int bits, bool applyEffect, int32_t frame) = 0;
    virtual void StopAudio() = 0;
    virtual void OnWaveMessage(int message) = 0;
    virtual void OnWaveDone() = 0;

    void SetEffect(int kind, int32_t p1, int32_t p2);
    void ChooseDisplayMethod();
    void ApplyEffect();
    bool OpenByExtension(const std::string& fileName);
    bool ReadProject(bool takeSnapshot);
    bool SelectProjectFile(int32_t index);
    bool NextProjectFile();
    int32_t PositionInFile(int32_t sliderValue) const;
    void ShowOsdText(const std::string& text);
    void SetStatusLine(const std::string& text, int line);

    // What the presenter reads for every frame.
    TPlaybackSourceInfo SourceInfo() const;
    bool IsPlaying() const { return state.load() == TPlayState::Playing; }
    bool PlayingOrStarting() const { return state.PlayingOrStarting(); }
    // Before the playback thread is joined: a loop playing is paused, one not yet begun never begins
    // (IsPlaying is false until the thread gets going, so a pause decided on it could miss the loop).
    void PauseBeforeJoin();
    // The first step of a play loop: Stopped or Paused becomes Playing. A loop started by the playback
    // thread plays only when the state is still what it was when the thread was made.
    bool BeginPlaying() { return state.StartPlaying(std::exchange(startTicket, std::nullopt)); }
    // Set by the playback thread before it starts the loop (see BeginPlaying).
    std::optional<uint64_t> startTicket;

    std::atomic<bool> active{false};
    TEngineKind engineKind = TEngineKind::Avi;
    std::string aviName;
    int32_t frameWidth2 = 0, frameHeight2 = 0;
    int32_t thumbnailCount = 10;
    int32_t thumbnailSize = 48;
    std::vector<TThumbnail> thumbnails;
    std::string projectName;
    std::string movieName;
    std::string frameFileName = "c:\\AVI_temp.bmp";
    // The bitmap of the current frame (methods 0 and 1) and the working image of the effect path.
    std::vector<uint8_t> frameBitmapBits;
    TFrameBitmap frameBitmap;
    TEffectImage effectImage;
    std::atomic<int> effectKind{0};
    int32_t effectParam1 = 0, effectParam2 = 0;
    std::atomic<TDisplayMethod> displayMethod{TDisplayMethod::Overlay};
    std::atomic<TPlaySpeed> speed{TPlaySpeed::Normal};
    std::atomic<TPlayDirection> direction{TPlayDirection::Forward};
    std::atomic<bool> rewindOnStop{false};
    std::atomic<bool> held{false};
    std::atomic<bool> saveFrameRequest{false};
    bool thumbnailsOnOpen = false;
    std::atomic<bool> openFailed{false};
    bool useOverlay = true;
    int outputBits = 24;
    const uint8_t* frameBits = nullptr;
    std::atomic<int32_t> frameHeight{240}, frameWidth{352};
    std::atomic<int32_t> position{1};
    std::atomic<int32_t> frameCount{0};
    uint32_t fourcc = 0;
    std::atomic<int32_t> frameInterval{33};
    TPositionSlider* slider = &PositionSlider();
    double framesPerSecond = 30.0;
    double durationSeconds = 0;
    std::atomic<uint32_t> shownFrames{0}, failedFrames{0};
    std::atomic<bool> audioOn{false};
    bool hasAudio = false;
    bool isProject = false;
    std::vector<TPlayListFileInfo> projectFiles;
    std::vector<TPlayListFileInfo> projectSnapshot;
    int32_t projectCount = 0;
    int32_t projectIndex = 0;
    double totalSeconds = 0;
    std::atomic<bool> showCapture{false};
    bool markingReplay = false;
    TPlayStateCell state{TPlayState::Closed};
    int32_t replayPosition = 0;
    // The selected project entry's slider range.
    int32_t rangeFirst = 0, rangeLast = 0;

protected:
    // Presents the decoded frame by the display method; counts it. Method 0 goes through the effect
    // image (and the snapshot file when one is requested).
    bool PresentDecoded(int32_t frame, const vistrel::vfw::BitmapInfoHeader* header);
    // Fills frameBitmap (and effectImage for method 0) from a decoded DIB.
    bool MakeFrameBitmap(const vistrel::vfw::BitmapInfoHeader& header, const uint8_t* bits);
    // Waits until `dueMicros` on the system clock unless the loop was told to end; false when it was.
    bool WaitUntil(int64_t dueMicros);
};

// The current engine: null while no playback was ever started.
extern PlayMovieProjectBaseType* PlayMovieProject;

// What the engines, the playback control and the library ask of the windows above them. The methods
// that touch widgets are called on the user-interface thread (the engines post them there from the
// playback thread). The application implements it and connects it at start-up.
class TPlaybackHost {
public:
    // The main window's slider, time labels and playback panel follow the engine.
    virtual void RefreshPlaybackControls() = 0;
    virtual void SetPreviewIcon(int index, const TEffectImage& picture) = 0;
    virtual void ResizeVideo(int width, int height, bool recentre) = 0;
    // The information text of a command in the video window; empty hides it.
    virtual void ShowOsdText(const std::string& text) = 0;
    // Without the overlay the engine draws onto the screen where the video panel is.
    virtual void ShowVideoPanel(bool visible) = 0;
    // Mode switches and windows.
    virtual bool PreparePlaybackView() = 0;
    virtual bool EnterPlaybackMode(bool openFile) = 0; // true when playback mode was entered
    virtual void EnterLiveMode() = 0;
    virtual void EnterCaptureMode() = 0;
    virtual void ToggleFullScreen() = 0;
    virtual void ShowPlaybackPanel() = 0;
    virtual void HidePlaybackPanel() = 0;
    // The still picture the video window may show in place of live video.
    virtual bool CapturePreviewShown() = 0;
    virtual void HideCapturePreview() = 0;
    virtual void CloseTunerPanel() = 0;
    // The main window and the video window update their controls for the current mode.
    virtual void UpdateWindows() = 0;
    virtual std::string ChooseFile(const std::string& preset) = 0; // "" when cancelled
    virtual bool OpenWithSystem(const std::string& file) = 0;
    virtual bool CaptureStatus(int& width, int& height) = 0; // the capture window's image size
    virtual void Snapshot() = 0;                             // F5

protected:
    ~TPlaybackHost() = default;
};
void ConnectPlaybackHost(TPlaybackHost* host);
TPlaybackHost& PlaybackHost();

// Runs fn on the user-interface thread: at once when called there, else queued.
void OnUiThread(std::function<void()> fn);
