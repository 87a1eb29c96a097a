// The progress dialog of the channel scans: progress bar, status line, Abort and Exit. It is not modal;
// the scans drive it through ScanProgress while they keep the interface alive.
#pragma once

#include "tuner/tuner_windows.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;

namespace vistrel::tuner {
class TColorButton;
}

class TfrmAutoScan : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAutoScan(QWidget* parent = nullptr);

    QProgressBar* ProgressBarStatus;
    QLabel* labelStatus;
    vistrel::tuner::TColorButton* dbtnAbort;
    vistrel::tuner::TColorButton* dbtnExit;
    bool Aborted = false;

    void dbtnAbortClick();
    void dbtnExitClick();

    // What a running scan does to the dialog (through ShowAutoScanDialog's progress).
    void SetMaximum(int maximum);
    void Step();
    void SetStatus(const QString& text);
    void Finish(); // Abort hidden, Exit shown and enabled

    // Only Exit closes the dialog.
    void reject() override {}
};

extern bool AutoScanShown;
extern QPointer<TfrmAutoScan> frmAutoScan;

// Shows the dialog once (a second call while it is shown changes nothing) and returns the progress the
// scan reports to. The returned object stays valid for the whole run, also when the dialog is freed by a
// later scan.
vistrel::tuner::ScanProgress* ShowAutoScanDialog();
void CloseAutoScanDialog();

namespace vistrel::tuner {
// The remote control's stop key: Abort when it is enabled, then Exit when it is enabled.
void AutoScanAbortOrExit();
} // namespace vistrel::tuner
