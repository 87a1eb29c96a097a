// The capture window's sequence: pictures that the driver delivers in its buffers and the sound of the
// audio source go into one AVI file, with the status and error notifications the capture engine counts.
//
// The capture parameters and the capture status are the 96- and 76-byte records the capture window's
// requests carry; the status and error numbers below are the ones the capture engine tests.
#pragma once

#include "avi_writer.h"
#include "formats.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace vistrel::vfw {

// CAPTUREPARMS: 24 words of 32 bits, in this order.
struct CaptureParms {
    uint32_t microSecPerFrame = 66667;
    uint32_t makeUserHitOK = 0;
    uint32_t percentDropForError = 10;
    uint32_t yield = 0;
    uint32_t indexSize = 34952;
    uint32_t chunkGranularity = 0;
    uint32_t usingDosMemory = 0;
    uint32_t numVideoRequested = 32;
    uint32_t captureAudio = 0;
    uint32_t numAudioRequested = 5;
    uint32_t keyAbort = 27;
    uint32_t abortLeftMouse = 0;
    uint32_t abortRightMouse = 0;
    uint32_t limitEnabled = 0;
    uint32_t timeLimit = 0; // seconds
    uint32_t mciControl = 0;
    uint32_t stepMciDevice = 0;
    uint32_t mciStartTime = 0;
    uint32_t mciStopTime = 0;
    uint32_t stepCaptureAt2x = 0;
    uint32_t stepCaptureAverageFrames = 0;
    uint32_t audioBufferSize = 0;
    uint32_t disableWriteCache = 0;
    uint32_t streamMaster = 0; // 0: audio

    static constexpr size_t kBytes = 96;
    std::vector<uint8_t> Bytes() const;
    static bool Parse(const uint8_t* data, size_t size, CaptureParms& out);
};

// CAPSTATUS: 19 words of 32 bits.
struct CaptureStatus {
    uint32_t imageWidth = 0, imageHeight = 0;
    uint32_t liveWindow = 0, overlayWindow = 0, scale = 0;
    int32_t scrollX = 0, scrollY = 0;
    uint32_t usingDefaultPalette = 0, audioHardware = 0, capFileExists = 0;
    uint32_t currentVideoFrame = 0, currentVideoFramesDropped = 0, currentWaveSamples = 0;
    uint32_t currentTimeElapsedMs = 0;
    uint32_t palette = 0, capturingNow = 0, lastError = 0;
    uint32_t numVideoAllocated = 0, numAudioAllocated = 0;

    static constexpr size_t kBytes = 76;
    std::vector<uint8_t> Bytes() const;
};

// Status notifications of a sequence.
enum CaptureStatusId : uint32_t {
    kCapBegin = 300,            // the sequence begins
    kCapEnd = 301,              // the sequence has ended (last notification)
    kCapSeqMsgStop = 411,       // the abort key ends the sequence
    kCapStatCapInit = 502,      // preparing the capture
    kCapStatCapFini = 503,      // capture finished: frames, time
    kCapStatVideoCurrent = 510, // one more frame written (about one a frame)
    kCapStatFramesDropped = 513,
};
// Error notifications.
enum CaptureErrorId : uint32_t {
    kCapErrFileOpen = 406, // the capture file cannot be created
    kCapErrWrite = 415,    // the file cannot be written (disk full): the sequence stops
    kCapErrDriver = 434,   // the driver refused to stream
    kCapErrAudio = 436,    // no sound from the audio source: the sequence goes on without it
};

// What the driver host hands over: one finished picture (or the loss of some).
struct CapturedFrame {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t timeMs = 0; // time captured, from the start of the stream
    bool keyFrame = true;
};

// The source of the recording's sound (the sound input): PCM of the agreed format, read as it comes.
class AudioFeed {
public:
    virtual ~AudioFeed() = default;
    virtual bool Start(const WaveFormat& format) = 0;
    // Up to `bytes` bytes that have been recorded since the last call; 0 when none are ready.
    virtual size_t Read(uint8_t* out, size_t bytes) = 0;
    // Ends recording; what was recorded up to then can still be read.
    virtual void Stop() = 0;
};

// One sequence into one file. Frames and losses arrive from the driver host's thread(s) through
// OnFrame / OnLost; status and error notifications go out through the callbacks on the same thread.
class SequenceCapture {
public:
    using StatusFn = std::function<bool(uint32_t id, const std::string& text)>;
    using ErrorFn = std::function<bool(uint32_t id, const std::string& text)>;

    struct Setup {
        CaptureParms parms;
        std::filesystem::path file;
        VideoFormat video;
        WaveFormat audio;
        uint64_t maxFileBytes = 0; // stands for the free space of the device (0: none)
    };

    // Every audio chunk but the last has this many bytes (rounded down to whole samples): the
    // time-shift player addresses the sound as blocks of one size.
    static constexpr uint32_t kAudioBlockBytes = 16376;

    SequenceCapture(StatusFn status, ErrorFn error) : status_(std::move(status)), error_(std::move(error)) {}

    // Creates the file and starts the sound. False (with an error notification) when it cannot.
    bool Begin(const Setup& setup, AudioFeed* audio);
    // A picture the driver finished. False once the sequence has to end (limit reached, disk full).
    bool OnFrame(const CapturedFrame& frame);
    // The driver lost `count` pictures: they are counted as dropped; the file gets what was captured.
    void OnLost(uint32_t count);
    // Ends the sequence: the rest of the sound, idx1, the notifications 503 and 301.
    bool End(uint32_t elapsedMs);
    // Whether the sequence wants to end (time limit, disk full).
    bool Finished() const { return finished_; }

    CaptureStatus Status() const;
    uint32_t FramesCaptured() const { return frames_; }
    uint32_t FramesDropped() const { return dropped_; }
    uint64_t AudioBytes() const { return writer_.AudioBytes(); }

private:
    void PullAudio(uint64_t upToBytes, bool final);
    bool Notify(uint32_t id, const std::string& text) { return status_ ? status_(id, text) : true; }
    void Error(uint32_t id, const std::string& text) {
        if (error_) error_(id, text);
    }

    StatusFn status_;
    ErrorFn error_;
    Setup setup_;
    AviWriter writer_;
    AudioFeed* audio_ = nullptr;
    std::vector<uint8_t> pending_; // sound not yet written
    uint64_t audioPulled_ = 0;
    uint32_t frames_ = 0, dropped_ = 0, elapsedMs_ = 0;
    uint32_t blockBytes_ = 0;
    bool finished_ = false, open_ = false;
};

} // namespace vistrel::vfw
