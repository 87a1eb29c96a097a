/*
 * Opens an AVI file, chooses its streams and display method, and plays it forward with sound or
 * backward without. Open must succeed first, because the later steps rely on file_, videoStream
 * and the frame geometry it sets. Open and both play loops put frames on the screen through
 * ShowPosition, which keeps one reader open between frames. The loops do not count frames: they
 * work out the frame due from elapsed time, or from the samples the sound feeder has played, so a
 * late pass skips pictures instead of slowing down. A loop runs until the state leaves Playing and
 * then reports its rate through EndOfLoop.
 */
#include "playback/play_vfw.h"

#include "core/error_dialog.h"
#include "codec/zov2_tables.h"
#include "core/main_info.h"
#include "playback/capture_operation.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/message_box.h"

#include <QLabel>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

using namespace vistrel;

TPlayMovieUseVFW PlayMovieUseVFW;

namespace {
// Codes whose frames go to the UYVY overlay; everything else takes the DIB path.
constexpr uint32_t kOverlayCodes[] = {
    vfw::MakeFourcc("iv50"), vfw::MakeFourcc("iv41"), vfw::MakeFourcc("ZOV1"), vfw::MakeFourcc("ZOV2"),
    vfw::MakeFourcc("ZOVX"), vfw::MakeFourcc("UYVY"), vfw::MakeFourcc("cvid"),
};

// The text is turned into a QString before queuing, so the queued call does not depend on the
// caller's buffer.
void Box(const char* text) {
    OnUiThread([t = QString::fromLatin1(text)] { ui::MessageBox(t); });
}
void Error(int n) {
    OnUiThread([n] { ShowError(n); });
}

// Neither the card nor the codecs make a picture larger than this; a header that says more is damaged
// or hostile, and sizing the video window and its surfaces to it would take gigabytes.
constexpr uint32_t kMaxPictureSide = uint32_t(vistrel::codec::kMaxDimension);

// The size the header and every video stream format give, when one exceeds kMaxPictureSide.
std::optional<std::pair<uint64_t, uint64_t>> OversizedPicture(const vfw::AviFile& file) {
    const auto& info = file.FileInfo();
    if (info.width > kMaxPictureSide || info.height > kMaxPictureSide)
        return std::pair<uint64_t, uint64_t>{info.width, info.height};
    // The stream formats are checked as well as the file header, since the two are stored
    // separately and need not agree. A format that does not parse is passed over here.
    for (size_t s = 0; s < file.StreamCount(); ++s) {
        if (file.StreamInfo(s).type != vfw::kStreamVideo) continue;
        vfw::VideoFormat vf;
        if (!vfw::VideoFormat::Parse(file.StreamFormat(s), vf)) continue;
        // DIB sizes are signed. A negative width counts as 0, and the height is taken without its
        // sign because a negative one marks top-down rows.
        const uint64_t w = uint64_t(std::max<int64_t>(0, vf.header.width)), h = vf.header.AbsHeight();
        if (w > kMaxPictureSide || h > kMaxPictureSide) return std::pair<uint64_t, uint64_t>{w, h};
    }
    return std::nullopt;
}
} // namespace

TPlayMovieUseVFW::TPlayMovieUseVFW() {
    engineKind = TEngineKind::Avi;
}

TPlayMovieUseVFW::~TPlayMovieUseVFW() {
    // The feeder was given a read function that uses this object and file_, so the sound is closed
    // before the members are destroyed.
    StopAudio();
}

bool TPlayMovieUseVFW::Open(bool withThumbnails) {
    thumbnailsOnOpen = withThumbnails;
    position = 1;
    shownFrames = failedFrames = 0;
    audioOn = false;
    openFailed = false;
    thumbnailCount = 10;
    thumbnailSize = 48;
    thumbnails.clear();
    // The reader works on file_, so it is closed before the file.
    reader_.Close();
    file_.Close();
    aviName = movieName;
    std::string err;
    if (!file_.Open(prefix::MapPath(movieName), &err) || file_.StreamCount() == 0) {
        file_.Close();
        Error(26);
        return false;
    }
    // This stands before the first use of the size, so that neither the video window nor a surface
    // is sized from an oversized header.
    if (const auto big = OversizedPicture(file_)) {
        file_.Close();
        openFailed = true;
        const QString text = QStringLiteral("The picture size %1 x %2 is larger than %3 x %3.")
                                 .arg(big->first)
                                 .arg(big->second)
                                 .arg(kMaxPictureSide);
        OnUiThread([text] { ShowErrorWithText(26, text); });
        return false;
    }
    const auto& info = file_.FileInfo();
    frameWidth = int32_t(info.width);
    frameHeight = int32_t(info.height);
    // A zero scale or rate ends up as 30 frames per second. The interval below is cut to whole
    // milliseconds: 30000/1001 gives 29.97 frames per second and 33 ms.
    framesPerSecond = info.scale ? double(info.rate) / info.scale : 0;
    if (framesPerSecond <= 0) framesPerSecond = 30.0;
    frameInterval = int32_t(1000.0 / framesPerSecond);
    if (MainInfo) {
        MainInfo->VideoWidth = frameWidth;
        MainInfo->VideoHeight = frameHeight;
        PlaybackHost().ResizeVideo(frameWidth, frameHeight, false);
    }
    // Streams past kMaxStreams are ignored after the message; the file still opens with the ones
    // before them.
    streamCount = int32_t(std::min<size_t>(file_.StreamCount(), kMaxStreams));
    if (file_.StreamCount() > size_t(kMaxStreams)) Box("Exceeded maximum number of streams...");
    // -1 means no such stream. videoStreamNumber becomes the first video stream, videoStream the
    // first one a reader can open, and audioStream the first audio stream.
    videoStream = audioStream = videoStreamNumber = -1;
    for (int s = 0; s < streamCount; ++s) {
        const auto& si = file_.StreamInfo(size_t(s));
        if (si.type == vfw::kStreamVideo) {
            if (videoStreamNumber < 0) videoStreamNumber = s;
            fourcc = si.handler;
            vfw::AviFrameReader probe;
            // Trial opening with no particular output format. The probe is local, so it is gone
            // before reader_ opens the stream for playing.
            if (videoStream < 0 && probe.Open(file_, size_t(s), nullptr)) {
                videoStream = s;
                fourcc = si.handler ? si.handler : fourcc;
                vfw::VideoFormat vf;
                // The compression code in the format takes precedence over the stream's handler.
                // Uncompressed RGB has code 0 there, and then the handler stays.
                if (vfw::VideoFormat::Parse(file_.StreamFormat(size_t(s)), vf) && vf.header.compression)
                    fourcc = vf.header.compression;
            }
        } else if (si.type == vfw::kStreamAudio && audioStream < 0) {
            audioStream = s;
        }
    }
    if (videoStream < 0) {
        openFailed = true;
        file_.Close();
        Error(39);
        return false;
    }
    frameCount = int32_t(file_.StreamInfo(size_t(videoStream)).length);
    slider->Min = 1;
    // Frame numbers start at 0, so the last one is the count less one: 300 frames give a slider
    // from 1 to 299. The lower limit of 1 keeps the range valid for an empty or one-frame stream.
    slider->Max = std::max(1, frameCount.load() - 1);
    durationSeconds = frameCount.load() / framesPerSecond;
    hasAudio = audioStream >= 0;
    const bool audioControls = MainInfo && MainInfo->MixerPresent && hasAudio;
    OnUiThread([audioControls] { audioControls ? EnableAudioControls() : DisableAudioControls(); });

    const bool overlay =
        std::find(std::begin(kOverlayCodes), std::end(kOverlayCodes), fourcc) != std::end(kOverlayCodes);
    if (DDraw) DDraw->CreatePlaybackSurface(frameWidth, frameHeight);
    displayMethod = overlay ? TDisplayMethod::Overlay : TDisplayMethod::Dib;
    // An effect overrides the choice by codec, because FinishFrame builds the bitmap that effects
    // work on for this method alone.
    if (effectKind.load() != 0) displayMethod = TDisplayMethod::Bitmap;
    PlaybackHost().ShowVideoPanel(overlay);
    if (DDraw) {
        // The overlay of the previous file goes first, so a file on the DIB path does not keep an
        // old one.
        DDraw->DestroyPlaybackOverlay();
        if (overlay) DDraw->CreatePlaybackOverlay(frameWidth, frameHeight);
    }
    PlaybackHost().RefreshPlaybackControls();
    if (thumbnailsOnOpen) BuildThumbnails();
    slider->Enabled = true;
    state = TPlayState::Stopped;
    slider->SetPosition(slider->Min.load());
    // Showing the first frame also tests the output format: OpenReaderFor sets openFailed when no
    // reader opens for it, and the return value below passes that on. A frame that an open reader
    // cannot decode is merely counted in failedFrames.
    ShowPosition(slider->Min.load());
    return !openFailed;
}

// Playing and sound end before the reader and the file they read from are closed. In the Closed
// state BeginPlaying refuses to start a loop.
void TPlayMovieUseVFW::Close() {
    if (IsPlaying()) Stop();
    StopAudio();
    frameBitmapBits.clear();
    reader_.Close();
    file_.Close();
    state = TPlayState::Closed;
}

void TPlayMovieUseVFW::RefreshLength() {
    slider->Max = std::max(1, frameCount.load() - 1);
    PlaybackHost().RefreshPlaybackControls();
    BuildThumbnails();
}

bool TPlayMovieUseVFW::OpenReaderFor(bool rgb, int bits) {
    if (videoStream < 0) return false;
    const int32_t w = frameWidth, h = frameHeight;
    // A negative height asks for top-down rows, as the overlay path wants them; the other methods
    // get the usual bottom-up DIB. For 240 lines that is -240 against 240.
    const int32_t height = displayMethod.load() == TDisplayMethod::Overlay ? -h : h;
    // Opening the reader sets a decoder up and clears its picture buffers, far more work than a frame
    // of a still scene takes: the reader stays open from frame to frame while the same output is asked.
    const ReaderRequest request{rgb, rgb ? bits : 16, w, height};
    if (!reader_.IsOpen() || !(request == readerRequest_)) {
        reader_.Close();
        bool ok;
        // The reader may settle for another colour depth than asked. The real one is read later
        // from OutputHeader, while readerRequest_ keeps the depth asked for, so a fallback does
        // not cause a reopening at the next frame.
        if (rgb) {
            uint16_t got = 0;
            ok = reader_.OpenRgbWithFallback(file_, size_t(videoStream), w, height, uint16_t(bits), &got);
        } else {
            const vfw::BitmapInfoHeader want = vfw::MakeOutputHeader(w, height, true, 16);
            ok = reader_.Open(file_, size_t(videoStream), &want);
        }
        if (!ok) {
            Error(39);
            openFailed = true;
            return false;
        }
        readerRequest_ = request;
    }
    return true;
}

bool TPlayMovieUseVFW::DecodeFrame(bool rgb, int bits, bool applyEffect, int32_t n) {
    if (!OpenReaderFor(rgb, bits)) return false;
    return FinishFrame(reader_.GetFrame(uint32_t(std::max(0, n))), applyEffect);
}

// Takes a packed DIB, the header followed directly by the pixels, or null when decoding failed. On
// failure the reader is closed, which makes OpenReaderFor set up a fresh decoder for the next
// frame.
bool TPlayMovieUseVFW::FinishFrame(const uint8_t* packed, bool applyEffect) {
    if (!packed) {
        reader_.Close();
        return false;
    }
    decodedHeader_ = reader_.OutputHeader();
    // frameBits points into the packed picture and owns nothing, so it must not be used after that
    // memory is reused or released.
    frameBits = packed + vfw::BitmapInfoHeader::kBytes;
    if (displayMethod.load() != TDisplayMethod::Bitmap) return true;
    if (!MakeFrameBitmap(decodedHeader_, frameBits)) {
        Error(26);
        reader_.Close();
        return false;
    }
    if (applyEffect) ApplyEffect();
    return true;
}

// Shows frame n by the current display method and counts it as shown or failed. Without DDraw the
// overlay method also takes the general path of DecodeFrame and PresentDecoded, still with YUV
// output.
void TPlayMovieUseVFW::ShowPosition(int32_t n) {
    const TDisplayMethod m = displayMethod.load();
    if (m == TDisplayMethod::Bitmap) {
        // The effect is applied inside the presentation, after the frame became the working image.
        if (DecodeFrame(true, outputBits, false, n) && PresentDecoded(n, &decodedHeader_)) {
            ++shownFrames;
        } else {
            if (saveFrameRequest) Box("Snapshot Error");
            ++failedFrames;
        }
        return;
    }
    const bool rgb = m == TDisplayMethod::Dib;
    bool ok;
    if (rgb || !DDraw) {
        ok = DecodeFrame(rgb, outputBits, false, n) && PresentDecoded(n, &decodedHeader_);
    } else if (!OpenReaderFor(false, outputBits)) {
        ok = false;
    } else if (!reader_.ReadFrameData(uint32_t(std::max(0, n)))) {
        reader_.Close();
        ok = false;
    } else {
        // Straight into the overlay where it takes the picture as decoded, saving a copy of the frame.
        decodedHeader_ = reader_.OutputHeader();
        const TDirectShow direct = DDraw->ShowDecodedFrame(
            [this](uint8_t* bits, size_t bytes) { return reader_.DecodeReadFrame(bits, bytes); });
        // ReadFrameData has already fetched the compressed frame, so the fallback decodes it into
        // the reader's own buffer without reading the file again.
        if (direct == TDirectShow::Unsupported) {
            ok = FinishFrame(reader_.DecodeReadFrame(), false) && PresentDecoded(n, &decodedHeader_);
        } else {
            ok = direct == TDirectShow::Shown;
            if (!ok) reader_.Close();
        }
    }
    if (ok)
        ++shownFrames;
    else
        ++failedFrames;
}

void TPlayMovieUseVFW::PlayForward() {
    // Fails when a pause or stop came after the start was decided, and then nothing has been
    // touched yet.
    if (!BeginPlaying()) return;
    auto& clock = clock::Current();
    const int64_t t0 = clock.Micros();
    int64_t tPrev = t0;
    bool sound = false;
    // Sound is started at normal speed only. The frame position is converted to a time and that to
    // an audio sample: frame 30 at 30 frames per second is 1000 ms, or sample 44100 at 44.1 kHz.
    if (MainInfo && MainInfo->MixerPresent && hasAudio && speed.load() == TPlaySpeed::Normal) {
        const int64_t ms = file_.SampleToTime(size_t(videoStream), position.load());
        if (ms < 0) {
            position = 1;
        } else {
            const auto& ai = file_.StreamInfo(size_t(audioStream));
            const int64_t first = std::max<int64_t>(0, file_.TimeToSample(size_t(audioStream), ms));
            sound = StartAudio(uint32_t(first), ai.start + ai.length);
        }
    }
    // The starting frame stays fixed for the whole loop; later frames are s plus the frames due
    // since the start, so rounding errors do not add up.
    const int32_t s = position.load();
    ShowPosition(s);
    uint32_t frames = 1;
    const int64_t interval = int64_t(frameInterval.load()) * 1000;
    while (IsPlaying()) {
        if (clock.Micros() - tPrev < interval) {
            // The wait also ends early on a pause or stop. Its result is not needed because the
            // loop condition checks the state again.
            WaitUntil(tPrev + interval);
            continue;
        }
        // Set to the present time, not to the previous time plus one interval, so a late pass is
        // not followed by a burst of passes to catch up.
        tPrev = clock.Micros();
        if (feeder_.TakeEnded()) {
            // The end of the sound ends playback, even with frames left.
            audioOn = false;
            Stop();
            slider->SetPosition(slider->Max.load());
            break;
        }
        int64_t e;
        // While sound plays, it is the clock, which keeps the picture in step with it: 22050
        // samples at 44100 per second are 500 ms. Once the sound is off or the speed changes, the
        // system clock since t0 takes over.
        if (sound && audioOn && speed.load() == TPlaySpeed::Normal) {
            const uint64_t played = feeder_.PositionSamples();
            playedSamples = uint32_t(played);
            e = int64_t(played * 1000 / std::max<uint32_t>(1, audioSamplesPerSecond));
        } else {
            e = ScaleBySpeed((tPrev - t0) / 1000, speed.load());
        }
        // Adding the time of sample 0 cancels a stream that starts late, so k counts frames from
        // the loop's start. At 30 frames per second 500 ms give k = 15, and from s = 100 frame 115
        // is due.
        const int64_t k =
            file_.TimeToSample(size_t(videoStream), e + file_.SampleToTime(size_t(videoStream), 0));
        if (k >= 0 && s + k <= frameCount.load() - 1 && IsPlaying()) {
            // At slow speeds several passes can fall on the same frame, which is then not decoded
            // again.
            if (s + k != position.load()) {
                position = int32_t(s + k);
                ShowPosition(position.load());
                ++frames;
            }
        } else {
            // Skipping frames (fast speeds, a late pass) can step over the last one; the slider is put on
            // the last frame, so the picture must be that frame too.
            const int32_t last = frameCount.load() - 1;
            if (k >= 0 && last >= 1 && position.load() != last && IsPlaying()) {
                position = last;
                ShowPosition(last);
                ++frames;
            }
            Stop();
            slider->SetPosition(slider->Max.load());
        }
    }
    // Reached after a pause too, so the sound device does not outlive the loop.
    if (audioOn) StopAudio();
    EndOfLoop(frames, uint32_t((clock.Micros() - t0) / 1000));
}

// Works like PlayForward without sound, with the elapsed frames subtracted from the start. The
// first picture is shown before the clock starts, so its decoding time does not count.
void TPlayMovieUseVFW::PlayBackward() {
    if (!BeginPlaying()) return;
    ShowPosition(position.load());
    auto& clock = clock::Current();
    const int64_t t0 = clock.Micros();
    int64_t tPrev = t0;
    const int32_t s = position.load();
    uint32_t frames = 1;
    const int64_t interval = int64_t(frameInterval.load()) * 1000;
    while (IsPlaying()) {
        if (clock.Micros() - tPrev < interval) {
            WaitUntil(tPrev + interval);
            continue;
        }
        tPrev = clock.Micros();
        const int64_t e = ScaleBySpeed((tPrev - t0) / 1000, speed.load());
        const int64_t k =
            file_.TimeToSample(size_t(videoStream), e + file_.SampleToTime(size_t(videoStream), 0));
        if (k < 0 || !IsPlaying()) {
            Stop();
            break;
        }
        // Reaching the beginning holds at frame 1 and does not stop the loop: from s = 100, k = 40
        // gives frame 60 and k = 120 gives 1.
        const int32_t next = k < s ? int32_t(s - k) : 1;
        // Frame 1 stays on the screen until the user pauses or stops; it is not decoded again.
        if (next != position.load() || frames == 1) {
            position = next;
            ShowPosition(next);
            ++frames;
        }
    }
    EndOfLoop(frames, uint32_t((clock.Micros() - t0) / 1000));
}

void TPlayMovieUseVFW::EndOfLoop(uint32_t frames, uint32_t elapsedMs) {
    char text[64];
    // 300 frames in 10000 ms give 30.0; an elapsed time of 0 gives 0.0 instead of a division by
    // zero.
    std::snprintf(text, sizeof text, "Playback rate=%.1f f/s", elapsedMs ? frames * 1000.0 / elapsedMs : 0.0);
    rateText_ = text;
    if (MainInfo && MainInfo->SHOWFPS) {
        OnUiThread([t = QString::fromLatin1(text)] {
            // Checked inside the queued call, because the window may be gone by the time it runs.
            if (!frmCaptureOperation) return;
            frmCaptureOperation->labelPlaybackRate->setText(t);
            frmCaptureOperation->labelPlaybackRate->show();
        });
    }
}

std::string TPlayMovieUseVFW::PlaybackRateText() const {
    return rateText_;
}

bool TPlayMovieUseVFW::OpenWaveDevice() {
    const auto& si = file_.StreamInfo(size_t(audioStream));
    sampleSize = si.sampleSize;
    vfw::WaveFormat wf;
    // A sample size of 0 would divide by zero in the buffer size below, and one above the buffer
    // would round that size to 0.
    if (sampleSize < 1 || sampleSize > uint32_t(kWaveBufferBytes) ||
        !vfw::WaveFormat::Parse(file_.StreamFormat(size_t(audioStream)).data(),
                                file_.StreamFormat(size_t(audioStream)).size(), wf) ||
        !wf.IsValidPcm())
        return false;
    audioSamplesPerSecond = wf.samplesPerSec;
    audioBytesPerSecond = wf.avgBytesPerSec;
    // The buffer is rounded down to whole samples so that none is split between two buffers: 1000
    // bytes with 6-byte samples would give 996.
    return feeder_.Open({wf.channels, int(wf.samplesPerSec), wf.bitsPerSample},
                        uint32_t(kWaveBufferBytes) / sampleSize * sampleSize);
}

// start and end are sample numbers, end not included; an empty range or an unusable format returns
// false and PlayForward goes on silently by the system clock.
bool TPlayMovieUseVFW::StartAudio(uint32_t start, uint32_t end) {
    if (start >= end || audioStream < 0 || !OpenWaveDevice()) return false;
    // The stream is read sample-wise; the feeder counts bytes.
    const uint32_t size = sampleSize;
    const size_t stream = size_t(audioStream);
    auto read = [this, size, stream](uint64_t at, size_t bytes, uint8_t* out) {
        // Turns the feeder's byte position back into samples: with 4-byte samples, 4096 bytes at
        // 8000 are 1024 samples from number 2000. A short read counts as a failure.
        const uint32_t first = uint32_t(at / size), count = uint32_t(bytes / size);
        uint32_t got = 0, samples = 0;
        return file_.Read(stream, first, count, out, bytes, &got, &samples) && samples == count;
    };
    if (!audioOn) audioStart = start;
    audioEnd = end;
    audioOn = feeder_.Play(read, uint64_t(start) * size, uint64_t(end) * size);
    return audioOn;
}

void TPlayMovieUseVFW::OnWaveMessage(int) {
    // The feeder takes its device's done reports itself; a forwarded window message has nothing to do.
}

void TPlayMovieUseVFW::StopAudio() {
    feeder_.Close();
    audioOn = false;
}

void TPlayMovieUseVFW::BuildThumbnails() {
    thumbnails.clear();
    const int32_t count = frameCount.load();
    // Spreads the pictures over the file: 300 frames and 10 thumbnails give step 30 and frames 1,
    // 31 up to 271. A 5-frame file gets step 1 and frames 1 to 4.
    const int32_t step = std::max(1, count / std::max(1, thumbnailCount));
    for (int32_t f = 1; f < count && int32_t(thumbnails.size()) < thumbnailCount; f += step) {
        // A separate reader with its default output is used, so reader_ and its open format for
        // playing are left alone.
        vfw::AviFrameReader r;
        const uint8_t* packed =
            r.Open(file_, size_t(videoStream), nullptr) ? r.GetFrame(uint32_t(f)) : nullptr;
        if (!packed) {
            Box("Get AVI file info error!");
            break;
        }
        TEffectImage im;
        const auto& h = r.OutputHeader();
        if (!vistrel::playback::ImageFromDib(h, packed + vfw::BitmapInfoHeader::kBytes, h.DibImageBytes(),
                                             im)) {
            Box("Create DIB Bitmap Error");
            break;
        }
        thumbnails.push_back({vistrel::playback::ScaleImage(im, thumbnailSize, thumbnailSize), f});
    }
    // After a failure above, the thumbnails finished before it are still shown.
    for (size_t i = 0; i < thumbnails.size(); ++i) PlaybackHost().SetPreviewIcon(int(i), thumbnails[i].image);
}
