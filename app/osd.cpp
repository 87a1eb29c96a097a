/*
 * Pure calculations with no stored state: the caller passes sizes, settings and texts in and puts
 * the results on its own widgets. The layout carries panel names with the rectangles so that they
 * can be matched to widgets. The stepping code keeps picture values in 0..255, and a separate
 * conversion gives the decoder its own form, so the two scales must not be mixed.
 */
#include "app/osd.h"

#include <algorithm>

namespace vistrel::app {

// Works on a grid of 16 columns and 14 rows. Products are taken before dividing, so little is lost
// to truncation: with H = 480 a row is 34 high and brightness starts at 102.
std::array<OsdPlace, 18> LayoutOsd(int P, int H, bool largeFonts) {
    const int g = largeFonts ? 26 : 24;
    const int row = H / 14;
    // The divisor grows with large fonts, so the pixel size shrinks: 480 gives 20 normally and 18
    // with large fonts.
    const int itemFont = H / g;
    const int inputFont = H / (g + 2);
    const int lineFont = H / (g - 4);
    auto picture = [&](const char* name, const char* bar, const char* value, int top) {
        return std::array<OsdPlace, 3>{OsdPlace{name, QRect(0, top, 4 * P / 16, row), itemFont},
                                       OsdPlace{bar, QRect(5 * P / 16, top, 8 * P / 16, row), itemFont},
                                       OsdPlace{value, QRect(14 * P / 16, top, P / 16, row), itemFont}};
    };
    const auto b = picture("panelBrightness", "panelBarBrightness", "panelValueBrightness", 3 * H / 14);
    const auto c = picture("panelContrast", "panelBarContrast", "panelValueContrast", 5 * H / 14);
    const auto s = picture("panelSaturation", "panelBarSaturation", "panelValueSaturation", 7 * H / 14);
    const auto h = picture("panelHue", "panelBarHue", "panelValueHue", 9 * H / 14);
    const int inputTop = 11 * H / 14;
    return {b[0],
            b[1],
            b[2],
            c[0],
            c[1],
            c[2],
            s[0],
            s[1],
            s[2],
            h[0],
            h[1],
            h[2],
            OsdPlace{"panelVideoConnecter", QRect(0, inputTop, 4 * P / 16, row), inputFont},
            OsdPlace{"panelComposite", QRect(5 * P / 16, inputTop, 4 * P / 16, row), inputFont},
            OsdPlace{"panelSVideo", QRect(9 * P / 16, inputTop, 3 * P / 16, row), inputFont},
            OsdPlace{"panelTuner", QRect(12 * P / 16, inputTop, 4 * P / 16, row), inputFont},
            OsdPlace{"labelChannelName", QRect(3 * P / 16, 3 * H / 28, 12 * P / 16, row), lineFont},
            OsdPlace{"panelDisplayStatus", QRect(0, inputTop, P, row), lineFont}};
}

// The clamp can leave the grid of eights: 252 goes up to 255, and the next step down gives 247.
int OsdStep(int value, bool right) {
    return std::clamp(value + (right ? 8 : -8), 0, 255);
}

uint8_t OsdDecoderValue(int item, int value) {
    switch (item) {
    case kOsdContrast:
    case kOsdSaturation:
        return uint8_t(value / 2);
    // Hue becomes a signed offset from the middle, stored as a byte: 128 gives 0, 255 gives 127
    // and 0 gives 128, which is -128. Adding 256 is needed because % keeps a negative sign.
    case kOsdHue:
        return uint8_t(((value - 128) % 256 + 256) % 256);
    default:
        return uint8_t(value);
    }
}

QString VideoStatusText(int mode, int connector, int width, const QString& standard, const QString& input,
                        const QString& channel, const QString& tunerText) {
    // Playback is tested first, so its text appears even at widths where live text is dropped.
    if (mode >= 6 && mode <= 9) return QStringLiteral("Playback  ");
    if (width <= 250) return QStringLiteral("  ");
    if (width <= 320) return "  " + standard;
    if (connector == 2) {
        if (width > 400) return "  " + standard + " (" + input + "=" + tunerText + "  CH=" + channel + ")";
        return "  " + standard + " (" + input + "  CH=" + channel + ")";
    }
    return "  " + standard + " (" + input + ")";
}

QString StatusAudioPart(bool stereoMode, bool haveStereoDecoder, bool decoderStereo, bool decoderSap) {
    if (stereoMode) {
        if (!haveStereoDecoder) return QStringLiteral("MTS     ");
        return decoderStereo ? QStringLiteral("Stereo  ") : QStringLiteral("Mono    ");
    }
    // Without a stereo decoder the missing SAP signal can't be detected, so no warning is given.
    if (!haveStereoDecoder || decoderSap) return QStringLiteral("SAP     ");
    return QStringLiteral("SAP (No Sound)");
}

// The unmuted case returns eight blanks, not an empty string, so the field still takes up room in
// the line.
QString StatusMutePart(bool muted, const QString& muteLabel) {
    return muted ? "  " + muteLabel : QString(8, QLatin1Char(' '));
}

QString StatusVolumePart(const QString& volumeLabel, int volume, int minVolume, int maxVolume) {
    // Without an audio processor there are no limits; the range then counts as 0..1 so the text
    // stays readable instead of dividing by zero.
    const int range = maxVolume > minVolume ? maxVolume - minVolume : 1;
    return volumeLabel + ":  " + QString::number((volume - minVolume) * 100 / range) + "%";
}

} // namespace vistrel::app
