/*
 * Builds a pair of index files for an AVI recording while it grows, and reads frames and sound
 * back through them. On the building side, Run calls Poll repeatedly; Poll first gets Start to
 * find the streams, then walks the complete chunks from pos_, collects 8-byte entries and appends
 * them to the two files. On the reading side, Open must succeed first, after which ReadFrame and
 * ReadAudio look up an entry and fetch its bytes from the recording. The two sides share no
 * memory, just the files, so sizes are asked for again on each call instead of being remembered.
 */
#include "index_files.h"

#include "avi_file.h"
#include "formats.h"
#include "platform/clock/clock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistrel::vfw {

namespace {

// All or nothing: short reads are continued and interrupted ones repeated, while end of file
// counts as failure. The read is positioned, so the descriptor's own offset plays no part.
bool PreadAll(int fd, uint64_t pos, void* out, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, off_t(pos));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        pos += uint64_t(r);
        n -= size_t(r);
    }
    return true;
}

// A closed descriptor or a failed stat gives 0, so counts taken from it read as an empty file.
uint64_t FileSize(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
}

// The first two characters of a chunk id are the decimal stream number, lowest byte first: "01wb"
// gives 0 * 10 + 1 = 1. Ids such as "LIST" or "idx1" give -1. The last two characters are not
// looked at.
int StreamOfChunk(uint32_t ckid) {
    int a = int(ckid & 0xFF) - '0', b = int((ckid >> 8) & 0xFF) - '0';
    if (a < 0 || a > 9 || b < 0 || b > 9) return -1;
    return a * 10 + b;
}

// Cuts by length, whatever the extension is: "a.avi" becomes "a", and a name under four characters
// becomes empty.
std::string WithoutLastFour(const std::string& s) {
    return s.size() >= 4 ? s.substr(0, s.size() - 4) : std::string();
}

} // namespace

std::string VideoIndexName(const std::string& recording) {
    return WithoutLastFour(recording) + ".vdx";
}
std::string AudioIndexName(const std::string& recording) {
    return WithoutLastFour(recording) + ".adx";
}

// ---- reading --------------------------------------------------------------------------------------------

bool IndexedRecording::Open(const std::filesystem::path& recording, const std::filesystem::path& videoIndex,
                            const std::filesystem::path& audioIndex, std::string* err) {
    // Drops descriptors from an earlier Open, so one object can be used for several recordings in
    // turn.
    Close();
    rec_ = ::open(recording.c_str(), O_RDONLY | O_CLOEXEC);
    vdx_ = ::open(videoIndex.c_str(), O_RDONLY | O_CLOEXEC);
    adx_ = ::open(audioIndex.c_str(), O_RDONLY | O_CLOEXEC);
    // All three files or none: a partial success is closed again, which leaves every descriptor at
    // -1.
    if (rec_ < 0 || vdx_ < 0 || adx_ < 0) {
        if (err) *err = "cannot open the recording or its index files";
        Close();
        return false;
    }
    return true;
}

void IndexedRecording::Close() {
    for (int* fd : {&rec_, &vdx_, &adx_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

uint32_t IndexedRecording::FrameCount() const {
    // The division rounds down, so a trailing part of an entry is not counted: 20 bytes are 2
    // entries.
    return uint32_t(std::min<uint64_t>(FileSize(vdx_) / kIndexEntryBytes, 0xFFFFFFFFu));
}

uint32_t IndexedRecording::AudioBlockCount() const {
    return uint32_t(std::min<uint64_t>(FileSize(adx_) / kIndexEntryBytes, 0xFFFFFFFFu));
}

// An entry past the end of the index fails in PreadAll, so no separate check against the count is
// needed. The caller's entry is changed only on success.
bool IndexedRecording::Entry(int fd, uint32_t n, IndexEntry& e) const {
    uint8_t b[8];
    if (fd < 0 || !PreadAll(fd, uint64_t(n) * kIndexEntryBytes, b, 8)) return false;
    e.offset = Get32(b);
    e.size = Get32(b + 4);
    return true;
}

bool IndexedRecording::VideoEntry(uint32_t n, IndexEntry& e) const {
    return Entry(vdx_, n, e);
}
bool IndexedRecording::AudioEntry(uint32_t k, IndexEntry& e) const {
    return Entry(adx_, k, e);
}

bool IndexedRecording::ReadRecording(uint64_t pos, void* out, size_t n) const {
    const uint64_t size = FileSize(rec_);
    // Comparing n with size - pos avoids a sum that could wrap; the subtraction cannot go below
    // zero because pos > size is tested first.
    if (pos > size || n > size - pos) return false;
    return PreadAll(rec_, pos, out, n);
}

bool IndexedRecording::ReadFrame(uint32_t n, std::vector<uint8_t>& out, std::string* err) const {
    auto fail = [&](const char* why) {
        if (err) *err = why;
        return false;
    };
    IndexEntry e;
    if (!VideoEntry(n, e)) return fail("no index entry for the frame");
    if (e.size == 0) return fail("frame not written yet");
    // Checked before the resize, so a damaged size cannot cause a huge allocation.
    if (e.size > kMaxIndexedFrameBytes) return fail("index entry larger than any picture");
    out.resize(e.size);
    if (!ReadRecording(e.offset, out.data(), e.size)) return fail("index entry points outside the recording");
    return true;
}

// The result is never 0, which ReadAudio relies on when it divides by it.
uint32_t IndexedRecording::AudioBlockSize() const {
    IndexEntry e;
    if (!AudioEntry(0, e) || e.size == 0) return kDefaultAudioBlockBytes;
    return e.size;
}

// Turns the byte position into a block number and an offset within it, assuming equal blocks. With
// blocks of 16376 bytes, position 40000 is block 2, offset 40000 - 32752 = 7248. On failure, part
// of the output may already have been filled.
bool IndexedRecording::ReadAudio(uint64_t p, uint32_t len, uint8_t* out) const {
    const uint32_t block = AudioBlockSize();
    uint64_t k = p / block;
    uint32_t o = uint32_t(p % block);
    while (len > 0) {
        // Block numbers are passed on as 32 bits; without this a larger one would be cut down to
        // the number of some other block.
        if (k > 0xFFFFFFFFu) return false;
        IndexEntry e;
        if (!AudioEntry(uint32_t(k), e)) return false;
        // Only the last block may be short; a longer one than the first is damage.
        if (e.size > block || o >= e.size) return false;
        uint32_t take = std::min(len, e.size - o);
        if (!ReadRecording(uint64_t(e.offset) + o, out, take)) return false;
        out += take;
        len -= take;
        // Positions are computed from equal block sizes, so data after a short block would not be
        // where the division says it is.
        if (len > 0 && e.size < block) return false; // a short block ends the run
        ++k;
        o = 0;
    }
    return true;
}

// ---- building -------------------------------------------------------------------------------------------

IndexBuilder::IndexBuilder(std::filesystem::path recording, std::filesystem::path videoIndex,
                           std::filesystem::path audioIndex)
    : recording_(std::move(recording)), vdxPath_(std::move(videoIndex)), adxPath_(std::move(audioIndex)) {}

// Closes the descriptors only; the index files stay on disk for their readers.
IndexBuilder::~IndexBuilder() {
    for (int fd : {rec_, vdx_, adx_})
        if (fd >= 0) ::close(fd);
}

// Failed is final: Poll returns at once from then on, so the first reason is the one kept.
IndexBuilder::State IndexBuilder::Fail(const std::string& why) {
    error_ = why;
    state_ = State::Failed;
    return state_;
}

// May fail while the capture has not yet written its headers, and may then leave some descriptors
// open. Poll closes those and tries again on its next pass.
bool IndexBuilder::Start(std::string* why) {
    // The headers are on disk before the first chunk; the reader tells the streams and where movi is.
    AviFile avi;
    if (!avi.Open(recording_, why)) return false;
    videoStream_ = avi.FindStream(kStreamVideo);
    audioStream_ = avi.FindStream(kStreamAudio);
    if (videoStream_ < 0) {
        *why = "the recording has no video stream";
        return false;
    }
    rec_ = ::open(recording_.c_str(), O_RDONLY | O_CLOEXEC);
    if (rec_ < 0) {
        *why = "cannot open the recording";
        return false;
    }
    // Read as well: the entries at the end are checked again when the recording is finished.
    vdx_ = ::open(vdxPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    // Truncating discards entries of an earlier run or attempt. Append mode puts each write at the
    // current end of the file.
    adx_ = ::open(adxPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (vdx_ < 0 || adx_ < 0) {
        *why = "cannot create the index files";
        return false;
    }
    pos_ = avi.MoviPosition() + 4;
    return true;
}

bool IndexBuilder::ChunkStillThere(uint32_t data, uint32_t size, int stream, uint64_t fileSize) const {
    // The chunk header lies in the 8 bytes before the data, so a smaller offset would make data -
    // 8 wrap. The sum is taken in 64 bits for the same reason.
    if (data < 8 || uint64_t(data) + size > fileSize) return false;
    uint8_t h[8];
    return PreadAll(rec_, data - 8, h, 8) && StreamOfChunk(Get32(h)) == stream && Get32(h + 4) == size;
}

// Walks back from the last entry and stops at the first one whose chunk is still there, or that
// cannot be read. With 100 entries and the last 3 gone, keep ends at 97, the file is cut to 776
// bytes and 3 is returned.
uint32_t IndexBuilder::DropVanished(int fd, int stream, uint32_t count, uint64_t fileSize) {
    uint32_t keep = count;
    while (keep > 0) {
        uint8_t e[8];
        if (!PreadAll(fd, uint64_t(keep - 1) * 8, e, 8) ||
            ChunkStillThere(Get32(e), Get32(e + 4), stream, fileSize))
            break;
        --keep;
    }
    // If the cut fails, 0 is returned so that the caller's count still matches the file.
    if (keep == count || ::ftruncate(fd, off_t(keep) * 8) != 0) return 0;
    return count - keep;
}

void IndexBuilder::DropVanishedTail() {
    // A writer on a full disk gives up its last chunks to make room for idx1 when it closes, after
    // they were indexed here: their entries would point into idx1 or past the end of the file.
    struct stat st {};
    if (::fstat(rec_, &st) != 0) return;
    const uint64_t size = uint64_t(st.st_size);
    videoEntries_ -= DropVanished(vdx_, videoStream_, videoEntries_, size);
    if (audioStream_ >= 0) audioEntries_ -= DropVanished(adx_, audioStream_, audioEntries_, size);
}

bool IndexBuilder::Append(int fd, const std::vector<uint8_t>& entries) {
    // Whole entries in one append: the files only ever grow by multiples of 8 bytes from a multiple of
    // 8, so a reader that counts size / 8 never sees half an entry.
    size_t done = 0;
    // A partial write goes on from where it stopped. With no entries nothing is written and the
    // call succeeds, so Poll need not test for it.
    while (done < entries.size()) {
        ssize_t n = ::write(fd, entries.data() + done, entries.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

IndexBuilder::State IndexBuilder::Poll(uint32_t nowMs, const Options& opt) {
    if (state_ == State::Ended || state_ == State::Failed) return state_;
    if (!polled_) {
        polled_ = true;
        // Both timeouts run from the first poll, not from construction.
        firstPollMs_ = lastGrowthMs_ = nowMs;
    }
    if (state_ == State::Waiting) {
        std::string why;
        if (!Start(&why)) {
            for (int* fd : {&rec_, &vdx_, &adx_}) {
                if (*fd >= 0) ::close(*fd);
                *fd = -1;
            }
            // The unsigned difference stays right when the millisecond counter wraps: from
            // 0xFFFFFF00 to 0x100 is 512 ms.
            if (uint32_t(nowMs - firstPollMs_) >= opt.startTimeoutMs) return Fail(why);
            return state_;
        }
        state_ = State::Running;
        lastGrowthMs_ = nowMs;
    }

    struct stat st {};
    // A deleted file stays readable through an open descriptor, so its link count has to be asked.
    if (::fstat(rec_, &st) != 0 || st.st_nlink == 0) {
        state_ = State::Ended; // the recording was deleted: nothing more to index
        return state_;
    }
    const uint64_t size = uint64_t(st.st_size);
    if (size != lastSize_) {
        lastSize_ = size;
        lastGrowthMs_ = nowMs;
    }

    std::vector<uint8_t> vNew, aNew;
    bool sawEnd = false;
    // Goes round once per chunk whose 8-byte header is present. pos_ moves only past chunks that
    // are dealt with, so an unfinished one is looked at again on the next poll.
    while (pos_ + 8 <= size) {
        uint8_t h[12];
        if (!PreadAll(rec_, pos_, h, 8)) break;
        const uint32_t id = Get32(h), csize = Get32(h + 4);
        if (id == MakeFourcc("idx1")) {
            sawEnd = true;
            break;
        }
        if (id == MakeFourcc("LIST")) {
            // Only the 12 bytes of list header and type are stepped over, so the chunks inside get
            // indexed. Other lists are skipped whole below.
            if (csize >= 4 && pos_ + 12 <= size && PreadAll(rec_, pos_ + 8, h + 8, 4) &&
                Get32(h + 8) == MakeFourcc("rec ")) {
                pos_ += 12; // the chunks of a "rec " list follow one another like the others
                continue;
            }
        }
        // Chunks start on even offsets, so odd data is followed by a pad byte: size 5 moves on by
        // 8 + 5 + 1 = 14. The completeness test leaves the pad out, since the data is already
        // usable without it.
        const uint64_t next = pos_ + 8 + uint64_t(csize) + (csize & 1);
        if (pos_ + 8 + uint64_t(csize) > size) break; // still being written
        const int s = StreamOfChunk(id);
        // audioStream_ is -1 in a recording without sound, as is s for a chunk of no stream;
        // testing s >= 0 keeps the two from matching.
        if (s >= 0 && (s == videoStream_ || s == audioStream_)) {
            const uint64_t data = pos_ + 8;
            // An entry holds a 32-bit offset, so indexing stops here; the entries gathered in this
            // pass are written first.
            if (data + csize > 0xFFFFFFFFull) {
                Append(vdx_, vNew);
                Append(adx_, aNew);
                return Fail("the recording has grown past what the index files can address");
            }
            uint8_t e[8];
            Put32(e, uint32_t(data));
            Put32(e + 4, csize);
            auto& dst = s == videoStream_ ? vNew : aNew;
            dst.insert(dst.end(), e, e + 8);
        }
        pos_ = next;
    }
    if (!Append(vdx_, vNew) || !Append(adx_, aNew)) return Fail("cannot write the index files");
    // Counted after both writes have succeeded, since Run takes a non-zero count as the sign that
    // a frame can be read.
    videoEntries_ += uint32_t(vNew.size() / 8);
    audioEntries_ += uint32_t(aNew.size() / 8);

    if (!sawEnd) {
        // The RIFF size is written last when the capture closes the file.
        uint8_t r[4];
        if (PreadAll(rec_, 4, r, 4) && Get32(r) != 0 && pos_ + 8 > size) sawEnd = true;
        // The RIFF size leaves out its own 8-byte header: a size of 1000 means that the file ends
        // at 1008.
        if (PreadAll(rec_, 4, r, 4) && Get32(r) != 0 && pos_ >= uint64_t(Get32(r)) + 8) sawEnd = true;
    }
    if (sawEnd) {
        // The tail is checked only after a proper close, when the writer may have given chunks up.
        state_ = State::Ended;
        DropVanishedTail();
    } else if (uint32_t(nowMs - lastGrowthMs_) >= opt.idleTimeoutMs) {
        state_ = State::Ended; // the capture stopped writing without closing the file
    }
    return state_;
}

IndexBuilder::State IndexBuilder::Run(const Options& options, const std::function<void()>& onFirstFrame) {
    bool told = false;
    for (;;) {
        State s = Poll(clock::Ticks(), options);
        // Tested before the state, so a recording whose first frame is found in the last poll is
        // still announced. The callback runs on this thread, and polling waits for it.
        if (!told && videoEntries_ > 0) {
            told = true;
            if (onFirstFrame) onFirstFrame();
        }
        if (s == State::Ended || s == State::Failed) return s;
        clock::Sleep(options.pollMs);
    }
}

} // namespace vistrel::vfw
