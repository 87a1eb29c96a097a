// Writes pictures and sound into a standard file (Matroska, MP4 or AVI, chosen by the file's extension)
// with libavcodec's encoders: FFV1 (lossless), H.264 through libx264 where the libraries have it, or
// Motion JPEG; sound as 16-bit PCM, or AAC where the container wants it (MP4).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vistrel::media {

enum class InputPixels {
    UYVY,      // U Y0 V Y1, top-down
    BGR24Flip, // 24-bit bitmap rows, bottom-up, each padded to 4 bytes
};

struct WriterOptions {
    std::string codec = "ffv1"; // ffv1, h264 or mjpeg
    int crf = -1;               // h264 rate factor 0..51 (-1: the encoder's default); mjpeg: quality 2..31
    int width = 0, height = 0;
    InputPixels pixels = InputPixels::UYVY;
    int rateNum = 25, rateDen = 1; // frames per second as a fraction, kept exactly
    int soundRate = 0;             // 0: no sound
    int soundChannels = 2;         // 1 or 2, 16-bit interleaved
    // The cores the picture encoder may use where the stream it makes is the same whatever their number:
    // FFV1 codes its slices at once (their layout does not depend on the threads), Motion JPEG codes
    // whole pictures at once (each on its own, at a fixed quality). H.264 stays on one thread: its
    // threads would change the stream.
    int threads = 1;
};

class Writer {
public:
    Writer();
    ~Writer(); // an unfinished file is removed
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool Open(const std::filesystem::path& file, const WriterOptions& options, std::string* err);
    bool AddPicture(const uint8_t* pixels, std::string* err);
    bool AddSound(const int16_t* interleaved, int frames, std::string* err);
    // Flushes the encoders and closes the file; false (and the file removed) when that fails.
    bool Finish(std::string* err);
    // Closes and removes the file.
    void Abort();

    // Whether libavcodec has an encoder for the codec name ("h264" needs libx264).
    static bool HasEncoder(const std::string& codec);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vistrel::media
