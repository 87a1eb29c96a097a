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
#include <string>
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
        }
        changed_.notify_all();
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
    std::mutex lock_;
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

// Calls the engines and the playback control make into the windows above them. Hooks that touch
// widgets are always called on the user-interface thread (the engines post them there from the
// playback thread). An unset hook does nothing.
struct TPlaybackHooks {
    std::function<void()> RefreshPlaybackControls;
    std::function<void(int index, const TEffectImage& picture)> SetPreviewIcon;
    std::function<void(int width, int height, bool recentre)> ResizeVideo;
    std::function<void(const std::string& text)> ShowOsdText;
    // Method 0: the frame drawn onto the video window's canvas over the panel. Default: through the
    // presenter's bitmap path.
    std::function<void(const TEffectImage& picture)> PaintCanvas;
    std::function<void(bool visible)> ShowVideoPanel;
    // Mode switches and windows (playback_control.cpp).
    std::function<bool()> PreparePlaybackView;
    std::function<void()> EnterLiveMode;
    std::function<void()> EnterCaptureMode;
    std::function<void()> ToggleFullScreen;
    std::function<void()> ShowPlaybackPanel;
    std::function<void()> HidePlaybackPanel;
    std::function<void()> HideCapturePreview;
    std::function<void()> CloseLibrary;
    std::function<void()> CloseTunerPanel;
    std::function<std::string(const std::string& preset)> ChooseFile; // "" when cancelled
    std::function<bool(int& width, int& height)> CaptureStatus;       // the capture window's image size
    std::function<void()> Snapshot;                                   // F5
    std::function<void(const std::string& file)> LoadReplayImage;
};
TPlaybackHooks& PlaybackHooks();

// Runs fn on the user-interface thread: at once when called there, else queued.
void OnUiThread(std::function<void()> fn);
