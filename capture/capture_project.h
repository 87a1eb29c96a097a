// The capture engine: one TCaptureProject for the whole run drives the capture window through which the
// application captures from the card. It finds and connects the card's capture driver, sets the video
// format, codec quality and audio format, takes snapshots, captures frames and sequences into AVI files,
// watches the disk while a sequence runs, reports progress in the capture operation window and lists
// every finished capture in captured.txt.
//
// Everything runs on the user-interface thread; the capture window delivers its status and error
// notifications there too. Calls into the windows above this layer go to the TCaptureHost the
// application hands the engine when it creates it.
#pragma once

#include "capture/capture_host.h"
#include "capture/capture_window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCaptureProject {
public:
    explicit TCaptureProject(vistrel::capture::TCaptureHost& host);
    ~TCaptureProject();
    TCaptureProject(const TCaptureProject&) = delete;
    TCaptureProject& operator=(const TCaptureProject&) = delete;

    uint32_t FindCaptureDriver();
    bool ConnectDriver(uint32_t index);
    bool DisconnectDriver();
    void SetOverlay(bool on);
    bool SetVideoFormat(int32_t formatIndex, int32_t sizeIndex, int32_t width, int32_t height);
    bool SetVideoSize(int32_t width, int32_t height);
    bool SetCodecQuality(int32_t quality);
    uint32_t GetCodecQualityWord();
    bool SetSnapshotFormat();
    bool ChooseVideoFormat();
    bool SetAudioFormat(int32_t audioIndex);
    bool TakeSnapshot();
    bool GrabFrameToFile(const std::string& file);
    bool GrabThumbnail(const std::string& file);
    bool StartFramesCapture();
    bool CaptureOneFrame();
    bool EndFramesCapture();
    bool StartVideoCapture();
    bool StopCapture();
    bool FinishCapture();
    int CheckDisk();
    bool IsOverlayAllowed() const { return OverlayAllowed; }
    void SetOverlayAllowed(bool allowed);
    void AppendCapturedList();
    // The capture window's status record (the 76-byte status request).
    bool ReadStatus(vistrel::vfw::CaptureStatus& status);
    vistrel::capture::TCaptureHost& Host() { return host_; }
    // The snapshot name from SANPSHOTFILENAME and the counter.
    std::string SnapshotName() const;

    // The two callbacks the capture window calls while a sequence runs.
    bool StatusCallback(uint32_t id, const std::string& text);
    bool ErrorCallback(uint32_t id, const std::string& text);

    // The capture window: set by the video window when it creates it. The engine does not own it.
    vistrel::capture::TCapWindow* CaptureWindow = nullptr;
    uint32_t DriverIndex = 0;
    bool LastCaptureVideo = false;
    bool TimerRecording = false;
    bool Capturing = false;
    bool CaptureOk = false;
    bool HasAudio = false;
    bool OverlayAllowed = true;
    bool StopAtLimit = false, StopDiskFull = false, StopPending = false;
    int32_t PartNumber = 0;
    bool DiskFullStopped = false;
    uint32_t FileSizeLimitMB = 2000;
    int32_t TotalFreeMB = 0;
    uint32_t FreeAtStartMB = 0;
    uint32_t UsedMB = 0;
    uint32_t ReserveMB = 30;
    uint32_t FramesCaptured = 0, FramesDropped = 0, ElapsedMs = 0;
    uint32_t StartTick = 0;
    uint32_t PlaybackStartTick = 0;
    uint32_t QualityWord = 0x2808;
    std::vector<std::string> PartFiles;
    uint32_t AbortKey = 27;
    uint32_t SnapshotBits = 24;
    std::string SnapshotFile;
    int32_t SizeIndex = 0;
    int32_t FormatIndex = 0;
    uint32_t FrameRate = 29970;
    bool CaptureAudio = false;
    int32_t Quality = 5;
    int32_t AudioFormatIndex = 0;
    bool TimeLimitOn = false;
    int32_t TimeLimitSec = 0;
    std::string VideoFile;
    std::string BaseFile;
    uint8_t CaptureKind = 0;

private:
    // The capture window the driver was last connected in (null: none connected).
    vistrel::capture::TCapWindow* connectedWindow_ = nullptr;

    bool Alive();
    void BuildVideoFileName();
    bool SendSequenceParms(bool frames);
    void PrepareDiskAccounting();
    void ShowStartStatus();
    void ShowProgress();
    void ShowStatistics();
    bool SaveGrabbedFrame(const std::string& file, bool deleteFirst);

    vistrel::capture::TCaptureHost& host_;
    bool endPosted_ = false; // the end of the running sequence was reported
};

// Status notifications counted during the running sequence, whether the window announced the start of
// the sequence, and the count when time-shift playback started.
extern uint32_t StatusTicks;
extern bool SequenceRunning;
extern uint32_t PlaybackStartTicks;
// Set while the index files of the recording cannot be relied on.
extern bool TimeShiftBlocked;

// The one capture engine (created at start-up, deleted at shutdown).
extern TCaptureProject* CaptureProject;

namespace vistrel::capture {

// Free megabytes (2^20 bytes, minus 1) that the drive of a stored path offers the caller; -1 when it
// cannot be read. A drive path ("d:\...") is measured at the drive's folder, any other path at its
// nearest existing folder.
int32_t FreeSpaceMB(const std::string& path);
// Puts another measure of free space in place of the file system's (a test's disk that only the capture
// fills); an empty function restores the file system's.
void SetFreeSpaceProbe(std::function<int32_t(const std::string& path)> probe);

// Starts MakeIndex.exe from the application directory on the engine's VideoFile while a time-shift or
// stream recording grows. False, with "Cannot build index..." and TimeShiftBlocked set, when it cannot.
bool StartIndexBuilder();

// Text comparison of version strings, byte by byte (so "3.8.10.0" < "3.8.2.3").
bool VersionAtLeast(const std::string& version, const std::string& minimum);

// The PCM format of an audio index 0..11.
vfw::WaveFormat AudioFormatOf(int32_t audioIndex);
// The frame size of a size index 0..3.
bool FrameSizeOf(int32_t sizeIndex, int32_t& width, int32_t& height);

} // namespace vistrel::capture
