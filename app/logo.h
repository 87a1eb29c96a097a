// The start-up logo: a borderless picture in the middle of the screen while start-up checks the card.
#pragma once

#include <QWidget>

class TfrmLogo : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLogo(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The logo picture (also used by tests to look at it).
QImage DrawLogoPicture(const QSize& size);
