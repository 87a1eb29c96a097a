// Picture geometry of the video window and the size choices of the main window.
#pragma once

#include "platform/video/video_facts.h"
#include <QRect>
#include <QSize>
#include <QString>

namespace vistrel::app {

// Standards 0, 1, 2 and 4 have 525 lines; the others 625.
using vistrel::video::Is525Line;

// The television-set frame around a picture of w x h: client width trunc(w / 352 * 414), height
// trunc(h / 240 * 255) + 40 for the tool strip.
QSize ClientSizeForPicture(int w, int h);
// The video panel inside a client area of cw x ch.
QRect VideoPanelRect(int cw, int ch);

// The size box: entry 0..5 under a line standard.
struct SizeEntry {
    int width, height, captureIndex;
    const char* text;
};
const SizeEntry& SizeBoxEntry(bool is525, int entry);
QString SizeEntryText(bool is525, int entry);

// Size box moves of the zoom buttons; -1 means "stays".
int SizeStepUpEntry(int entry);
int SizeStepDownEntry(int entry);

// The capture size index after a change between line standards.
int CaptureSizeIndexAfterStandardChange(int index, bool now525);

// ZoomVideo: the new picture size for a width step, limited by the screen, at least 80 x 60.
QSize ZoomedSize(int width, int step, bool is625, int screenW, int screenH);

// Centring of the video window right of the tuner panel and below the main window.
QPoint CentreBesideTunerPanel(int screenW, int screenH, int videoW, int videoH, int tunerW, int mainH);

} // namespace vistrel::app
