// What the windows and the mode operations call in the parts below them: the capture engine and the
// capture operations, the playback control, the dialogs and tool windows, and the chips. Each is
// defined once, beside the part it drives (capture_wiring.cpp, playback_bridge.cpp,
// setup_library_bridge.cpp, tuner_bridge.cpp, decoder_bridge.cpp, chip_bridge.cpp).
#pragma once

#include <QWidget>
#include <cstdint>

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

// --- Capture engine (capture window and driver).
bool CaptureRunning();
bool ConnectCaptureDriver();
bool DisconnectCaptureDriver();
void PlaceCaptureWindow(int x, int y, int w, int h);
void SetCaptureOverlay(bool on);
bool ReadCaptureStatus(int& w, int& h);
void SendCaptureFormats(); // video format/size indexes and audio format of the settings
void SendFallbackFormat(); // format 0 with size index 4
void SetCapturePictureSize(int w, int h);
void SetCaptureOverlayAllowed(bool allowed);
void RepaintCaptureWindow();
// The capture window inside the video panel (one for the run); the driver is looked for now.
QWidget* CreateCaptureWindow(QWidget* videoPanel);
// Disconnects the driver and destroys the capture window, which goes before the video panel it lives in.
void DestroyCaptureWindow();

// --- Capture operations.
void SetTimeShiftBlocked(bool blocked);
void WriteTimerLog(int entry);

// --- Playback control and engine.
bool EngineExists();
bool EnginePlaying();
bool EngineClosed();
// Does nothing without an active engine.
void Playback(PlaybackCommand command);
bool OpenMovieFile();
// Ends playback; while a capture runs (whileCapture), only the playback of the recording.
void EndPlayback(bool whileCapture);
void RedrawPlayback();         // repaint the frame of a stopped or paused engine
bool PreparePlaybackWindows(); // close tuner panel, open capture operation window, panel
void SetEnginePosition(int pos);
int EnginePosition();
int EngineFrameCount();
double TotalSeconds();
QString FormatTimeText(double seconds);
bool ProjectOpen();
void JumpTo(int target);
void ShowPosition(int pos);
void PlayerMessage(int msg, uintptr_t w, intptr_t l); // 955..957
void SetStatusLine(const QString& text);
bool UseOverlay();

// --- Dialogs and tool windows.
bool OpenSetupPage(SetupPage page);
bool SetupDialogExists();
void SetLibraryShown(bool show);
// Message 0x8017 follows a finished recording: the engine's last file goes into the library.
void AddLastCapturedFile();
bool LibraryListEmpty();
void SetTunerPanelShown(bool open);
QWidget* TunerPanelWindow();
void PressTunerPanel(int control); // TunerPanelControl
QWidget* CaptureOperationWindow();
void PressCaptureOperation(int control); // CaptureOperationControl

// --- Chips.
void DecoderSelectInput(int connector); // 0 composite, 1 S-Video, 2 tuner
void DecoderSetStandard(int standard);
void DecoderWritePicture(int item, uint8_t value); // 0 brightness .. 3 hue
void DecoderOutputOn();
bool AudioProcessorExists();
// Binds the processor chip again and takes it as the audio processor.
bool TakeAudioProcessor();
void AudioSelectInput(int input);
void AudioSoundMode(int operation); // operations 14, 15, 16
bool AudioVolumeLimits(int& minimum, int& maximum);
bool StereoDecoderStatus(bool& stereo, bool& sap); // false: no stereo decoder
int ReadRemotePortByte();                          // the card port's infrared byte (0x42), -1 when unreadable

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

} // namespace vistrel::app
