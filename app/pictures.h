// The pictures of the buttons, menus and the television-set frame, drawn here (no artwork files).
#pragma once

#include <QIcon>
#include <QPixmap>

namespace vistrel::app {
// A 40 x 40 button picture by name ("play", "pause", "camera", ...).
QIcon ButtonPicture(const QString& name);
// Menu pictures by their number in the image list (6, 7, 24, 25, 26, 27).
QIcon MenuPicture(int number);
// The television-set frame for a client area of w x h (the video panel's place is left dark).
QPixmap TelevisionSet(int w, int h);
// The program icon.
QIcon ProgramIcon();
} // namespace vistrel::app
