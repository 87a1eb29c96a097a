/*
 * Shows the progress of a channel scan and carries the user's Abort back to it. ShowAutoScanDialog
 * makes a new dialog and returns the one shared progress object, which passes its calls to
 * whatever dialog frmAutoScan points to at that moment. Abort just sets a flag: the scan has to
 * poll Aborted and call ProcessMessages in between, or the click never arrives. Finish, or Abort
 * itself, opens the way to Exit. Closing merely hides the dialog and clears AutoScanShown; the
 * object lives on until the next ShowAutoScanDialog replaces it.
 */
#include "tuner/auto_scan_dialog.h"

#include "core/localise.h"
#include "core/main_info.h"
#include "platform/ui/message_box.h"
#include "tuner/panel_controls.h"
#include "tuner/tuner_panel_host.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include <exception>

using vistrel::tuner::TColorButton;

bool AutoScanShown = false;
QPointer<TfrmAutoScan> frmAutoScan;

namespace {

constexpr unsigned kDialogColour = 11982507;
constexpr unsigned kButtonColour = 12615680;

// The scan keeps this for its whole run; it reaches whichever dialog is current, so a dialog freed by a
// nested scan (started from a key while the first one processed messages) is never touched again.
class AutoScanProgress final : public vistrel::tuner::ScanProgress {
public:
    void SetMaximum(int maximum) override {
        if (frmAutoScan) frmAutoScan->SetMaximum(maximum);
    }
    void Step() override {
        if (frmAutoScan) frmAutoScan->Step();
    }
    void SetStatus(const std::string& text) override {
        if (frmAutoScan) frmAutoScan->SetStatus(QString::fromStdString(text));
    }
    // Still answers after Exit, because the hidden dialog keeps its flag. Without a dialog the
    // answer is false.
    bool Aborted() override { return frmAutoScan && frmAutoScan->Aborted; }
    // The scan holds the interface thread, so button clicks are delivered during this call.
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    void Finish() override {
        if (frmAutoScan) frmAutoScan->Finish();
    }
};

AutoScanProgress progress;

} // namespace

TfrmAutoScan::TfrmAutoScan(QWidget* parent) : QDialog(parent) {
    setObjectName("frmAutoScan");
    setWindowTitle("Auto Scan");
    // No close icon: only Exit closes it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(517, 103);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, vistrel::tuner::FromWindowsColour(kDialogColour));
    setPalette(pal);

    ProgressBarStatus = new QProgressBar(this);
    ProgressBarStatus->setObjectName("ProgressBarStatus");
    ProgressBarStatus->setGeometry(12, 14, 400, 22);
    ProgressBarStatus->setRange(0, 100);
    ProgressBarStatus->setValue(0);
    ProgressBarStatus->setTextVisible(true);
    labelStatus = new QLabel(" ", this);
    labelStatus->setObjectName("labelStatus");
    labelStatus->setGeometry(12, 52, 400, 24);
    labelStatus->setStyleSheet("color: navy; font-weight: bold;");

    dbtnAbort = new TColorButton("dbtnAbort", "Abort", kButtonColour, Qt::white, this);
    dbtnAbort->setGeometry(430, 8, 73, 41);
    dbtnExit = new TColorButton("dbtnExit", "Exit", kButtonColour, Qt::white, this);
    dbtnExit->setGeometry(430, 54, 73, 41);
    connect(dbtnAbort, &QPushButton::clicked, this, &TfrmAutoScan::dbtnAbortClick);
    connect(dbtnExit, &QPushButton::clicked, this, &TfrmAutoScan::dbtnExitClick);

    Aborted = false;
    dbtnAbort->setEnabled(true);
    dbtnExit->setEnabled(false);
    using vistrel::appcore::TextList;
    using vistrel::appcore::TextTarget;
    vistrel::appcore::LocaliseForm(*this, {
                                              {nullptr, TextList::Caption, 12},
                                              {"dbtnAbort", TextList::Button, 64},
                                              {"dbtnAbort", TextList::Hint, 64, TextTarget::Hint},
                                              {"dbtnExit", TextList::Button, 54},
                                              {"dbtnExit", TextList::Hint, 54, TextTarget::Hint},
                                          });
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// Does not stop the scan itself; the scan sees the flag at its next poll. Exit is enabled at once,
// so the dialog can be closed before the scan has returned.
void TfrmAutoScan::dbtnAbortClick() {
    Aborted = true;
    dbtnAbort->hide();
    dbtnExit->setEnabled(true);
}

void TfrmAutoScan::dbtnExitClick() {
    CloseAutoScanDialog();
    vistrel::tuner::Host().ShowSetupDialogAgain();
}

void TfrmAutoScan::SetMaximum(int maximum) {
    ProgressBarStatus->setRange(0, maximum);
    ProgressBarStatus->setValue(0);
}

void TfrmAutoScan::Step() {
    // Stops at the maximum, so surplus steps leave a full bar: at 50 of 50 another step stays at
    // 50.
    ProgressBarStatus->setValue(std::min(ProgressBarStatus->value() + 1, ProgressBarStatus->maximum()));
}

void TfrmAutoScan::SetStatus(const QString& text) {
    labelStatus->setText(text);
    // Paints at once instead of waiting for the event loop, which the scan keeps from running.
    labelStatus->repaint();
}

void TfrmAutoScan::Finish() {
    dbtnAbort->hide();
    dbtnExit->show();
    dbtnExit->setEnabled(true);
}

vistrel::tuner::ScanProgress* ShowAutoScanDialog() {
    if (AutoScanShown) return &progress;
    if (MainInfo && MainInfo->OsdVisible) vistrel::tuner::Host().HideOsd();
    // The previous dialog may still be on the stack of a scan that is processing messages: free it once
    // control is back in the event loop.
    if (frmAutoScan) frmAutoScan->deleteLater();
    // deleteLater frees the old dialog later, and the pointer would go on naming it until then.
    // Clearing it here also leaves no dialog behind when the allocation below fails.
    frmAutoScan = nullptr;
    TfrmAutoScan* dialog = nullptr;
    try {
        dialog = new TfrmAutoScan();
    } catch (const std::bad_alloc&) {
        // AutoScanShown is still false here, so a later call tries again. Callers must expect
        // null.
        return nullptr;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    frmAutoScan = dialog;
    dialog->show();
    dialog->repaint();
    dialog->raise();
    dialog->activateWindow();
    AutoScanShown = true;
    return &progress;
}

void CloseAutoScanDialog() {
    if (!AutoScanShown) return;
    try {
        if (frmAutoScan) frmAutoScan->hide();
        AutoScanShown = false;
    } catch (const std::exception&) {
        vistrel::ui::MessageBox("Error closeing Auto-scan dialog box...");
    }
}

namespace vistrel::tuner {

// One press during a scan does both steps: dbtnAbortClick sets the flag, hides Abort and enables
// Exit, so the second test succeeds and the dialog closes. After Finish, Abort is hidden and just
// the second step runs.
void AutoScanAbortOrExit() {
    if (!AutoScanShown || !frmAutoScan) return;
    // This guarded copy turns null if the dialog is freed during the first step, which the second
    // test checks.
    QPointer<TfrmAutoScan> dialog = frmAutoScan;
    if (!dialog->dbtnAbort->isHidden() && dialog->dbtnAbort->isEnabled()) dialog->dbtnAbortClick();
    if (dialog && dialog->dbtnExit->isEnabled()) dialog->dbtnExitClick();
}

} // namespace vistrel::tuner
