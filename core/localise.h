// Puts catalogue texts on a form's controls.
//
// A form lists (object name, list, index) rows; LocaliseForm finds each control by its objectName and
// sets its caption or hint from the catalogue. When the catalogue's file is missing nothing changes,
// so the form keeps its built-in English texts.
#pragma once

#include <QString>
#include <initializer_list>

class QWidget;
class QObject;

namespace vistrel::appcore {

enum class TextList { Caption, Button, Hint, Label, Error };
enum class TextTarget {
    Text, // button, label, check box, group box, menu, menu item caption; a form's window title
    Hint, // tool tip
};

struct LocaliseRow {
    const char* objectName; // nullptr or "" for the form itself
    TextList list;
    int index;
    TextTarget target = TextTarget::Text;
};

// True when the catalogue is loaded with its file (the forms then take its texts).
bool CatalogueActive();

// The text of a list.
QString CatalogueText(TextList list, int index);

// Sets a control's caption: the right setter for buttons, labels, group boxes, menus, actions, tab
// pages (the page's tab text) and windows.
void SetControlText(QObject* control, const QString& text);
void SetControlHint(QObject* control, const QString& text);

// Gives a form the catalogue's font (the one with its language's script) when the catalogue is active
// and the system has that font. Forms that set their texts themselves call it; LocaliseForm does.
void ApplyCatalogueFont(QWidget& form);

// Applies the rows when the catalogue is active: takes the catalogue's font name when the system has
// such a font, then sets each listed control's text. Rows naming a control the form does not have are
// skipped. Returns false when the catalogue was not active (nothing changed).
bool LocaliseForm(QWidget& form, std::initializer_list<LocaliseRow> rows);

} // namespace vistrel::appcore
