// Reads RIFF AVI files: file information, streams with their information and format, samples, the
// conversion between sample numbers and times, and decoded frames through the codec manager.
//
// A file that is still being written (RIFF and movi sizes 0) or that was cut short by a crash is read
// up to its last whole chunk; without a usable idx1 the movi list is walked instead. Damaged input
// gives a clear error, never a read outside the file or the buffers.
#pragma once

#include "codec_manager.h"
#include "formats.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vistrel::vfw {

inline constexpr uint32_t kStreamVideo = MakeFourcc("vids");
inline constexpr uint32_t kStreamAudio = MakeFourcc("auds");

struct AviFileInfo {
    uint32_t microSecPerFrame = 0;
    uint32_t flags = 0;
    uint32_t streams = 0;
    uint32_t width = 0, height = 0;
    uint32_t suggestedBufferSize = 0;
    // Of the first video stream (else the first stream): rate / scale is the frame rate.
    uint32_t rate = 0, scale = 0;
    uint32_t length = 0; // frames of that stream
};

struct AviStreamInfo {
    uint32_t type = 0;    // "vids", "auds", ...
    uint32_t handler = 0; // codec code of a video stream
    uint32_t flags = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 1, rate = 1;
    uint32_t start = 0;
    uint32_t length = 0;       // samples present in the file (frames for video)
    uint32_t headerLength = 0; // what the stream header says (0 in a file still being written)
    uint32_t suggestedBufferSize = 0;
    uint32_t sampleSize = 0; // bytes per sample, 0 for variable (one chunk a sample)
};

// Where the index of the file came from.
enum class AviIndexState { Idx1, Walked };

class AviFile {
public:
    struct Chunk {
        uint64_t offset; // of the chunk's data in the file
        uint32_t size;
        uint64_t firstSample; // for streams with a fixed sample size: samples before this chunk
        bool key;
    };
    struct Stream {
        AviStreamInfo info;
        std::vector<uint8_t> format;
        std::string name;
        std::vector<Chunk> chunks;
    };

    // Opens and indexes the file. False with err set when it is not a readable AVI.
    bool Open(const std::filesystem::path& file, std::string* err = nullptr);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    ~AviFile() { Close(); }
    AviFile() = default;
    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;

    const AviFileInfo& FileInfo() const { return info_; }
    size_t StreamCount() const { return streams_.size(); }
    const AviStreamInfo& StreamInfo(size_t s) const { return streams_[s].info; }
    const std::vector<uint8_t>& StreamFormat(size_t s) const { return streams_[s].format; }
    const Stream& StreamAt(size_t s) const { return streams_[s]; }
    // First stream of a type, or -1.
    int FindStream(uint32_t type) const;
    AviIndexState IndexState() const { return indexState_; }
    // The file ended normally (its RIFF size was written), as opposed to still growing or cut short.
    bool Complete() const { return complete_; }
    const std::filesystem::path& Path() const { return path_; }
    // Position of the "movi" list type in the file; its first chunk starts 4 bytes later.
    uint64_t MoviPosition() const { return moviFourcc_; }

    // Reads `count` samples from `start` into buffer (nullptr: only measure). Returns false when the
    // range lies outside the stream or a read fails; bytes and samples tell what was read.
    bool Read(size_t stream, uint32_t start, uint32_t count, void* buffer, size_t bufferSize, uint32_t* bytes,
              uint32_t* samples) const;
    // Bytes of one sample of a variable-size stream (a video frame), or -1.
    int64_t SampleBytes(size_t stream, uint32_t sample) const;

    // Times in milliseconds from the start of the file. SampleToTime of a sample past the end keeps
    // counting; TimeToSample gives -1 for a time before the stream's start.
    int64_t SampleToTime(size_t stream, int64_t sample) const;
    int64_t TimeToSample(size_t stream, int64_t ms) const;

private:
    bool ReadAt(uint64_t pos, void* out, size_t n) const;
    bool ParseHeaders(uint64_t hdrlPos, uint64_t hdrlEnd, std::string* err);
    bool LoadIdx1(uint64_t pos, uint32_t size);
    void WalkMovi(uint64_t pos, uint64_t end, int depth);
    void FinishIndex();

    int fd_ = -1;
    std::filesystem::path path_;
    uint64_t fileSize_ = 0;
    uint64_t moviFourcc_ = 0; // position of "movi" in the file
    AviFileInfo info_;
    std::vector<Stream> streams_;
    AviIndexState indexState_ = AviIndexState::Walked;
    bool complete_ = false;
};

// Decoded frames of a video stream, in a requested format (AVIStreamGetFrame in spirit).
class AviFrameReader {
public:
    // Opens a reader for stream `stream` of file. requested nullptr: the codec's default (24-bit RGB).
    // False when no decompressor produces that format.
    bool Open(const AviFile& file, size_t stream, const BitmapInfoHeader* requested,
              std::string* err = nullptr);
    // As above for an RGB request of `bits` bits; a refused 24-bit request is retried at 16 bits and any
    // other refused depth at 24 bits. outBits receives the depth that was opened.
    bool OpenRgbWithFallback(const AviFile& file, size_t stream, int32_t width, int32_t height, uint16_t bits,
                             uint16_t* outBits, std::string* err = nullptr);
    void Close();
    bool IsOpen() const { return decompressor_ != nullptr; }
    // The packed DIB of frame n: 40-byte header followed by the bits; nullptr when the frame cannot be
    // read or decoded. Valid until the next call.
    const uint8_t* GetFrame(uint32_t n);
    // GetFrame in two steps, for a caller that decodes into memory of its own: the data of frame n,
    // then its picture into `out` (OutputHeader's format, at least its image size). False on failure.
    bool ReadFrameData(uint32_t n);
    bool DecodeReadFrame(uint8_t* out, size_t size);
    // The frame read last as GetFrame gives it.
    const uint8_t* DecodeReadFrame();
    const BitmapInfoHeader& OutputHeader() const { return output_; }
    const std::string& LastError() const { return lastError_; }

private:
    const AviFile* file_ = nullptr;
    size_t stream_ = 0;
    VideoFormat input_;
    BitmapInfoHeader output_;
    std::unique_ptr<Decompressor> decompressor_;
    std::vector<uint8_t> compressed_;
    size_t compressedBytes_ = 0;
    std::vector<uint8_t> packed_;
    std::string lastError_;
};

} // namespace vistrel::vfw
