// Fine tuning: a slider that moves the current channel's tuner word in divider steps, re-tuning at every
// step, with Default, Save and Cancel; Cancel gives every channel back the fine tune it had when the
// dialog opened.
#pragma once

#include "core/channel_block.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

class TfrmTuning : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTuning(QWidget* parent = nullptr);

    QLabel* labelChannel;
    QSpinBox* spineditChannel;
    QLabel* LabelFrequency;
    QSlider* SlideBarFreq;
    QLabel* labelFreq;
    QPushButton* btnDefault;
    QPushButton* btnSave;
    QPushButton* btnCancel;
    QLabel* labelI2CValue;

    // The fine tunes of all channels when the dialog opened (Cancel restores them).
    int32_t SavedFineTune[kChannelEntries] = {};

    void SlideBarFreqChange();
    void spineditChannelChange();
    void btnSaveClick();
    void btnDefaultClick();
    void btnCancelClick();

    // The dialog's channel c (the spin edit's value).
    int Channel() const;

    void reject() override; // Esc: the same as Cancel

private:
    void FormCreate();
    void ShowFrequency();
};

// Runs the fine-tuning dialog modally (the panel's Tuning button, the setup dialog's tuning button).
void ShowTuningDialog();
extern QPointer<TfrmTuning> frmTuning;

namespace vistrel::tuner {

// "55.37 MHz": the channel's frequency moved by 6 units of 10 kHz per fine-tune step, as the dialog
// shows it (the text's step is not the divider's 62.5 kHz).
QString FineTuneFrequencyText(int32_t frequency10kHz, int32_t fineTune);

} // namespace vistrel::tuner
