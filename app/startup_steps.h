// The steps of start-up and shutdown that belong to the hardware, display, capture, playback and window
// parts. InitializeApplication and ExitApplication (startup.h) run them in their fixed order through
// this table. Each part installs its real step at start-up (or replaces the default here) as it lands;
// a step whose part is not built yet reports so (on stderr) and returns NotBuilt, which the sequences
// treat as "go on without it" — never as a success they could build on.
#pragma once

#include <QString>
#include <functional>
#include <string>

namespace vistrel::app {

enum class StepResult {
    Ok,
    Failed,   // the step's own failure: the sequence reacts as it must (error text, stop)
    NotBuilt, // the part that does this step is not built yet; the sequence goes on
};

// Steps that can end the start-up with an error text return 0 to go on, the number of the error text,
// or kStepNotBuilt.
inline constexpr int kStepNotBuilt = -1;

struct TStartupSteps {
    // --- InitializeApplication, in order.
    // Before the settings object is made: make the card (or the virtual card) visible to the probes and
    // open the mixer.
    std::function<StepResult()> PrepareHardware;
    // Step 8: choose the current decoder for the card's model code (44: the model has none).
    std::function<int()> ChooseDecoder;
    // Step 9: bind the chip access library for the decoder (44) and test its presence (1: silent).
    std::function<int()> BindDecoder;
    // Steps 10, 11: bind the audio processor and the stereo decoder (44 when the library cannot be
    // bound); a chip that does not answer leaves its pointer empty and start-up goes on.
    std::function<int()> BindAudioProcessor;
    std::function<int()> BindStereoDecoder;
    // Step 13.
    std::function<StepResult()> InitializeDecoder;
    // Step 15: detect the input signal and apply the video standard.
    std::function<StepResult()> DetectVideoSignal;
    // Step 16: clear the video window's typed-channel buffer.
    std::function<StepResult()> ClearTypedChannel;
    // Step 17: build the video-signal description.
    std::function<StepResult()> BuildVideoSignal;
    // Step 18: create the presenter; `version` receives its display-system version text.
    std::function<StepResult(QString& version)> CreateDirectDraw;
    // Step 19: open the live video. Failed: the presenter reported its own error.
    std::function<StepResult()> OpenLiveVideo;
    // Step 20: apply the picture values and the video connector to the hardware.
    std::function<StepResult()> ApplyPictureAndInput;
    // Step 21.
    std::function<StepResult()> InitializeAviLibrary;
    // Step 22: create the VBI object and initialise it.
    std::function<StepResult()> CreateVbi;
    // Step 23: the capture engine's per-file size limit in MB.
    std::function<StepResult(int megabytes)> SetCaptureFileLimit;

    // --- Failure paths of steps 18 and 19.
    std::function<StepResult()> ReleaseDirectDraw; // ReleaseAll
    std::function<StepResult()> DeleteDirectDraw;
    std::function<StepResult()> DecoderOutputOff; // also shutdown step 8

    // --- Window creation (inside the video window's creation).
    // Step 4: create the capture window as a child of the video panel and hand it to the capture
    // engine, which finds and connects the capture driver.
    std::function<StepResult(class QWidget* videoPanel)> CreateCaptureWindow;
    // On message 0x0464: start the live overlay for the video window.
    std::function<StepResult(class QWidget* videoWindow)> StartOverlay;
    // On message 0x801C: start the timer recording.
    std::function<StepResult()> StartTimerRecording;
    // On message 0x8012 in the main window: fill and apply connector and standard, lay out the mode.
    std::function<StepResult()> InitializeMainWindow;

    // --- ExitApplication, in order.
    std::function<StepResult()> RestoreWallpaper;   // step 1, in mode 1
    std::function<StepResult()> StopPlayback;       // step 2, in modes 6-9: Pause and Close a playing engine
    std::function<StepResult()> MuteAudioProcessor; // step 3
    std::function<StepResult()> MuteMixerLines;     // step 4
    // step 5: ReleaseDirectDraw
    std::function<StepResult()> DisconnectCaptureDriver; // step 6
    // step 7: the settings saves; step 8: DecoderOutputOff
    std::function<StepResult()> ReleaseAviLibrary;  // step 9
    std::function<StepResult()> DeleteVbi;          // step 10 (with DeleteDirectDraw)
    std::function<StepResult()> DeletePendingFiles; // step 11
};

// The steps in force. Defaults: every step of a part not built yet reports NotBuilt; steps that need no
// part (AVI library set-up, pending deletes) do their work.
TStartupSteps& StartupSteps();
// Restores the defaults (tests).
void ResetStartupSteps();

// Writes "vistrel: <step>: not built yet" to stderr and returns NotBuilt.
StepResult ReportNotBuilt(const char* step);

// Deletes a time-shift buffer file and its ".vdx", ".adx" and ".zov" companions (the name with its last
// four characters replaced). True when the file itself was deleted.
bool DeleteBufferFiles(const std::string& name);

} // namespace vistrel::app
