// TPlayMovieUseVFW: plays finished AVI files through the AVI reading services. Frames come decoded in the
// format the display method needs; the picture is paced by the clock, or at normal speed with sound by
// the wave device's play position.
#pragma once

#include "platform/audio/wave_feeder.h"
#include "platform/vfw/avi_file.h"
#include "playback/play_movie_base.h"

#include <mutex>

class TPlayMovieUseVFW : public PlayMovieProjectBaseType {
public:
    TPlayMovieUseVFW();
    ~TPlayMovieUseVFW() override;

    void BuildThumbnails() override;
    void RefreshLength() override;
    double GetDuration() override { return durationSeconds; }
    bool Open(bool withThumbnails) override;
    void Close() override;
    void PlayForward() override;
    void PlayBackward() override;
    void ShowPosition(int32_t frame) override;
    int32_t GetFrameCount() override { return frameCount.load(); }
    bool DecodeFrame(bool rgb, int bits, bool applyEffect, int32_t frame) override;
    void StopAudio() override;
    void OnWaveMessage(int message) override;
    void OnWaveDone() override {}

    // Text of the rate label after a play loop ("Playback rate=29.9 f/s"); empty before.
    std::string PlaybackRateText() const;

    static constexpr int kMaxStreams = 50;
    static constexpr int kWaveBuffers = 16;
    static constexpr int kWaveBufferBytes = 16384;

    int32_t videoStreamNumber = -1;
    int32_t audioSource = -1;
    uint32_t sampleSize = 0;
    uint32_t audioBytesPerSecond = 0;
    uint32_t audioSamplesPerSecond = 0;
    std::atomic<uint32_t> playedSamples{0};
    std::atomic<uint32_t> audioStart{0}, audioEnd{0};
    int32_t videoStream = -1, audioStream = -1;
    int32_t streamCount = 0;

private:
    bool StartAudio(uint32_t start, uint32_t end);
    // Opens the frame reader for the output unless it is open for it already; false when it cannot.
    bool OpenReaderFor(bool rgb, int bits);
    // The rest of DecodeFrame for a frame the reader decoded (null: it failed).
    bool FinishFrame(const uint8_t* packed, bool applyEffect);
    bool OpenWaveDevice();
    void EndOfLoop(uint32_t frames, uint32_t elapsedMs);

    vistrel::vfw::AviFile file_;
    vistrel::vfw::AviFrameReader reader_;
    // What the open reader decodes to.
    struct ReaderRequest {
        bool rgb = false;
        int bits = 0;
        int32_t width = 0, height = 0;
        bool operator==(const ReaderRequest&) const = default;
    } readerRequest_;
    vistrel::vfw::BitmapInfoHeader decodedHeader_;
    vistrel::audio::WaveFeeder feeder_{kWaveBuffers};
    std::string rateText_;
};

extern TPlayMovieUseVFW PlayMovieUseVFW;
