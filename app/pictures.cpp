/*
 * Draws the program's pictures with QPainter at run time. A button picture is chosen by name and
 * painted on a transparent 40 x 40 canvas, with shared helpers for triangles and text; menu and
 * program icons are looked up through the same names. The television backdrop is separate: it
 * takes its size from the caller and its screen position from the shared video geometry. Within a
 * picture, later shapes cover earlier ones, and pen and brush changes stay in force until
 * replaced, so the drawing order matters.
 */
#include "app/pictures.h"

#include "app/video_geometry.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vistrel::app {

namespace {

// The fill is required: a new QPixmap has undefined content, and the unpainted parts must stay
// see-through.
QPixmap Canvas() {
    QPixmap p(40, 40);
    p.fill(Qt::transparent);
    return p;
}

// Fills the rectangle's full height with a triangle whose tip is at the middle of the right or
// left edge. It uses the painter's current brush and draws no outline, so the caller must set the
// brush first.
void Triangle(QPainter& g, QRectF r, bool right) {
    QPainterPath path;
    if (right) {
        path.moveTo(r.left(), r.top());
        path.lineTo(r.right(), r.center().y());
        path.lineTo(r.left(), r.bottom());
    } else {
        path.moveTo(r.right(), r.top());
        path.lineTo(r.left(), r.center().y());
        path.lineTo(r.right(), r.bottom());
    }
    path.closeSubpath();
    g.fillPath(path, g.brush());
}

// Centres the text on the whole canvas in the current pen colour. The bold font stays set on the
// painter afterwards.
void Text(QPainter& g, const QString& t, int px) {
    QFont f = g.font();
    f.setBold(true);
    f.setPixelSize(px);
    g.setFont(f);
    g.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, t);
}

} // namespace

// Pen and brush start as ink, and branches change them as needed. A name that matches no branch
// yields a fully transparent icon, not a null one.
QIcon ButtonPicture(const QString& name) {
    QPixmap pix = Canvas();
    QPainter g(&pix);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor ink(30, 60, 130), accent(200, 30, 30);
    g.setPen(QPen(ink, 2));
    g.setBrush(ink);
    if (name == "play") {
        Triangle(g, QRectF(12, 8, 20, 24), true);
    } else if (name == "reverse") {
        Triangle(g, QRectF(8, 8, 20, 24), false);
    } else if (name == "pause") {
        g.fillRect(QRectF(11, 8, 7, 24), ink);
        g.fillRect(QRectF(22, 8, 7, 24), ink);
    } else if (name == "stop") {
        g.fillRect(QRectF(10, 10, 20, 20), ink);
    } else if (name == "forward" || name == "backward") {
        // Both directions use the same two places, 4..20 and 18..34; only the way the triangles
        // point differs. The overlap of 2 joins them into one double arrow.
        const bool f = name == "forward";
        Triangle(g, QRectF(f ? 4 : 18, 10, 16, 20), f);
        Triangle(g, QRectF(f ? 18 : 4, 10, 16, 20), f);
    } else if (name == "stepforward" || name == "stepbackward") {
        // The two pictures mirror each other: forward has its triangle at 8..26 and bar at 28..32,
        // backward its bar at 8..12 and triangle at 14..32.
        const bool f = name == "stepforward";
        Triangle(g, QRectF(f ? 8 : 14, 10, 18, 20), f);
        g.fillRect(QRectF(f ? 28 : 8, 10, 4, 20), ink);
    } else if (name.endsWith("x")) { // speeds: "2x", "4x", "1/2x", "1/4x"
        // The longer fractions need the smaller font: "2x" has two characters and gets 16 pixels,
        // "1/2x" has four and gets 12.
        Text(g, name, name.size() > 2 ? 12 : 16);
    } else if (name == "open" || name == "close") {
        g.setBrush(QColor(230, 190, 80));
        g.drawRect(QRectF(6, 12, 28, 20));
        // The cross goes over the finished folder, so both names share one base picture.
        if (name == "close") {
            g.setPen(QPen(accent, 3));
            g.drawLine(QPointF(12, 16), QPointF(28, 30));
            g.drawLine(QPointF(28, 16), QPointF(12, 30));
        }
    } else if (name == "live" || name == "tv") {
        g.setBrush(QColor(60, 60, 60));
        g.drawRoundedRect(QRectF(5, 9, 30, 22), 3, 3);
        g.fillRect(QRectF(8, 12, 24, 16), QColor(90, 170, 240));
        g.drawLine(QPointF(14, 4), QPointF(20, 9));
        g.drawLine(QPointF(26, 4), QPointF(20, 9));
    } else if (name == "capture" || name == "record") {
        g.setBrush(QColor(60, 60, 60));
        g.drawRoundedRect(QRectF(4, 12, 22, 16), 3, 3);
        // The left-pointing triangle touches the camera body with its tip at x = 26 and forms the
        // lens. It must come before the record dot, which switches the brush to red.
        Triangle(g, QRectF(26, 13, 10, 14), false);
        if (name == "record") {
            g.setPen(Qt::NoPen);
            g.setBrush(accent);
            g.drawEllipse(QPointF(15, 20), 4, 4);
        }
    } else if (name == "timeshift") {
        g.setBrush(Qt::white);
        g.drawEllipse(QPointF(20, 20), 14, 14);
        g.drawLine(QPointF(20, 20), QPointF(20, 10));
        g.drawLine(QPointF(20, 20), QPointF(28, 24));
        g.setPen(Qt::NoPen);
        g.setBrush(accent);
        g.drawEllipse(QPointF(32, 8), 5, 5);
    } else if (name == "playback") {
        g.setBrush(QColor(60, 60, 60));
        g.drawRect(QRectF(6, 6, 28, 28));
        g.setBrush(Qt::white);
        Triangle(g, QRectF(15, 12, 12, 16), true);
    } else if (name == "fullscreen" || name == "window") {
        g.setBrush(Qt::NoBrush);
        g.drawRect(QRectF(5, 7, 30, 26));
        // The inner rectangle tells the two apart: it nearly fills the frame for full screen and
        // is a small centred one for the window.
        const QRectF in = name == "fullscreen" ? QRectF(8, 10, 24, 20) : QRectF(13, 14, 14, 12);
        g.fillRect(in, QColor(90, 170, 240));
    } else if (name == "wallpaper" || name == "nowallpaper") {
        g.fillRect(QRectF(4, 8, 32, 24), QColor(255, 0, 255));
        g.fillRect(QRectF(4, 28, 32, 4), QColor(60, 60, 60));
        if (name == "nowallpaper") {
            g.setPen(QPen(Qt::white, 3));
            g.drawLine(QPointF(8, 10), QPointF(32, 28));
        }
    } else if (name == "snapshot" || name == "frames") {
        g.setBrush(QColor(60, 60, 60));
        g.drawRoundedRect(QRectF(5, 12, 30, 20), 3, 3);
        g.fillRect(QRectF(12, 8, 10, 5), QColor(60, 60, 60));
        g.setBrush(Qt::white);
        g.drawEllipse(QPointF(20, 22), 6, 6);
        // The plus is drawn last so that it lies on top of the white lens.
        if (name == "frames") Text(g, "+", 14);
    } else if (name == "setup") {
        g.setBrush(QColor(120, 120, 120));
        // Draws eight teeth, 45 degrees apart. Save and restore make each turn start from the
        // untouched canvas; without them the shifts and angles would add up and the teeth would
        // leave the circle.
        for (int i = 0; i < 8; ++i) {
            g.save();
            g.translate(20, 20);
            g.rotate(45 * i);
            g.drawRect(QRectF(-3, -16, 6, 8));
            g.restore();
        }
        // The hub has radius 10 while the teeth begin 8 from the centre, so it covers their inner
        // ends and leaves no gap.
        g.drawEllipse(QPointF(20, 20), 10, 10);
        g.setBrush(Qt::white);
        g.drawEllipse(QPointF(20, 20), 4, 4);
    } else if (name == "autorec") {
        g.setBrush(Qt::white);
        g.drawRect(QRectF(6, 8, 28, 26));
        g.fillRect(QRectF(6, 8, 28, 7), accent);
        g.drawLine(QPointF(20, 24), QPointF(20, 18));
        g.drawLine(QPointF(20, 24), QPointF(26, 24));
    } else if (name == "ontop" || name == "notontop") {
        g.setBrush(Qt::white);
        g.drawRect(QRectF(6, 14, 20, 18));
        // The second square overlaps the first and looks like the front window; blue marks on top,
        // grey the opposite.
        g.setBrush(name == "ontop" ? QColor(90, 170, 240) : QColor(200, 200, 200));
        g.drawRect(QRectF(14, 6, 20, 18));
    } else if (name == "zoomin" || name == "zoomout") {
        g.setBrush(Qt::white);
        g.drawEllipse(QPointF(17, 17), 11, 11);
        g.setPen(QPen(ink, 4));
        g.drawLine(QPointF(25, 25), QPointF(35, 35));
        g.setPen(QPen(ink, 3));
        g.drawLine(QPointF(11, 17), QPointF(23, 17));
        // Only the upright stroke separates plus from minus; the lens, handle and level stroke are
        // common to both.
        if (name == "zoomin") g.drawLine(QPointF(17, 11), QPointF(17, 23));
    } else if (name == "osd") {
        Text(g, "OSD", 12);
    } else if (name == "minimize") {
        g.fillRect(QRectF(8, 28, 24, 5), ink);
    } else if (name == "exit") {
        g.setPen(QPen(accent, 4));
        g.drawLine(QPointF(10, 10), QPointF(30, 30));
        g.drawLine(QPointF(30, 10), QPointF(10, 30));
    }
    return QIcon(pix);
}

// Maps menu picture numbers to button pictures. The on and off forms have separate numbers, such
// as 6 and 26 for full screen and window. Other numbers give a null icon, so a caller can tell
// that there is no picture.
QIcon MenuPicture(int number) {
    switch (number) {
    case 6:
        return ButtonPicture("fullscreen");
    case 7:
        return ButtonPicture("wallpaper");
    case 24:
        return ButtonPicture("ontop");
    case 25:
        return ButtonPicture("notontop");
    case 26:
        return ButtonPicture("window");
    case 27:
        return ButtonPicture("nowallpaper");
    default:
        return QIcon();
    }
}

QPixmap TelevisionSet(int w, int h) {
    // A size of zero or less would give a null pixmap that can't be painted on, so each side is at
    // least 1.
    QPixmap pix(std::max(1, w), std::max(1, h));
    pix.fill(Qt::black);
    QPainter g(&pix);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient cabinet(0, 0, 0, h);
    cabinet.setColorAt(0, QColor(70, 70, 78));
    cabinet.setColorAt(1, QColor(28, 28, 34));
    g.setBrush(cabinet);
    g.setPen(QPen(QColor(110, 110, 120), 2));
    g.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 14, 14);
    // The screen recess comes from the same function as the video geometry, so a change there
    // moves the drawn frame too. The frame is widened by 3 on each side to stay visible around the
    // panel.
    const QRect panel = VideoPanelRect(w, h);
    g.setBrush(QColor(10, 10, 10));
    g.setPen(QPen(QColor(140, 140, 150), 1));
    g.drawRoundedRect(QRectF(panel).adjusted(-3, -3, 3, 3), 8, 8);
    // The knobs on the right.
    const int kx = panel.right() + (w - panel.right()) / 2;
    g.setBrush(QColor(150, 150, 160));
    for (int i = 0; i < 2; ++i) g.drawEllipse(QPointF(kx, panel.top() + 20 + i * 30), 5, 5);
    return pix;
}

QIcon ProgramIcon() {
    return ButtonPicture("tv");
}

} // namespace vistrel::app
