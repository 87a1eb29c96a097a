/*
 * Exports a recording by decoding its pictures on several threads and encoding them in order on
 * the caller's thread. ExportRecording opens the recording, settles one pixel format for every
 * reader, describes pictures and sound to the Writer, then submits one job a frame to the pool.
 * Finished pictures come back through the encode lambda, which writes the picture and then the
 * sound belonging to it. A failure or a cancel is noted in `result`; that stops new submissions,
 * turns later deliveries into no-ops and ends in Abort instead of Finish.
 */
#include "media/export.h"

#include "codec/ordered_pool.h"
#include "media/writer.h"
#include "platform/vfw/avi_file.h"
#include "platform/vfw/codec_manager.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace vistrel::media {

namespace {

// `err` may be null; the text is then dropped and the result still says Failed.
ExportResult Failed(std::string* err, std::string text) {
    if (err) *err = std::move(text);
    return ExportResult::Failed;
}

// The sound of the recording as 16-bit samples: the capture writes 8- or 16-bit PCM.
struct Sound {
    // A negative index means the export goes without sound, and `format` then means nothing.
    int stream = -1;
    vfw::WaveFormat format;
    uint32_t read = 0; // samples (blocks) taken so far
};

// `upTo` is a position counted from the start of the stream, not an amount: with 1600 samples
// read, an `upTo` of 3200 fetches 1600 more. It is cut to the stream's length, so UINT32_MAX asks
// for all the rest. Nothing new to read leaves `out` empty and is a success.
bool ReadSound(const vfw::AviFile& avi, Sound& s, uint32_t upTo, std::vector<int16_t>& out) {
    out.clear();
    const uint32_t length = avi.StreamInfo(size_t(s.stream)).length;
    upTo = std::min(upTo, length);
    if (upTo <= s.read) return true;
    const uint32_t count = upTo - s.read;
    std::vector<uint8_t> raw(size_t(count) * s.format.blockAlign);
    uint32_t bytes = 0, samples = 0;
    if (!avi.Read(size_t(s.stream), s.read, count, raw.data(), raw.size(), &bytes, &samples)) return false;
    // Advances by what was really delivered, so after a short read the next call goes on at the
    // right sample.
    s.read += samples;
    // Counts single values over all channels: 6400 bytes of 16-bit stereo are 3200 values, or 1600
    // samples.
    const size_t values = bytes / (s.format.bitsPerSample / 8);
    out.resize(values);
    if (s.format.bitsPerSample == 8) {
        // 8-bit PCM is unsigned around 128: 128 becomes 0, 255 becomes 32512 and 0 becomes -32768.
        for (size_t i = 0; i < values; ++i) out[i] = int16_t((int(raw[i]) - 128) << 8);
    } else {
        for (size_t i = 0; i < values; ++i) out[i] = int16_t(raw[2 * i] | raw[2 * i + 1] << 8);
    }
    return true;
}

} // namespace

ExportResult ExportRecording(const std::filesystem::path& in, const std::filesystem::path& out,
                             const ExportOptions& options, const ExportProgress& progress, std::string* err) {
    vfw::AviFile avi;
    std::string why;
    if (!avi.Open(in, &why)) return Failed(err, in.string() + ": " + why);
    const int v = avi.FindStream(vfw::kStreamVideo);
    if (v < 0) return Failed(err, in.string() + ": no video stream");
    const vfw::AviStreamInfo& vi = avi.StreamInfo(size_t(v));
    vfw::VideoFormat vf;
    if (!vfw::VideoFormat::Parse(avi.StreamFormat(size_t(v)), vf))
        return Failed(err, in.string() + ": bad video format");
    const int width = vf.header.width, height = int(vf.header.AbsHeight());
    if (width <= 0 || height <= 0) return Failed(err, in.string() + ": bad picture size");
    if (vi.length == 0) return Failed(err, in.string() + ": the recording holds no frame");

    // UYVY keeps the picture as the codec gives it; RGB where the codec cannot give UYVY. Each decoding
    // thread has a reader of its own (the decompressor keeps state: the stream file it reads from).
    const int threads = options.threads > 0 ? options.threads : codec::MachineCodingThreads();
    std::vector<vfw::AviFrameReader> readers(static_cast<size_t>(threads));
    const vfw::BitmapInfoHeader uyvy = vfw::MakeOutputHeader(width, height, true, 16);
    // In UYVY two neighbouring pixels share one U and one V, so an odd width goes straight to RGB.
    // The first reader decides for all of them.
    const bool isUyvy = (width % 2 == 0) && readers[0].Open(avi, size_t(v), &uyvy, &why);
    const vfw::BitmapInfoHeader rgb = vfw::MakeOutputHeader(width, height, false, 24);
    if (!isUyvy && !readers[0].Open(avi, size_t(v), &rgb, &why)) return Failed(err, in.string() + ": " + why);
    // The writer is told one pixel format for the whole file, so a further reader that cannot open
    // in the chosen format fails the export rather than falling back by itself.
    for (size_t i = 1; i < readers.size(); ++i)
        if (!readers[i].Open(avi, size_t(v), isUyvy ? &uyvy : &rgb, &why))
            return Failed(err, in.string() + ": " + why);
    // RGB lines are padded to a multiple of 4 bytes: 719 pixels are 2157 bytes, stored as 2160.
    // UYVY needs no padding, since an even width times 2 already is such a multiple.
    const size_t pictureBytes =
        isUyvy ? size_t(width) * 2 * size_t(height) : size_t((width * 3 + 3) & ~3) * size_t(height);

    WriterOptions wo;
    wo.codec = options.codec.empty() ? (out.extension() == ".mp4" ? "h264" : "ffv1") : options.codec;
    // The fallback applies when the caller named no codec; a codec asked for by name is never
    // replaced.
    if (options.codec.empty() && wo.codec == "h264" && !Writer::HasEncoder("h264")) wo.codec = "mjpeg";
    wo.crf = options.crf;
    wo.width = width;
    wo.height = height;
    wo.pixels = isUyvy ? InputPixels::UYVY : InputPixels::BGR24Flip;
    wo.rateNum = int(vi.rate);
    // The frame rate stays a fraction, rate over scale, such as 30000/1001; a scale of 0 counts as
    // 1 to keep the denominator usable.
    wo.rateDen = int(std::max<uint32_t>(vi.scale, 1));
    wo.threads = threads;
    Sound sound;
    sound.stream = avi.FindStream(vfw::kStreamAudio);
    if (sound.stream >= 0) {
        const auto& fmt = avi.StreamFormat(size_t(sound.stream));
        if (!vfw::WaveFormat::Parse(fmt.data(), fmt.size(), sound.format) || !sound.format.IsValidPcm() ||
            (sound.format.bitsPerSample != 8 && sound.format.bitsPerSample != 16) ||
            sound.format.channels < 1 || sound.format.channels > 2)
            sound.stream = -1; // sound the program never writes: the pictures are exported alone
    }
    if (sound.stream >= 0) {
        wo.soundRate = int(sound.format.samplesPerSec);
        wo.soundChannels = sound.format.channels;
    }

    // This has to come before the writer opens `out`. The error code form is used because `out`
    // usually does not exist yet, which then counts as a different file instead of throwing.
    std::error_code ec;
    if (std::filesystem::equivalent(in, out, ec))
        return Failed(err, "the output would overwrite the recording");
    Writer writer;
    if (!writer.Open(out, wo, &why)) return Failed(err, out.string() + ": " + why);
    const uint32_t total = vi.length;
    std::vector<int16_t> pcm;
    // Decoded pictures travel from the decoding threads to the encoder in buffers that go round: a
    // delivered one is decoded into again.
    struct Decoded {
        uint32_t n = 0;
        bool ok = false;
        std::vector<uint8_t> pixels;
        std::string error;
    };
    // Taken from and refilled on the caller's thread alone, so it needs no lock; a job owns its
    // buffer while it decodes.
    std::vector<std::vector<uint8_t>> spare;
    ExportResult result = ExportResult::Done;
    std::string failure;
    auto fail = [&](std::string text) {
        result = ExportResult::Failed;
        failure = std::move(text);
    };
    // Runs on the caller's thread, frame after frame in order.
    auto encode = [&](Decoded& d) {
        // Pictures already under way when the export failed or was cancelled still arrive here and
        // are dropped, which also keeps the first failure's text.
        if (result != ExportResult::Done) return;
        const uint32_t n = d.n;
        if (!d.ok)
            return fail(in.string() + ": frame " + std::to_string(n) + " cannot be decoded: " + d.error);
        if (!writer.AddPicture(d.pixels.data(), &why)) return fail(out.string() + ": " + why);
        spare.push_back(std::move(d.pixels));
        // The position is computed from the start each time, so rounding does not add up. At 48000
        // Hz and 30000/1001 frames a second, frame 0 ends at sample 1601 and frame 1 at 3203. The
        // last frame takes whatever is left, even sound that runs past the pictures.
        if (sound.stream >= 0) {
            // The sound up to the end of this frame, so the two streams are written side by side.
            const uint64_t upTo =
                (uint64_t(n) + 1) * sound.format.samplesPerSec * wo.rateDen / uint64_t(wo.rateNum);
            if (!ReadSound(avi, sound, n + 1 == total ? UINT32_MAX : uint32_t(upTo), pcm))
                return fail(in.string() + ": the sound cannot be read");
            if (!writer.AddSound(pcm.data(), int(pcm.size() / sound.format.channels), &why))
                return fail(out.string() + ": " + why);
        }
        // Asked after every frame, the last included: a false there still cancels a file whose
        // frames are all written.
        if (progress && !progress(n + 1, total)) result = ExportResult::Cancelled;
    };
    {
        // One thread: no pool, each frame decoded in Submit itself. The pool is gone (its work finished or
        // dropped) before the readers.
        codec::OrderedPool<Decoded> pool(threads > 1 ? threads : 0);
        for (uint32_t n = 0; n < total && result == ExportResult::Done; ++n) {
            std::vector<uint8_t> pixels;
            if (!spare.empty()) {
                pixels = std::move(spare.back());
                spare.pop_back();
            }
            pool.Submit(
                [&readers, pictureBytes, n, pixels = std::move(pixels)](int worker) mutable {
                    vfw::AviFrameReader& reader = readers[size_t(worker)];
                    Decoded d;
                    d.n = n;
                    pixels.resize(pictureBytes);
                    // A failure travels with the picture instead of being reported from the
                    // worker, so it surfaces in frame order, after all earlier frames were
                    // encoded.
                    d.ok = reader.ReadFrameData(n) && reader.DecodeReadFrame(pixels.data(), pixels.size());
                    if (!d.ok) d.error = reader.LastError();
                    d.pixels = std::move(pixels);
                    return d;
                },
                encode);
        }
        // Hands the pictures still in the pool to encode, which can fail or cancel too; hence
        // `result` is looked at again below.
        if (result == ExportResult::Done) pool.Drain(encode);
    }
    if (result != ExportResult::Done) {
        writer.Abort();
        if (result == ExportResult::Cancelled) failure = "cancelled";
        if (err) *err = failure;
        return result;
    }
    if (!writer.Finish(&why)) return Failed(err, out.string() + ": " + why);
    return ExportResult::Done;
}

} // namespace vistrel::media
