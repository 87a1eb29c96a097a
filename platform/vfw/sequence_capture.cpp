/*
 * Records a sequence of captured frames, with sound if asked for, into an AVI file and reports
 * progress through notifications. Begin creates the file and starts the audio feed, OnFrame is
 * then called for each picture and OnLost for missed ones, and End completes the file. The number
 * of frames written is the clock: it decides how much sound is due, which PullAudio fetches into
 * pending_ and hands to the writer in equal blocks. The parameter and status records are also
 * turned into flat little-endian words here, and the parameters back again.
 */
#include "sequence_capture.h"

#include <algorithm>
#include <cstdio>

namespace vistrel::vfw {

// The order of this list is the record layout, four bytes a word: numVideoRequested, at index 7,
// lands at byte 28. Parse has to list the fields in the same order, or the values change places.
std::vector<uint8_t> CaptureParms::Bytes() const {
    const uint32_t w[24] = {microSecPerFrame,
                            makeUserHitOK,
                            percentDropForError,
                            yield,
                            indexSize,
                            chunkGranularity,
                            usingDosMemory,
                            numVideoRequested,
                            captureAudio,
                            numAudioRequested,
                            keyAbort,
                            abortLeftMouse,
                            abortRightMouse,
                            limitEnabled,
                            timeLimit,
                            mciControl,
                            stepMciDevice,
                            mciStartTime,
                            mciStopTime,
                            stepCaptureAt2x,
                            stepCaptureAverageFrames,
                            audioBufferSize,
                            disableWriteCache,
                            streamMaster};
    std::vector<uint8_t> out(kBytes);
    for (int i = 0; i < 24; ++i) Put32(out.data() + 4 * i, w[i]);
    return out;
}

bool CaptureParms::Parse(const uint8_t* d, size_t n, CaptureParms& p) {
    // Null or short input leaves p as it was. Longer input is accepted and the extra bytes are
    // ignored; the values themselves are not checked.
    if (!d || n < kBytes) return false;
    uint32_t* w[24] = {&p.microSecPerFrame,
                       &p.makeUserHitOK,
                       &p.percentDropForError,
                       &p.yield,
                       &p.indexSize,
                       &p.chunkGranularity,
                       &p.usingDosMemory,
                       &p.numVideoRequested,
                       &p.captureAudio,
                       &p.numAudioRequested,
                       &p.keyAbort,
                       &p.abortLeftMouse,
                       &p.abortRightMouse,
                       &p.limitEnabled,
                       &p.timeLimit,
                       &p.mciControl,
                       &p.stepMciDevice,
                       &p.mciStartTime,
                       &p.mciStopTime,
                       &p.stepCaptureAt2x,
                       &p.stepCaptureAverageFrames,
                       &p.audioBufferSize,
                       &p.disableWriteCache,
                       &p.streamMaster};
    for (int i = 0; i < 24; ++i) *w[i] = Get32(d + 4 * i);
    return true;
}

// As in CaptureParms, position in the list is position in the record: currentVideoFrame, at index
// 10, lands at byte 40. The signed scroll values keep their bit pattern, so -1 is stored as
// 0xFFFFFFFF.
std::vector<uint8_t> CaptureStatus::Bytes() const {
    const uint32_t w[19] = {imageWidth,
                            imageHeight,
                            liveWindow,
                            overlayWindow,
                            scale,
                            uint32_t(scrollX),
                            uint32_t(scrollY),
                            usingDefaultPalette,
                            audioHardware,
                            capFileExists,
                            currentVideoFrame,
                            currentVideoFramesDropped,
                            currentWaveSamples,
                            currentTimeElapsedMs,
                            palette,
                            capturingNow,
                            lastError,
                            numVideoAllocated,
                            numAudioAllocated};
    std::vector<uint8_t> out(kBytes);
    for (int i = 0; i < 19; ++i) Put32(out.data() + 4 * i, w[i]);
    return out;
}

bool SequenceCapture::Begin(const Setup& setup, AudioFeed* audio) {
    setup_ = setup;
    // Everything counted during a sequence starts again here, so sound left over from an earlier
    // one cannot get into the new file.
    frames_ = dropped_ = elapsedMs_ = 0;
    audioPulled_ = 0;
    pending_.clear();
    finished_ = false;
    Notify(kCapStatCapInit, "Capture initialising");
    // Sound needs both the request in the parameters and a feed; without either one the file is
    // created with no audio stream.
    const bool withAudio = setup.parms.captureAudio != 0 && audio != nullptr;
    AviWriter::Config c;
    c.video = setup.video;
    // A frame time of 0 is raised to 1 microsecond for the file.
    c.microSecPerFrame = std::max<uint32_t>(setup.parms.microSecPerFrame, 1);
    c.hasAudio = withAudio;
    c.audio = setup.audio;
    c.maxFileBytes = setup.maxFileBytes;
    std::string why;
    if (!writer_.Create(setup.file, c, &why)) {
        Error(kCapErrFileOpen, "Cannot open capture file: " + why);
        return false;
    }
    audio_ = nullptr;
    if (withAudio) {
        // The feed is started once the file exists, so a failed Create leaves no input running. If
        // the feed does not start, audio_ stays null and the sequence goes on with pictures alone.
        if (audio->Start(setup.audio)) {
            audio_ = audio;
            // Rounds down to whole sample frames so that no block ends in the middle of one: with
            // blockAlign 4, 1002 bytes would become 1000. blockAlign must not be 0 here.
            blockBytes_ = kAudioBlockBytes / setup.audio.blockAlign * setup.audio.blockAlign;
        } else {
            Error(kCapErrAudio, "No audio: the sequence goes on without sound");
        }
    }
    open_ = true;
    Notify(kCapBegin, "Capture begins");
    Notify(kCapSeqMsgStop, "Press Escape to end capture");
    return true;
}

// upTo is the total number of bytes due since the start, not an increment. What the feed cannot
// deliver yet is asked for again on the next call, because audioPulled_ grows just by what was
// taken.
void SequenceCapture::PullAudio(uint64_t upTo, bool final) {
    if (!audio_) return;
    if (upTo > audioPulled_) {
        std::vector<uint8_t> buf(size_t(upTo - audioPulled_));
        size_t got = audio_->Read(buf.data(), buf.size());
        got -= got % setup_.audio.blockAlign;
        pending_.insert(pending_.end(), buf.begin(), buf.begin() + ptrdiff_t(got));
        audioPulled_ += got;
    }
    if (final && audioPulled_ < upTo) {
        // What the source could not deliver in time becomes silence, so that picture and sound end
        // together.
        const uint8_t silence = setup_.audio.bitsPerSample == 8 ? 0x80 : 0;
        pending_.insert(pending_.end(), size_t(upTo - audioPulled_), silence);
        audioPulled_ = upTo;
    }
    size_t at = 0;
    // Whole blocks only; the rest waits in pending_ for more sound. The test of blockBytes_ keeps
    // a size of 0 from looping forever.
    while (pending_.size() - at >= blockBytes_ && blockBytes_) {
        if (!writer_.AddAudio(pending_.data() + at, blockBytes_)) break;
        at += blockBytes_;
    }
    // The remainder goes out as one short block, and only at the end: IndexedRecording computes
    // positions from equal blocks and accepts a short one just as the last. It is not attempted
    // once the writer has reported an error.
    if (final && pending_.size() > at && writer_.Error() == AviWriteError::None) {
        if (writer_.AddAudio(pending_.data() + at, uint32_t(pending_.size() - at))) at = pending_.size();
    }
    // Bytes the writer did not take stay at the front of the queue, in order.
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(at));
}

// Returns false when the caller should stop sending frames: before Begin, after the limit, or once
// a write has failed. The file is still open in the last two cases, so End has to be called to
// complete it.
bool SequenceCapture::OnFrame(const CapturedFrame& frame) {
    if (!open_ || finished_) return false;
    if (!writer_.AddVideoFrame(frame.data, frame.size, frame.keyFrame)) {
        finished_ = true;
        Error(kCapErrWrite, writer_.Error() == AviWriteError::TooLarge ? "The capture file is full"
                                                                       : "Cannot write to the capture file");
        return false;
    }
    ++frames_;
    // Worked out from the total each time, so rounding does not add up: 30 frames of 33367
    // microseconds give 1001 ms, where 30 times a rounded 33 would give 990. The product needs 64
    // bits.
    elapsedMs_ = uint32_t(uint64_t(frames_) * setup_.parms.microSecPerFrame / 1000);
    if (audio_) {
        // Sound due for the pictures so far, cut to whole sample frames. With 30 frames of 33367
        // microseconds at 176400 bytes per second and blockAlign 4, 176578 bytes are due, which
        // becomes 176576.
        const uint64_t bytes = uint64_t(frames_) * setup_.parms.microSecPerFrame *
                               setup_.audio.avgBytesPerSec / 1000000 / setup_.audio.blockAlign *
                               setup_.audio.blockAlign;
        PullAudio(bytes, false);
    }
    char text[96];
    std::snprintf(text, sizeof text, "Captured %u frames (%u dropped) %u.%03u sec.", frames_, dropped_,
                  elapsedMs_ / 1000, elapsedMs_ % 1000);
    Notify(kCapStatVideoCurrent, text);
    // The frame that reaches the limit is already in the file. With a limit of 10 seconds and
    // 33367 microseconds a frame, that is frame 300, at 10.0101 seconds.
    if (setup_.parms.limitEnabled &&
        uint64_t(frames_) * setup_.parms.microSecPerFrame >= uint64_t(setup_.parms.timeLimit) * 1000000)
        finished_ = true;
    return !finished_;
}

void SequenceCapture::OnLost(uint32_t count) {
    // Lost frames are only counted. They add nothing to the file, to the elapsed time or to the
    // sound that is due.
    dropped_ += count;
}

bool SequenceCapture::End(uint32_t elapsedMs) {
    // Without a sequence in progress there is nothing to close, so a second End returns false and
    // sends no notifications.
    if (!open_) return false;
    open_ = false;
    if (audio_) {
        // Taken from the frame count before the writer is closed, as Close may lower that count.
        // The same formula as in OnFrame keeps the total in step with what was already pulled.
        const uint64_t bytes = uint64_t(frames_) * setup_.parms.microSecPerFrame *
                               setup_.audio.avgBytesPerSec / 1000000 / setup_.audio.blockAlign *
                               setup_.audio.blockAlign;
        // Stopped first: an input hands its last, partly filled buffer back when it stops.
        audio_->Stop();
        // The final pull fills any shortage with silence and empties the queue into the file, so
        // it has to come before the writer is closed.
        PullAudio(bytes, true);
    }
    const bool ok = writer_.Close();
    // The file may have given up frames to stay valid on a full disk.
    frames_ = writer_.VideoFrames();
    // The caller's measured time wins; 0 means none was given and keeps the time derived from the
    // frames.
    elapsedMs_ = elapsedMs ? elapsedMs : elapsedMs_;
    if (!ok) Error(kCapErrWrite, "The capture file could not be completed");
    const uint64_t total = uint64_t(frames_) + dropped_;
    // Reported only when the share is above the limit, not at it: with a limit of 10 percent and
    // 100 frames in total, 10 lost give 1000 > 1000, which is false, and 11 are reported. The
    // total test leaves out an empty sequence.
    if (total > 0 && dropped_ * 100 > total * setup_.parms.percentDropForError) {
        char t[96];
        std::snprintf(t, sizeof t, "%u of %llu frames dropped", dropped_, (unsigned long long)total);
        Error(kCapStatFramesDropped, t);
    }
    char text[96];
    std::snprintf(text, sizeof text, "Captured %u frames in %u.%03u sec.", frames_, elapsedMs_ / 1000,
                  elapsedMs_ % 1000);
    // Sent after a failed close too, so a listener sees the end of the sequence either way; the
    // result tells whether the file is complete.
    Notify(kCapStatCapFini, text);
    Notify(kCapEnd, "Capture ended");
    return ok;
}

// Also usable after End, when the counts of the last sequence are still held and capturingNow is
// 0.
CaptureStatus SequenceCapture::Status() const {
    CaptureStatus s;
    s.imageWidth = uint32_t(setup_.video.header.width);
    s.imageHeight = setup_.video.header.AbsHeight();
    s.capFileExists = 1;
    s.currentVideoFrame = frames_;
    s.currentVideoFramesDropped = dropped_;
    // Counts sample frames handed to the writer, not those still waiting in pending_: 10000 bytes
    // with blockAlign 4 are 2500. The test covers a status asked for before a sound format is set.
    s.currentWaveSamples =
        setup_.audio.blockAlign ? uint32_t(writer_.AudioBytes() / setup_.audio.blockAlign) : 0;
    s.currentTimeElapsedMs = elapsedMs_;
    s.capturingNow = open_ ? 1 : 0;
    s.audioHardware = audio_ ? 1 : 0;
    return s;
}

} // namespace vistrel::vfw
