// The global operations that take pictures and recordings: snapshot, frames capture, video capture,
// time shifting and the end of a capture, time-shift playback, and the timer recording the schedule
// agent asks for. They fill the capture engine from the settings, start and stop it and clean up the
// time-shift buffer files. All run on the user-interface thread.
#pragma once

#include <string>

bool TakeSnapshot();
bool CaptureFrames();
// A video capture: StartCapture(true).
bool CaptureVideo();
// video true: a video capture into the configured file; false: a time-shift recording.
bool StartCapture(bool video);
// Enters capture mode from a live mode first.
bool StartTimeShifting();
bool StopCapture();
// The end of a video capture (message 0x801D, and StopCapture while time-shift playback runs).
void CaptureStopped();
bool StartTimeShiftPlayback();
void StopTimeShiftPlayback();
// The system's "open" action on a stored file name; error text 25 when it fails.
bool OpenWithSystem(const std::string& file);
// recsched.exe setup; "Cannot execute Vistrel Schedule Agent..." when it cannot be started.
bool StartScheduleAgentSetup();
// Message 0x801C: the recording zovaauto.rec describes.
bool StartTimerRecording();

namespace vistrel::app {

// The name of a time-shift recording for the random number r: "c" + (r mod 100000) + ".avi" in the
// folder of the configured capture file.
std::string TimeShiftFileName(const std::string& captureFile, unsigned r);
// The capture file name for the counter: the configured name when the counter is 0, else (numbered
// names on) the name without its last four characters + counter + ".avi"; otherwise `current`.
std::string NumberedCaptureName(const std::string& configured, const std::string& current, int counter,
                                bool numbered);
// Size index of a picture size: the four capture sizes give 0..3, any other 4.
int SizeIndexOfPicture(int width, int height);

// Opens the captured-files library when it is closed and adds the engine's last capture to it.
void AddLastCaptureToLibrary();

// Creates the capture engine and installs the capture operations into the start-up steps, the windows'
// calls, the engine's hooks and the capture operation window's hooks.
void InstallCaptureOperations();

} // namespace vistrel::app
