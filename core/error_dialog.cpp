/*
 * Reports numbered errors to the user, or to standard error while the program runs unattended.
 * Both public calls go through RunErrorDialog, which builds a new dialog for each error and lets
 * ShowMessage fill it. The text comes from the loaded catalogue when it has one for the number,
 * else from a small built-in table, so an error can be reported before the catalogue exists.
 */
#include "core/error_dialog.h"

#include "core/inform_message.h"
#include "core/localise.h"
#include "platform/ui/modal_runner.h"

#include <QApplication>
#include <cstdio>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

using namespace vistrel::appcore;

TdlgShowErrorMessage::TdlgShowErrorMessage(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgShowErrorMessage"));
    setWindowTitle(QStringLiteral("Error!"));
    memoErrorMessage = new QPlainTextEdit(this);
    memoErrorMessage->setObjectName(QStringLiteral("memoErrorMessage"));
    memoErrorMessage->setReadOnly(true);
    memoErrorMessage->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: red; color: white; font-size: 13px; font-weight: normal; }"));
    btnExit = new QPushButton(QStringLiteral("Exit"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    // As the default button, Exit also answers the Enter key.
    btnExit->setDefault(true);
    connect(btnExit, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memoErrorMessage);
    layout->addWidget(btnExit, 0, Qt::AlignHCenter);
    resize(360, 180);
    LocaliseForm(*this, {
                            {nullptr, TextList::Caption, 9},
                            {"btnExit", TextList::Button, 54},
                            {"btnExit", TextList::Hint, 54, TextTarget::Hint},
                        });
}

void TdlgShowErrorMessage::ShowMessage(int n, const QString& extra) {
    memoErrorMessage->clear();
    // InformMessage is null until a catalogue object is set, and ErrorText gives an empty string
    // for a number outside its list. Both cases end in the built-in text below.
    QString text = InformMessage ? InformMessage->ErrorText(n) : QString();
    // Without a catalogue text (catalogue not loaded yet, or its file missing) the user still learns
    // what went wrong.
    if (text.isEmpty()) text = BuiltInErrorText(n);
    memoErrorMessage->appendPlainText(text);
    if (!extra.isEmpty()) memoErrorMessage->appendPlainText(QStringLiteral(" ") + extra);
    // Keeps a copy of the whole shown text, extra line included, as a dynamic property that can be
    // read through QObject without knowing the memo.
    setProperty("shownText", memoErrorMessage->toPlainText());
    repaint();
}

namespace {
// Read once per error, after the text is composed: a change applies from the next error on, and a
// dialog already open still waits for its user.
bool unattended = false;

void RunErrorDialog(int n, const QString& text) {
    // The parent is null when no window of the program is active. The unique_ptr destroys the
    // dialog on both ways out.
    auto dialog = std::make_unique<TdlgShowErrorMessage>(QApplication::activeWindow());
    dialog->ShowMessage(n, text);
    // The dialog is built and filled even in this case, because the log line is taken from its
    // memo. A QApplication must therefore exist in unattended mode too.
    if (unattended) {
        // Nobody may be at the screen to press Exit: the error goes to the log and the work goes on.
        std::fprintf(stderr, "vistrel: %s\n", qPrintable(dialog->memoErrorMessage->toPlainText()));
        return;
    }
    vistrel::ui::ModalRunner::Exec(*dialog);
}
} // namespace

void vistrel::appcore::SetUnattended(bool on) {
    unattended = on;
}

void ShowError(int n) {
    RunErrorDialog(n, QString());
}

void ShowErrorWithText(int n, const QString& text) {
    RunErrorDialog(n, text);
}

namespace vistrel::appcore {

// The numbers have gaps, so the table is searched by number and not indexed: 8 finds the watchdog
// text, while 3 has no row and gives "Error 3.". The result is never empty, which ShowMessage
// relies on as its last resort.
QString BuiltInErrorText(int n) {
    struct Row {
        int n;
        const char* text;
    };
    // The errors that can end the start-up, possibly before the catalogue is loaded.
    static constexpr Row kStartup[] = {
        {1, "The video decoder of the card does not answer. Check that the card is seated and its driver "
            "installed."},
        {2,
         "The display system is missing or too old for the video overlay (version 4.06 or later is needed)."},
        {7, "Another live-video program of the card is running. Close it and start Vistrel again."},
        {8, "The card's watchdog program is running. Close it and start Vistrel again."},
        {10,
         "Vistrel needs a screen of at least 800 x 600 pixels. Choose a larger screen resolution and start "
         "Vistrel again."},
        {44,
         "The card's chip access library cannot be used, or this card model has no supported video decoder."},
        {65, "The display driver reports that the video input cannot be used in the current display mode."},
    };
    for (const auto& row : kStartup)
        if (row.n == n) return QString::fromLatin1(row.text);
    return QStringLiteral("Error %1.").arg(n);
}

} // namespace vistrel::appcore
