// The playback control: chooses and opens the current engine, runs its play loop on the playback thread
// and carries out the user's commands (play, reverse, pause, stop, speeds, steps, jumps, thumbnails) and
// the playback keys. All operations are called on the user-interface thread.
#pragma once

#include "playback/play_movie_base.h"

#include <cstdint>
#include <string>

struct TAVIPlayInfo {
    std::string fileName;
    bool autoPlay = false;
    bool stoppedByUser = false;
};
extern TAVIPlayInfo AVIPlayInfo;

// The worker that runs one play loop. Joining it (destruction) waits for the loop to return; every
// caller has moved the engine's state away from Playing first.
class TPlaybackThread {
public:
    explicit TPlaybackThread(PlayMovieProjectBaseType* engine);
    ~TPlaybackThread();
    bool Finished() const { return finished_.load(); }

private:
    std::atomic<bool> finished_{false};
    std::thread thread_;
};
extern TPlaybackThread* PlaybackThread;

// The current engine while it is active; nullptr otherwise.
PlayMovieProjectBaseType* ActiveEngine();
// Plays on from the replay mark of the capture operation window.
void PlayFromReplay();

bool OpenMovie();
bool PreparePlaybackDisplay();
bool PlayFile(const std::string& fileName);
void SetPlayMovieProjectActive();
std::string ChooseMovieFile();
void ClosePlayback();
void CloseTimeShiftPlayback();
void StartPlayThread();
// Pauses the engine and waits for its loop to return (closing and shutdown).
void StopPlayThread();
void PlayForwardNormal();
void PlayBackwardNormal();
void SetSpeed(TPlaySpeed speed);
void PausePlayback();
void StopPlayback();
void JumpBack();
void JumpForward();
void StepBack();
void StepForward();
void JumpToThumbnail(int index);
void TakeReplayThumbnail();
// The capture-operation window's replay picture: play on from the marked replay position.
void PlayFromReplay();
// The RGB depth frames are decoded to for a screen of screenBits bits per pixel.
int PlaybackOutputBits(uint32_t screenBits);
void EndReplayMark();
std::string FormatTime(double seconds);
std::string SliderTimeText(int32_t sliderValue);
// True when the key was a playback key of the current mode.
bool HandlePlaybackKey(uint16_t key, uint8_t shift);

// The playback half of starting and stopping time-shift playback: open the growing recording in the
// index engine, and follow its length.
bool OpenTimeShiftRecording(const std::string& recording);
void EndTimeShiftRecording();

// The presenter's view of the current engine (installed into the presenter when playback starts).
TPlaybackSourceInfo CurrentPlaybackSource();
