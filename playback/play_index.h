// TPlayMovieUseIndex: plays the time-shift recording while it is still being written. Frames and audio
// blocks are read at the offsets of the recording's ".vdx" and ".adx" index files and the ZOV2 frames
// (pictures or reference records into the stream file) are decompressed through the codec manager.
// The frame count is re-read from the growing video index, so playback can follow the live end.
#pragma once

#include "platform/audio/wave_feeder.h"
#include "platform/vfw/codec_manager.h"
#include "platform/vfw/index_files.h"
#include "playback/play_movie_base.h"

#include <mutex>

class TPlayMovieUseIndex : public PlayMovieProjectBaseType {
public:
    TPlayMovieUseIndex();
    ~TPlayMovieUseIndex() override;

    void BuildThumbnails() override;
    void RefreshLength() override;
    double GetDuration() override;
    bool Open(bool withThumbnails) override;
    void Close() override;
    void PlayForward() override;
    void PlayBackward() override;
    void ShowPosition(int32_t frame) override;
    int32_t GetFrameCount() override;
    bool DecodeFrame(bool rgb, int bits, bool applyEffect, int32_t frame) override;
    void StopAudio() override;
    void OnWaveMessage(int message) override;
    void OnWaveDone() override;

    static constexpr uint32_t kFrameBufferBytes = 1036800; // 720 x 480 x 3
    static constexpr int32_t kMaxFrameWidth = 720, kMaxFrameHeight = 576;
    static constexpr int kWaveBuffers = 16;

    std::string videoIndexName, audioIndexName;
    uint32_t codecValue = 0;
    uint32_t captureFrameRate = 29970; // thousandths of a frame per second
    vistrel::vfw::VideoFormat inputFormat;
    vistrel::vfw::BitmapInfoHeader outputHeader;
    int32_t channels = 1, samplesPerSecond = 11025, bitsPerSample = 8;
    uint32_t audioBlockSize = vistrel::vfw::kDefaultAudioBlockBytes;
    uint32_t waveBufferSize = vistrel::vfw::kDefaultAudioBlockBytes;
    uint32_t blockAlign = 1;
    uint32_t bytesPerSecond = 11025;
    uint32_t audioBytesPerFrame = 0;
    uint32_t threeSecondsOfAudio = 0;
    std::atomic<uint64_t> audioStart{0}, audioEnd{0};
    // Milliseconds from t0 after which the next frame is due (the pacing of the play loops).
    static int64_t DueAfterMs(int64_t framesFromStart, uint32_t frameRateMilli, TPlaySpeed speed);

private:
    // The sound at frame `frame`, or `afterMs` of play past it.
    bool StartAudioAt(int32_t frame, int64_t afterMs = 0);
    bool StartAudio(uint64_t start, uint64_t end);
    // Sets the decoder up for the output and reads frame n's data; false when it cannot be read.
    bool ReadFrameFor(bool rgb, int bits, int32_t n);
    // The rest of DecodeFrame: the frame read last into the frame buffer (and the effect image).
    bool DecodeReadFrame(bool applyEffect);
    bool OpenWaveDevice();
    void Resync(int32_t fromFrame, int64_t playedMs);

    vistrel::vfw::IndexedRecording recording_;
    std::unique_ptr<vistrel::vfw::Decompressor> decompressor_;
    bool begun_ = false;
    vistrel::vfw::BitmapInfoHeader begunOutput_; // the output of the last Begin
    std::vector<uint8_t> compressed_;
    std::vector<uint8_t> decoded_;
    std::vector<uint8_t> thumbBuffer_;
    vistrel::audio::WaveFeeder feeder_{kWaveBuffers};
    // The device finished a buffer; the play loop re-aligns the sound with the picture.
    std::atomic<bool> resyncWanted_{false};
    // The play time (ms past the frame play began at) where the running sound began.
    int64_t soundBaseMs_ = 0;
};

extern TPlayMovieUseIndex PlayMovieUseIndex;
