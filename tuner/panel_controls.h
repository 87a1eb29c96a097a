// The few control kinds of the tuner forms that Qt has no ready widget for: picture buttons with idle,
// down and up (hover) pictures, and the flat colour buttons with bold captions.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QPushButton>

namespace vistrel::tuner {

// What a picture button shows on its face.
enum class Glyph { Text, ArrowUp, ArrowDown, ArrowLeft, ArrowRight };

class TPictureButton : public QAbstractButton {
    Q_OBJECT
public:
    TPictureButton(const QString& name, Glyph glyph, const QString& text, QWidget* parent);
    // The three pictures, drawn once for the button's size.
    QPixmap IdlePicture, DownPicture, UpPicture;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void DrawPictures();
    Glyph glyph_;
};

// A flat button in a fixed colour (a Windows colour value, 0x00BBGGRR) with a bold caption.
class TColorButton : public QPushButton {
    Q_OBJECT
public:
    TColorButton(const QString& name, const QString& caption, unsigned colour, QColor textColour,
                 QWidget* parent);
};

// A Windows colour value (0x00BBGGRR) as a QColor.
QColor FromWindowsColour(unsigned colour);

} // namespace vistrel::tuner
