/*
 * Runs a modal dialog that fine-tunes channels live. Slider moves write straight into
 * TunerProject's fine-tune array and re-tune, so the array itself holds the pending edit and
 * SavedFineTune, copied at opening, is the way back. Save closes with the array as it stands;
 * Cancel and Esc copy the saved values over it. Single entries are looked up through SlotOf, while
 * SetChannel and TuneToChannel take the channel number itself.
 */
#include "tuner/tuning_dialog.h"

#include "core/localise.h"
#include "core/main_info.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_runner.h"
#include "tuner/channel_selection.h"
#include "tuner/tuner_panel_host.h"
#include "tuner/tuner_project.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <exception>

using vistrel::tuner::kChannelCount;

QPointer<TfrmTuning> frmTuning;

namespace vistrel::tuner {

QString FineTuneFrequencyText(int32_t frequency10kHz, int32_t fineTune) {
    // The product is formed in 64 bits so it cannot overflow, and a negative step wraps in
    // unsigned arithmetic to a subtraction: 5525 with step -1 gives 5519. This holds while the sum
    // stays at zero or above.
    const uint32_t units = uint32_t(frequency10kHz) + uint32_t(6 * int64_t(fineTune));
    // 15 significant digits: the shortest text of the value, without the binary rounding tail.
    return QString::number(double(units) * 0.01, 'g', 15) + " MHz";
}

} // namespace vistrel::tuner

namespace {

// The dialog reads and writes the slot tuning plays for channel c, so that what it shows and stores is
// what is heard also when the channel map is not the identity.
int SlotOf(int c) {
    return TunerProject.Slot(c);
}

} // namespace

TfrmTuning::TfrmTuning(QWidget* parent) : QDialog(parent) {
    setObjectName("frmTuning");
    setWindowTitle("Fine Tuning");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(393, 168);

    labelChannel = new QLabel("Channel:", this);
    labelChannel->setObjectName("labelChannel");
    labelChannel->setGeometry(16, 18, 90, 20);
    spineditChannel = new QSpinBox(this);
    spineditChannel->setObjectName("spineditChannel");
    spineditChannel->setGeometry(110, 14, 70, 26);
    spineditChannel->setRange(1, kChannelCount);
    // Only the arrows change the channel.
    if (auto* edit = spineditChannel->findChild<QLineEdit*>()) edit->setReadOnly(true);

    LabelFrequency = new QLabel("Frequency:", this);
    LabelFrequency->setObjectName("LabelFrequency");
    LabelFrequency->setGeometry(16, 58, 90, 20);
    SlideBarFreq = new QSlider(Qt::Horizontal, this);
    SlideBarFreq->setObjectName("SlideBarFreq");
    SlideBarFreq->setGeometry(110, 56, 180, 24);
    SlideBarFreq->setRange(-100, 100);
    SlideBarFreq->setPageStep(20);
    SlideBarFreq->setTickPosition(QSlider::NoTicks);
    labelFreq = new QLabel(this);
    labelFreq->setObjectName("labelFreq");
    labelFreq->setGeometry(298, 58, 90, 20);
    labelFreq->setStyleSheet("color: #800000;");

    btnDefault = new QPushButton("Default", this);
    btnDefault->setObjectName("btnDefault");
    btnDefault->setGeometry(40, 118, 90, 30);
    btnSave = new QPushButton("Save", this);
    btnSave->setObjectName("btnSave");
    btnSave->setGeometry(152, 118, 90, 30);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(264, 118, 90, 30);
    for (QPushButton* b : {btnDefault, btnSave, btnCancel}) b->setAutoDefault(false);
    labelI2CValue = new QLabel(this);
    labelI2CValue->setObjectName("labelI2CValue");
    labelI2CValue->setVisible(false);

    connect(SlideBarFreq, &QSlider::valueChanged, this, &TfrmTuning::SlideBarFreqChange);
    connect(spineditChannel, &QSpinBox::valueChanged, this, &TfrmTuning::spineditChannelChange);
    connect(btnSave, &QPushButton::clicked, this, &TfrmTuning::btnSaveClick);
    connect(btnDefault, &QPushButton::clicked, this, &TfrmTuning::btnDefaultClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmTuning::btnCancelClick);

    // Runs last because it fills the widgets created above and counts on the slider's connection:
    // setting a non-zero stored value tunes through SlideBarFreqChange.
    FormCreate();
}

int TfrmTuning::Channel() const {
    return spineditChannel->value();
}

void TfrmTuning::FormCreate() {
    // Copied before the slider is set below, since that can write to the array: a stored 120 would
    // be clamped to 100 and stored back, and Cancel must still return 120.
    std::copy(std::begin(TunerProject.ChannelFineTune), std::end(TunerProject.ChannelFineTune),
              SavedFineTune);
    {
        // The channel is set before the handlers may tune it.
        const QSignalBlocker block(spineditChannel);
        const int index = MainInfo ? MainInfo->CHANNELINDEX : TunerProject.CurrentChannel;
        spineditChannel->setValue(std::clamp(index, 1, kChannelCount));
    }
    // Signals are not blocked here, unlike for the spin box: a value other than the slider's
    // initial 0 runs SlideBarFreqChange.
    SlideBarFreq->setValue(std::clamp(int(TunerProject.ChannelFineTune[SlotOf(Channel())]), -100, 100));
    // Needed for a stored 0, where the slider does not change and no signal refreshes the label.
    ShowFrequency();

    using vistrel::appcore::TextList;
    using vistrel::appcore::TextTarget;
    vistrel::appcore::LocaliseForm(*this, {
                                              {nullptr, TextList::Caption, 5},
                                              {"labelChannel", TextList::Label, 25},
                                              {"LabelFrequency", TextList::Label, 26},
                                              {"btnDefault", TextList::Button, 70},
                                              {"btnDefault", TextList::Hint, 70, TextTarget::Hint},
                                              {"btnSave", TextList::Button, 69},
                                              {"btnSave", TextList::Hint, 69, TextTarget::Hint},
                                              {"btnCancel", TextList::Button, 53},
                                              {"btnCancel", TextList::Hint, 53, TextTarget::Hint},
                                          });
}

void TfrmTuning::ShowFrequency() {
    const int slot = SlotOf(Channel());
    labelFreq->setText(vistrel::tuner::FineTuneFrequencyText(TunerProject.ChannelFrequency[slot],
                                                             TunerProject.ChannelFineTune[slot]));
    labelFreq->repaint();
}

void TfrmTuning::SlideBarFreqChange() {
    const int c = Channel();
    // Stored before SetChannel, so the new step is in place when the channel is tuned again.
    TunerProject.ChannelFineTune[SlotOf(c)] = SlideBarFreq->value();
    TunerProject.SetChannel(c);
    ShowFrequency();
}

void TfrmTuning::spineditChannelChange() {
    const QString text = spineditChannel->text();
    bool ok = false;
    const int value = text.toInt(&ok);
    // Leaves the tuner alone unless the text is a plain number in 1..130.
    if (text.size() > 3 || !ok || value < 1 || value > kChannelCount) return;
    TuneToChannel(value, false);
    ShowFrequency();
}

void TfrmTuning::btnSaveClick() {
    TunerProject.ChannelFineTune[SlotOf(Channel())] = SlideBarFreq->value();
    accept();
}

void TfrmTuning::btnDefaultClick() {
    // setValue emits nothing when the slider is already at 0, so that case calls the handler
    // directly; either way the channel is tuned with 0.
    if (SlideBarFreq->value() != 0)
        SlideBarFreq->setValue(0); // runs the slider change
    else
        SlideBarFreqChange();
    TunerProject.ChannelFineTune[SlotOf(Channel())] = 0;
}

void TfrmTuning::btnCancelClick() {
    btnDefaultClick();
    // Must follow btnDefaultClick, which writes 0 to the current slot; copying first would lose
    // that channel's saved value.
    std::copy(std::begin(SavedFineTune), std::end(SavedFineTune), TunerProject.ChannelFineTune);
    // Calls the base class directly: this class's reject() leads back here and would recurse
    // without end.
    QDialog::reject();
}

void TfrmTuning::reject() {
    btnCancelClick();
}

void ShowTuningDialog() {
    if (MainInfo && MainInfo->OsdVisible) vistrel::tuner::Host().HideOsd();
    try {
        TfrmTuning dialog;
        // The dialog lives on the stack of this block, so the global pointer is set only while it
        // runs.
        frmTuning = &dialog;
        vistrel::ui::ModalRunner::Exec(dialog);
    } catch (const std::exception&) {
        vistrel::ui::MessageBox("Error executing Tuning dialog box...");
    }
    frmTuning = nullptr;
}
