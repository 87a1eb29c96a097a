// Operations of parts that sit elsewhere and are installed at start-up: the capture engine and the
// capture operations, the playback control, the dialogs and tool windows, and the chips. The windows
// and the mode operations call them only through here. An operation whose part is not installed does
// nothing and reports false, so no caller takes it for done.
#pragma once

#include <QWidget>
#include <functional>

namespace vistrel::app {

enum class PlaybackCommand {
    Play,
    ReversePlay,
    Pause,
    Stop,
    Forward,
    Backward,
    StepForward,
    StepBackward,
    TwoSpeed,
    FourSpeed,
    HalfSpeed,
    QuarterSpeed,
    GoToEnd,
    GoToStart,
    JumpForward,
    JumpBack,
    Faster,
    Slower,
    Resume,
};

// Setup dialog pages.
enum class SetupPage { Video, Capture, Tuner, Playback };

struct TLaterParts {
    // --- Capture engine (capture window and driver).
    std::function<bool()> CaptureRunning;
    std::function<bool()> ConnectCaptureDriver;
    std::function<bool()> DisconnectCaptureDriver;
    std::function<void(int x, int y, int w, int h)> PlaceCaptureWindow;
    std::function<void(bool on)> SetCaptureOverlay;
    std::function<bool(int& w, int& h)> ReadCaptureStatus;
    std::function<void()> SendCaptureFormats; // video format/size indexes and audio format of the settings
    std::function<void()> SendFallbackFormat; // format 0 with size index 4
    std::function<void(int w, int h)> SetCapturePictureSize;
    std::function<void(bool allowed)> SetOverlayAllowed;
    std::function<void()> RepaintCaptureWindow;

    // --- Capture operations.
    std::function<bool()> Snapshot;
    std::function<bool()> CaptureFrames;
    std::function<bool()> CaptureVideo;
    std::function<bool()> StartTimeShifting;
    std::function<bool()> StopCapture;
    std::function<void()> CaptureStopped;
    std::function<bool()> StartTimerRecording;
    std::function<void(bool blocked)> SetTimeShiftBlocked;
    std::function<void(int entry)> WriteTimerLog;
    std::function<bool()> StartScheduleSetup;

    // --- Playback control and engine.
    std::function<bool()> EngineExists;
    std::function<bool()> EnginePlaying;
    std::function<bool()> EngineClosed;
    std::function<bool(PlaybackCommand)> Playback;
    std::function<bool()> OpenMovieFile;
    std::function<void(bool whileCapture)> ClosePlayback;
    std::function<void()> RedrawPlayback;         // repaint the frame of a stopped or paused engine
    std::function<bool()> PreparePlaybackDisplay; // close tuner panel, open capture operation window, panel
    std::function<void(int pos)> SetEnginePosition;
    std::function<int()> EnginePosition;
    std::function<int()> EngineFrameCount;
    std::function<double()> TotalSeconds;
    std::function<QString(double seconds)> FormatTime;
    std::function<bool()> ProjectOpen;
    std::function<void(int target)> JumpTo;
    std::function<void(int pos)> ShowPosition;
    std::function<void(int msg, uintptr_t w, intptr_t l)> PlayerMessage; // 955..957
    std::function<void(const QString&)> SetStatusLine;
    std::function<bool()> UseOverlay;
    std::function<void(bool on)> VideoMixerLines;

    // --- Dialogs and tool windows.
    std::function<bool(SetupPage)> OpenSetupDialog;
    std::function<bool()> SetupDialogExists;
    std::function<bool()> LibraryShown;
    std::function<void(bool show)> ShowLibrary;
    std::function<void()> AddLastCapturedFile;
    std::function<bool()> LibraryListEmpty;
    std::function<void()> ShowChannelIndex;
    std::function<bool()> ChannelIndexShown;
    std::function<void(bool next)> ChannelIndexPage;
    std::function<void()> CloseChannelIndex;
    std::function<bool()> TunerPanelShown;
    std::function<void(bool open)> ShowTunerPanel;
    std::function<QWidget*()> TunerPanelWindow;
    std::function<void(int control)> TunerPanelAction; // TunerPanelControl
    std::function<bool()> CaptureOperationShown;
    std::function<QWidget*()> CaptureOperationWindow;
    std::function<void(int control)> CaptureOperationAction; // CaptureOperationControl
    std::function<bool()> AutoScanShown;
    std::function<void()> AutoScanAbortOrExit;

    // --- Chips.
    std::function<void(int connector)> DecoderSelectInput; // 0 composite, 1 S-Video, 2 tuner
    std::function<void(int standard)> DecoderSetStandard;
    std::function<void(int item, uint8_t value)> DecoderWritePicture; // 0 brightness .. 3 hue
    std::function<void()> DecoderOutputOn;
    std::function<bool()> AudioProcessorExists;
    std::function<bool()> BindAudioProcessor;
    std::function<void(int input)> AudioSelectInput;
    std::function<void(int operation)> AudioSoundMode; // operations 14, 15, 16
    std::function<bool(int& minimum, int& maximum)> AudioVolumeLimits;
    std::function<bool(bool& stereo, bool& sap)> StereoDecoderStatus; // false: no stereo decoder
    std::function<void()> RebuildVideoSignal;
    std::function<bool(int values[4])> PictureValues;
    std::function<int()> ReadRemotePortByte; // the card port's infrared byte (0x42), -1 when unreadable

    // --- Start-up and shutdown.
    std::function<void()> ExitApplication;
};

// Controls of the tuner panel and the capture operation window that other windows press.
enum TunerPanelControl {
    kTunerSapClick,
    kTunerSapInvert,
    kTunerMuteClick,
    kTunerMuteInvert,
    kTunerVolumeUp,
    kTunerVolumeDown,
    kTunerSetVolume0 = 100, // + step: unmute, clear the mute box, volume bar at step
};
enum CaptureOperationControl {
    kOpVolumeUp,
    kOpVolumeDown,
    kOpMute,
    kOpPlayTimeShift, // when its button is visible and enabled
    kOpStopRecording, // when its button is visible and enabled
    kOpPlaceBelowMainWindow,
};

TLaterParts& Later();

// Calls a slot when it is installed; otherwise gives the fallback.
template <typename R, typename... P, typename... A>
R Call(const std::function<R(P...)>& f, R fallback, A&&... a) {
    return f ? f(std::forward<A>(a)...) : fallback;
}
template <typename... P, typename... A>
void Run(const std::function<void(P...)>& f, A&&... a) {
    if (f) f(std::forward<A>(a)...);
}

} // namespace vistrel::app
