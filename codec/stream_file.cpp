/*
 * Writes captured pictures to a stream file as tagged records and reads them back through small
 * reference records. The writer fixes one stream number when it opens, stamps it into each frame
 * record and reference, and counts the offset itself. The reader goes the other way: it takes a
 * parsed reference, loads the header at its offset, compares the two and only then fetches the
 * payload. Both sides share the byte helpers and tags below, so a change of layout has to be made
 * in storing and parsing alike.
 */
#include "codec/stream_file.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/driver_settings.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"

namespace vistrel::capdriver {

namespace {

// The tags as the library keeps them: masked, so that the words never sit in the binary in the clear
// next to each other (a reader that finds them in a dump learns nothing by accident).
constexpr uint32_t kTagMask = 0x5A3C96E1u;
constexpr uint32_t kFrameTagMasked = 0x46564F5Au ^ kTagMask;     // "ZOVF"
constexpr uint32_t kReferenceTagMasked = 0x52564F5Au ^ kTagMask; // "ZOVR"

// Byte shifts fix the low-byte-first layout whatever the processor's byte order or the pointer's
// alignment: 0x46564F5A is stored as 5A 4F 56 46, which reads "ZOVF" in the file.
inline void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// write may take only part of the data, so the loop goes on from where it stopped. A result of 0
// counts as failure, or the loop could spin without end. On false, part of the data may already be
// in the file; WriteFrame cuts it off.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

uint32_t FrameRecordTag() {
    return kFrameTagMasked ^ kTagMask;
}
uint32_t ReferenceRecordTag() {
    return kReferenceTagMasked ^ kTagMask;
}

// The fields fill the word exactly: 2 + 4 + 5 + 5 + 6 + 6 + 4 bits. For 13:05:09 and 250 ms the
// lower part is 0xD0000 | 0x1400 | 0x90 | 0xA = 0xD149A, since 250 mod 16 is 10. tm_year counts
// from 1900 and tm_mon from 0, hence the additions.
uint32_t StreamNumberOf(const std::tm& t, int ms) {
    return uint32_t((t.tm_year + 1900) % 4) << 30 | uint32_t((t.tm_mon + 1) & 0xF) << 26 |
           uint32_t(t.tm_mday & 0x1F) << 21 | uint32_t(t.tm_hour & 0x1F) << 16 |
           uint32_t(t.tm_min & 0x3F) << 10 | uint32_t(t.tm_sec & 0x3F) << 4 | uint32_t(ms % 16);
}

uint32_t StreamNumberNow() {
    // One reading for both parts, so that the milliseconds belong to the second beside them.
    const auto now = clock::Current().Now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    return StreamNumberOf(local, int(ms));
}

std::string GeneratedStreamFileName(uint32_t streamNumber) {
    // Eight hex digits, ".zov" and the terminator need 13 bytes at most; 0xD149A gives
    // "d149a.zov".
    char text[16];
    std::snprintf(text, sizeof text, "%x.zov", streamNumber);
    return text;
}

bool ParseReferenceRecord(const uint8_t* data, size_t size, ReferenceRecord& out) {
    // The size is settled before any word is read, so bytes 20-23 are touched only in the 24-byte
    // form. On false `out` is unchanged, and the frame decoder takes the data as a coded picture
    // instead.
    if (!data || (size != kReferenceSize && size != kRawReferenceSize)) return false;
    if (Get32(data) != ReferenceRecordTag()) return false;
    out.stream = Get32(data + 4);
    out.offset = uint64_t(Get32(data + 8)) | uint64_t(Get32(data + 12)) << 32;
    out.length = Get32(data + 16);
    out.hasFieldCounter = size == kReferenceSize;
    out.fieldCounter = out.hasFieldCounter ? Get32(data + 20) : 0;
    return true;
}

size_t StoreReferenceRecord(const ReferenceRecord& ref, uint8_t* out) {
    Put32(out, ReferenceRecordTag());
    Put32(out + 4, ref.stream);
    Put32(out + 8, uint32_t(ref.offset));
    Put32(out + 12, uint32_t(ref.offset >> 32));
    Put32(out + 16, ref.length);
    if (!ref.hasFieldCounter) return kRawReferenceSize;
    Put32(out + 20, ref.fieldCounter);
    return kReferenceSize;
}

std::string StreamFilePath(const std::string& directory, const std::string& name, uint32_t streamNumber) {
    // The directory is joined as it stands, so it must already end with a separator: "c:\" and
    // "a.zov" give "c:\a.zov". A name holding ':', '\' or '/' ignores the directory.
    if (name.empty()) return directory + GeneratedStreamFileName(streamNumber);
    if (name.find_first_of(":\\/") != std::string::npos) return name;
    return directory + name;
}

std::string UnsuitableDirectoryMessage(const std::string& directory) {
    return directory +
           " is not a suitable directory to output .ZOV file.\nPlease correct it in Video Format dialog.";
}

// ---- Writer ----------------------------------------------------------------------------------------------

StreamFileWriter::OpenResult StreamFileWriter::Open() {
    Close();
    // Stored before the check, because the caller's message needs it when the check fails.
    directory_ = StreamDirectorySetting();
    std::error_code ec;
    // With an error code the test does not throw; a directory that cannot be examined counts as
    // unsuitable.
    if (!std::filesystem::is_directory(prefix::MapPath(directory_), ec))
        return OpenResult::UnsuitableDirectory;
    // One number serves both the generated name and the records, which lets playback derive the
    // file name from a reference alone.
    const uint32_t stream = StreamNumberNow();
    return OpenPath(StreamFilePath(directory_, StreamFileNameSetting(), stream), stream);
}

StreamFileWriter::OpenResult StreamFileWriter::OpenPath(const std::string& storedPath,
                                                        uint32_t streamNumber) {
    if (fd_ >= 0) ::close(fd_);
    const std::filesystem::path file = prefix::MapPath(storedPath);
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        stream_ = 0;
        return OpenResult::CreateFailed;
    }
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    storedPath_ = storedPath;
    stream_ = streamNumber;
    offset_ = 0;
    return OpenResult::Ok;
}

// The reference overwrites the header and, being longer, the first 8 or 12 payload bytes, so the
// payload is not intact afterwards. The buffer needs room for the reference even when the payload
// is shorter than that.
size_t StreamFileWriter::WriteFrame(uint8_t* buffer, uint32_t payloadSize, bool withFieldCounter,
                                    uint32_t fieldCounter) {
    // The bound keeps payload plus header within the 32-bit length field.
    if (fd_ < 0 || !buffer || payloadSize > UINT32_MAX - kFrameHeaderSize) return 0;
    Put32(buffer, FrameRecordTag());
    Put32(buffer + 4, stream_);
    Put32(buffer + 8, payloadSize);
    const uint32_t length = payloadSize + uint32_t(kFrameHeaderSize);
    if (!WriteAll(fd_, buffer, length)) {
        // Keep the file a clean sequence of whole records.
        if (::ftruncate(fd_, off_t(offset_)) == 0) ::lseek(fd_, off_t(offset_), SEEK_SET);
        return 0;
    }
    ReferenceRecord ref;
    ref.stream = stream_;
    ref.offset = offset_;
    ref.length = length;
    ref.hasFieldCounter = withFieldCounter;
    ref.fieldCounter = fieldCounter;
    // Advanced only after a complete write, so the reference above holds the record's start. With
    // 1000-byte payloads the first record has offset 0 and length 1012, and the second starts at
    // 1012.
    offset_ += length;
    return StoreReferenceRecord(ref, buffer);
}

// Repeated calls do nothing more, as fd_ is then -1. The offset and paths stay readable after
// closing.
void StreamFileWriter::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    stream_ = 0;
}

// ---- Reader ----------------------------------------------------------------------------------------------

bool StreamFileReader::Open(const std::filesystem::path& file) {
    Close();
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st {};
    // A directory can be opened read-only too, so the type is checked on the descriptor just
    // opened.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    path_ = file;
    return true;
}

void StreamFileReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

// pread takes its own offset and leaves the file position alone, which lets this method be const.
// End of file before `size` bytes gives false, with `out` perhaps partly filled.
bool StreamFileReader::ReadAt(uint64_t offset, void* out, size_t size) const {
    if (fd_ < 0) return false;
    auto* p = static_cast<uint8_t*>(out);
    while (size) {
        const ssize_t n = ::pread(fd_, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

bool StreamFileReader::ReadHeader(uint64_t offset, RecordHeader& h) const {
    uint8_t raw[kFrameHeaderSize];
    if (!ReadAt(offset, raw, sizeof raw)) return false;
    h.tag = Get32(raw);
    h.stream = Get32(raw + 4);
    h.payloadSize = Get32(raw + 8);
    return true;
}

// Also 0 when no file is open or its state cannot be read.
uint64_t StreamFileReader::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return uint64_t(st.st_size);
}

bool StreamFileReader::ReadReferenced(const ReferenceRecord& ref, std::vector<uint8_t>& payload,
                                      size_t maxPayload, std::string* why) const {
    auto fail = [&](const char* text) {
        if (why) *why = text;
        return false;
    };
    RecordHeader h;
    if (!ReadHeader(ref.offset, h)) return fail("the stream file ends before the record");
    if (h.tag != FrameRecordTag()) return fail("no frame record at the referenced offset");
    if (h.stream != ref.stream) return fail("the record belongs to another stream");
    // Added in 64 bits: a payload size of 0xFFFFFFFF would wrap to 11 in 32 bits and could match a
    // false length.
    if (uint64_t(h.payloadSize) + kFrameHeaderSize != ref.length)
        return fail("the record length does not match");
    // Tested before the resize, so a wrong size word cannot cause a huge allocation. Up to here
    // `payload` is untouched; if the read below fails it has already been resized.
    if (h.payloadSize > maxPayload) return fail("the record is larger than a picture");
    payload.resize(h.payloadSize);
    if (!ReadAt(ref.offset + kFrameHeaderSize, payload.data(), h.payloadSize))
        return fail("the stream file ends inside the record");
    return true;
}

} // namespace vistrel::capdriver
