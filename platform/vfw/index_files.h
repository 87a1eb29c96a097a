// The index files of a recording that is still being written: ".vdx" (one 8-byte entry per video
// frame) and ".adx" (one per audio block), each entry the byte offset of the data in the recording and
// its size, little-endian. The index builder writes them beside the recording while it grows; the
// time-shift player reads frames and audio through them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vistrel::vfw {

struct IndexEntry {
    uint32_t offset = 0;
    uint32_t size = 0;
};

inline constexpr size_t kIndexEntryBytes = 8;
// The playback buffers hold one 720 x 480 x 3 picture; a frame entry larger than that is damage.
inline constexpr uint32_t kMaxIndexedFrameBytes = 1036800;
// The audio block size a player assumes when the first entry cannot be read.
inline constexpr uint32_t kDefaultAudioBlockBytes = 16376;

// Index names of a recording as the system stores them: its name without the last four characters
// (".avi") plus ".vdx" / ".adx".
std::string VideoIndexName(const std::string& recording);
std::string AudioIndexName(const std::string& recording);

// Reads a recording through its two index files, with every entry checked against the recording
// before it is used. All files are opened read-only and may keep growing while they are read.
class IndexedRecording {
public:
    ~IndexedRecording() { Close(); }
    IndexedRecording() = default;
    IndexedRecording(const IndexedRecording&) = delete;
    IndexedRecording& operator=(const IndexedRecording&) = delete;

    bool Open(const std::filesystem::path& recording, const std::filesystem::path& videoIndex,
              const std::filesystem::path& audioIndex, std::string* err = nullptr);
    void Close();

    // Whole entries in the index files now (re-read on every call).
    uint32_t FrameCount() const;
    uint32_t AudioBlockCount() const;
    bool VideoEntry(uint32_t n, IndexEntry& e) const;
    bool AudioEntry(uint32_t k, IndexEntry& e) const;

    // Reads frame n into out (resized to its size). False when the entry is missing, not yet written
    // (size 0), larger than a picture can be, or points outside the recording.
    bool ReadFrame(uint32_t n, std::vector<uint8_t>& out, std::string* err = nullptr) const;
    // The size of every audio block but the last: the size of entry 0, or the default.
    uint32_t AudioBlockSize() const;
    // Reads len bytes of the audio run at byte position p (blocks back to back). False when the range
    // is not all there or an entry is damaged.
    bool ReadAudio(uint64_t p, uint32_t len, uint8_t* out) const;

private:
    bool Entry(int fd, uint32_t n, IndexEntry& e) const;
    bool ReadRecording(uint64_t pos, void* out, size_t n) const;
    int rec_ = -1, vdx_ = -1, adx_ = -1;
};

// Follows a growing AVI recording and writes its .vdx and .adx beside it, entry by entry.
//
// How it knows the capture has ended: the capture service closes the file by appending idx1 and then
// writing the RIFF size, which stays 0 while the file grows. The builder ends when it reaches an idx1
// chunk (or the RIFF size is set and every chunk is indexed). A recording that stops growing without
// that (the capture crashed) ends the builder after `idleTimeoutMs`; one that is deleted ends it at once.
class IndexBuilder {
public:
    enum class State { Waiting, Running, Ended, Failed };
    struct Options {
        uint32_t pollMs = 20;
        uint32_t idleTimeoutMs = 30000;  // no growth for this long: the capture is gone
        uint32_t startTimeoutMs = 20000; // headers not readable for this long: give up
    };

    explicit IndexBuilder(std::filesystem::path recording, std::filesystem::path videoIndex,
                          std::filesystem::path audioIndex);
    ~IndexBuilder();
    IndexBuilder(const IndexBuilder&) = delete;
    IndexBuilder& operator=(const IndexBuilder&) = delete;

    // One pass over what was appended since the last one. nowMs is the caller's clock.
    State Poll(uint32_t nowMs, const Options& options);
    // Polls until the recording ends or fails; onFirstFrame runs once when the first video entry is
    // written. Sleeps through the system clock.
    State Run(const Options& options, const std::function<void()>& onFirstFrame = {});

    State GetState() const { return state_; }
    uint32_t VideoEntries() const { return videoEntries_; }
    uint32_t AudioEntries() const { return audioEntries_; }
    const std::string& Error() const { return error_; }

private:
    bool Start(std::string* why);
    bool Append(int fd, const std::vector<uint8_t>& entries);
    State Fail(const std::string& why);
    // Whether the chunk an entry points at is still in the recording: its header in front of its data,
    // naming the indexed stream and the entry's size, and its data within the file.
    bool ChunkStillThere(uint32_t data, uint32_t size, int stream, uint64_t fileSize) const;
    // Takes the entries whose chunk is gone off the end of one index file; returns how many went.
    uint32_t DropVanished(int fd, int stream, uint32_t count, uint64_t fileSize);
    void DropVanishedTail();

    std::filesystem::path recording_, vdxPath_, adxPath_;
    int rec_ = -1, vdx_ = -1, adx_ = -1;
    State state_ = State::Waiting;
    std::string error_;
    int videoStream_ = -1, audioStream_ = -1;
    uint64_t pos_ = 0;      // next chunk to look at
    uint64_t lastSize_ = 0; // recording size at the last growth
    uint32_t lastGrowthMs_ = 0, firstPollMs_ = 0;
    bool polled_ = false;
    uint32_t videoEntries_ = 0, audioEntries_ = 0;
};

} // namespace vistrel::vfw
