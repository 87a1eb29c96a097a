// Stream files (".zov"): the pictures of a capture written back to back as frame records, while the
// capture service receives small reference records that point into the file. No file header, no trailer;
// every word 32-bit little-endian.
//
//   frame record      tag, stream number, N, then N bytes of payload           (N + 12 bytes)
//   reference record  tag, stream number, offset low, offset high, N + 12, field counter
//                     (24 bytes; 20 without the field counter for raw card pictures)
//
// Offsets are 64-bit: a stream file grows past 4 GB. The file is written with plain POSIX calls and may be
// read by others while it grows. Readers check a record's tag, stream number and length against the
// reference before trusting it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace vistrel::capdriver {

// The two tag words, kept masked in the library and unmasked when used.
uint32_t FrameRecordTag();
uint32_t ReferenceRecordTag();

constexpr size_t kFrameHeaderSize = 12;
constexpr size_t kReferenceSize = 24;
constexpr size_t kRawReferenceSize = 20;

// The stream number of a moment: year mod 4 (bits 31-30), month, day, hour, minute, second, milliseconds
// mod 16 (bits 3-0).
uint32_t StreamNumberOf(const std::tm& local, int milliseconds);
// Of the current local time (through the system's clock).
uint32_t StreamNumberNow();
// "%x.zov": lower-case hexadecimal without leading zeros.
std::string GeneratedStreamFileName(uint32_t streamNumber);

struct ReferenceRecord {
    uint32_t stream = 0;
    uint64_t offset = 0;
    uint32_t length = 0; // the frame record's length, N + 12
    bool hasFieldCounter = false;
    uint32_t fieldCounter = 0;
};
// True when data is a 20- or 24-byte reference record (its tag checked).
bool ParseReferenceRecord(const uint8_t* data, size_t size, ReferenceRecord& out);
// Writes the record (24 bytes with the field counter, else 20); returns its length.
size_t StoreReferenceRecord(const ReferenceRecord& ref, uint8_t* out);

// The stored path of the stream file the driver opens now: ZOVX_FNAME when set (a whole path when it
// holds ':' or '\', else a name in `directory`), otherwise the generated name in `directory`.
std::string StreamFilePath(const std::string& directory, const std::string& fileNameSetting,
                           uint32_t streamNumber);

// "<dir> is not a suitable directory to output .ZOV file.\nPlease correct it in Video Format dialog."
std::string UnsuitableDirectoryMessage(const std::string& directory);

class StreamFileWriter {
public:
    enum class OpenResult { Ok, UnsuitableDirectory, CreateFailed };

    StreamFileWriter() = default;
    ~StreamFileWriter() { Close(); }
    StreamFileWriter(const StreamFileWriter&) = delete;
    StreamFileWriter& operator=(const StreamFileWriter&) = delete;

    // Opening at stream begin: ZOVX_OUT (must be an existing directory), a new stream number, the name
    // from ZOVX_FNAME or generated; an existing file is replaced. Directory() names the directory for the
    // caller's message when the result is UnsuitableDirectory.
    OpenResult Open();
    // Opens a given stored path with a given stream number (tools and tests).
    OpenResult OpenPath(const std::string& storedPath, uint32_t streamNumber);

    // `buffer` holds the payload at byte 12 (N bytes) and room for the header before it. Fills the frame
    // header, writes N + 12 bytes, then puts the reference record at the start of the buffer. Returns the
    // reference length (24, or 20 without field counter), 0 when the write failed (the file is then cut
    // back to the last whole record, so later records stay where their references say).
    size_t WriteFrame(uint8_t* buffer, uint32_t payloadSize, bool withFieldCounter, uint32_t fieldCounter);

    void Close(); // also resets the stream number
    bool IsOpen() const { return fd_ >= 0; }
    uint32_t StreamNumber() const { return stream_; }
    uint64_t Offset() const { return offset_; }
    const std::string& Directory() const { return directory_; }
    const std::string& StoredPath() const { return storedPath_; }

private:
    int fd_ = -1;
    uint32_t stream_ = 0;
    uint64_t offset_ = 0;
    std::string directory_, storedPath_;
};

class StreamFileReader {
public:
    StreamFileReader() = default;
    ~StreamFileReader() { Close(); }
    StreamFileReader(const StreamFileReader&) = delete;
    StreamFileReader& operator=(const StreamFileReader&) = delete;

    bool Open(const std::filesystem::path& file);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::filesystem::path& Path() const { return path_; }

    struct RecordHeader {
        uint32_t tag = 0, stream = 0, payloadSize = 0;
    };
    // Reads the 12-byte header at `offset`; false when the file ends before it.
    bool ReadHeader(uint64_t offset, RecordHeader& h) const;
    // Reads `size` bytes at `offset`; false when the file ends before them.
    bool ReadAt(uint64_t offset, void* out, size_t size) const;
    // Current size of the file (it may still grow).
    uint64_t Size() const;

    // The payload of the frame record a reference points to, after checking the record's tag, its stream
    // number and that N + 12 equals the reference's length; payloads above maxPayload are refused.
    bool ReadReferenced(const ReferenceRecord& ref, std::vector<uint8_t>& payload, size_t maxPayload,
                        std::string* why = nullptr) const;

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

} // namespace vistrel::capdriver
