// The on-screen display of the video window as plain functions: where its panels go for a video panel
// of a given size, how the arrow keys move the selection and the picture values, what each value
// writes to the decoder, and the texts of the status label and the status line.
#pragma once

#include <QRect>
#include <QString>
#include <array>
#include <cstdint>

namespace vistrel::app {

struct OsdPlace {
    const char* name; // objectName of the panel
    QRect rect;
    int fontPixels;
};

// All OSD panels: for each picture item its name, bar and value panel (fill excluded), the input
// row, the channel label and the status line. P x H is the video panel's size.
std::array<OsdPlace, 18> LayoutOsd(int P, int H, bool largeFonts);

// Picture items of the OSD.
enum OsdItem : uint8_t {
    kOsdBrightness = 0,
    kOsdContrast = 1,
    kOsdSaturation = 2,
    kOsdHue = 3,
    kOsdInput = 4
};

inline int OsdPreviousItem(int item) {
    return item <= 0 ? 4 : item - 1; // 0 -> 4 -> 3 -> 2 -> 1 -> 0
}
inline int OsdNextItem(int item) {
    return item >= 4 ? 0 : item + 1;
}
// Left/Right on a picture value: 8 down or up, kept within 0..255.
int OsdStep(int value, bool right);
// The byte the decoder gets for a picture value.
uint8_t OsdDecoderValue(int item, int value);
// Width of an item's fill in a bar.
inline int OsdFillWidth(int value, int barWidth) {
    return value * barWidth / 256;
}
// The value text (0..31).
inline QString OsdValueText(int value) {
    return QString::number(value / 8);
}
// Input step on the input row: Right Composite -> S-Video -> Tuner -> Composite, Left the reverse.
inline int OsdNextInput(int input, bool right) {
    return right ? (input + 1) % 3 : (input + 2) % 3;
}

// labelVideoStatus: S standard text, C input text, N channel text, tuner text for wide windows, W the
// video width, mode the operating mode.
QString VideoStatusText(int mode, int connector, int width, const QString& standard, const QString& input,
                        const QString& channel, const QString& tunerText);

// Parts of the status line (ShowStatus).
QString StatusAudioPart(bool stereoMode, bool haveStereoDecoder, bool decoderStereo, bool decoderSap);
QString StatusMutePart(bool muted, const QString& muteLabel);
QString StatusVolumePart(const QString& volumeLabel, int volume, int minVolume, int maxVolume);

} // namespace vistrel::app
