// A picture in the virtual card's own frame format: 720 pixels wide, 480 or 576 lines, UYVY, both fields
// woven. Sources deliver these; the card's renderer shows them as it shows its drawn stations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vistrel::media {

struct Picture {
    int width = 720;
    int height = 480;
    std::vector<uint8_t> uyvy; // width * 2 bytes a line
    uint64_t number = 0;       // count of pictures the source delivered before this one
};

// Black UYVY (Y 16, U = V = 128).
void FillBlack(uint8_t* uyvy, size_t bytes);

// Where a picture of `srcWidth` x `srcHeight` pixels with sample aspect `sarNum`/`sarDen` (0 unknown)
// lands in a 4:3 frame of `frameWidth` x `frameHeight`: the largest rectangle of the same shape, centred,
// bars on the other sides. Left and width are even, as UYVY pairs need.
struct Placement {
    int left = 0, top = 0, width = 0, height = 0;
};
Placement PlaceIn43(int srcWidth, int srcHeight, int sarNum, int sarDen, int frameWidth, int frameHeight);

} // namespace vistrel::media
