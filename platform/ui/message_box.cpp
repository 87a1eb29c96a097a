#include "platform/ui/message_box.h"

#include "platform/ui/hand_over.h"

#include "platform/ui/modal_runner.h"

#include <QApplication>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPushButton>
#include <QThread>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace vistrel::ui {

int MessageBox(const QString& text, const QString& caption, unsigned style, QWidget* parent) {
    struct ButtonSpec {
        QMessageBox::StandardButton button;
        int code;
    };
    std::vector<ButtonSpec> buttons;
    int escapeCode = IDOK;
    switch (style & 0xF) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        escapeCode = IDCANCEL;
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {
            {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        escapeCode = IDABORT;
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        escapeCode = IDCANCEL;
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        escapeCode = IDNO;
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        escapeCode = IDCANCEL;
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        escapeCode = IDOK;
        break;
    }

    // Windows belong to the interface thread. A worker's box is shown there later, and the worker goes
    // on at once with the answer of a box closed without a button: it must never wait for the user
    // while it may hold what the interface thread needs. A text already waiting is not queued again, so
    // a failure repeated on every frame gives one box.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        static std::mutex pendingLock;
        static std::set<QString> pending;
        {
            std::lock_guard g(pendingLock);
            if (!pending.insert(text).second) return escapeCode;
        }
        HandOver(nullptr, [text, caption, style] {
            MessageBox(text, caption, style, nullptr);
            std::lock_guard g(pendingLock);
            pending.erase(text);
        });
        return escapeCode;
    }

    QMessageBox box(parent);
    box.setObjectName(QString::fromLatin1(kMessageBoxName));
    box.setWindowTitle(caption.isEmpty() ? QApplication::applicationName() : caption);
    box.setText(text);
    switch (style & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    std::vector<std::pair<QAbstractButton*, int>> codes;
    for (const auto& b : buttons) {
        QPushButton* button = box.addButton(b.button);
        codes.emplace_back(button, b.code);
        if (b.code == escapeCode) box.setEscapeButton(button);
    }
    const bool answered = ModalRunner::HasResponder();
    const int result = ModalRunner::Exec(box);
    // A responder answers with our codes directly; a real box tells which button was clicked. A box
    // closed through its frame (no button) gives the escape answer, as the system does.
    if (answered) {
        for (const auto& c : codes)
            if (c.second == result) return result;
        return escapeCode;
    }
    for (const auto& c : codes)
        if (c.first == box.clickedButton()) return c.second;
    return escapeCode;
}

} // namespace vistrel::ui
