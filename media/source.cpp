/*
 * Plays a named input on a background thread and lets callers fetch its pictures and stereo sound
 * by the card's time. The thread's Run repeats Play, which opens the input with FFmpeg, decodes
 * it, gives each frame a due time on the card's clock and hands it to Deliver or AddSound. When
 * Play ends without a stop, Fail drops the signal and Run tries again after a pause. Callers read
 * the same State through PictureAt and ReadSound, with `mu` guarding queue, sound ring and status.
 * A name with a bar in it gets a second Source for its sound.
 */
#include "media/source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vistrel::media {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string ErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// Lower-cased, so that RTSP and rtsp compare equal. A name without "://", such as a plain path or
// "v4l2:/dev/video0", has no scheme and gives an empty string.
std::string Scheme(const std::string& name) {
    const auto p = name.find("://");
    if (p == std::string::npos) return {};
    std::string s = name.substr(0, p);
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// What the libraries are given for a name: the input format to force (devices) and the URL.
struct Target {
    const AVInputFormat* format = nullptr;
    std::string url;
    bool loops = false;   // a file: played again from its start when it ends
    bool network = false; // a stream over the network
    std::string problem;  // the name cannot be used
};

// Play calls this at every attempt, so a file that was missing at first is recognised as a file
// once it is there.
Target Resolve(const std::string& name) {
    static std::once_flag devices;
    std::call_once(devices, [] {
        avdevice_register_all();
        // The libraries' own chatter (every retry of a dead stream) would flood stderr; the source says
        // once, in its own words, what went wrong.
        av_log_set_level(AV_LOG_FATAL);
    });
    Target t;
    t.url = name;
    auto device = [&](const char* format, std::string url) {
        t.format = av_find_input_format(format);
        t.url = std::move(url);
        if (!t.format) t.problem = std::string("this system's libraries have no ") + format + " input";
    };
    // The device prefixes are tested first, because what follows them would otherwise be taken for
    // a path.
    if (StartsWith(name, "v4l2:"))
        device("video4linux2", name.substr(5));
    else if (StartsWith(name, "alsa:"))
        device("alsa", name.substr(5));
    else if (StartsWith(name, "/dev/video"))
        device("video4linux2", name);
    else if (!Scheme(name).empty() && Scheme(name) != "file")
        t.network = true;
    else {
        // With the error code a missing path gives false instead of throwing. A pipe is no regular
        // file either, so it is not looped and is read like a live stream.
        std::error_code ec;
        const std::string path = StartsWith(name, "file:") ? name.substr(5) : name;
        t.loops = std::filesystem::is_regular_file(path, ec);
    }
    return t;
}

} // namespace

// The list is handed to FFmpeg, which refuses protocols outside it. A name with scheme https gives
// "file,pipe,https,http,tls,tcp"; a scheme without a row gets just "file,pipe", so opening it
// fails.
std::string ProtocolWhitelist(const std::string& name) {
    struct Row {
        const char* scheme;
        const char* protocols;
    };
    // A network protocol named by the user, with the protocols it is carried on.
    static constexpr Row kRows[] = {
        {"rtsp", "rtsp,rtp,tcp,udp"},
        {"rtsps", "rtsps,rtsp,rtp,tcp,udp,tls"},
        {"http", "http,tcp"},
        {"https", "https,http,tls,tcp"},
        {"udp", "udp"},
        {"rtp", "rtp,udp"},
        {"tcp", "tcp"},
        {"rtmp", "rtmp,tcp"},
        {"srt", "srt"},
    };
    std::string list = "file,pipe";
    const std::string scheme = Scheme(name);
    for (const Row& r : kRows)
        if (scheme == r.scheme) list += std::string(",") + r.protocols;
    return list;
}

// Held by a shared pointer from both the Source and its thread, so it lives until the later of the
// two lets go.
struct Source::State {
    Options opt;
    std::string input;        // what this thread opens: the name, or its picture part
    bool pictureOnly = false; // the sound comes from another input
    std::atomic<bool> stop{false};
    std::atomic<int64_t> openDeadlineMs{0}; // steady clock; 0: none
    std::atomic<uint64_t> decoded{0};
    std::atomic<bool> done{false};

    mutable std::mutex mu; // guards everything below
    std::condition_variable wake;
    // In order of delivery; PictureAt takes from the front and stops at the first picture not yet
    // due.
    std::deque<std::pair<double, std::shared_ptr<const Picture>>> queue; // pictures by due time
    // The picture on show, repeated until the next one falls due.
    std::shared_ptr<const Picture> current;
    bool signal = false;
    // Due time of the newest picture delivered; -1 while there is none.
    double decodedUntil = -1;
    bool hasSound = false;
    // True once the present failure was reported. The next picture or sound clears it, so each
    // outage is told once and not at every retry.
    bool noticed = false;
    std::string problem = "not opened yet";
    // Sound on the card's time line at kSoundRate: sample i lives at ring[(i % capacity) * 2].
    static constexpr int64_t kRingFrames = int64_t(kSoundRate) * 8;
    std::vector<int16_t> ring = std::vector<int16_t>(size_t(kRingFrames) * 2);
    // Card sample numbers held by the ring, from ringFrom up to but not including ringEnd; equal
    // values mean it is empty.
    int64_t ringFrom = 0, ringEnd = 0;

    void Run();
    bool Play(std::string& why);
    bool WaitUntilDue(double due);
    void Fail(const std::string& why);
    void Deliver(double due, std::shared_ptr<const Picture> picture);
    void AddSound(int64_t at, const int16_t* samples, int frames);
    bool SleepMs(int ms);
};

namespace {

// FFmpeg polls this during blocking calls and gives up the call when it returns nonzero. It reads
// atomics and takes no lock, so it cannot be held up by a caller that has `mu`.
int Interrupt(void* opaque) {
    auto* s = static_cast<Source::State*>(opaque);
    if (s->stop.load()) return 1;
    const int64_t deadline = s->openDeadlineMs.load();
    if (deadline == 0) return 0;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
    return now > deadline ? 1 : 0;
}

// Covers one stream. Until Open is called, `ctx` is null and `stream` is -1, which is how Play
// tells that a kind of stream is not in use.
struct Decoder {
    AVCodecContext* ctx = nullptr;
    int stream = -1;
    ~Decoder() { avcodec_free_context(&ctx); }
    bool Open(AVFormatContext* fmt, int index, std::string& why) {
        stream = index;
        const AVCodecParameters* par = fmt->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) {
            why = std::string("no decoder for ") + avcodec_get_name(par->codec_id);
            return false;
        }
        ctx = avcodec_alloc_context3(codec);
        if (!ctx || avcodec_parameters_to_context(ctx, par) < 0) {
            why = "cannot set up the decoder";
            return false;
        }
        // The codec parameters carry no time unit, so the decoder is given the stream's.
        ctx->pkt_timebase = fmt->streams[index]->time_base;
        ctx->thread_count = 1; // the machine's other cores belong to the capture and the interface
        if (const int err = avcodec_open2(ctx, codec, nullptr); err < 0) {
            why = "cannot open the decoder: " + ErrorText(err);
            return false;
        }
        return true;
    }
};

} // namespace

// False when the source is to stop; a stop ends the sleep early. It takes `mu` itself, so the
// caller must not hold it.
bool Source::State::SleepMs(int ms) {
    std::unique_lock lock(mu);
    wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop.load(); });
    return !stop.load();
}

// Files are decoded no further than `lead` ahead of the card; the card's clock may be a test's, stepped
// by hand, so this looks at it rather than at the wall clock.
bool Source::State::WaitUntilDue(double due) {
    for (;;) {
        if (stop.load()) return false;
        const double early = due - opt.lead - opt.now();
        if (early <= 0) return true;
        // Even a long wait is cut into naps of 1 to 20 ms: 0.35 s early asks for 350 ms and sleeps
        // 20, then looks at the card's clock again. The lower bound keeps a tiny remainder from
        // spinning.
        if (!SleepMs(std::clamp(int(early * 1000), 1, 20))) return false;
    }
}

void Source::State::Deliver(double due, std::shared_ptr<const Picture> picture) {
    std::lock_guard lock(mu);
    queue.emplace_back(due, std::move(picture));
    decodedUntil = due;
    // Live inputs do not wait for the card, so the queue is bounded here for the case that nobody
    // calls PictureAt. The 17th picture pushes the oldest into `current`, as though it had fallen
    // due.
    while (queue.size() > 16) {
        current = std::move(queue.front().second);
        queue.pop_front();
    }
    if (!signal) signal = true, noticed = false, problem.clear();
}

// `at` is the card's sample number of the first pair in `samples`, which holds left and right
// interleaved.
void Source::State::AddSound(int64_t at, const int16_t* samples, int frames) {
    std::lock_guard lock(mu);
    // A chunk starting exactly at ringEnd extends what is there; any other start makes the older
    // samples unreadable, so that ReadSound never plays leftovers in a gap.
    if (at != ringEnd) ringFrom = at; // a jump: what lay before is not this sound's continuation
    for (int i = 0; i < frames; ++i) {
        const size_t slot = size_t((at + i) % kRingFrames) * 2;
        ring[slot] = samples[2 * i];
        ring[slot + 1] = samples[2 * i + 1];
    }
    ringEnd = at + frames;
    // Once more than 8 seconds have been written, the oldest slots have been overwritten and the
    // readable range moves up with them.
    ringFrom = std::max(ringFrom, ringEnd - kRingFrames);
    if (!signal) signal = true, noticed = false, problem.clear();
}

void Source::State::Fail(const std::string& why) {
    bool tell = false;
    {
        std::lock_guard lock(mu);
        signal = false;
        current.reset();
        queue.clear();
        // Empties the ring without touching its samples; ReadSound gives silence from here on.
        ringFrom = ringEnd;
        decodedUntil = -1;
        problem = why;
        tell = !noticed;
        noticed = true;
    }
    // Outside the lock, because the notice may call back into the Source, whose methods such as
    // Problem lock `mu` again.
    if (tell && !stop.load()) {
        std::fprintf(stderr, "vistrel: %s\n", why.c_str());
        if (opt.notice) opt.notice(why);
    }
}

void Source::State::Run() {
    while (!stop.load()) {
        std::string why;
        Play(why);
        // A stop also makes Play return; leaving before Fail keeps it from being treated as a
        // broken source.
        if (stop.load()) break;
        Fail("source " + input + ": " + why);
        SleepMs(opt.retryMs);
    }
}

bool Source::State::Play(std::string& why) {
    const Target target = Resolve(input);
    if (!target.problem.empty()) {
        why = target.problem;
        return false;
    }
    // Allocated by hand instead of by avformat_open_input, so that the interrupt callback is in
    // place before the first blocking call.
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt) {
        why = "out of memory";
        return false;
    }
    fmt->interrupt_callback.callback = Interrupt;
    fmt->interrupt_callback.opaque = this;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", ProtocolWhitelist(input).c_str(), 0);
    // In microseconds, so 5 seconds without data on a network stream becomes a read error, and Run
    // connects afresh.
    if (target.network) av_dict_set(&options, "rw_timeout", "5000000", 0);
    auto setDeadline = [&](int ms) {
        openDeadlineMs.store(
            ms == 0 ? 0
                    : std::chrono::duration_cast<std::chrono::milliseconds>(
                          (SteadyClock::now() + std::chrono::milliseconds(ms)).time_since_epoch())
                          .count());
    };
    // One limit of 10 seconds spans both the opening and the search for streams. It is lifted
    // afterwards, since reading goes on for as long as the source plays.
    setDeadline(10000);
    int err = avformat_open_input(&fmt, target.url.c_str(), target.format, &options);
    // Opening leaves the entries it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (err < 0) {
        setDeadline(0);
        why = "cannot open: " + ErrorText(err);
        return false; // avformat_open_input freed the context
    }
    // Declared before the decoders and the Freer, so it is destroyed after them and the input is
    // closed last.
    struct Closer {
        AVFormatContext** f;
        ~Closer() { avformat_close_input(f); }
    } closer{&fmt};
    err = avformat_find_stream_info(fmt, nullptr);
    setDeadline(0);
    if (err < 0) {
        why = "cannot read: " + ErrorText(err);
        return false;
    }
    Decoder video, sound;
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // When another Source supplies the sound, this input's own sound is not even decoded.
    const int ai = pictureOnly ? -1 : av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (vi < 0 && ai < 0) {
        why = "carries neither pictures nor sound";
        return false;
    }
    if (vi >= 0 && !video.Open(fmt, vi, why)) return false;
    if (ai >= 0 && !sound.Open(fmt, ai, why)) return false;
    {
        std::lock_guard lock(mu);
        hasSound = ai >= 0;
    }

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    struct Freer {
        AVPacket** p;
        AVFrame** f;
        SwsContext** s;
        SwrContext** r;
        ~Freer() {
            av_packet_free(p);
            av_frame_free(f);
            sws_freeContext(*s);
            swr_free(r);
        }
    } freer{&packet, &frame, &sws, &swr};
    std::vector<int16_t> pcm;
    int swrRate = 0, swrFormat = -1;
    AVChannelLayout swrLayout{};

    // The source's own time of a frame (seconds from its first frame, counting loops) is placed on the
    // card's time line at `anchor` + that time. The anchor is set by the first frame and moved when the
    // source falls far behind the card (a stall, a test's clock stepped far ahead).
    double anchor = 0, loopOffset = 0, firstTime = 0, lastEnd = 0;
    bool anchored = false;
    int64_t soundAt = -1;
    // Pictures and sound share this one anchor, which keeps them in step when it moves. With a
    // lead of 0.2 and the card at 100, a first frame at 0.04 sets the anchor to 100.16 and is due
    // at 100.2.
    auto cardTime = [&](double sourceTime) {
        if (stop.load()) return 0.0;
        if (!anchored) {
            firstTime = sourceTime;
            anchor = opt.now() + opt.lead - sourceTime;
            anchored = true;
        }
        double due = anchor + sourceTime;
        const double now = opt.now();
        // Up to half a second late is tolerated. A frame due at 103 when the card shows 105 moves
        // the anchor by 2.2 and becomes due at 105.2; the frames after it keep their distance to
        // it.
        if (due < now - 0.5) {
            anchor += now + opt.lead - due;
            due = now + opt.lead;
        }
        return due;
    };
    // Counts from the stream's own start: stamp 183600 with start 180000 and unit 1/90000 is 0.04
    // s, plus the loops played before. A frame without a stamp is put at lastEnd, which already
    // includes the loops.
    auto seconds = [&](const AVFrame* f, int stream) {
        const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        const AVRational tb = fmt->streams[stream]->time_base;
        const int64_t start =
            fmt->streams[stream]->start_time != AV_NOPTS_VALUE ? fmt->streams[stream]->start_time : 0;
        return ts == AV_NOPTS_VALUE ? lastEnd : double(ts - start) * av_q2d(tb) + loopOffset;
    };

    auto onPicture = [&](AVFrame* f) {
        const double t = seconds(f, video.stream);
        const AVRational rate = av_guess_frame_rate(fmt, fmt->streams[video.stream], f);
        // A frame's length comes from the guessed rate, or is taken as 0.04 s when there is none.
        // The maximum keeps lastEnd from going back when sound already reached further.
        lastEnd = std::max(lastEnd, t + (rate.num > 0 ? av_q2d(av_inv_q(rate)) : 0.04));
        const double due = cardTime(t);
        // Files are held back here, before the costly conversion. Live inputs come at their own
        // pace and are delivered at once.
        if (target.loops && !WaitUntilDue(due)) return false;
        auto picture = std::make_shared<Picture>();
        picture->height = opt.lines;
        picture->uyvy.resize(size_t(picture->width) * 2 * picture->height);
        AVRational sar = f->sample_aspect_ratio.num ? f->sample_aspect_ratio
                                                    : fmt->streams[video.stream]->sample_aspect_ratio;
        const Placement p = PlaceIn43(f->width, f->height, sar.num, sar.den, picture->width, picture->height);
        // A placement that covers the whole frame is overwritten entirely by the scaler, so the
        // fill is skipped.
        if (p.width != picture->width || p.height != picture->height)
            FillBlack(picture->uyvy.data(), picture->uyvy.size()); // the bars
        // Keeps the same context while size and format stay the same, and replaces it when the
        // input changes them in mid-stream.
        sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), p.width, p.height,
                                   AV_PIX_FMT_UYVY422, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) return true; // a frame that cannot be converted is left out
        // The scaler writes straight into the picture at the placement's corner, with the stride
        // of the full line. With top 60 and left 0 it starts at byte 60 * 720 * 2 = 86400.
        uint8_t* dst[4] = {picture->uyvy.data() + size_t(p.top) * picture->width * 2 + size_t(p.left) * 2};
        int dstStride[4] = {picture->width * 2};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
        picture->number = decoded.fetch_add(1);
        Deliver(due, std::move(picture));
        return true;
    };

    auto onSound = [&](AVFrame* f) {
        const double t = seconds(f, sound.stream);
        lastEnd = std::max(lastEnd, t + double(f->nb_samples) / std::max(1, f->sample_rate));
        const double due = cardTime(t);
        // In a file with pictures their wait holds back the sound as well, since both come from
        // the same reading loop; sound alone has to wait for itself.
        if (target.loops && vi < 0 && !WaitUntilDue(due)) return false;
        // Rebuilt when rate, sample format or channel layout changes. If the setup fails, `swr` is
        // null again, so this chunk is left out and the next one tries anew.
        if (!swr || swrRate != f->sample_rate || swrFormat != f->format ||
            av_channel_layout_compare(&swrLayout, &f->ch_layout) != 0) {
            swr_free(&swr);
            AVChannelLayout stereo;
            av_channel_layout_default(&stereo, 2);
            if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kSoundRate, &f->ch_layout,
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(swr) < 0) {
                swr_free(&swr);
                return true;
            }
            swrRate = f->sample_rate;
            swrFormat = f->format;
            av_channel_layout_uninit(&swrLayout);
            av_channel_layout_copy(&swrLayout, &f->ch_layout);
        }
        // An upper bound that includes samples the resampler still holds back; `n` below is how
        // many it really wrote.
        const int room = swr_get_out_samples(swr, f->nb_samples);
        pcm.resize(size_t(std::max(room, 0)) * 2);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data())};
        const int n =
            swr_convert(swr, out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (n <= 0) return true;
        // Sound follows on from the previous chunk unless it has drifted by more than a few milliseconds
        // from where its time stamps put it.
        const int64_t at = int64_t(std::llround(due * kSoundRate));
        // The tolerance is 20 ms of samples. Chunks placed by their rounded time stamps alone
        // would miss ringEnd by a sample now and then, and AddSound would treat each miss as a
        // jump.
        if (soundAt < 0 || std::llabs(at - soundAt) > kSoundRate / 50) soundAt = at;
        AddSound(soundAt, pcm.data(), n);
        soundAt += n;
        return true;
    };

    // False comes back just when a wait was ended by a stop, which is why Play then returns true
    // without filling in `why`.
    auto drain = [&](Decoder& d, bool isVideo) {
        while (avcodec_receive_frame(d.ctx, frame) == 0) {
            const bool go = isVideo ? onPicture(frame) : onSound(frame);
            av_frame_unref(frame);
            if (!go) return false;
        }
        return true;
    };

    for (;;) {
        if (stop.load()) return true;
        err = av_read_frame(fmt, packet);
        // For a file, a read error at the end of its data, as a cut-off recording may give, counts
        // as the end too.
        if (err == AVERROR_EOF || (err < 0 && target.loops && avio_feof(fmt->pb))) {
            if (!target.loops) {
                why = "the stream ended";
                return false;
            }
            for (Decoder* d : {&video, &sound}) {
                if (!d->ctx) continue;
                // An empty packet makes the decoder give out the frames it was holding back, so
                // the last pictures are not lost. It then accepts nothing more until it is
                // flushed, which the next round needs.
                avcodec_send_packet(d->ctx, nullptr);
                if (!drain(*d, d == &video)) return true;
                avcodec_flush_buffers(d->ctx);
            }
            // On the first pass both are 0 if no frame came out; without this check such a file
            // would be rewound for ever.
            if (lastEnd <= loopOffset) {
                why = "the file holds no frame";
                return false;
            }
            if (av_seek_frame(fmt, -1, fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0,
                              AVSEEK_FLAG_BACKWARD) < 0) {
                why = "cannot go back to the start of the file";
                return false;
            }
            // Makes the next round's first frame start where this one ended. With firstTime 0.04
            // and lastEnd 10.04 the offset is 10.00, and the frame at 0.04 lands on 10.04.
            loopOffset = lastEnd - firstTime;
            continue;
        }
        if (err < 0) {
            why = ErrorText(err);
            return false;
        }
        Decoder* d = packet->stream_index == video.stream && video.ctx   ? &video
                     : packet->stream_index == sound.stream && sound.ctx ? &sound
                                                                         : nullptr;
        // Draining after each packet leaves the decoder ready for the next. Packets of streams not
        // in use are dropped.
        if (d) {
            avcodec_send_packet(d->ctx, packet);
            av_packet_unref(packet);
            if (!drain(*d, d == &video)) return true;
        } else {
            av_packet_unref(packet);
        }
    }
}

Source::Source(Options options) : state_(std::make_shared<State>()) {
    state_->opt = std::move(options);
    // An empty function would throw when called, so a missing clock becomes one that stands at 0.
    if (!state_->opt.now) state_->opt.now = [] { return 0.0; };
    state_->opt.lines = state_->opt.lines == 576 ? 576 : 480;
    state_->input = state_->opt.name;
    // The first bar splits the name: "v4l2:/dev/video0|alsa:default" takes pictures from the
    // camera and sound from the second part. The second Source gets copies of the other options,
    // and Name still returns the whole text.
    if (const auto bar = state_->opt.name.find('|'); bar != std::string::npos) {
        Options sound = state_->opt;
        sound.name = state_->opt.name.substr(bar + 1);
        sound_ = std::make_unique<Source>(std::move(sound));
        state_->input = state_->opt.name.substr(0, bar);
        state_->pictureOnly = true;
    }
    std::thread([s = state_] {
        s->Run();
        // `done` is set under the lock so that the destructor cannot miss the wake-up between its
        // check and its wait.
        std::lock_guard lock(s->mu);
        s->done.store(true);
        s->wake.notify_all();
    }).detach();
}

Source::~Source() {
    // Holding the lock while setting `stop` means a thread about to sleep either sees the flag or
    // gets the notification. The wait below releases the lock, which the thread needs to finish.
    std::unique_lock lock(state_->mu);
    state_->stop.store(true);
    state_->wake.notify_all();
    // The interrupt callback ends any wait inside the libraries at once. A read that blocks in the
    // operating system (a pipe whose writer went quiet) cannot be interrupted: after a while the thread
    // is left to end on its own when the read returns; it holds the state and then finds the stop flag.
    state_->wake.wait_for(lock, std::chrono::seconds(3), [&] { return state_->done.load(); });
}

const std::string& Source::Name() const {
    return state_->opt.name;
}

int Source::Lines() const {
    return state_->opt.lines;
}

// Reading consumes: with pictures due at 1.00, 1.04 and 1.08, a call for 1.05 returns the second
// and discards the first, and a later call for an earlier time still gets the second. Null means
// no signal or no picture due yet.
std::shared_ptr<const Picture> Source::PictureAt(double t) {
    std::lock_guard lock(state_->mu);
    auto& q = state_->queue;
    while (!q.empty() && q.front().first <= t) {
        state_->current = std::move(q.front().second);
        q.pop_front();
    }
    return state_->signal ? state_->current : nullptr;
}

bool Source::Signal() const {
    std::lock_guard lock(state_->mu);
    return state_->signal;
}

bool Source::HasSound() const {
    if (sound_) return sound_->HasSound();
    std::lock_guard lock(state_->mu);
    return state_->hasSound;
}

// `first` is the number of the first wanted sample on the card's time line, counted at `rate`.
// Samples the ring does not hold come out as silence, so `out` is always filled.
void Source::ReadSound(int16_t* out, size_t frames, int rate, uint64_t first) const {
    if (sound_) return sound_->ReadSound(out, frames, rate, first);
    std::lock_guard lock(state_->mu);
    const State& s = *state_;
    for (size_t i = 0; i < frames; ++i) {
        // Another rate is served by picking the sample at or just before the wanted time, without
        // interpolation: at half of kSoundRate, sample 3 reads ring sample 6.
        const int64_t j =
            rate == kSoundRate ? int64_t(first + i) : int64_t((first + i) * kSoundRate / uint64_t(rate));
        if (s.signal && j >= s.ringFrom && j < s.ringEnd) {
            const size_t slot = size_t(j % State::kRingFrames) * 2;
            out[2 * i] = s.ring[slot];
            out[2 * i + 1] = s.ring[slot + 1];
        } else {
            out[2 * i] = out[2 * i + 1] = 0;
        }
    }
}

std::string Source::Problem() const {
    std::lock_guard lock(state_->mu);
    return state_->problem;
}

// Follows pictures alone; sound does not move it, and a failure sets it back to -1.
double Source::DecodedUntil() const {
    std::lock_guard lock(state_->mu);
    return state_->decodedUntil;
}

uint64_t Source::PicturesDecoded() const {
    return state_->decoded.load();
}

} // namespace vistrel::media
