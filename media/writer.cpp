/*
 * Turns raw pictures and 16-bit sound into an encoded file. Open builds the whole chain in Impl
 * (encoders, streams, converters, reused frames) and creates the file near the end. AddPicture
 * converts and encodes a picture at once, while AddSound converts samples into a FIFO from which
 * encoder-sized chunks are cut; both paths end in Impl::Encode, which hands the packets to the
 * muxer. Finish drains the encoders and writes the trailer, whereas Abort throws the file away. A
 * non-null fmt marks the writer as open, and nothing is locked, so calls on one Writer must not
 * overlap.
 */
#include "media/writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <system_error>
#include <vector>

namespace vistrel::media {

namespace {

std::string ErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// Returns false in every case, so a caller can report and leave in one statement; err may be null
// when the text is not wanted.
bool Fail(std::string* err, std::string text) {
    if (err) *err = std::move(text);
    return false;
}

std::string Lower(std::string s) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char holds
    // for non-ASCII bytes.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const AVCodec* FindEncoder(const std::string& codec) {
    if (codec == "ffv1") return avcodec_find_encoder(AV_CODEC_ID_FFV1);
    // Asked for by name, so another H.264 encoder in the library is not taken in its place.
    if (codec == "h264") return avcodec_find_encoder_by_name("libx264");
    if (codec == "mjpeg") return avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    return nullptr;
}

} // namespace

// Owns every library object except vst and ast, which belong to fmt and are freed with it.
struct Writer::Impl {
    std::filesystem::path file;
    WriterOptions opt;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* venc = nullptr;
    AVCodecContext* aenc = nullptr;
    AVStream* vst = nullptr;
    AVStream* ast = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* vframe = nullptr;
    AVFrame* aframe = nullptr;
    AVPacket* packet = nullptr;
    // Next timestamps, each in its own encoder's time base: videoPts counts pictures, soundPts
    // counts samples per channel.
    int64_t videoPts = 0, soundPts = 0;
    bool headerWritten = false;

    ~Impl() { Close(); }

    // Can be called at any stage of a half-finished Open and more than once, since each owned
    // pointer is null afterwards. The order counts: the trailer is written through pb, and pb is
    // reached through fmt, so fmt goes last of the three.
    void Close() {
        if (fmt && headerWritten) av_write_trailer(fmt);
        headerWritten = false;
        if (fmt && fmt->pb) avio_closep(&fmt->pb);
        avformat_free_context(fmt);
        fmt = nullptr;
        avcodec_free_context(&venc);
        avcodec_free_context(&aenc);
        sws_freeContext(sws);
        sws = nullptr;
        swr_free(&swr);
        if (fifo) av_audio_fifo_free(fifo);
        fifo = nullptr;
        av_frame_free(&vframe);
        av_frame_free(&aframe);
        av_packet_free(&packet);
    }

    // Sends a frame (nullptr: flush) and writes every packet the encoder gives back.
    bool Encode(AVCodecContext* enc, AVStream* st, AVFrame* frame, std::string* err) {
        int r = avcodec_send_frame(enc, frame);
        // End-of-file on a flush only means that the encoder was flushed before, so it is not an
        // error.
        if (r < 0 && !(frame == nullptr && r == AVERROR_EOF)) return Fail(err, "encoding: " + ErrorText(r));
        for (;;) {
            r = avcodec_receive_packet(enc, packet);
            // EAGAIN means the encoder wants more input first, EOF that it is fully drained.
            // Reading until one of them leaves room for the next frame.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return Fail(err, "encoding: " + ErrorText(r));
            // The muxer may have replaced the stream's time base when the header was written, so
            // it is read here for each packet. With 1/25 in the encoder and 1/1000 in the stream,
            // picture 3 gets timestamp 120.
            av_packet_rescale_ts(packet, enc->time_base, st->time_base);
            packet->stream_index = st->index;
            // Takes over the packet's data and leaves the packet blank, ready for the next round.
            r = av_interleaved_write_frame(fmt, packet);
            if (r < 0) return Fail(err, "writing: " + ErrorText(r));
        }
    }

    // Cuts the FIFO into encoder frames. With chunks of 1024, 2500 queued samples give two frames
    // and leave 452 waiting; with flush set, those 452 go out as a short last frame.
    bool EncodeSound(bool flush, std::string* err) {
        // PCM encoders report a frame size of 0, meaning any length will do.
        const int chunk = aenc->frame_size > 0 ? aenc->frame_size : 1024;
        while (av_audio_fifo_size(fifo) >= chunk || (flush && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(chunk, av_audio_fifo_size(fifo));
            // The encoder may still hold a reference to the last buffer, so each chunk gets a new
            // one. Unref also clears the fields, which is why they are set again before the buffer
            // is allocated.
            av_frame_unref(aframe);
            aframe->nb_samples = n;
            aframe->format = aenc->sample_fmt;
            av_channel_layout_copy(&aframe->ch_layout, &aenc->ch_layout);
            aframe->sample_rate = aenc->sample_rate;
            if (av_frame_get_buffer(aframe, 0) < 0) return Fail(err, "out of memory");
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(aframe->data), n);
            aframe->pts = soundPts;
            soundPts += n;
            if (!Encode(aenc, ast, aframe, err)) return false;
        }
        return true;
    }
};

Writer::Writer() : impl_(std::make_unique<Impl>()) {}

// After a successful Finish fmt is null, so the completed file stays.
Writer::~Writer() {
    if (impl_->fmt) Abort();
}

bool Writer::HasEncoder(const std::string& codec) {
    return FindEncoder(codec) != nullptr;
}

// Until avio_open succeeds, a failure only releases the objects, and a file already at that path
// is left alone. Once the file has been created, a failure goes through Abort, which removes it.
bool Writer::Open(const std::filesystem::path& file, const WriterOptions& o, std::string* err) {
    Impl& m = *impl_;
    m.Close();
    // The level holds for the whole process, so it also quiets other users of these libraries.
    av_log_set_level(AV_LOG_FATAL); // failures come back as errors with our own text
    m.file = file;
    m.opt = o;
    const std::string ext = Lower(file.extension().string());
    const char* container = ext == ".mkv"   ? "matroska"
                            : ext == ".mp4" ? "mp4"
                            : ext == ".avi" ? "avi"
                                            : nullptr;
    if (!container) return Fail(err, "the output must end in .mkv, .mp4 or .avi");
    if (o.width <= 0 || o.height <= 0 || o.rateNum <= 0 || o.rateDen <= 0)
        return Fail(err, "no picture size or rate");
    const AVCodec* codec = FindEncoder(o.codec);
    if (!codec) {
        if (o.codec == "h264") return Fail(err, "this system's libavcodec has no H.264 encoder (libx264)");
        return Fail(err, "unknown codec " + o.codec + " (ffv1, h264 or mjpeg)");
    }
    const AVOutputFormat* of = av_guess_format(container, nullptr, nullptr);
    if (!of) return Fail(err, std::string("this system's libavformat cannot write ") + container);
    // Only a clear yes is accepted: 0 means no, and a negative result means the muxer cannot tell.
    if (avformat_query_codec(of, codec->id, FF_COMPLIANCE_NORMAL) != 1)
        return Fail(err, o.codec + " cannot go into a " + ext.substr(1) + " file");
    if (avformat_alloc_output_context2(&m.fmt, of, nullptr, nullptr) < 0 || !m.fmt)
        return Fail(err, "out of memory");

    // Pixels: FFV1 keeps the picture as given (4:2:2 from UYVY, RGB from RGB), so it decodes to exactly the
    // input; the lossy codecs take the format they do best.
    AVPixelFormat pix = AV_PIX_FMT_YUV422P;
    if (o.codec == "ffv1") pix = o.pixels == InputPixels::UYVY ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_BGR0;
    if (o.codec == "h264") pix = AV_PIX_FMT_YUV420P;
    if (o.codec == "mjpeg") pix = AV_PIX_FMT_YUVJ422P;

    m.venc = avcodec_alloc_context3(codec);
    m.venc->width = o.width;
    m.venc->height = o.height;
    m.venc->pix_fmt = pix;
    // The inverse of the rate, so a timestamp is simply the picture's number and nothing is
    // rounded: 30000/1001 pictures per second gives ticks of 1001/30000 s.
    m.venc->time_base = AVRational{o.rateDen, o.rateNum};
    m.venc->framerate = AVRational{o.rateNum, o.rateDen};
    m.venc->sample_aspect_ratio = AVRational{1, 1};
    m.venc->thread_count = 1;
    if (o.threads > 1 && o.codec == "ffv1") {
        // The calling thread codes slices too, besides the conversion and the muxing that stay on it:
        // with twice the threads asked it takes fewer of them (its share of the work about 45% in place
        // of 60% on two).
        m.venc->thread_count = 2 * o.threads;
        m.venc->thread_type = FF_THREAD_SLICE;
    }
    if (o.threads > 1 && o.codec == "mjpeg") {
        // Never slices: those would change the stream.
        m.venc->thread_count = o.threads;
        m.venc->thread_type = FF_THREAD_FRAME;
    }
    if (o.codec == "ffv1") {
        // Version 3 of the FFV1 format is the one with slices that carry checksums; slice
        // threading needs it too.
        m.venc->level = 3;
        av_opt_set_int(m.venc->priv_data, "slicecrc", 1, 0);
    }
    // A negative crf leaves the encoder's default; values above 51 are held at 51.
    if (o.codec == "h264" && o.crf >= 0) av_opt_set_int(m.venc->priv_data, "crf", std::min(o.crf, 51), 0);
    if (o.codec == "mjpeg") {
        m.venc->flags |= AV_CODEC_FLAG_QSCALE;
        // The quality is given in lambda units, hence the factor. A crf below 2, including the
        // default -1, becomes 3, and 40 becomes 31.
        m.venc->global_quality = FF_QP2LAMBDA * (o.crf >= 2 ? std::min(o.crf, 31) : 3);
    }
    // Such containers keep the codec's setup data in their own header, not in the packets. The
    // flag must be set before avcodec_open2, which produces that data for the copy into codecpar.
    if (m.fmt->oformat->flags & AVFMT_GLOBALHEADER) m.venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(m.venc, codec, nullptr); r < 0) {
        m.Close();
        return Fail(err, "cannot open the " + o.codec + " encoder: " + ErrorText(r));
    }
    m.vst = avformat_new_stream(m.fmt, nullptr);
    avcodec_parameters_from_context(m.vst->codecpar, m.venc);
    // Only a wish: avformat_write_header may choose another time base.
    m.vst->time_base = m.venc->time_base;
    m.vst->avg_frame_rate = m.venc->framerate;
    m.vst->r_frame_rate = m.venc->framerate;

    if (o.soundRate > 0) {
        const bool aac = ext == ".mp4";
        const AVCodec* acodec = avcodec_find_encoder(aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_PCM_S16LE);
        if (!acodec) {
            m.Close();
            return Fail(err, "this system's libavcodec has no sound encoder for this file");
        }
        m.aenc = avcodec_alloc_context3(acodec);
        m.aenc->sample_rate = o.soundRate;
        // The AAC encoder takes planar floats, PCM the interleaved 16-bit samples as they come.
        m.aenc->sample_fmt = aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        // Any channel count other than 1 is treated as stereo, here and for the converter's input
        // below.
        av_channel_layout_default(&m.aenc->ch_layout, o.soundChannels == 1 ? 1 : 2);
        m.aenc->time_base = AVRational{1, o.soundRate};
        if (aac) m.aenc->bit_rate = 192000;
        if (m.fmt->oformat->flags & AVFMT_GLOBALHEADER) m.aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int r = avcodec_open2(m.aenc, acodec, nullptr); r < 0) {
            m.Close();
            return Fail(err, "cannot open the sound encoder: " + ErrorText(r));
        }
        m.ast = avformat_new_stream(m.fmt, nullptr);
        avcodec_parameters_from_context(m.ast->codecpar, m.aenc);
        m.ast->time_base = m.aenc->time_base;
        AVChannelLayout in;
        av_channel_layout_default(&in, o.soundChannels == 1 ? 1 : 2);
        // Rate and layout are the same on both sides; only the sample format changes.
        if (swr_alloc_set_opts2(&m.swr, &m.aenc->ch_layout, m.aenc->sample_fmt, o.soundRate, &in,
                                AV_SAMPLE_FMT_S16, o.soundRate, 0, nullptr) < 0 ||
            swr_init(m.swr) < 0) {
            m.Close();
            return Fail(err, "cannot set up the sound conversion");
        }
        // 4096 is just the starting size, as the FIFO grows when more is written.
        m.fifo = av_audio_fifo_alloc(m.aenc->sample_fmt, m.aenc->ch_layout.nb_channels, 4096);
    }

    const AVPixelFormat inPix = o.pixels == InputPixels::UYVY ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_BGR24;
    // Same size in and out, so this only converts the pixel format.
    m.sws = sws_getContext(o.width, o.height, inPix, o.width, o.height, pix, SWS_BICUBIC | SWS_ACCURATE_RND,
                           nullptr, nullptr, nullptr);
    m.vframe = av_frame_alloc();
    m.aframe = av_frame_alloc();
    m.packet = av_packet_alloc();
    if (!m.sws || !m.vframe || !m.aframe || !m.packet) {
        m.Close();
        return Fail(err, "cannot set up the picture conversion");
    }
    m.vframe->format = pix;
    m.vframe->width = o.width;
    m.vframe->height = o.height;
    if (av_frame_get_buffer(m.vframe, 0) < 0) {
        m.Close();
        return Fail(err, "out of memory");
    }
    if (int r = avio_open(&m.fmt->pb, file.c_str(), AVIO_FLAG_WRITE); r < 0) {
        m.Close();
        return Fail(err, "cannot create " + file.string() + ": " + ErrorText(r));
    }
    if (int r = avformat_write_header(m.fmt, nullptr); r < 0) {
        Abort();
        return Fail(err, "cannot write the file's header: " + ErrorText(r));
    }
    m.headerWritten = true;
    m.videoPts = m.soundPts = 0;
    return true;
}

bool Writer::AddPicture(const uint8_t* pixels, std::string* err) {
    Impl& m = *impl_;
    if (!m.fmt) return Fail(err, "the file is not open");
    if (!av_frame_is_writable(m.vframe)) {
        // An encoder thread still holds the last picture: a new buffer, as every pixel is written anew.
        av_frame_unref(m.vframe);
        m.vframe->format = m.venc->pix_fmt;
        m.vframe->width = m.opt.width;
        m.vframe->height = m.opt.height;
        if (av_frame_get_buffer(m.vframe, 0) < 0) return Fail(err, "out of memory");
    }
    const uint8_t* src[4] = {pixels};
    // UYVY rows are read as two bytes per pixel with no padding between them.
    int stride[4] = {m.opt.width * 2};
    if (m.opt.pixels == InputPixels::BGR24Flip) {
        // Rounds the row up to a multiple of 4 bytes: a width of 5 gives 15 bytes, padded to 16.
        const int pitch = (m.opt.width * 3 + 3) & ~3;
        // Starts at the last stored row, which is the top of the picture, and steps backwards, so
        // the scaler sees it top-down without a copy.
        src[0] = pixels + size_t(pitch) * (m.opt.height - 1);
        stride[0] = -pitch;
    }
    sws_scale(m.sws, src, stride, 0, m.opt.height, m.vframe->data, m.vframe->linesize);
    m.vframe->pts = m.videoPts++;
    return m.Encode(m.venc, m.vst, m.vframe, err);
}

// Succeeds without doing anything when the file has no sound, so a caller need not check first.
bool Writer::AddSound(const int16_t* interleaved, int frames, std::string* err) {
    Impl& m = *impl_;
    if (!m.fmt || !m.aenc) return true;
    if (frames <= 0) return true;
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(interleaved)};
    // An upper bound for the output; swr_convert returns the number really made.
    const int room = swr_get_out_samples(m.swr, frames);
    uint8_t** out = nullptr;
    if (av_samples_alloc_array_and_samples(&out, nullptr, m.aenc->ch_layout.nb_channels, room,
                                           m.aenc->sample_fmt, 0) < 0)
        return Fail(err, "out of memory");
    const int n = swr_convert(m.swr, out, room, in, frames);
    if (n > 0) av_audio_fifo_write(m.fifo, reinterpret_cast<void**>(out), n);
    // The samples of all channels lie in one block that out[0] points to; the pointer array is
    // freed separately.
    av_freep(&out[0]);
    av_freep(&out);
    return m.EncodeSound(false, err);
}

bool Writer::Finish(std::string* err) {
    Impl& m = *impl_;
    if (!m.fmt) return Fail(err, "the file is not open");
    bool ok = m.Encode(m.venc, m.vst, nullptr, err);
    // The rest of the FIFO must reach the encoder before the null frame, after which it accepts no
    // more.
    if (ok && m.aenc) ok = m.EncodeSound(true, err) && m.Encode(m.aenc, m.ast, nullptr, err);
    if (ok) {
        const int r = av_write_trailer(m.fmt);
        // Cleared even when the trailer failed, so that Close does not write it a second time.
        m.headerWritten = false;
        if (r < 0) ok = Fail(err, "writing the file's end: " + ErrorText(r));
    }
    // Output is buffered, so a failed write, such as on a full disk, may show only here. It has to
    // be checked before Close releases pb.
    if (ok && m.fmt->pb && m.fmt->pb->error < 0) ok = Fail(err, "writing: " + ErrorText(m.fmt->pb->error));
    if (!ok) {
        Abort();
        return false;
    }
    m.Close();
    return true;
}

void Writer::Abort() {
    Impl& m = *impl_;
    m.headerWritten = false; // no trailer for a file that is thrown away
    // Noted before Close clears fmt. Without an open file nothing is removed, so calling this
    // after a successful Finish keeps the result.
    const bool had = m.fmt != nullptr;
    m.Close();
    if (had) {
        std::error_code ec;
        // The error code overload does not throw on a failed removal, which matters because the
        // destructor comes through here.
        std::filesystem::remove(m.file, ec);
    }
}

} // namespace vistrel::media
