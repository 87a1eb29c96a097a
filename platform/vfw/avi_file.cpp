/*
 * Reads RIFF AVI files and turns their video frames into pictures. AviFile::Open parses the stream
 * headers, finds the movi list and builds one chunk table per stream, from idx1 when it proves
 * usable and otherwise by walking movi; FinishIndex then numbers the samples that Read and
 * SampleBytes look up. AviFrameReader picks a decompressor for one video stream, fetches a frame's
 * bytes through AviFile and decodes them behind a bitmap header. It keeps a pointer to the
 * AviFile, which must stay alive and open while frames are read.
 */
#include "avi_file.h"

#include <algorithm>
#include <limits>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistrel::vfw {

namespace {

constexpr size_t kMaxStreams = 100;           // more than any real file has; bounds damaged ones
constexpr uint32_t kMaxFormatBytes = 1 << 16; // a stream format larger than this is not believed
constexpr uint32_t kMaxSampleBytes = 64u << 20;
constexpr uint32_t kAviifKeyframe = 0x10;

// "00dc" -> 0, "01wb" -> 1; -1 when the id does not name a stream.
int StreamOfChunk(uint32_t ckid) {
    // The first character sits in the lowest byte. Ids such as "rec " start with a letter and give
    // -1; the last two characters are not looked at.
    int a = int(ckid & 0xFF) - '0', b = int((ckid >> 8) & 0xFF) - '0';
    if (a < 0 || a > 9 || b < 0 || b > 9) return -1;
    return a * 10 + b;
}

// RIFF chunks are padded to an even length that their size field leaves out: 5 takes up 6. The sum
// is 64-bit, so 0xFFFFFFFF does not wrap to 0.
uint64_t Padded(uint32_t size) {
    return uint64_t(size) + (size & 1);
}

} // namespace

// All or nothing: short reads are continued, interrupted ones repeated, and an end of file before
// n bytes gives false. The range test subtracts because pos + n could wrap.
bool AviFile::ReadAt(uint64_t pos, void* out, size_t n) const {
    if (pos > fileSize_ || n > fileSize_ - pos) return false;
    uint8_t* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        ssize_t r = ::pread(fd_, p, n, off_t(pos));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        pos += uint64_t(r);
        n -= size_t(r);
    }
    return true;
}

// Open starts from this state. moviFourcc_ must be 0 again, as Open takes any other value to mean
// that a movi list was already found.
void AviFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    streams_.clear();
    info_ = {};
    fileSize_ = 0;
    moviFourcc_ = 0;
    complete_ = false;
    indexState_ = AviIndexState::Walked;
}

int AviFile::FindStream(uint32_t type) const {
    for (size_t i = 0; i < streams_.size(); ++i)
        if (streams_[i].info.type == type) return int(i);
    return -1;
}

// Walks the hdrl list from pos, just past its type. Streams are numbered by the order of their
// strl lists, which the digits in chunk ids refer to. A missing avih, or a strl without strh or
// with a zero rate or scale, makes Open fail; a sub-chunk running past its strl only ends the
// reading of that strl.
bool AviFile::ParseHeaders(uint64_t pos, uint64_t end, std::string* err) {
    bool haveAvih = false;
    while (pos + 8 <= end) {
        uint8_t h[12];
        if (!ReadAt(pos, h, 8)) break;
        uint32_t id = Get32(h), size = Get32(h + 4);
        uint64_t dataEnd = std::min<uint64_t>(pos + 8 + uint64_t(size), end);
        if (id == MakeFourcc("avih") && size >= 56) {
            uint8_t a[56];
            if (ReadAt(pos + 8, a, 56)) {
                info_.microSecPerFrame = Get32(a);
                info_.flags = Get32(a + 12);
                info_.suggestedBufferSize = Get32(a + 28);
                info_.width = Get32(a + 32);
                info_.height = Get32(a + 36);
                haveAvih = true;
            }
        } else if (id == MakeFourcc("LIST") && size >= 4 && ReadAt(pos + 8, h + 8, 4) &&
                   Get32(h + 8) == MakeFourcc("strl")) {
            if (streams_.size() >= kMaxStreams) break;
            Stream s;
            bool haveStrh = false;
            uint64_t p = pos + 12;
            while (p + 8 <= dataEnd) {
                uint8_t c[8];
                if (!ReadAt(p, c, 8)) break;
                uint32_t cid = Get32(c), csize = Get32(c + 4);
                if (p + 8 + uint64_t(csize) > dataEnd) break;
                if (cid == MakeFourcc("strh") && csize >= 48) {
                    uint8_t sh[56] = {};
                    if (ReadAt(p + 8, sh, std::min<uint32_t>(csize, 56))) {
                        s.info.type = Get32(sh);
                        s.info.handler = Get32(sh + 4);
                        s.info.flags = Get32(sh + 8);
                        s.info.initialFrames = Get32(sh + 16);
                        s.info.scale = Get32(sh + 20);
                        s.info.rate = Get32(sh + 24);
                        s.info.start = Get32(sh + 28);
                        s.info.headerLength = Get32(sh + 32);
                        s.info.suggestedBufferSize = Get32(sh + 36);
                        s.info.sampleSize = Get32(sh + 44);
                        haveStrh = true;
                    }
                } else if (cid == MakeFourcc("strf") && csize <= kMaxFormatBytes) {
                    s.format.resize(csize);
                    if (!ReadAt(p + 8, s.format.data(), csize)) s.format.clear();
                } else if (cid == MakeFourcc("strn") && csize <= 256) {
                    std::string n(csize, '\0');
                    if (ReadAt(p + 8, n.data(), csize)) s.name = n.substr(0, n.find('\0'));
                }
                p += 8 + Padded(csize);
            }
            if (!haveStrh) {
                if (err) *err = "stream list without a stream header";
                return false;
            }
            // A zero scale or rate would make every time computation divide by zero.
            if (s.info.scale == 0 || s.info.rate == 0) {
                if (err) *err = "stream with a zero rate or scale";
                return false;
            }
            // An audio stream's sample size is its block alignment; some writers leave it 0.
            if (s.info.type == kStreamAudio) {
                WaveFormat wf;
                // A size above 64 is replaced too. For 16-bit stereo PCM the block alignment is 4,
                // so a sample is then 4 bytes.
                if (WaveFormat::Parse(s.format.data(), s.format.size(), wf) && wf.blockAlign > 0 &&
                    (s.info.sampleSize == 0 || s.info.sampleSize > 64))
                    s.info.sampleSize = wf.blockAlign;
            }
            // Size 0 means that each chunk is one sample of its own length; an oversized value
            // falls back to that.
            if (s.info.sampleSize > 65536) s.info.sampleSize = 0;
            streams_.push_back(std::move(s));
        }
        if (size == 0 && id != MakeFourcc("avih")) {
            pos += 8;
            continue;
        }
        pos += 8 + Padded(size);
    }
    if (!haveAvih) {
        if (err) *err = "no main AVI header";
        return false;
    }
    return true;
}

// Fills the chunk tables from idx1, whose 16-byte entries hold id, flags, offset and size. Bytes
// past the last full entry are ignored, so a size of 40 gives 2 entries. On false the tables are
// untouched and Open walks movi instead.
bool AviFile::LoadIdx1(uint64_t pos, uint32_t size) {
    const uint32_t count = size / 16;
    if (count == 0) return false;
    if (uint64_t(count) * 16 > fileSize_) return false;
    std::vector<uint8_t> idx(size_t(count) * 16);
    if (!ReadAt(pos + 8, idx.data(), idx.size())) return false;

    // Offsets are relative to "movi" in most files, absolute in some: decide by the first entry that
    // names a stream chunk.
    bool relative = true;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = idx.data() + 16 * i;
        uint32_t ckid = Get32(e);
        if (StreamOfChunk(ckid) < 0) continue;
        uint8_t h[4];
        uint32_t off = Get32(e + 8);
        // Either interpretation must land on a chunk header with the same id. With the movi type
        // at 2040 and its first chunk at 2044, a relative entry says 4 and an absolute one 2044.
        // When neither fits, the whole index is rejected.
        if (ReadAt(moviFourcc_ + off, h, 4) && Get32(h) == ckid) {
            relative = true;
        } else if (ReadAt(off, h, 4) && Get32(h) == ckid) {
            relative = false;
        } else {
            return false;
        }
        break;
    }
    // Built aside and moved in only after the last entry has passed, so a rejected index leaves no
    // half-filled table.
    std::vector<std::vector<Chunk>> chunks(streams_.size());
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = idx.data() + 16 * i;
        int s = StreamOfChunk(Get32(e));
        if (s < 0) continue; // "rec " lists and the like
        if (size_t(s) >= streams_.size()) return false;
        uint64_t chunkPos = (relative ? moviFourcc_ : 0) + uint64_t(Get32(e + 8));
        uint32_t csize = Get32(e + 12);
        if (chunkPos + 8 + uint64_t(csize) > fileSize_) return false;
        chunks[size_t(s)].push_back({chunkPos + 8, csize, 0, (Get32(e + 4) & kAviifKeyframe) != 0});
    }
    for (size_t s = 0; s < streams_.size(); ++s) streams_[s].chunks = std::move(chunks[s]);
    return true;
}

// Builds the tables from the chunk headers themselves. Nested "rec " lists are entered at most two
// levels deep, which bounds the recursion in a damaged file. Chunks of a stream the headers did
// not declare are skipped, whereas LoadIdx1 rejects the index for them.
void AviFile::WalkMovi(uint64_t pos, uint64_t end, int depth) {
    while (pos + 8 <= end) {
        uint8_t h[12];
        if (!ReadAt(pos, h, 8)) return;
        uint32_t id = Get32(h), size = Get32(h + 4);
        // The movi list of a growing file has no size; its end is where idx1 starts.
        if (id == MakeFourcc("idx1")) return;
        if (pos + 8 + uint64_t(size) > fileSize_) return; // a chunk still being written, or cut off
        if (id == MakeFourcc("LIST")) {
            if (depth < 2 && size >= 4 && ReadAt(pos + 8, h + 8, 4) && Get32(h + 8) == MakeFourcc("rec "))
                WalkMovi(pos + 12, pos + 8 + uint64_t(size), depth + 1);
        } else if (int s = StreamOfChunk(id); s >= 0 && size_t(s) < streams_.size()) {
            // A chunk header carries no key-frame flag, so each chunk found this way is marked as
            // a key frame.
            streams_[size_t(s)].chunks.push_back({pos + 8, size, 0, true});
        }
        pos += 8 + Padded(size);
    }
}

// Turns chunk sizes into sample numbers. With a sample size of 4, chunks of 4000 and 2000 bytes
// get firstSample 0 and 1000, and the length is 1500; bytes short of a full sample are not
// counted. With size 0 each chunk counts as one sample, even an empty one.
void AviFile::FinishIndex() {
    for (auto& s : streams_) {
        uint64_t samples = 0;
        for (auto& c : s.chunks) {
            c.firstSample = samples;
            samples += s.info.sampleSize ? c.size / s.info.sampleSize : 1;
        }
        s.info.length = uint32_t(std::min<uint64_t>(samples, 0xFFFFFFFFu));
    }
    int v = FindStream(kStreamVideo);
    size_t main = v >= 0 ? size_t(v) : 0;
    info_.streams = uint32_t(streams_.size());
    if (!streams_.empty()) {
        info_.rate = streams_[main].info.rate;
        info_.scale = streams_[main].info.scale;
        info_.length = streams_[main].info.length;
    }
}

bool AviFile::Open(const std::filesystem::path& file, std::string* err) {
    Close();
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        if (err) *err = "cannot open " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    path_ = file;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (err) *err = "not a regular file";
        Close();
        return false;
    }
    fileSize_ = uint64_t(st.st_size);
    // Keeps a message already set, so the precise reason from ParseHeaders wins over "damaged
    // header list".
    auto fail = [&](const char* why) {
        if (err && err->empty()) *err = why;
        Close();
        return false;
    };
    if (err) err->clear();
    uint8_t h[12];
    if (!ReadAt(0, h, 12) || Get32(h) != MakeFourcc("RIFF") || Get32(h + 8) != MakeFourcc("AVI "))
        return fail("not a RIFF AVI file");
    const uint32_t riffSize = Get32(h + 4);
    // The RIFF size leaves out its own 8-byte header: 1000 needs a file of 1008 bytes. A file with
    // size 0 or a size beyond its end is still opened, but counts as incomplete, and riffEnd is
    // held to what exists.
    complete_ = riffSize != 0 && uint64_t(riffSize) + 8 <= fileSize_;
    const uint64_t riffEnd =
        riffSize == 0 ? fileSize_ : std::min<uint64_t>(uint64_t(riffSize) + 8, fileSize_);

    uint64_t pos = 12, moviEnd = 0, idx1Pos = 0;
    uint32_t idx1Size = 0;
    bool haveHdrl = false;
    while (pos + 8 <= riffEnd) {
        if (!ReadAt(pos, h, 8)) break;
        uint32_t id = Get32(h), size = Get32(h + 4);
        if (id == MakeFourcc("LIST") && ReadAt(pos + 8, h + 8, 4)) {
            uint32_t type = Get32(h + 8);
            if (type == MakeFourcc("hdrl") && !haveHdrl) {
                if (!ParseHeaders(pos + 12, std::min<uint64_t>(pos + 8 + uint64_t(size), riffEnd), err))
                    return fail("damaged header list");
                haveHdrl = true;
            } else if (type == MakeFourcc("movi") && moviFourcc_ == 0) {
                // The position of the list's type, from which relative idx1 offsets count. It is
                // at least 20, so 0 can stand for not found.
                moviFourcc_ = pos + 8;
                if (size == 0) {
                    // Still being written: the chunks run to the end of the file or to idx1.
                    uint64_t p = pos + 12;
                    while (p + 8 <= riffEnd) {
                        uint8_t c[8];
                        if (!ReadAt(p, c, 8)) break;
                        uint32_t cid = Get32(c), csize = Get32(c + 4);
                        if (cid == MakeFourcc("idx1") || p + 8 + uint64_t(csize) > fileSize_) break;
                        p += 8 + Padded(csize);
                    }
                    // The outer loop resumes at the chunk that stopped this walk, so an idx1
                    // behind the list is still found.
                    moviEnd = p;
                    pos = p;
                    continue;
                }
                moviEnd = std::min<uint64_t>(pos + 8 + uint64_t(size), riffEnd);
            }
        } else if (id == MakeFourcc("idx1") && idx1Pos == 0 && pos + 8 + uint64_t(size) <= fileSize_) {
            idx1Pos = pos;
            idx1Size = size;
        }
        pos += 8 + Padded(size);
    }
    if (!haveHdrl) return fail("no header list");
    if (streams_.empty()) return fail("no streams");
    if (moviFourcc_ == 0) return fail("no movi list");

    if (idx1Pos != 0 && LoadIdx1(idx1Pos, idx1Size)) {
        indexState_ = AviIndexState::Idx1;
    } else {
        for (auto& s : streams_) s.chunks.clear();
        WalkMovi(moviFourcc_ + 4, moviEnd, 0);
        indexState_ = AviIndexState::Walked;
    }
    FinishIndex();
    return true;
}

// Answers only for streams with sample size 0, where sample number and chunk number are the same;
// fixed-size streams give -1.
int64_t AviFile::SampleBytes(size_t stream, uint32_t sample) const {
    if (stream >= streams_.size()) return -1;
    const Stream& s = streams_[stream];
    if (s.info.sampleSize != 0 || sample >= s.chunks.size()) return -1;
    return s.chunks[sample].size;
}

// With sample size 0 this delivers one chunk whatever count says; otherwise up to count whole
// samples, across chunk borders, as far as stream and buffer reach. A null buffer only asks for
// the sizes. On failure bytes and samples stay 0, though buffer may be partly written.
bool AviFile::Read(size_t stream, uint32_t start, uint32_t count, void* buffer, size_t bufferSize,
                   uint32_t* bytes, uint32_t* samples) const {
    if (bytes) *bytes = 0;
    if (samples) *samples = 0;
    if (fd_ < 0 || stream >= streams_.size() || count == 0) return false;
    const Stream& s = streams_[stream];
    if (start >= s.info.length) return false;
    if (s.info.sampleSize == 0) {
        const Chunk& c = s.chunks[start];
        if (c.size > kMaxSampleBytes) return false;
        if (buffer) {
            if (bufferSize < c.size || !ReadAt(c.offset, buffer, c.size)) return false;
        }
        if (bytes) *bytes = c.size;
        if (samples) *samples = 1;
        return true;
    }
    const uint32_t ss = s.info.sampleSize;
    // The chunk holding sample `start`.
    auto it = std::upper_bound(s.chunks.begin(), s.chunks.end(), uint64_t(start),
                               [](uint64_t v, const Chunk& c) { return v < c.firstSample; });
    // upper_bound gives the first chunk that begins after start, so the one before holds it; the
    // first chunk begins at 0, so there is one. With chunks at 0, 1000 and 1500 and start 1200, ci
    // is 1 and skip becomes 200.
    size_t ci = size_t(it - s.chunks.begin()) - 1;
    uint64_t want = std::min<uint64_t>(count, uint64_t(s.info.length) - start);
    if (buffer) want = std::min<uint64_t>(want, bufferSize / ss);
    if (want == 0) return false;
    uint64_t done = 0, sample = start;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (done < want && ci < s.chunks.size()) {
        const Chunk& c = s.chunks[ci];
        uint64_t inChunk = c.size / ss;
        uint64_t skip = sample - c.firstSample;
        if (skip >= inChunk) {
            ++ci;
            continue;
        }
        uint64_t take = std::min<uint64_t>(inChunk - skip, want - done);
        if (out && !ReadAt(c.offset + skip * ss, out + done * ss, size_t(take * ss))) return false;
        done += take;
        sample += take;
        ++ci;
    }
    if (bytes) *bytes = uint32_t(done * ss);
    if (samples) *samples = uint32_t(done);
    return done > 0;
}

namespace {
// A header's scale and rate are 32-bit each and come from the file: the products are taken in 128 bits
// and the result held to what an int64_t can say.
int64_t Clamp64(__int128 v) {
    constexpr __int128 lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    return int64_t(v < lo ? lo : v > hi ? hi : v);
}
} // namespace

// Gives milliseconds with the fraction dropped, counting the stream's own start. At scale 1001,
// rate 30000 and start 0, sample 1 is at 33 and sample 30 at 1001.
int64_t AviFile::SampleToTime(size_t stream, int64_t sample) const {
    if (stream >= streams_.size()) return -1;
    const AviStreamInfo& i = streams_[stream].info;
    if (i.rate == 0) return -1;
    return Clamp64((__int128(sample) + i.start) * i.scale * 1000 / i.rate);
}

int64_t AviFile::TimeToSample(size_t stream, int64_t ms) const {
    if (stream >= streams_.size()) return -1;
    const AviStreamInfo& i = streams_[stream].info;
    if (ms < 0 || i.scale == 0) return -1;
    // Rounded so that the time of a sample maps back to that sample.
    const __int128 unit = __int128(i.scale) * 1000;
    // Rounded up, then taken one back if that sample begins after ms. At scale 1001 and rate
    // 30000, 33 ms gives 1, where rounding down would give 0; 34 ms gives 2, which begins at 66,
    // and so becomes 1. s still includes the stream's start here.
    int64_t s = Clamp64((__int128(ms) * i.rate + unit - 1) / unit);
    if (SampleToTime(stream, s - int64_t(i.start)) > ms) --s;
    s -= int64_t(i.start);
    return s < 0 ? -1 : s;
}

// Tries the decompressor named by the stream's handler, then searches by input format. file_ is
// set only after Begin succeeds, so a failed call leaves a reader that refuses to read.
bool AviFrameReader::Open(const AviFile& file, size_t stream, const BitmapInfoHeader* requested,
                          std::string* err) {
    Close();
    auto fail = [&](const std::string& why) {
        lastError_ = why;
        if (err) *err = why;
        decompressor_.reset();
        return false;
    };
    if (stream >= file.StreamCount() || file.StreamInfo(stream).type != kStreamVideo)
        return fail("not a video stream");
    if (!VideoFormat::Parse(file.StreamFormat(stream), input_))
        return fail("video stream without a picture format");
    decompressor_ = OpenDecompressor(kFccVIDC, file.StreamInfo(stream).handler);
    if (!decompressor_ || !decompressor_->Query(input_, nullptr))
        decompressor_ = LocateDecompressor(input_, nullptr);
    if (!decompressor_) return fail("no decompressor for " + FourccText(input_.header.compression));
    decompressor_->SetSourceFile(file.Path());
    output_ = requested ? *requested : decompressor_->DefaultOutput(input_);
    if (!decompressor_->Begin(input_, output_)) return fail("the decompressor refuses the requested format");
    file_ = &file;
    stream_ = stream;
    // Header and pixels share one block, so GetFrame can return a picture together with its
    // description.
    packed_.assign(BitmapInfoHeader::kBytes + decompressor_->OutputBytes(), 0);
    BitmapInfoHeader h = output_;
    h.size = 40;
    h.Write(packed_.data());
    return true;
}

// Any failure at the wanted depth leads to a second try: 16 bits after 24, and 24 after anything
// else. A message from the first try stays in err even if the second succeeds, so go by the return
// value.
bool AviFrameReader::OpenRgbWithFallback(const AviFile& file, size_t stream, int32_t width, int32_t height,
                                         uint16_t bits, uint16_t* outBits, std::string* err) {
    BitmapInfoHeader want = MakeOutputHeader(width, height, false, bits);
    if (Open(file, stream, &want, err)) {
        if (outBits) *outBits = bits;
        return true;
    }
    uint16_t second = bits == 24 ? 16 : 24;
    want = MakeOutputHeader(width, height, false, second);
    if (!Open(file, stream, &want, err)) return false;
    if (outBits) *outBits = second;
    return true;
}

void AviFrameReader::Close() {
    if (decompressor_) decompressor_->End();
    decompressor_.reset();
    file_ = nullptr;
}

// The pointer leads into packed_, which the next decoded frame overwrites. No earlier frames are
// fed in first, so with delta frames the order of calls determines what the decompressor has seen.
const uint8_t* AviFrameReader::GetFrame(uint32_t n) {
    return ReadFrameData(n) ? DecodeReadFrame() : nullptr;
}

const uint8_t* AviFrameReader::DecodeReadFrame() {
    if (packed_.size() < BitmapInfoHeader::kBytes ||
        !DecodeReadFrame(packed_.data() + BitmapInfoHeader::kBytes,
                         packed_.size() - BitmapInfoHeader::kBytes))
        return nullptr;
    return packed_.data();
}

// Leaves the frame's bytes in compressed_ for DecodeReadFrame. An empty frame succeeds with length
// 0 and skips Read. compressedBytes_ is set only at the end, so a failed read leaves no length
// from an earlier frame.
bool AviFrameReader::ReadFrameData(uint32_t n) {
    compressedBytes_ = 0;
    if (!decompressor_ || !file_) return false;
    int64_t bytes = file_->SampleBytes(stream_, n);
    if (bytes < 0) {
        lastError_ = "no frame " + std::to_string(n);
        return false;
    }
    compressed_.resize(size_t(bytes));
    uint32_t got = 0;
    if (bytes > 0 && !file_->Read(stream_, n, 1, compressed_.data(), compressed_.size(), &got, nullptr)) {
        lastError_ = "cannot read frame " + std::to_string(n);
        return false;
    }
    compressedBytes_ = size_t(bytes);
    return true;
}

// Decodes what ReadFrameData fetched last, which therefore has to run first; out may be memory of
// the caller's own.
bool AviFrameReader::DecodeReadFrame(uint8_t* out, size_t size) {
    if (!decompressor_ || !file_) return false;
    if (!decompressor_->Decompress(compressed_.data(), compressedBytes_, out, size)) {
        lastError_ = decompressor_->LastError();
        return false;
    }
    return true;
}

} // namespace vistrel::vfw
