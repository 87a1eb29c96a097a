/*
 * Runs a recording export on a detached worker thread while a progress dialog stays live on the
 * interface thread. Progress and the final result travel to the dialog as queued calls, and Cancel
 * travels back through a shared flag that the worker reads at each progress report.
 */
#include "playback/export_dialog.h"

#include "media/export.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/hand_over.h"
#include "platform/ui/message_box.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProgressDialog>

#include <atomic>
#include <memory>
#include <thread>

namespace vistrel::playback {

namespace {} // namespace

void StartExport(QWidget* parent, const std::string& in, const std::string& out,
                 std::function<void(bool, const QString&)> done) {
    auto* dialog = new QProgressDialog(QString("Exporting %1").arg(QString::fromStdString(out)), "Cancel", 0,
                                       100, parent);
    dialog->setObjectName("ExportProgress");
    dialog->setWindowTitle("Export");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAutoClose(false);
    // With auto-close and auto-reset off, reaching 100 leaves the dialog up until the finishing
    // call closes it.
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setValue(0);
    // The dialog lives on the interface thread, the work on its own thread; the two meet only through the
    // cancel flag and calls queued to the application, which look the dialog up through a QPointer.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(dialog, &QProgressDialog::canceled, dialog, [cancel] { cancel->store(true); });
    QPointer<QProgressDialog> guard(dialog);
    const auto from = prefix::MapPath(in), to = prefix::MapPath(out);
    std::thread([cancel, guard, from, to, out, done = std::move(done)] {
        std::string err;
        int shown = -1;
        const media::ExportResult result = media::ExportRecording(
            from, to, {},
            [&](uint32_t n, uint32_t total) {
                // Widened to 64 bits because n * 100 would overflow 32 bits above 42949672 frames;
                // 450 of 900 gives 50. Only a changed percentage is queued, so the interface
                // thread is not flooded with one call per frame.
                const int percent = int(uint64_t(n) * 100 / total);
                if (percent != shown) {
                    shown = percent;
                    ui::HandOver(nullptr, [guard, percent] {
                        if (guard) guard->setValue(percent);
                    });
                }
                return !cancel->load();
            },
            &err);
        const bool ok = result == media::ExportResult::Done;
        QString message = ok ? QString() : QString::fromStdString(err);
        // Everything is captured by value, since the worker's locals are gone by the time this
        // runs. A cancelled export shows no message box but still calls `done`, with false.
        auto finish = [guard, ok, result, message, out, done] {
            if (guard) guard->close();
            if (result == media::ExportResult::Failed)
                ui::MessageBox(QString("Cannot export to %1:\n%2").arg(QString::fromStdString(out), message),
                               QString(), ui::MB_OK | ui::MB_ICONERROR);
            if (done) done(ok, message);
        };
        ui::HandOver(nullptr, finish);
    }).detach();
}

} // namespace vistrel::playback
