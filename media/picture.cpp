/*
 * Fills UYVY buffers with black and works out where a source picture lands in a 4:3 frame,
 * comparing display shapes rather than pixel counts because the frame's own pixels need not be
 * square.
 */
#include "media/picture.h"

#include <algorithm>
#include <cmath>

namespace vistrel::media {

void FillBlack(uint8_t* uyvy, size_t bytes) {
    for (size_t i = 0; i + 1 < bytes; i += 2) uyvy[i] = 128, uyvy[i + 1] = 16;
}

Placement PlaceIn43(int srcWidth, int srcHeight, int sarNum, int sarDen, int frameWidth, int frameHeight) {
    Placement p{0, 0, frameWidth & ~1, frameHeight};
    if (srcWidth <= 0 || srcHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) return p;
    double sar = sarNum > 0 && sarDen > 0 ? double(sarNum) / sarDen : 1.0;
    // A picture already in a card's own shape without a stated aspect is a 4:3 picture.
    if ((sarNum <= 0 || sarDen <= 0) && srcWidth == 720 && (srcHeight == 480 || srcHeight == 576))
        sar = (4.0 / 3.0) * srcHeight / srcWidth;
    const double shape = sar * srcWidth / srcHeight; // display aspect of the picture
    constexpr double frameShape = 4.0 / 3.0;
    // Near enough to 4:3, the picture fills the frame without thin bars.
    if (std::abs(shape - frameShape) < 0.01) return p;
    if (shape > frameShape) {
        // A 1920x1080 picture has shape 1.778, so in a 720x480 frame its height is 480 * 1.333 /
        // 1.778 = 360 and its top 60.
        p.height = std::clamp(int(std::lround(frameHeight * frameShape / shape)), 2, frameHeight);
        p.top = (frameHeight - p.height) / 2;
    } else {
        p.width = std::clamp(int(std::lround(frameWidth * shape / frameShape)) & ~1, 2, frameWidth & ~1);
        p.left = ((frameWidth - p.width) / 2) & ~1;
    }
    return p;
}

} // namespace vistrel::media
