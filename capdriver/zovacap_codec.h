// How the driver reaches the coder, the converters and the stream files of the codec library: the quality
// in force for compressed streams, a converter per output type, and the stream file of a stream.
#pragma once

#include "capdriver/zovacap_capture.h"
#include "capdriver/zovacap_vport.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vistrel::zovacap {

class CoderSettings {
public:
    // 7361: Q + 256 × F as set.
    uint32_t QualityWord() const;
    // 7362: false when Q or F lies outside its range.
    bool SetQuality(uint32_t q, uint32_t f);
    // 7363: preset 0–10 (above 10 means 5); returns the preset used.
    int SetPreset(int preset);

    // The converter of an output type for W × H pictures; empty for type 3 (the direct path).
    PictureConverter MakeConverter(uint32_t type, uint32_t width, uint32_t height);
    // The converters of a stream that codes on several threads, one for each (StreamParameters::
    // poolConverters): for ZOV2 as many as CodingThreads() when that is two or more; otherwise none.
    std::vector<PictureConverter> MakePoolConverters(uint32_t type, uint32_t width, uint32_t height);

private:
    mutable std::mutex mutex_;
    int q_ = 0, f_ = 0; // 0, 0 until a quality is set: Q 10, F 40
};

// The threads a stream codes ZOV2 on: the driver section's CodingThreads when set (1: on the capture
// worker alone, as always), else the machine's cores, at most four.
int CodingThreads();

// Opens the stream file of a new stream (directory and name from the driver section); null with the
// dispatcher status in *status on failure (an unsuitable directory is also shown in a message box).
std::unique_ptr<StreamSink> OpenStreamFile(HostLink& host, uint32_t* status);

} // namespace vistrel::zovacap
