// The video source of the virtual card: deterministic UYVY pictures from what the decoder outputs
// (VideoState) and the field counter.
//
// The full frame is 720 pixels wide, 480 lines (525-line standards) or 576 lines (625-line standards);
// frame line y belongs to field y % 2. Its content, by frame line:
//   colour bars (75 %) — rotated by station for tuner pictures;
//   24..71   black strip (Y 16) across the width, carrying the frame code in lines 32..63: 20 cells of 32 x
//   32
//            from pixel 40 — cell 0 white (Y 235), cell 1 black (Y 16), cells 2..19 bits 0..17 of the frame
//            number k = field counter / 2 (least significant first); U = V = 128;
//   88..135  black strip carrying the source code in lines 96..127: 12 cells of 32 x 32 from pixel 40 —
//            cells 0 and 1 white, cell 2 black, cell 3 white, cells 4..11 bits 0..7 of the source number
//            (1 composite, 2 S-Video, 16 + n for station n of the environment); the lead-in differs from
//            the frame code's so that neither row reads as the other at any scale;
//   160..223 a 64-pixel box that moves 8 pixels per frame.
// The picture controls (brightness, contrast, saturation, hue) act on everything but the two code rows,
// which stay exact so that a picture can be identified after any processing. No signal gives noise.
//
// A station or input fed by a source (media/source.h) shows the source's picture instead, already in the
// frame's format; the picture controls act on all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vistrel::media {
struct Picture;
}

namespace vistrel::simcard {

struct VideoState {
    enum class Content { Noise, Black, Studio, Station, Source };
    Content content = Content::Noise;
    std::shared_ptr<const media::Picture> picture; // Content::Source: the source's newest picture
    int sourceNumber = 0;                          // the number drawn in the source code row
    int rotation = 0;                              // colour bar rotation (station pictures)
    bool is525 = true;                             // frame of 480 lines at 59.94 Hz, else 576 lines at 50 Hz
    bool colour = true;        // false: the decoder is on another colour family (black and white picture)
    uint8_t brightness = 0x80; // decoder register 0x0A (0x80 neutral)
    uint8_t contrast = 0x40;   // 0x0B (0x40 = gain 1)
    uint8_t saturation = 0x40; // 0x0C (0x40 = gain 1)
    int8_t hue = 0;            // 0x0D (signed, 128 = 180 degrees)
};

inline int FrameHeight(const VideoState& s) {
    return s.is525 ? 480 : 576;
}

// Where the picture comes from in the frame and how big it is.
struct PictureLayout {
    int width = 720; // output size in pixels (even widths; an odd width is rounded down)
    int height = 480;
    int srcLeft = 0; // the frame area shown, scaled into width x height
    int srcWidth = 720;
    int srcTop = 0; // in frame lines, or in field lines when `field` is 0 or 1
    int srcHeight = 480;
    int field = -1; // -1 both fields (frame lines); 0 or 1: only the frame lines of that field
};

// A full frame (or a field of it) at its natural size.
PictureLayout FullFrame(const VideoState& s);
PictureLayout OneField(const VideoState& s, int field);

// Renders the picture for field counter `fieldCounter` into dst (UYVY, `pitch` bytes per line).
void RenderPicture(const VideoState& state, uint32_t fieldCounter, const PictureLayout& layout, uint8_t* dst,
                   size_t pitch);
// A window of the same picture: `bytes` bytes from byte `firstByte` of each of its rows [firstRow,
// firstRow + rows), `pitch` apart in dst. The window must lie inside the picture.
void RenderPictureWindow(const VideoState& state, uint32_t fieldCounter, const PictureLayout& layout,
                         int firstRow, int rows, size_t firstByte, size_t bytes, uint8_t* dst, size_t pitch);

// The studio test picture of frame `frame` (field counter 2 × frame, so its frame code is `frame`) drawn at
// width × height as a recording would hold it, UYVY; 625-line when the height is 288 or 576.
inline std::vector<uint8_t> StudioFrame(int width, int height, uint32_t frame) {
    VideoState s;
    s.content = VideoState::Content::Studio;
    s.sourceNumber = 1;
    s.is525 = height != 288 && height != 576;
    PictureLayout l = FullFrame(s);
    l.width = width;
    l.height = height;
    std::vector<uint8_t> pic(size_t(width) * height * 2);
    RenderPicture(s, 2 * frame, l, pic.data(), size_t(width) * 2);
    return pic;
}

} // namespace vistrel::simcard
