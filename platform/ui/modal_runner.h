// The one seam through which every modal dialog and message box of the application runs.
//
// In the running program Exec() is QDialog::exec(). A test installs a responder (ScopedModalResponder)
// that answers each dialog instead: it may act on the dialog's widgets first (fill an edit, tick a box,
// click a button) and then gives the result code the dialog's exec() would have returned. Every dialog
// shown through the seam is recorded (object name, class, title, text), so a test can check what the
// user would have seen. No test ever blocks on a dialog: with a responder installed nothing waits.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QDialog;

namespace vistrel::ui {

// What was shown through the seam.
struct ShownDialog {
    QString objectName; // the dialog's objectName ("dlgSetting", "dlgShowErrorMessage", "MessageBox")
    QString className;  // its C++ class as Qt knows it ("TdlgSetting", "QMessageBox")
    QString title;      // window title when shown
    QString text;       // a message box's text, or the text a dialog reports through Describe
    int result = 0;     // what Exec returned
};

// A responder answers one dialog: it may change the dialog's widgets, and returns the result code.
using Responder = std::function<int(QDialog& dialog)>;

class ModalRunner {
public:
    // Shows the dialog modally (or lets the installed responder answer it) and returns the result
    // code. When a responder answers, the dialog's done(result) has run, so accepted()/finished()
    // fire and the dialog is hidden exactly as after a real exec().
    static int Exec(QDialog& dialog);

    // Installs a responder (an empty function removes it). The responder sees every dialog.
    static void SetResponder(Responder responder);
    static bool HasResponder();

    // Dialog text for the record: message boxes report their text; other dialogs may set a dynamic
    // property "shownText" before they are run (the error dialog puts its memo text there).
    static QString DescribeText(const QDialog& dialog);

    // With nobody left to answer (the program is ending on a signal), a dialog is not shown at all:
    // its title and text go to report, and Exec gives 0 (rejected) at once. This comes before any
    // responder. An empty function ends it.
    using UnattendedReport = std::function<void(const QString& title, const QString& text)>;
    static void SetUnattended(UnattendedReport report);
};

// Test helper: answers dialogs by object name or class name, records every dialog shown, and removes
// itself on destruction. A dialog no rule matches is answered with the default result (0: rejected)
// and recorded as unexpected, so a test can assert that nothing unforeseen was shown.
class ScopedModalResponder {
public:
    explicit ScopedModalResponder(int defaultResult = 0);
    ~ScopedModalResponder();
    ScopedModalResponder(const ScopedModalResponder&) = delete;
    ScopedModalResponder& operator=(const ScopedModalResponder&) = delete;

    // Answer dialogs whose objectName or class name equals `name` with `result`, after running
    // `act` on the dialog (when given). Later rules win over earlier ones for the same name.
    void Answer(const QString& name, int result, std::function<void(QDialog&)> act = {});

    const std::vector<ShownDialog>& Shown() const { return shown_; }
    int UnexpectedCount() const { return unexpected_; }
    // Number of dialogs shown with this object or class name.
    int CountShown(const QString& name) const;

private:
    struct Rule {
        QString name;
        int result;
        std::function<void(QDialog&)> act;
    };
    int Respond(QDialog& dialog);

    std::vector<Rule> rules_;
    std::vector<ShownDialog> shown_;
    int defaultResult_;
    int unexpected_ = 0;
};

} // namespace vistrel::ui
