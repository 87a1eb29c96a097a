/*
 * Paints the start-up picture in code, without an image file, and shows it in a borderless window
 * centred on the primary screen. The drawing function places the main parts by fractions of the
 * size it is given, and the window calls it with its own size on each repaint.
 */
#include "app/logo.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>

TfrmLogo::TfrmLogo(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmLogo"));
    setWindowTitle(QStringLiteral("Vistrel"));
    setFixedSize(478, 383);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        // The screen's own corner is added because a primary screen need not begin at 0,0. On a
        // 1920 x 1080 screen that does, the window lands at (1920 - 478) / 2 = 721 and (1080 -
        // 383) / 2 = 348.
        move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
}

void TfrmLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, DrawLogoPicture(size()));
}

QImage DrawLogoPicture(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();

    // Night-blue background with a soft light behind the set.
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(10, 22, 58));
    sky.setColorAt(1, QColor(2, 6, 20));
    // A new QImage has undefined pixels, so this first fill has to cover the whole picture.
    p.fillRect(image.rect(), sky);
    QRadialGradient glow(w / 2, h * 0.42, w * 0.45);
    glow.setColorAt(0, QColor(70, 130, 220, 120));
    glow.setColorAt(1, QColor(70, 130, 220, 0));
    p.fillRect(image.rect(), glow);

    // A television set: cabinet, screen with colour bars, two aerials.
    const QRectF cabinet(w * 0.27, h * 0.16, w * 0.46, h * 0.44);
    p.setPen(QPen(QColor(200, 210, 230), 3));
    p.drawLine(QPointF(w / 2, cabinet.top()), QPointF(w * 0.40, h * 0.05));
    p.drawLine(QPointF(w / 2, cabinet.top()), QPointF(w * 0.60, h * 0.05));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(48, 52, 64));
    p.drawRoundedRect(cabinet, 14, 14);
    // The lower margin is 30, not 14, to leave room for the two round knobs, whose centres lie 15
    // above the cabinet's lower edge.
    const QRectF screenRect = cabinet.adjusted(14, 14, -14, -30);
    static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    const qreal barWidth = screenRect.width() / 7;
    QPainterPath screenPath;
    screenPath.addRoundedRect(screenRect, 8, 8);
    p.save();
    p.setClipPath(screenPath);
    // Each bar is one pixel wider than its share, which hides the seams that fractional widths
    // leave with antialiasing. The clip cuts off the last bar's extra pixel and rounds the
    // corners; the restore afterwards frees the knobs and texts from it.
    for (int i = 0; i < 7; ++i)
        p.fillRect(
            QRectF(screenRect.left() + i * barWidth, screenRect.top(), barWidth + 1, screenRect.height()),
            bars[i].darker(110));
    p.restore();
    p.setBrush(QColor(120, 200, 120));
    p.drawEllipse(QPointF(cabinet.right() - 24, cabinet.bottom() - 15), 5, 5);
    p.setBrush(QColor(90, 96, 110));
    p.drawEllipse(QPointF(cabinet.right() - 44, cabinet.bottom() - 15), 5, 5);

    // Name and line below.
    QFont title(QStringLiteral("Sans Serif"));
    title.setPixelSize(int(h * 0.14));
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(255, 214, 60));
    p.drawText(QRectF(0, h * 0.62, w, h * 0.18), Qt::AlignCenter, QStringLiteral("Vistrel"));
    QFont line(QStringLiteral("Sans Serif"));
    line.setPixelSize(int(h * 0.045));
    p.setFont(line);
    p.setPen(QColor(200, 215, 240));
    p.drawText(QRectF(0, h * 0.80, w, h * 0.08), Qt::AlignCenter,
               QStringLiteral("Live TV  \u00b7  Capture  \u00b7  Time Shifting"));
    return image;
}
