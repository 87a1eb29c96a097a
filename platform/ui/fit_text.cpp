#include "platform/ui/fit_text.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace vistrel::ui {

namespace {

int LineWidth(const QFontMetrics& fm, QString line) {
    line.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return fm.horizontalAdvance(line);
}

// The caption as one line or as the best two, and the width it then takes.
std::pair<QString, int> Arrange(const QFontMetrics& fm, const QString& text, bool twoLines) {
    std::pair<QString, int> best{text, LineWidth(fm, text)};
    if (!twoLines) return best;
    for (qsizetype i = text.indexOf(' '); i >= 0; i = text.indexOf(' ', i + 1)) {
        const QString a = text.left(i), b = text.mid(i + 1);
        const int w = std::max(LineWidth(fm, a), LineWidth(fm, b));
        if (w < best.second) best = {a + '\n' + b, w};
    }
    return best;
}

} // namespace

void FitButtonCaption(QPushButton& button) {
    QString text = button.text();
    text.replace('\n', ' ');
    button.setFont(QFont()); // back to the inherited font before measuring again
    const int margin = button.style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button);
    const int room = button.width() - 2 * margin;
    QFont font = button.font();
    for (int step = 0; step < 8; ++step) {
        const QFontMetrics fm(font);
        const bool twoLines = 2 * fm.lineSpacing() + 4 <= button.height();
        const auto [arranged, width] = Arrange(fm, text, twoLines);
        const bool last = step == 7 || (font.pixelSize() > 0 ? font.pixelSize() : fm.height()) <= 8;
        if (width <= room || last) {
            button.setText(arranged);
            if (step > 0) button.setFont(font);
            return;
        }
        font.setPixelSize(std::max(8, (font.pixelSize() > 0 ? font.pixelSize() : fm.height()) - 1));
    }
}

} // namespace vistrel::ui
