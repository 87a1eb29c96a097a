// What the driver's own tools and tests may look at besides the entry table: a snapshot of the driver's
// state (which resources a stream holds) and the video path.
#pragma once

#include <cstdint>

namespace vistrel::zovacap {

class VideoPath;

struct DriverStatus {
    bool open = false;          // the grab area exists (7321 … 7322)
    bool streamCreated = false; // threads and synchronisation objects exist
    bool streaming = false;
    bool streamFileOpen = false;
    bool deviceOpen = false; // the capture device is open
    uint32_t missedFields = 0;
    uint32_t lostFields = 0;
    uint8_t decoderAddress = 0;
    int32_t modelTag = -1;
};

DriverStatus Status();
VideoPath& Video();

} // namespace vistrel::zovacap
