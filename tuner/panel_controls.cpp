/*
 * Draws the tuner forms' buttons and converts their Windows colours. A picture button paints its
 * face and glyph into three pixmaps whenever it is resized, and painting then only picks the one
 * that matches the mouse state. The colour button leaves drawing to Qt through a style sheet whose
 * shades all derive from one face colour.
 */
#include "tuner/panel_controls.h"

#include <QPainter>
#include <QPainterPath>

namespace vistrel::tuner {

QColor FromWindowsColour(unsigned colour) {
    // Red is the lowest byte: 8454143 is 0x80FFFF, which gives red 255, green 255 and blue 128.
    // Bits above the low 24 are ignored.
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

TPictureButton::TPictureButton(const QString& name, Glyph glyph, const QString& text, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
    setObjectName(name);
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Makes Qt repaint the button when the mouse enters or leaves; paintEvent relies on that to
    // swap the hover picture in and out.
    setAttribute(Qt::WA_Hover);
}

void TPictureButton::resizeEvent(QResizeEvent*) {
    DrawPictures();
}

void TPictureButton::DrawPictures() {
    // A painter cannot work on a pixmap of no size, so an empty button gets pictures of a stand-by
    // size until it is resized.
    const QSize s = size().isEmpty() ? QSize(21, 19) : size();
    auto draw = [&](QColor face, QColor glyphColour, int shift) {
        QPixmap pm(s);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, s.height());
        g.setColorAt(0, face.lighter(130));
        g.setColorAt(1, face.darker(130));
        p.setPen(QPen(QColor(40, 40, 48), 1));
        p.setBrush(g);
        // The half-pixel inset centres the one-pixel pen on the outermost pixels, so the border is
        // neither blurred nor cut off.
        p.drawRoundedRect(QRectF(0.5, 0.5, s.width() - 1, s.height() - 1), 4, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(glyphColour);
        // Only the glyph moves with shift, not the face: one pixel right and down makes the button
        // look pressed.
        const QRectF r = QRectF(0, 0, s.width(), s.height()).translated(shift, shift);
        const QPointF c = r.center();
        const qreal a = std::min(r.width(), r.height()) * 0.28;
        QPolygonF tri;
        switch (glyph_) {
        case Glyph::ArrowUp:
            tri << QPointF(c.x() - a, c.y() + a * 0.6) << QPointF(c.x() + a, c.y() + a * 0.6)
                << QPointF(c.x(), c.y() - a * 0.7);
            break;
        case Glyph::ArrowDown:
            tri << QPointF(c.x() - a, c.y() - a * 0.6) << QPointF(c.x() + a, c.y() - a * 0.6)
                << QPointF(c.x(), c.y() + a * 0.7);
            break;
        case Glyph::ArrowLeft:
            tri << QPointF(c.x() + a * 0.6, c.y() - a) << QPointF(c.x() + a * 0.6, c.y() + a)
                << QPointF(c.x() - a * 0.7, c.y());
            break;
        case Glyph::ArrowRight:
            tri << QPointF(c.x() - a * 0.6, c.y() - a) << QPointF(c.x() - a * 0.6, c.y() + a)
                << QPointF(c.x() + a * 0.7, c.y());
            break;
        case Glyph::Text: {
            QFont f = font();
            f.setBold(true);
            // A 19-pixel-high button gets 12-pixel text; low buttons stop at 8.
            f.setPixelSize(std::max(8, s.height() - 7));
            p.setFont(f);
            p.setPen(glyphColour);
            p.drawText(r, Qt::AlignCenter, text());
            break;
        }
        }
        // The Text glyph leaves the polygon empty, having drawn itself already.
        if (!tri.isEmpty()) p.drawPolygon(tri);
        return pm;
    };
    IdlePicture = draw(QColor(70, 78, 96), QColor(220, 224, 232), 0);
    DownPicture = draw(QColor(40, 44, 56), QColor(255, 210, 80), 1);
    UpPicture = draw(QColor(90, 104, 132), QColor(255, 255, 255), 0);
}

void TPictureButton::paintEvent(QPaintEvent*) {
    if (IdlePicture.isNull()) DrawPictures();
    QPainter p(this);
    // The order matters: a held button is normally under the mouse too, so the pressed state is
    // tested before hover.
    const QPixmap& pm = isDown() ? DownPicture : underMouse() ? UpPicture : IdlePicture;
    p.drawPixmap(0, 0, pm);
}

TColorButton::TColorButton(const QString& name, const QString& caption, unsigned colour, QColor textColour,
                           QWidget* parent)
    : QPushButton(caption, parent) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    const QColor face = FromWindowsColour(colour);
    // The border, pressed and disabled shades are darkened from the face, so a new colour needs no
    // other change.
    setStyleSheet(
        QString("QPushButton { background-color: %1; color: %2; font-weight: bold; border: 1px solid "
                "%3; border-radius: 3px; }"
                "QPushButton:pressed { background-color: %4; }"
                "QPushButton:disabled { color: %5; }")
            .arg(face.name(), textColour.name(), face.darker(160).name(), face.darker(125).name(),
                 face.darker(150).name()));
}

} // namespace vistrel::tuner
