// Writes a RIFF AVI file: hdrl with the main header, a video stream and an optional PCM audio stream,
// the movi list with the chunks in the order they are added, and idx1 at the end.
//
// The file is built so that it can be read while it grows and after a crash:
//  - hdrl is complete on disk before the first chunk; its counters are filled in at Close().
//  - every chunk (header, data and pad byte) goes to the file in one write, back to back from the start
//    of movi, so a reader can walk the chunks up to the current end of the file and trust every chunk
//    whose last byte is already there.
//  - while the file grows the RIFF size and the movi list size are 0 ("still being written"). Close()
//    appends idx1, fills in the counters and the movi size, and writes the RIFF size last: a non-zero
//    RIFF size (or an idx1 chunk after the last movi chunk) means the capture ended normally.
// When the disk fills (or the configured limit is reached) the writer stops taking chunks, cuts the
// file back to the last whole chunk and still closes it into a valid file; if idx1 itself does not fit,
// the last chunks are given up until it does.
#pragma once

#include "formats.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vistrel::vfw {

enum class AviWriteError {
    None,
    DiskFull, // the device (or the configured byte limit) is full
    TooLarge, // the next chunk would take the file past what a RIFF AVI can address
    Io,       // any other write failure
    NotOpen,
};

// Chunk ids of the two streams.
inline constexpr uint32_t kCkVideoCompressed = MakeFourcc("00dc");
inline constexpr uint32_t kCkVideoDib = MakeFourcc("00db");
inline constexpr uint32_t kCkAudio = MakeFourcc("01wb");

class AviWriter {
public:
    struct Config {
        VideoFormat video;
        uint32_t microSecPerFrame = 33367;
        bool hasAudio = false;
        WaveFormat audio;
        // Stands for the free space of the device: once a chunk would take the file past this many
        // bytes the writer reports DiskFull. 0: only the format's own limit.
        uint64_t maxFileBytes = 0;
    };

    AviWriter() = default;
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Creates (replaces) the file and writes the headers.
    bool Create(const std::filesystem::path& file, const Config& config, std::string* err = nullptr);
    // One video frame as the driver delivered it. False once the writer has failed; Error() tells why.
    bool AddVideoFrame(const void* data, uint32_t size, bool keyFrame = true);
    // One chunk of PCM audio (a whole number of sample frames).
    bool AddAudio(const void* data, uint32_t size);
    // Writes idx1 and the final counters. Also after a failure: the file is then cut back to what was
    // written whole. False only when the file could not be made valid.
    bool Close();

    bool IsOpen() const { return fd_ >= 0; }
    AviWriteError Error() const { return error_; }
    uint32_t VideoFrames() const { return videoFrames_; }
    uint64_t AudioBytes() const { return audioBytes_; }
    uint64_t FileBytes() const { return end_; }
    uint32_t VideoChunkId() const { return videoCk_; }

    // Most bytes a RIFF AVI 1.0 file can hold (its sizes and idx1 offsets are 32-bit).
    static constexpr uint64_t kMaxRiffFileBytes = 0xFFFFFFFFull;

private:
    struct IndexEntry {
        uint32_t ckid, flags, offset, size;
    };
    bool AddChunk(uint32_t ckid, const void* data, uint32_t size, uint32_t flags);
    bool WriteAt(uint64_t pos, const void* data, size_t size);
    bool Patch32(uint64_t pos, uint32_t value);
    bool Fail(AviWriteError e);
    bool WriteIndexAndPatch();

    int fd_ = -1;
    Config cfg_;
    std::filesystem::path path_;
    AviWriteError error_ = AviWriteError::None;
    uint32_t videoCk_ = kCkVideoCompressed;
    uint64_t end_ = 0;       // bytes in the file: the end of the last whole chunk
    uint64_t moviList_ = 0;  // position of "LIST" of movi
    uint64_t avihData_ = 0;  // data of avih
    uint64_t vStrhData_ = 0; // data of the video strh
    uint64_t aStrhData_ = 0; // data of the audio strh
    std::vector<IndexEntry> index_;
    uint32_t videoFrames_ = 0;
    uint64_t audioBytes_ = 0;
    uint32_t maxVideoChunk_ = 0, maxAudioChunk_ = 0;
};

} // namespace vistrel::vfw
