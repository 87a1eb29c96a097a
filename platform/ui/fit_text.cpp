#include "platform/ui/fit_text.h"

#include <QFontInfo>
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
    // A style sheet decides the font when the button is polished: measure with that font, and give a
    // smaller size through the sheet too, or polishing would take it back.
    const QString sheet = button.property("fitBaseSheet").isValid()
                              ? button.property("fitBaseSheet").toString()
                              : button.styleSheet();
    button.setProperty("fitBaseSheet", sheet);
    button.setStyleSheet(sheet);
    button.setFont(QFont()); // back to the inherited font before measuring again
    button.ensurePolished();
    const int margin = button.style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button);
    const int room = button.width() - 2 * margin;
    QFont font = button.font();
    int pixels = QFontInfo(font).pixelSize();
    for (;;) {
        const QFontMetrics fm(font);
        const bool twoLines = 2 * fm.lineSpacing() + 4 <= button.height();
        const auto [arranged, width] = Arrange(fm, text, twoLines);
        if (width <= room || pixels <= 8) {
            button.setText(arranged);
            if (font != button.font()) {
                button.setFont(font);
                if (!sheet.isEmpty())
                    button.setStyleSheet(sheet +
                                         QStringLiteral(" QPushButton { font-size: %1px; }").arg(pixels));
            }
            return;
        }
        font.setPixelSize(--pixels);
    }
}

} // namespace vistrel::ui
