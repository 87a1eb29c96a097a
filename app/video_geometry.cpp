#include "app/video_geometry.h"

#include <algorithm>

namespace vistrel::app {

QSize ClientSizeForPicture(int w, int h) {
    // The truncated frame may hold a panel one pixel short of the picture; the panel's size is taken as
    // the picture size again, so the frame is widened until the panel holds the picture whole.
    int cw = int(double(w) / 352.0 * 414.0), ch = int(double(h) / 240.0 * 255.0) + 40;
    const QRect panel = VideoPanelRect(cw, ch);
    if (panel.width() < w) ++cw;
    if (panel.height() < h) ++ch;
    return QSize(cw, ch);
}

QRect VideoPanelRect(int cw, int ch) {
    return QRect(int(double(cw) / 414.0 * 31.0), int(double(ch - 40) / 255.0 * 5.0),
                 int(double(cw) / 414.0 * 352.0), int(double(ch - 40) / 255.0 * 240.0));
}

namespace {
constexpr SizeEntry k525[] = {
    {160, 120, 4, "160x120"}, {176, 120, 4, "176x120"}, {320, 240, 4, "320x240"},
    {352, 240, 0, "352x240"}, {640, 480, 4, "640x480"}, {704, 480, 2, "704x480"},
};
constexpr SizeEntry k625[] = {
    {160, 120, 4, "160x120"}, {176, 144, 4, "176x144"}, {320, 240, 4, "320x240"},
    {352, 288, 1, "352x288"}, {640, 480, 4, "640x480"}, {704, 576, 3, "704x576"},
};
constexpr int kUp[] = {2, 3, 4, 4, 5, -1};
constexpr int kDown[] = {-1, -1, 0, 1, 2, 4};
} // namespace

const SizeEntry& SizeBoxEntry(bool is525, int entry) {
    entry = std::clamp(entry, 0, 5);
    return is525 ? k525[entry] : k625[entry];
}

QString SizeEntryText(bool is525, int entry) {
    return QString::fromLatin1(SizeBoxEntry(is525, entry).text);
}

int SizeStepUpEntry(int entry) {
    return entry >= 0 && entry <= 5 ? kUp[entry] : -1;
}

int SizeStepDownEntry(int entry) {
    return entry >= 0 && entry <= 5 ? kDown[entry] : -1;
}

int CaptureSizeIndexAfterStandardChange(int index, bool now525) {
    if (now525) return index == 3 ? 2 : 0;
    return index == 2 ? 3 : 1;
}

QSize ZoomedSize(int width, int step, bool is625, int screenW, int screenH) {
    // The factors are single precision, as the picture ratio always was.
    const float factor = is625 ? 0.818f : 0.682f;
    int w = width + step;
    int h = int(float(w) * factor);
    w = std::min(w, screenW);
    h = std::min(h, screenH);
    w = std::max(w, 80);
    h = std::max(h, 60);
    return QSize(w, h);
}

QPoint CentreBesideTunerPanel(int screenW, int screenH, int videoW, int videoH, int tunerW, int mainH) {
    return QPoint((screenW - (videoW + tunerW)) / 2 + tunerW, (screenH - (mainH + videoH)) / 2 + mainH);
}

} // namespace vistrel::app
