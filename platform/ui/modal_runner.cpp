/*
 * Runs a dialog in one of three ways, tried in this order: report it and reject it unseen, let the
 * installed responder answer it, or run its real event loop. The report and the responder live in
 * two process-wide slots that start empty. ScopedModalResponder fills the responder slot with a
 * call to its own Respond, which picks a rule, records the dialog and returns the code that Exec
 * passes to done().
 */
#include "platform/ui/modal_runner.h"

#include <QDialog>
#include <QMessageBox>
#include <QVariant>

namespace vistrel::ui {

namespace {
Responder& CurrentResponder() {
    static Responder responder;
    return responder;
}
ModalRunner::UnattendedReport& Unattended() {
    static ModalRunner::UnattendedReport report;
    return report;
}
} // namespace

int ModalRunner::Exec(QDialog& dialog) {
    if (const UnattendedReport report = Unattended()) {
        report(dialog.windowTitle(), DescribeText(dialog));
        dialog.done(0);
        return 0;
    }
    Responder& responder = CurrentResponder();
    if (!responder) return dialog.exec();
    // Copy: the responder may install another one while it runs (a dialog opening a dialog).
    Responder answer = responder;
    const int result = answer(dialog);
    // done() hides the dialog and emits finished/accepted/rejected like the end of a real exec().
    dialog.done(result);
    return result;
}

void ModalRunner::SetResponder(Responder responder) {
    CurrentResponder() = std::move(responder);
}

void ModalRunner::SetUnattended(UnattendedReport report) {
    Unattended() = std::move(report);
}

bool ModalRunner::HasResponder() {
    return static_cast<bool>(CurrentResponder());
}

QString ModalRunner::DescribeText(const QDialog& dialog) {
    if (auto* box = qobject_cast<const QMessageBox*>(&dialog)) return box->text();
    return dialog.property("shownText").toString();
}

ScopedModalResponder::ScopedModalResponder(int defaultResult) : defaultResult_(defaultResult) {
    ModalRunner::SetResponder([this](QDialog& d) { return Respond(d); });
}

// The installed function holds this object's address, so the slot must be emptied before the
// object goes. A responder installed earlier is not put back.
ScopedModalResponder::~ScopedModalResponder() {
    ModalRunner::SetResponder({});
}

void ScopedModalResponder::Answer(const QString& name, int result, std::function<void(QDialog&)> act) {
    rules_.push_back({name, result, std::move(act)});
}

int ScopedModalResponder::CountShown(const QString& name) const {
    int n = 0;
    for (const auto& s : shown_)
        if (s.objectName == name || s.className == name) ++n;
    return n;
}

// The record is filled before a rule acts, so it keeps the title and text as first shown. It is
// stored afterwards: a dialog opened from within act is recorded ahead of the one that opened it.
int ScopedModalResponder::Respond(QDialog& dialog) {
    ShownDialog record;
    record.objectName = dialog.objectName();
    record.className = QString::fromLatin1(dialog.metaObject()->className());
    record.title = dialog.windowTitle();
    record.text = ModalRunner::DescribeText(dialog);
    record.result = defaultResult_;
    bool matched = false;
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if (it->name != record.objectName && it->name != record.className) continue;
        if (it->act) it->act(dialog);
        record.result = it->result;
        matched = true;
        break;
    }
    if (!matched) ++unexpected_;
    shown_.push_back(record);
    return record.result;
}

} // namespace vistrel::ui
