#include "playback/play_index.h"

#include "core/error_dialog.h"
#include "core/main_info.h"
#include "capture/capture_project.h"
#include "playback/capture_operation.h"
#include "playback/playback_control.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"

#include <QLabel>
#include <QString>
#include <cstdio>

using namespace vistrel;

TPlayMovieUseIndex PlayMovieUseIndex;

namespace {
void Error(int n) {
    OnUiThread([n] { ShowError(n); });
}
} // namespace

TPlayMovieUseIndex::TPlayMovieUseIndex() : compressed_(kFrameBufferBytes), decoded_(kFrameBufferBytes) {
    engineKind = TEngineKind::Index;
}

TPlayMovieUseIndex::~TPlayMovieUseIndex() {
    StopAudio();
}

int64_t TPlayMovieUseIndex::DueAfterMs(int64_t n, uint32_t rate, TPlaySpeed speed) {
    // Frame n is shown once the scaled time reaches n * 1000000 / rate ms, so the real time is that
    // divided by the speed, rounded up.
    const int64_t r = std::max<uint32_t>(1, rate);
    const int64_t scaled = (n * 1000000 + r - 1) / r;
    switch (speed) {
    case TPlaySpeed::Half:
        return scaled * 2;
    case TPlaySpeed::Quarter:
        return scaled * 4;
    case TPlaySpeed::Double:
        return (scaled + 1) / 2;
    case TPlaySpeed::Quadruple:
        return (scaled + 3) / 4;
    default:
        return scaled;
    }
}

bool TPlayMovieUseIndex::Open(bool withThumbnails) {
    Close();
    const std::string base = movieName.size() >= 4 ? movieName.substr(0, movieName.size() - 4) : movieName;
    videoIndexName = base + ".vdx";
    audioIndexName = base + ".adx";
    thumbnailsOnOpen = withThumbnails;
    position = 1;
    shownFrames = failedFrames = 0;
    audioOn = false;
    thumbnailCount = 10;
    thumbnailSize = 48;
    thumbnails.clear();

    captureFrameRate = CaptureProject && CaptureProject->FrameRate ? CaptureProject->FrameRate : 29970;
    framesPerSecond = captureFrameRate * 0.001;
    // The driver codes with its own concrete word (a preset resolved, the field bit set); the engine's
    // field only records what a dialog last asked for, and decoding with it loses most of the picture.
    codecValue = 0;
    if (CaptureProject) {
        codecValue = CaptureProject->GetCodecQualityWord();
        if (codecValue == 0) codecValue = CaptureProject->QualityWord;
    }
    const int32_t audioIndex = CaptureProject ? CaptureProject->AudioFormatIndex : 12;
    frameWidth = MainInfo ? MainInfo->VideoWidth : 352;
    frameHeight = MainInfo ? MainInfo->VideoHeight : 240;
    if (audioIndex < 12 && MainInfo) {
        channels = MainInfo->AudioChannels;
        samplesPerSecond = MainInfo->AudioSamplesPerSec;
        bitsPerSample = MainInfo->AudioBitsPerSample;
    }
    blockAlign = uint32_t(std::max(0, channels * bitsPerSample / 8));
    bytesPerSecond = blockAlign * uint32_t(std::max(0, samplesPerSecond));
    threeSecondsOfAudio = 3 * bytesPerSecond;
    inputFormat =
        vfw::VideoFormat::Extended(frameWidth, frameHeight, 16, vfw::kFccZOV2, codecValue, vfw::kFccZOVA);
    inputFormat.header.xPelsPerMeter = inputFormat.header.yPelsPerMeter = 1;
    fourcc = vfw::kFccZOV2;

    // Half-height wide frames are shown at full height.
    if (MainInfo && frameWidth == 704 && (frameHeight == 240 || frameHeight == 288)) {
        MainInfo->VideoHeight = frameHeight * 2;
        PlaybackHost().ResizeVideo(MainInfo->VideoWidth, MainInfo->VideoHeight, false);
    }
    // The fixed buffers hold a 480-line picture in 24 bits; a 576-line recording of the card needs more,
    // so the picture buffers grow to the frame (32-bit output included) up to the card's largest frame.
    if (frameWidth <= 0 || frameHeight <= 0 || frameWidth > kMaxFrameWidth || frameHeight > kMaxFrameHeight) {
        Error(26);
        return false;
    }
    const size_t pictureBytes =
        std::max<size_t>(kFrameBufferBytes, size_t(frameWidth) * size_t(frameHeight) * 4);
    if (decoded_.size() < pictureBytes) decoded_.resize(pictureBytes);
    decompressor_ = vfw::OpenDecompressor(vfw::kFccVIDC, inputFormat.header.compression);
    if (!decompressor_) {
        Error(52);
        return false;
    }
    decompressor_->SetSourceFile(prefix::MapPath(movieName));
    std::string err;
    if (!recording_.Open(prefix::MapPath(movieName), prefix::MapPath(videoIndexName),
                         prefix::MapPath(audioIndexName), &err) ||
        recording_.FrameCount() == 0) {
        recording_.Close();
        decompressor_.reset();
        Error(26);
        return false;
    }
    frameCount = int32_t(recording_.FrameCount());
    hasAudio = recording_.AudioBlockCount() > 0 && audioIndex < 12;
    if (MainInfo && MainInfo->MixerPresent && hasAudio) {
        audioBlockSize = recording_.AudioBlockSize();
        waveBufferSize = audioBlockSize;
        OnUiThread([] { EnableAudioControls(); });
    } else {
        OnUiThread([] { DisableAudioControls(); });
    }
    audioBytesPerFrame = uint32_t(uint64_t(samplesPerSecond) * blockAlign * 1000 / captureFrameRate);
    slider->Min = 1;
    slider->Max = std::max(1, frameCount.load() - 1);
    durationSeconds = frameCount.load() / framesPerSecond;
    frameInterval = 20;
    ChooseDisplayMethod();
    if (DDraw) {
        DDraw->CreatePlaybackSurface(frameWidth, frameHeight);
        if (displayMethod.load() == TDisplayMethod::Overlay) {
            DDraw->DestroyPlaybackOverlay();
            DDraw->CreatePlaybackOverlay(frameWidth, frameHeight);
        }
    }
    PlaybackHost().RefreshPlaybackControls();
    if (thumbnailsOnOpen) BuildThumbnails();
    slider->Enabled = true;
    state = TPlayState::Stopped;
    slider->SetPosition(slider->Min.load());
    ShowPosition(slider->Min.load());
    return true;
}

void TPlayMovieUseIndex::Close() {
    if (IsPlaying()) Stop();
    StopAudio();
    frameBitmapBits.clear();
    if (decompressor_ && begun_) decompressor_->End();
    begun_ = false;
    decompressor_.reset();
    state = TPlayState::Closed;
    recording_.Close();
}

int32_t TPlayMovieUseIndex::GetFrameCount() {
    frameCount = int32_t(recording_.FrameCount());
    return frameCount.load();
}

double TPlayMovieUseIndex::GetDuration() {
    durationSeconds = frameCount.load() / framesPerSecond;
    return durationSeconds;
}

void TPlayMovieUseIndex::RefreshLength() {
    if (state.load() == TPlayState::Closed) return;
    GetFrameCount();
    slider->Max = std::max(1, frameCount.load() - 1);
    GetDuration();
    PlaybackHost().RefreshPlaybackControls();
    if (!IsPlaying() && !held.load()) StartPlayThread();
}

bool TPlayMovieUseIndex::ReadFrameFor(bool rgb, int bits, int32_t n) {
    if (!decompressor_) return false;
    outputHeader = vfw::MakeOutputHeader(frameWidth, frameHeight, !rgb, uint16_t(rgb ? bits : 16));
    // Beginning sets the decoder up for the whole picture (its scratch frame included), far more work
    // than a frame of a still scene takes: it is done again only when the output changes (method
    // switch, snapshot) or a thumbnail pass borrowed the decoder.
    if (!begun_ || !(begunOutput_ == outputHeader)) {
        begun_ = decompressor_->Begin(inputFormat, outputHeader);
        if (!begun_) Error(50);
        begunOutput_ = outputHeader;
    }
    // The frame buffer keeps its capacity; its size is the frame's, so nothing is cleared per frame.
    if (n < 0 || !recording_.ReadFrame(uint32_t(n), compressed_)) {
        vfw::IndexEntry e;
        // A frame whose entry is not written yet gets a moment before it counts as failed.
        if (n >= 0 && recording_.VideoEntry(uint32_t(n), e) && e.size == 0) clock::Sleep(10);
        return false;
    }
    return true;
}

bool TPlayMovieUseIndex::DecodeFrame(bool rgb, int bits, bool applyEffect, int32_t n) {
    return ReadFrameFor(rgb, bits, n) && DecodeReadFrame(applyEffect);
}

bool TPlayMovieUseIndex::DecodeReadFrame(bool applyEffect) {
    const bool ok = decompressor_->Decompress(compressed_.data(), compressed_.size(), decoded_.data(),
                                              decoded_.size(), vfw::kDecompressHurryUp);
    if (!ok) return false;
    frameBits = decoded_.data();
    if (displayMethod.load() != TDisplayMethod::Bitmap) return true;
    if (!MakeFrameBitmap(outputHeader, frameBits)) {
        Error(26);
        return false;
    }
    if (applyEffect) ApplyEffect();
    return true;
}

void TPlayMovieUseIndex::ShowPosition(int32_t n) {
    const TDisplayMethod m = displayMethod.load();
    bool ok;
    if (m == TDisplayMethod::Overlay) {
        // The picture is decoded straight into the overlay where the overlay allows it, saving a copy
        // of the whole frame; otherwise through the frame buffer.
        if (!ReadFrameFor(false, 16, n)) {
            ok = false;
        } else {
            TDirectShow direct = TDirectShow::Unsupported;
            if (DDraw)
                direct = DDraw->ShowDecodedFrame([this](uint8_t* bits, size_t bytes) {
                    return decompressor_->Decompress(compressed_.data(), compressed_.size(), bits, bytes,
                                                     vfw::kDecompressHurryUp);
                });
            if (direct == TDirectShow::Unsupported)
                ok = DecodeReadFrame(false) && PresentDecoded(n, nullptr);
            else
                ok = direct == TDirectShow::Shown;
        }
    } else {
        // The bitmap method draws the decoded picture straight onto the screen where the screen's format
        // allows it, saving the bitmap and the frame surface between.
        TDirectShow direct = TDirectShow::Unsupported;
        if (DDraw && m == TDisplayMethod::Dib)
            direct = DDraw->ShowDecodedDib(
                frameWidth, frameHeight, [&](uint8_t* bits, size_t bytes, uint8_t* changedRows) {
                    return ReadFrameFor(false, 16, n) &&
                           decompressor_->DecompressOver(compressed_.data(), compressed_.size(), bits, bytes,
                                                         vfw::kDecompressHurryUp, changedRows, frameHeight);
                });
        if (direct == TDirectShow::Unsupported)
            ok = DecodeFrame(true, outputBits, false, n) && PresentDecoded(n, &outputHeader);
        else
            ok = direct == TDirectShow::Shown;
    }
    if (ok)
        ++shownFrames;
    else
        ++failedFrames;
}

void TPlayMovieUseIndex::PlayForward() {
    if (!BeginPlaying()) return;
    auto& clock = clock::Current();
    const int64_t t0 = clock.Micros();
    if (MainInfo && MainInfo->MixerPresent && hasAudio && speed.load() == TPlaySpeed::Normal)
        StartAudioAt(position.load());
    const int32_t s = position.load();
    ShowPosition(s);
    uint32_t frames = 1;
    const uint32_t rate = std::max<uint32_t>(1, captureFrameRate);
    int64_t shownMs = 0, lagMs = 0;
    while (IsPlaying()) {
        const TPlaySpeed sp = speed.load();
        const int64_t wallMs = ScaleBySpeed((clock.Micros() - t0) / 1000, sp);
        // The sound ran out (its three seconds, or the end of what is recorded) and has stopped.
        if (feeder_.TakeEnded()) audioOn = false;
        if (feeder_.TakeFinished() > 0) OnWaveDone();
        // While the sound plays the picture follows it, as in the file engine: a run of sound that began
        // late (its device refilled on a busy machine) does not leave the picture ahead of what is heard.
        // Without sound the picture goes on from where the sound left it.
        int64_t e;
        if (audioOn && sp == TPlaySpeed::Normal && samplesPerSecond > 0) {
            e = std::max(shownMs, soundBaseMs_ +
                                      int64_t(feeder_.PositionSamples() * 1000 / uint64_t(samplesPerSecond)));
            lagMs = wallMs - e;
        } else if (sp == TPlaySpeed::Normal) {
            e = std::max(shownMs, wallMs - lagMs);
        } else {
            e = wallMs;
            lagMs = 0;
        }
        shownMs = e;
        // The sound restarts where it is heard: however late the restart comes, nothing of it is skipped.
        if (resyncWanted_.exchange(false)) Resync(s, e);
        // The frame's exact duration: a whole-millisecond one (33 for 29.97 f/s) would run the picture 1%
        // ahead of the sound.
        const int64_t n = s + e * rate / 1000000;
        if (n < frameCount.load() && IsPlaying()) {
            if (n != position.load()) {
                position = int32_t(n);
                ShowPosition(int32_t(n));
                ++frames;
            }
            // Wait for the next frame instead of showing this one again and again.
            const int64_t dueMs = DueAfterMs(n - s + 1, rate, sp);
            WaitUntil(sp == TPlaySpeed::Normal ? clock.Micros() + (dueMs - e) * 1000 : t0 + dueMs * 1000);
        } else {
            // The last written frame is the one left on the screen.
            const int32_t last = frameCount.load() - 1;
            if (last >= 1 && position.load() != last) {
                position = last;
                ShowPosition(last);
                ++frames;
            }
            Stop();
        }
    }
    if (audioOn) StopAudio();
    const int64_t elapsed = (clock.Micros() - t0) / 1000;
    if (MainInfo && MainInfo->SHOWFPS && elapsed > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Playback rate=%.2f f/s", std::min(30.0, frames * 1000.0 / elapsed));
        OnUiThread([t = QString::fromLatin1(text)] {
            if (frmCaptureOperation) frmCaptureOperation->labelPlaybackRate->setText(t);
        });
    }
}

void TPlayMovieUseIndex::PlayBackward() {
    if (!BeginPlaying()) return;
    ShowPosition(position.load());
    auto& clock = clock::Current();
    const int64_t t0 = clock.Micros();
    const int32_t s = position.load();
    const uint32_t rate = std::max<uint32_t>(1, captureFrameRate);
    while (IsPlaying()) {
        const TPlaySpeed sp = speed.load();
        const int64_t k = ScaleBySpeed((clock.Micros() - t0) / 1000, sp) * rate / 1000000;
        if (k < 0 || !IsPlaying()) {
            Stop();
            break;
        }
        const int32_t next = k < s ? int32_t(s - k) : 1;
        if (next != position.load()) {
            position = next;
            ShowPosition(next);
        }
        // At frame 1 the loop only waits for the user to pause or stop.
        WaitUntil(t0 + DueAfterMs(k + 1, rate, sp) * 1000);
    }
}

// --- Audio -------------------------------------------------------------------------------------------

bool TPlayMovieUseIndex::StartAudioAt(int32_t frame, int64_t afterMs) {
    const uint64_t samples =
        uint64_t(std::max(0, frame)) * uint64_t(samplesPerSecond) * 1000 / captureFrameRate +
        uint64_t(std::max<int64_t>(0, afterMs)) * uint64_t(samplesPerSecond) / 1000;
    const uint64_t start = samples * blockAlign;
    soundBaseMs_ = std::max<int64_t>(0, afterMs);
    // The recorded audio ends with the last indexed frame's share of it.
    const uint64_t end =
        std::min<uint64_t>(start + threeSecondsOfAudio, uint64_t(frameCount.load()) * audioBytesPerFrame);
    return StartAudio(start, end);
}

bool TPlayMovieUseIndex::OpenWaveDevice() {
    if (blockAlign == 0 || blockAlign > waveBufferSize) return false;
    return feeder_.Open({channels, samplesPerSecond, bitsPerSample}, waveBufferSize);
}

bool TPlayMovieUseIndex::StartAudio(uint64_t start, uint64_t end) {
    if (start >= end || !OpenWaveDevice()) return false;
    if (!audioOn) audioStart = start;
    audioEnd = end;
    audioOn = feeder_.Play([this](uint64_t at, size_t bytes,
                                  uint8_t* out) { return recording_.ReadAudio(at, uint32_t(bytes), out); },
                           start, end);
    return audioOn;
}

void TPlayMovieUseIndex::OnWaveDone() {
    if (audioOn) resyncWanted_ = true;
}

void TPlayMovieUseIndex::Resync(int32_t fromFrame, int64_t playedMs) {
    if (!audioOn) return;
    // The device is emptied and kept: this happens on every finished buffer, and opening a device costs a
    // thread and its buffers (a real card's set-up besides).
    feeder_.Stop();
    audioOn = false;
    // At the play time, not at the start of the frame on the screen: that is up to a frame behind, and the
    // sound would trail the picture by it after every buffer.
    if (speed.load() == TPlaySpeed::Normal) StartAudioAt(fromFrame, playedMs);
}

void TPlayMovieUseIndex::OnWaveMessage(int) {
    // The feeder takes its device's done reports itself; a forwarded window message has nothing to do.
}

void TPlayMovieUseIndex::StopAudio() {
    feeder_.Close();
    audioOn = false;
}

void TPlayMovieUseIndex::BuildThumbnails() {
    thumbnails.clear();
    const int32_t count = frameCount.load();
    const int32_t step = std::max(1, count / std::max(1, thumbnailCount));
    thumbBuffer_.resize(decoded_.size());
    const vfw::BitmapInfoHeader out = vfw::MakeOutputHeader(frameWidth, frameHeight, false, 16);
    for (int32_t f = 1; f < count && int32_t(thumbnails.size()) < thumbnailCount; f += step) {
        TEffectImage im;
        std::vector<uint8_t> data;
        const bool ok =
            decompressor_ && recording_.ReadFrame(uint32_t(f), data) &&
            decompressor_->Begin(inputFormat, out) &&
            decompressor_->Decompress(data.data(), data.size(), thumbBuffer_.data(), thumbBuffer_.size()) &&
            vistrel::playback::ImageFromDib(out, thumbBuffer_.data(), thumbBuffer_.size(), im);
        if (!ok) {
            Error(26);
            Error(53);
            break;
        }
        thumbnails.push_back({vistrel::playback::ScaleImage(im, thumbnailSize, thumbnailSize), f});
    }
    begun_ = false;
    for (size_t i = 0; i < thumbnails.size(); ++i) PlaybackHost().SetPreviewIcon(int(i), thumbnails[i].image);
}
