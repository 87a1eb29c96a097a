/*
 * Moves translated texts from the message catalogue onto a form's widgets. LocaliseForm drives the
 * work: it checks that a catalogue is active, switches the form's font family, looks up a text for
 * each row and hands it to the setter that suits the control, then lets the push buttons adapt to
 * their new captions. The font has to come first and the button pass last, because button widths
 * are measured from the final text in the final font.
 */
#include "core/localise.h"

#include "core/inform_message.h"
#include "platform/ui/fit_text.h"

#include <QAbstractButton>
#include <QAction>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QWidget>

namespace vistrel::appcore {

bool CatalogueActive() {
    return InformMessage && !InformMessage->FileMissing;
}

QString CatalogueText(TextList list, int index) {
    if (!InformMessage) return QString();
    switch (list) {
    case TextList::Caption:
        return InformMessage->CaptionText(index);
    case TextList::Button:
        return InformMessage->ButtonText(index);
    case TextList::Hint:
        return InformMessage->HintText(index);
    case TextList::Label:
        return InformMessage->LabelText(index);
    case TextList::Error:
        return InformMessage->ErrorText(index);
    }
    return QString();
}

void SetControlText(QObject* control, const QString& text) {
    if (!control) return;
    if (auto* action = qobject_cast<QAction*>(control)) {
        action->setText(text);
        return;
    }
    // Has to come before the isWindow() test below: a QMenu is a popup window, so it would
    // otherwise get a window title instead of its menu title.
    if (auto* menu = qobject_cast<QMenu*>(control)) {
        menu->setTitle(text);
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
        return;
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
        return;
    }
    if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
        return;
    }
    auto* widget = qobject_cast<QWidget*>(control);
    if (!widget) return;
    if (widget->isWindow()) {
        widget->setWindowTitle(text);
        return;
    }
    // A page of a tab widget shows its caption on its tab. The page's parent is the tab widget's
    // internal stack, whose parent is the tab widget.
    for (QObject* p = widget->parent(); p; p = p->parent()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
            // indexOf() finds the page itself but not a widget deeper inside it. For such a widget
            // the result is -1 and no text is set; the nearest tab widget ends the search either
            // way.
            const int i = tabs->indexOf(widget);
            if (i >= 0) tabs->setTabText(i, text);
            return;
        }
    }
    widget->setWindowTitle(text);
}

void SetControlHint(QObject* control, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(control))
        action->setToolTip(text);
    else if (auto* widget = qobject_cast<QWidget*>(control))
        widget->setToolTip(text);
}

namespace {
// Recurses because a widget in a nested layout still has the outer layout's widget as its parent,
// so looking at the top layout's own items would miss it.
bool InLayout(QLayout* layout, QWidget* w) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w) return true;
        if (item->layout() && InLayout(item->layout(), w)) return true;
    }
    return false;
}

// Push buttons whose caption in this language is wider than they are: a button in a layout asks for the
// width it needs; one placed by hand keeps its place and wraps or shrinks its caption.
void FitButtons(QWidget& form) {
    for (QPushButton* b : form.findChildren<QPushButton*>()) {
        if (b->text().isEmpty()) continue;
        b->ensurePolished(); // a style sheet may change the font the caption is measured in
        QString plain = b->text();
        // Measures what is drawn: "&Save" counts as "Save", and "A && B" as "A & B", since of a
        // doubled ampersand the second one is removed. Line breaks count as spaces, giving the
        // one-line width.
        plain.replace('\n', ' ').remove(QRegularExpression(QStringLiteral("&(?!&)")));
        const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        // For example, a 60 pixel text without icon and with margin 6 needs 60 + 0 + 12 + 4 = 76
        // pixels.
        const int need = b->fontMetrics().horizontalAdvance(plain) + icon + 2 * margin + 4;
        QWidget* parent = b->parentWidget();
        const bool inLayout = parent && parent->layout() && InLayout(parent->layout(), b);
        if (inLayout) b->setMinimumWidth(std::max(b->minimumWidth(), need));
        if (!inLayout && need > b->width()) ui::FitButtonCaption(*b);
    }
}
} // namespace

bool LocaliseForm(QWidget& form, std::initializer_list<LocaliseRow> rows) {
    if (!CatalogueActive()) return false;
    if (QFontDatabase::hasFamily(InformMessage->FontName)) {
        QFont font = form.font();
        font.setFamily(InformMessage->FontName);
        form.setFont(font);
    }
    for (const LocaliseRow& row : rows) {
        QObject* control = &form;
        if (row.objectName && *row.objectName) {
            // Searches for QObject rather than QWidget so that actions, which are not widgets, are
            // found too.
            control = form.findChild<QObject*>(QString::fromLatin1(row.objectName));
            if (!control) continue;
        }
        const QString text = CatalogueText(row.list, row.index);
        if (row.target == TextTarget::Hint)
            SetControlHint(control, text);
        else if (control == &form)
            form.setWindowTitle(text);
        else
            SetControlText(control, text);
    }
    FitButtons(form);
    return true;
}

} // namespace vistrel::appcore
