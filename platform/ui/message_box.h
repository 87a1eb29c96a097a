// Plain message boxes with the system's button sets and answer codes, run through the ModalRunner.
#pragma once

#include <QString>

class QWidget;

namespace vistrel::ui {

// Button sets (the values callers of the system pass).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
// Icons may be or-ed into the button set.
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

// Answer codes.
enum MessageResult : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

// Object name of every message box, for responders.
inline constexpr const char* kMessageBoxName = "MessageBox";

// Shows text with caption (empty caption: the application's name) and the buttons of `style` (a button
// set, optionally or-ed with an icon). Returns the answer code; closing the box without a button gives
// IDCANCEL where the set has Cancel, else IDOK/IDNO as the system does. Called from another thread than
// the interface thread, the box is shown there later and the call returns that answer at once.
int MessageBox(const QString& text, const QString& caption = QString(), unsigned style = MB_OK,
               QWidget* parent = nullptr);

} // namespace vistrel::ui
