// The error dialog: numbered catalogue errors in a red memo with an Exit button.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

class TdlgShowErrorMessage : public QDialog {
    Q_OBJECT
public:
    explicit TdlgShowErrorMessage(QWidget* parent = nullptr);
    // Clears the memo, adds error text n and, when extra is not empty, a line with one blank and extra.
    void ShowMessage(int n, const QString& extra);

    QPlainTextEdit* memoErrorMessage;
    QPushButton* btnExit;
};

// Shows error text n of the catalogue in the error dialog, modally (through the modal runner).
void ShowError(int n);
// The same with an extra text below the error text.
void ShowErrorWithText(int n, const QString& text);

namespace vistrel::appcore {
// While set (the program closing because the system asked it to), errors are written to standard error
// instead of waiting in a dialog for a user who may not be there.
void SetUnattended(bool on);
// The English text shown for an error number when no catalogue text is available (the catalogue not
// loaded yet, as for the screen-size test, or its file missing): a fixed text for the start-up errors,
// else "Error n".
QString BuiltInErrorText(int n);
} // namespace vistrel::appcore
