#include "core/localise.h"

#include "core/inform_message.h"

#include <QAbstractButton>
#include <QAction>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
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

void ApplyCatalogueFont(QWidget& form) {
    if (!CatalogueActive() || !QFontDatabase::hasFamily(InformMessage->FontName)) return;
    QFont font = form.font();
    font.setFamily(InformMessage->FontName);
    form.setFont(font);
}

bool LocaliseForm(QWidget& form, std::initializer_list<LocaliseRow> rows) {
    if (!CatalogueActive()) return false;
    ApplyCatalogueFont(form);
    for (const LocaliseRow& row : rows) {
        QObject* control = &form;
        if (row.objectName && *row.objectName) {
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
    return true;
}

} // namespace vistrel::appcore
