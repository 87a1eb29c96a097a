// The tip shown at start-up (unless switched off or started for a timer recording).
#pragma once

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class TdlgShowTip : public QDialog {
    Q_OBJECT
public:
    explicit TdlgShowTip(QWidget* parent = nullptr);

    QPlainTextEdit* memoTipMessage;
    QCheckBox* checkboxShowTipNextTime;
    QPushButton* btnOK;
    QPushButton* btnShowHelp;

    void btnOKClick();
    void btnShowHelpClick();
};

// Shows the tip dialog modally (through the modal runner) and frees it.
void ShowTipDialog();
