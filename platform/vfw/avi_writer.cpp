/*
 * Builds an AVI file in one forward pass and goes back only to fill in numbers. Create assembles
 * the headers in memory and notes where the fields to be patched lie; AddVideoFrame and AddAudio
 * both go through AddChunk, which appends at end_ and adds an entry to index_; Close turns index_
 * into idx1 and patches the counters. The writes are positional, so the place of the next chunk is
 * end_, which moves only once a chunk is whole. The first failure stays in error_ and stops
 * further chunks, but Close still has to run to finish the file.
 */
#include "avi_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vistrel::vfw {

namespace {

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
// Goes into the flags of an idx1 entry, not into the main header, so sharing the value 0x10 with
// kAvifHasIndex is no conflict.
constexpr uint32_t kAviifKeyframe = 0x10;

// Bytes of the idx1 chunk for n entries.
uint64_t IndexBytes(size_t n) {
    return 8 + 16 * uint64_t(n);
}

void PutFcc(std::vector<uint8_t>& b, uint32_t fcc) {
    uint8_t t[4];
    Put32(t, fcc);
    b.insert(b.end(), t, t + 4);
}
void Put32v(std::vector<uint8_t>& b, uint32_t v) {
    PutFcc(b, v);
}
// Low byte first, as RIFF stores its numbers: 0x1234 becomes 34 12.
void Put16v(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// A chunk with its pad byte; returns the position of its data within b.
size_t PutChunk(std::vector<uint8_t>& b, uint32_t id, const std::vector<uint8_t>& data) {
    PutFcc(b, id);
    // The stored size leaves out the pad byte: 5 bytes of data are recorded as 5 but take 6, which
    // keeps the next chunk on an even offset.
    Put32v(b, uint32_t(data.size()));
    size_t at = b.size();
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
    return at;
}

// Rate divided by scale gives samples per second. Video passes microSecPerFrame and 1000000, so
// 33367 means about 29.97 frames a second; audio passes bytes per second over blockAlign, so
// 176400 / 4 is 44100. The field order matters: WriteIndexAndPatch relies on length being at
// offset 32 and suggested buffer size at 36.
std::vector<uint8_t> StreamHeader(uint32_t type, uint32_t handler, uint32_t scale, uint32_t rate,
                                  uint32_t sampleSize, int16_t right, int16_t bottom) {
    std::vector<uint8_t> h;
    PutFcc(h, type);
    PutFcc(h, handler);
    Put32v(h, 0);     // flags
    Put32v(h, 0);     // priority, language
    Put32v(h, 0);     // initial frames
    Put32v(h, scale); // scale
    Put32v(h, rate);  // rate
    Put32v(h, 0);     // start
    Put32v(h, 0);     // length, filled in at close
    Put32v(h, 0);     // suggested buffer size, filled in at close
    Put32v(h, ~0u);   // quality: default
    Put32v(h, sampleSize);
    Put16v(h, 0);
    Put16v(h, 0);
    Put16v(h, uint16_t(right));
    Put16v(h, uint16_t(bottom));
    return h;
}

// The driver's 8-bit output holds Y / 4 (0-63); a grey ramp over those 64 entries shows it as the
// picture it is. A palette the format already carries is kept.
std::vector<uint8_t> GreyPalette() {
    std::vector<uint8_t> p(256 * 4);
    for (int i = 0; i < 256; ++i) {
        // Integer scaling of 0-63 to 0-255: 0 gives 0, 32 gives 129, 63 gives 255. Entries from 64
        // up are white, and the fourth byte of each entry stays 0.
        uint8_t g = uint8_t(i < 64 ? i * 255 / 63 : 255);
        p[i * 4 + 0] = p[i * 4 + 1] = p[i * 4 + 2] = g;
    }
    return p;
}

} // namespace

// The result of Close is lost here; a caller that needs to know whether the file was finished has
// to call Close itself.
AviWriter::~AviWriter() {
    Close();
}

// Keeps the first error, since later ones are often only its consequences. Returns false so that
// callers can write return Fail(...).
bool AviWriter::Fail(AviWriteError e) {
    if (error_ == AviWriteError::None) error_ = e;
    return false;
}

bool AviWriter::WriteAt(uint64_t pos, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, p, size, off_t(pos));
        if (n < 0) {
            if (errno == EINTR) continue;
            // A file size limit or a used-up quota counts as a full disk too, because giving up
            // chunks in Close can help in all three cases.
            return Fail(errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? AviWriteError::DiskFull
                                                                             : AviWriteError::Io);
        }
        // No progress without an error would otherwise keep this loop running forever.
        if (n == 0) return Fail(AviWriteError::Io);
        p += n;
        pos += uint64_t(n);
        size -= size_t(n);
    }
    return true;
}

bool AviWriter::Patch32(uint64_t pos, uint32_t value) {
    uint8_t b[4];
    Put32(b, value);
    return WriteAt(pos, b, 4);
}

bool AviWriter::Create(const std::filesystem::path& file, const Config& config, std::string* err) {
    // Finishes a file that is still open before its state is reset below.
    Close();
    cfg_ = config;
    error_ = AviWriteError::None;
    index_.clear();
    videoFrames_ = 0;
    audioBytes_ = 0;
    maxVideoChunk_ = maxAudioChunk_ = 0;
    if (cfg_.hasAudio && !cfg_.audio.IsValidPcm()) {
        if (err) *err = "audio format is not a PCM format the writer takes";
        return false;
    }
    const BitmapInfoHeader& vh = cfg_.video.header;
    // The stream header holds the picture's right and bottom edges as signed 16-bit numbers, hence
    // the limit of 0x7FFF. A negative height passes, as only its absolute value is limited. These
    // checks come before the open, so a refused format leaves an existing file untouched.
    if (vh.width <= 0 || vh.height == 0 || vh.AbsHeight() > 0x7FFF || vh.width > 0x7FFF) {
        if (err) *err = "video format has no usable picture size";
        return false;
    }
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        if (err) *err = "cannot create " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    path_ = file;
    videoCk_ = vh.compression == kBiRgb ? kCkVideoDib : kCkVideoCompressed;

    std::vector<uint8_t> vfmt = cfg_.video.Bytes();
    if (vh.compression == kBiRgb && vh.bitCount == 8 && cfg_.video.trailing.empty()) {
        auto pal = GreyPalette();
        vfmt.insert(vfmt.end(), pal.begin(), pal.end());
    }
    uint32_t handler = vh.compression == kBiRgb ? MakeFourcc("DIB ") : vh.compression;

    std::vector<uint8_t> avih;
    Put32v(avih, cfg_.microSecPerFrame);
    Put32v(avih, 0); // max bytes per second, filled in at close
    Put32v(avih, 0);
    Put32v(avih, kAvifHasIndex | (cfg_.hasAudio ? kAvifIsInterleaved : 0));
    Put32v(avih, 0); // total frames, filled in at close
    Put32v(avih, 0);
    Put32v(avih, cfg_.hasAudio ? 2 : 1);
    Put32v(avih, 0); // suggested buffer size, filled in at close
    Put32v(avih, uint32_t(vh.width));
    Put32v(avih, vh.AbsHeight());
    for (int i = 0; i < 4; ++i) Put32v(avih, 0);

    std::vector<uint8_t> vstrl;
    PutFcc(vstrl, MakeFourcc("strl"));
    size_t vStrh = PutChunk(vstrl, MakeFourcc("strh"),
                            StreamHeader(MakeFourcc("vids"), handler, cfg_.microSecPerFrame, 1000000, 0,
                                         int16_t(vh.width), int16_t(vh.AbsHeight())));
    PutChunk(vstrl, MakeFourcc("strf"), vfmt);

    std::vector<uint8_t> astrl;
    size_t aStrh = 0;
    if (cfg_.hasAudio) {
        PutFcc(astrl, MakeFourcc("strl"));
        aStrh = PutChunk(astrl, MakeFourcc("strh"),
                         StreamHeader(MakeFourcc("auds"), 0, cfg_.audio.blockAlign, cfg_.audio.avgBytesPerSec,
                                      cfg_.audio.blockAlign, 0, 0));
        PutChunk(astrl, MakeFourcc("strf"), cfg_.audio.Bytes());
    }

    std::vector<uint8_t> hdrl;
    PutFcc(hdrl, MakeFourcc("hdrl"));
    size_t avihAt = PutChunk(hdrl, MakeFourcc("avih"), avih);
    size_t vAt = PutChunk(hdrl, MakeFourcc("LIST"), vstrl);
    size_t aAt = cfg_.hasAudio ? PutChunk(hdrl, MakeFourcc("LIST"), astrl) : 0;

    std::vector<uint8_t> head;
    PutFcc(head, MakeFourcc("RIFF"));
    Put32v(head, 0); // RIFF size: 0 while the file grows, written last at close
    PutFcc(head, MakeFourcc("AVI "));
    size_t hdrlAt = PutChunk(head, MakeFourcc("LIST"), hdrl);
    // PutChunk returns positions relative to its own buffer, so the nesting levels are added up.
    // For avih that is 20 + 12 = 32 in the file; for the video strh it is 20 + 76 + 12 = 108.
    avihData_ = hdrlAt + avihAt;
    vStrhData_ = hdrlAt + vAt + vStrh;
    aStrhData_ = cfg_.hasAudio ? hdrlAt + aAt + aStrh : 0;
    moviList_ = head.size();
    PutFcc(head, MakeFourcc("LIST"));
    Put32v(head, 0); // movi size: 0 while the file grows
    PutFcc(head, MakeFourcc("movi"));

    end_ = 0;
    // Even a file without chunks needs room for the headers and an empty idx1 of 8 bytes.
    if (cfg_.maxFileBytes && head.size() + IndexBytes(0) > cfg_.maxFileBytes) Fail(AviWriteError::DiskFull);
    if (error_ != AviWriteError::None || !WriteAt(0, head.data(), head.size())) {
        if (err) *err = "cannot write the headers of " + file.string();
        ::close(fd_);
        fd_ = -1;
        // The error_code form keeps a failed removal from throwing; the caller is told about the
        // header failure either way.
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return false;
    }
    end_ = head.size();
    return true;
}

bool AviWriter::AddChunk(uint32_t ckid, const void* data, uint32_t size, uint32_t flags) {
    if (fd_ < 0) return Fail(AviWriteError::NotOpen);
    if (error_ != AviWriteError::None) return false;
    const uint64_t chunkBytes = 8 + uint64_t(size) + (size & 1);
    // Reserves room for idx1 including the entry for this chunk, so that Close can still append it
    // within the limits. A first chunk of 5 bytes needs 14 bytes for itself and 24 for the index.
    const uint64_t after = end_ + chunkBytes + IndexBytes(index_.size() + 1);
    if (after > kMaxRiffFileBytes) return Fail(AviWriteError::TooLarge);
    if (cfg_.maxFileBytes && after > cfg_.maxFileBytes) return Fail(AviWriteError::DiskFull);
    uint8_t hdr[8];
    Put32(hdr, ckid);
    Put32(hdr + 4, size);
    uint8_t pad = 0;
    iovec iov[3] = {{hdr, 8}, {const_cast<void*>(data), size}, {&pad, size_t(size & 1)}};
    int iovcnt = (size & 1) ? 3 : 2;
    // One write per chunk, so that a reader following the file never sees a chunk header without the
    // bytes before it; a short write is completed below.
    ssize_t n;
    do {
        n = ::pwritev(fd_, iov, iovcnt, off_t(end_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        AviWriteError e = errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? AviWriteError::DiskFull
                                                                               : AviWriteError::Io;
        if (::ftruncate(fd_, off_t(end_)) != 0) {
            // nothing more to do: Close() cuts the file again
        }
        return Fail(e);
    }
    // Rebuilds the chunk in one buffer and writes only the missing tail. If 10 of 14 bytes
    // arrived, bytes 10 to 13 go to end_ + 10. The zero fill supplies the pad byte.
    if (uint64_t(n) < chunkBytes) {
        std::vector<uint8_t> all(chunkBytes, 0);
        std::memcpy(all.data(), hdr, 8);
        if (size) std::memcpy(all.data() + 8, data, size);
        if (!WriteAt(end_ + uint64_t(n), all.data() + n, size_t(chunkBytes - uint64_t(n)))) {
            if (::ftruncate(fd_, off_t(end_)) != 0) {}
            return false;
        }
    }
    // Must come before end_ advances, as the offset is that of the chunk's header. It counts from
    // the "movi" code, so the first chunk has offset 4.
    index_.push_back({ckid, flags, uint32_t(end_ - (moviList_ + 8)), size});
    end_ += chunkBytes;
    return true;
}

bool AviWriter::AddVideoFrame(const void* data, uint32_t size, bool keyFrame) {
    if (!AddChunk(videoCk_, data, size, keyFrame ? kAviifKeyframe : 0)) return false;
    ++videoFrames_;
    if (size > maxVideoChunk_) maxVideoChunk_ = size;
    return true;
}

bool AviWriter::AddAudio(const void* data, uint32_t size) {
    if (!cfg_.hasAudio) return Fail(AviWriteError::Io);
    // Refuses a partial sample frame, such as 6 bytes with a blockAlign of 4. No error is
    // recorded, so the writer goes on taking chunks.
    if (size % cfg_.audio.blockAlign != 0) return false;
    if (!AddChunk(kCkAudio, data, size, kAviifKeyframe)) return false;
    audioBytes_ += size;
    if (size > maxAudioChunk_) maxAudioChunk_ = size;
    return true;
}

bool AviWriter::WriteIndexAndPatch() {
    // idx1 goes after the last whole chunk.
    std::vector<uint8_t> idx(IndexBytes(index_.size()));
    Put32(idx.data(), MakeFourcc("idx1"));
    Put32(idx.data() + 4, uint32_t(16 * index_.size()));
    for (size_t i = 0; i < index_.size(); ++i) {
        uint8_t* e = idx.data() + 8 + 16 * i;
        Put32(e, index_[i].ckid);
        Put32(e + 4, index_[i].flags);
        Put32(e + 8, index_[i].offset);
        Put32(e + 12, index_[i].size);
    }
    // Fail keeps an earlier error, so error_ is cleared for a moment to let the index write report
    // its own. Afterwards the earlier error, if there was one, is put back.
    AviWriteError before = error_;
    error_ = AviWriteError::None;
    bool ok = true;
    if (cfg_.maxFileBytes && end_ + idx.size() > cfg_.maxFileBytes) {
        ok = Fail(AviWriteError::DiskFull);
    } else {
        ok = WriteAt(end_, idx.data(), idx.size());
    }
    if (!ok) {
        AviWriteError e = error_;
        error_ = before == AviWriteError::None ? e : before;
        return false;
    }
    error_ = before;
    const uint64_t fileEnd = end_ + idx.size();
    // Drops whatever might lie beyond the index, so that the file ends exactly where the RIFF size
    // will say.
    if (::ftruncate(fd_, off_t(fileEnd)) != 0) return Fail(AviWriteError::Io);

    uint64_t audioSamples = cfg_.hasAudio ? audioBytes_ / cfg_.audio.blockAlign : 0;
    double seconds = double(videoFrames_) * cfg_.microSecPerFrame / 1e6;
    uint64_t totalBytes = end_ - (moviList_ + 12);
    // Without video frames there is no duration to divide by. The cap at 32 bits comes before the
    // cast, since converting a larger double would be undefined.
    uint32_t maxBps = seconds > 0 ? uint32_t(std::min<double>(totalBytes / seconds, 0xFFFFFFFFu)) : 0;
    // The numbers added are byte offsets within the header data: 4, 16 and 28 in avih, 32 and 36
    // in strh.
    bool patched = Patch32(avihData_ + 4, maxBps) && Patch32(avihData_ + 16, videoFrames_) &&
                   Patch32(avihData_ + 28, std::max(maxVideoChunk_, maxAudioChunk_) + 8) &&
                   Patch32(vStrhData_ + 32, videoFrames_) && Patch32(vStrhData_ + 36, maxVideoChunk_);
    if (patched && cfg_.hasAudio)
        patched =
            Patch32(aStrhData_ + 32, uint32_t(audioSamples)) && Patch32(aStrhData_ + 36, maxAudioChunk_);
    // The movi size, then the RIFF size last: a non-zero RIFF size tells readers the file is complete.
    if (patched) patched = Patch32(moviList_ + 4, uint32_t(end_ - moviList_ - 8));
    if (patched) patched = Patch32(4, uint32_t(fileEnd - 8));
    if (patched) ::fdatasync(fd_);
    return patched;
}

bool AviWriter::Close() {
    if (fd_ < 0) return false;
    // Cut away anything a failed write may have left after the last whole chunk.
    if (error_ != AviWriteError::None && ::ftruncate(fd_, off_t(end_)) != 0) {}
    bool ok = WriteIndexAndPatch();
    // The disk is full and idx1 does not fit: give up the last chunks (freeing their space) until it
    // does, rather than leave a file no player accepts.
    size_t drop = 1;
    // The number given up doubles each round, so a long index needs few retries: 10 chunks shrink
    // to 9, 7, 3 and then 0.
    while (!ok && error_ == AviWriteError::DiskFull && !index_.empty()) {
        size_t keep = index_.size() > drop ? index_.size() - drop : 0;
        // Reverses the offset calculation in AddChunk: the new end is where the first dropped
        // chunk began.
        uint64_t newEnd = keep == index_.size() ? end_ : moviList_ + 8 + index_[keep].offset;
        // Takes the dropped chunks out of the counters, which the next WriteIndexAndPatch writes
        // into the headers.
        for (size_t i = keep; i < index_.size(); ++i) {
            if (index_[i].ckid == kCkAudio) {
                audioBytes_ -= index_[i].size;
            } else {
                --videoFrames_;
            }
        }
        index_.resize(keep);
        end_ = newEnd;
        if (::ftruncate(fd_, off_t(end_)) != 0) break;
        ok = WriteIndexAndPatch();
        drop *= 2;
    }
    if (!ok && index_.empty() && error_ == AviWriteError::DiskFull) ok = WriteIndexAndPatch();
    ::close(fd_);
    fd_ = -1;
    return ok;
}

} // namespace vistrel::vfw
