/*
 * Builds the floating tuner panel and turns its clicks, keys and drags into calls on TunerProject,
 * Host() and the channel functions. ShowTunerPanel creates the window, whose constructor lays out
 * the controls and ends in FormCreate, which copies the tuner's mute, stereo and volume state into
 * the controls and then calls Localise. The panel keeps its own copies, PanelMuted and
 * PanelStereoMode; the click handlers flip these and pass them on, so box, copy and tuner have to
 * change together. Other code works the panel through PressTunerPanelControl and
 * SetTunerPanelVolumeStep, which refuse when no panel is shown.
 */
#include "tuner/tuner_panel.h"

#include "core/localise.h"
#include "core/main_info.h"
#include "platform/ui/keys.h"
#include "tuner/channel_index.h"
#include "tuner/channel_selection.h"
#include "tuner/panel_controls.h"
#include "tuner/tuner_hardware.h"
#include "tuner/tuner_panel_host.h"
#include "tuner/tuner_project.h"
#include "tuner/tuning_dialog.h"

#include <QCheckBox>
#include <QPalette>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>

#include <new>

using vistrel::tuner::Audio;
using vistrel::tuner::Glyph;
using vistrel::tuner::Host;
using vistrel::tuner::TColorButton;
using vistrel::tuner::TPictureButton;

// The flag and the pointer are tested together before the panel is used: the QPointer turns null
// by itself if the window is destroyed by some other route, while the flag would stay true.
bool TunerPanelShown = false;
QPointer<TfrmTunerPanel> frmTunerPanel;

namespace {

constexpr unsigned kColourButtonFace = 13684944;

// Key pad positions: digits 1..9 in three rows, then recall, 0, enter.
constexpr int kPadLefts[3] = {92, 116, 140};
constexpr int kPadTops[4] = {36, 60, 84, 108};

// Draws in panel coordinates, since the picture has the size of the form. The plates therefore
// have to follow the controls: the key pad covers x 92..161 and y 36..127, inside the plate that
// starts at 86, 30 and measures 82 by 104.
QPixmap BackgroundPicture(QSize size) {
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(52, 60, 78));
    g.setColorAt(1, QColor(22, 26, 36));
    p.fillRect(pm.rect(), g);
    p.setPen(QPen(QColor(120, 132, 160), 2));
    p.drawRoundedRect(pm.rect().adjusted(1, 1, -2, -2), 10, 10);
    // The key pad and the volume area sit on slightly lighter plates.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 22));
    p.drawRoundedRect(QRect(86, 30, 82, 104), 6, 6);
    p.drawRoundedRect(QRect(26, 170, 148, 112), 6, 6);
    return pm;
}

} // namespace

// The background label is created first because later siblings stack above earlier ones; created
// last, it would cover the controls. The window has no frame and so no title bar, which is why the
// mouse handlers below move it.
TfrmTunerPanel::TfrmTunerPanel(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName("frmTunerPanel");
    setWindowTitle("TV Tuner");
    setFixedSize(198, 298);
    setFocusPolicy(Qt::StrongFocus);

    // The background takes no mouse events, so clicks on it reach the form (dragging).
    imageBackground = new QLabel(this);
    imageBackground->setObjectName("imageBackground");
    imageBackground->setGeometry(0, 0, 198, 298);
    imageBackground->setScaledContents(true);
    imageBackground->setPixmap(BackgroundPicture(QSize(198, 298)));
    imageBackground->setEnabled(false);
    imageBackground->setAttribute(Qt::WA_TransparentForMouseEvents);

    for (int d = 1; d <= 9; ++d) {
        btnNumber[d] =
            new TPictureButton(QString("btnNumber%1").arg(d), Glyph::Text, QString::number(d), this);
        // Column is (d - 1) % 3 and row is (d - 1) / 3: digit 6 gives column 2 and row 1, so it
        // stands at 140, 60.
        btnNumber[d]->setGeometry(kPadLefts[(d - 1) % 3], kPadTops[(d - 1) / 3], 21, 19);
    }
    btnRecall = new TPictureButton("btnRecall", Glyph::Text, "R", this);
    btnRecall->setGeometry(kPadLefts[0], kPadTops[3], 21, 19);
    btnNumber[0] = new TPictureButton("btnNumber0", Glyph::Text, "0", this);
    btnNumber[0]->setGeometry(kPadLefts[1], kPadTops[3], 21, 19);
    btnEnter = new TPictureButton("btnEnter", Glyph::Text, "E", this);
    btnEnter->setGeometry(kPadLefts[2], kPadTops[3], 21, 19);

    auto label = [this](const char* name, const QString& text, int left, int top) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->move(left, top);
        l->setStyleSheet("color: white; background: transparent;");
        l->adjustSize();
        // A press on a caption falls through to the form, so the panel can be dragged by its
        // captions as well.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        return l;
    };
    labelChannel = label("labelChannel", "Channel", 34, 181);
    btnDecChannel = new TPictureButton("btnDecChannel", Glyph::ArrowDown, QString(), this);
    btnDecChannel->setGeometry(96, 176, 21, 19);
    btnIncChannel = new TPictureButton("btnIncChannel", Glyph::ArrowUp, QString(), this);
    btnIncChannel->setGeometry(124, 176, 21, 19);
    labelVolumeDesc = label("labelVolumeDesc", "Volume", 35, 211);
    btnDecVolume = new TPictureButton("btnDecVolume", Glyph::ArrowLeft, QString(), this);
    btnDecVolume->setGeometry(96, 206, 21, 19);
    btnIncVolume = new TPictureButton("btnIncVolume", Glyph::ArrowRight, QString(), this);
    btnIncVolume->setGeometry(124, 206, 21, 19);

    ProgressBarVolume = new QProgressBar(this);
    ProgressBarVolume->setObjectName("ProgressBarVolume");
    ProgressBarVolume->setGeometry(100, 239, 67, 13);
    // Only a starting range; FormCreate and StepVolume set the maximum from the audio processor's
    // real range.
    ProgressBarVolume->setRange(0, 20);
    ProgressBarVolume->setTextVisible(false);
    ProgressBarVolume->setFocusPolicy(Qt::NoFocus);

    auto check = [this](const char* name, const QString& text, int left, int top) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(name);
        c->move(left, top);
        c->setCursor(Qt::PointingHandCursor);
        // A click leaves the keyboard focus where it was, so the box does not swallow later key
        // presses such as the space bar.
        c->setFocusPolicy(Qt::NoFocus);
        // White text on the dark panel through the palette: a style sheet on the box would also take over
        // the indicator, which then draws nothing at all while unchecked.
        QPalette pal = c->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        c->setPalette(pal);
        c->adjustSize();
        return c;
    };
    CheckBoxSAP = check("CheckBoxSAP", "SAP", 33, 236);
    CheckBoxMute = check("CheckBoxMute", "Mute", 33, 262);

    auto colourButton = [this](const char* name, const char* caption, const char* hint, int left, int top) {
        auto* b = new TColorButton(name, caption, kColourButtonFace, Qt::black, this);
        b->setGeometry(left, top, 70, 28);
        b->setToolTip(hint);
        return b;
    };
    dbtnPreview = colourButton("dbtnPreview", "Preview", "Setup", 8, 16);
    dbtnTuning = colourButton("dbtnTuning", "Tuning", "Setup", 8, 52);
    dbtnScan = colourButton("dbtnScan", "Scan", "Start tuner auto scan", 7, 87);
    dbtnSetupCable = colourButton("dbtnSetupCable", "Setup", "Setup", 8, 122);

    btnStartVBI = new QToolButton(this);
    btnStartVBI->setObjectName("btnStartVBI");
    btnStartVBI->setGeometry(147, 261, 17, 17);
    btnStartVBI->setCheckable(true);
    btnStartVBI->setFocusPolicy(Qt::NoFocus);
    btnStartVBI->setVisible(false);

    // The digit is captured by value, so each button keeps its own number after the loop variable
    // is gone.
    for (int d = 0; d <= 9; ++d)
        connect(btnNumber[d], &QAbstractButton::clicked, this, [this, d] { DigitClick(d); });
    connect(btnEnter, &QAbstractButton::clicked, this, &TfrmTunerPanel::btnEnterClick);
    connect(btnRecall, &QAbstractButton::clicked, this, &TfrmTunerPanel::brnRecallClick);
    connect(btnIncChannel, &QAbstractButton::clicked, this, &TfrmTunerPanel::btnIncChannelClick);
    connect(btnDecChannel, &QAbstractButton::clicked, this, &TfrmTunerPanel::btnDecChannelClick);
    connect(btnIncVolume, &QAbstractButton::clicked, this, &TfrmTunerPanel::btnIncVolumeClick);
    connect(btnDecVolume, &QAbstractButton::clicked, this, &TfrmTunerPanel::btnDecVolumeClick);
    // clicked, not toggled: setting a box from code must not run its handler.
    connect(CheckBoxMute, &QCheckBox::clicked, this, &TfrmTunerPanel::CheckBoxMuteClick);
    connect(CheckBoxSAP, &QCheckBox::clicked, this, &TfrmTunerPanel::CheckBoxSAPClick);
    connect(dbtnScan, &QPushButton::clicked, this, &TfrmTunerPanel::dbtnScanClick);
    connect(dbtnSetupCable, &QPushButton::clicked, this, &TfrmTunerPanel::dbtnSetupCableClick);
    connect(dbtnTuning, &QPushButton::clicked, this, &TfrmTunerPanel::dbtnTuningClick);
    connect(dbtnPreview, &QPushButton::clicked, this, &TfrmTunerPanel::dbtnPreviewClick);
    connect(btnStartVBI, &QToolButton::clicked, this, &TfrmTunerPanel::btnStartVBIClick);

    // Has to come last: it writes to the boxes and the bar, and Localise measures and moves
    // controls that must already exist.
    FormCreate();
}

// Loads the controls from TunerProject. Created stays false meanwhile, and the mute and SAP
// handlers change nothing while it is false, so loading the state cannot flip it.
void TfrmTunerPanel::FormCreate() {
    Created = false;
    PanelMuted = TunerProject.Muted != 0;
    CheckBoxMute->setChecked(PanelMuted);
    PanelStereoMode = TunerProject.StereoMode != 0;
    TunerProject.SetStereoMode(PanelStereoMode); // applies the mode to the chips again
    // The box shows the opposite of the stereo mode: ticked means SAP, unticked means stereo.
    CheckBoxSAP->setChecked(!PanelStereoMode);
    const int minVolume = Audio().MinVolume();
    // The bar counts steps above the minimum, not raw volumes. With a range of 235..255 its
    // maximum is 20, and a stored volume of 245 shows as 10. A muted tuner shows 0 here while its
    // stored volume is left alone. The max with 0 keeps the bar's range valid if the limits are
    // ever reversed.
    ProgressBarVolume->setMaximum(std::max(0, Audio().MaxVolume() - minVolume));
    ProgressBarVolume->setValue(
        PanelMuted ? 0 : std::clamp(int(TunerProject.Volume) - minVolume, 0, ProgressBarVolume->maximum()));
    Created = true;
    Localise();
}

// The rows find their controls by object name, so renaming a control in the constructor means
// changing its row here too. The layout steps after the call depend on the new texts and must
// follow it.
void TfrmTunerPanel::Localise() {
    using vistrel::appcore::LocaliseRow;
    using vistrel::appcore::TextList;
    using vistrel::appcore::TextTarget;
    vistrel::appcore::LocaliseForm(*this, {
                                              {nullptr, TextList::Caption, 4},
                                              {"labelChannel", TextList::Label, 30},
                                              {"labelVolumeDesc", TextList::Label, 59},
                                              {"CheckBoxMute", TextList::Label, 32},
                                              {"CheckBoxSAP", TextList::Label, 33},
                                              {"dbtnPreview", TextList::Button, 91},
                                              {"dbtnPreview", TextList::Hint, 91, TextTarget::Hint},
                                              {"dbtnScan", TextList::Button, 37},
                                              {"dbtnScan", TextList::Hint, 37, TextTarget::Hint},
                                              {"dbtnSetupCable", TextList::Button, 18},
                                              {"dbtnSetupCable", TextList::Hint, 20, TextTarget::Hint},
                                              {"dbtnTuning", TextList::Button, 38},
                                              {"dbtnTuning", TextList::Hint, 38, TextTarget::Hint},
                                          });
    // The sizes are renewed first because the positions below are worked out from the right edges
    // of these captions and boxes.
    for (QLabel* l : {labelChannel, labelVolumeDesc}) l->adjustSize();
    for (QCheckBox* c : {CheckBoxMute, CheckBoxSAP}) c->adjustSize();
    // The arrows and the volume bar stand after the captions of this language, inside the group's frame.
    const int arrows =
        std::max({96, labelChannel->geometry().right() + 4, labelVolumeDesc->geometry().right() + 4});
    // The arrows move right only when a caption needs the room: if the wider one ends at x 110,
    // the pairs stand at 114 and 142; with short captions they stay at 96 and 124.
    btnDecChannel->move(arrows, btnDecChannel->y());
    btnIncChannel->move(arrows + 28, btnIncChannel->y());
    btnDecVolume->move(arrows, btnDecVolume->y());
    btnIncVolume->move(arrows + 28, btnIncVolume->y());
    const int bar = std::max(100, CheckBoxSAP->geometry().right() + 4);
    // The bar gives up width to keep its right end in place: starting at 100 it is 67 wide,
    // starting at 120 it is 47. Below 30 it shrinks no further, so from a start beyond 137 the
    // right end moves out instead.
    ProgressBarVolume->setGeometry(bar, ProgressBarVolume->y(), std::max(30, 167 - bar),
                                   ProgressBarVolume->height());
}

// The digit must be 0..9, because the ten numeric-pad codes follow one another: 7 becomes
// VK_NUMPAD0 + 7.
void TfrmTunerPanel::DigitClick(int digit) {
    // The numeric-pad key takes the same road as a key pressed on the video window.
    Host().VideoWindowKeyUp(uint16_t(vistrel::ui::VK_NUMPAD0 + digit), 0);
}

void TfrmTunerPanel::btnEnterClick() {
    Host().VideoWindowKeyUp(vistrel::ui::VK_RETURN, 0);
}

void TfrmTunerPanel::brnRecallClick() {
    TuneToChannel(TunerProject.RecallChannel, false);
}

void TfrmTunerPanel::btnIncChannelClick() {
    NextChannel(true);
}

void TfrmTunerPanel::btnDecChannelClick() {
    PreviousChannel(true);
}

// Flips the panel's own copy and does not look at the box. On a real click Qt has already changed
// the box; a caller from code has to change the box separately to keep the two in step.
void TfrmTunerPanel::CheckBoxMuteClick() {
    if (Created) {
        PanelMuted = !PanelMuted;
        TunerProject.SetMute(PanelMuted);
    }
    Host().ShowStatus(3);
}

// Works like the mute handler: the copy is flipped, not read from the box, and the status text is
// shown even if nothing was changed.
void TfrmTunerPanel::CheckBoxSAPClick() {
    if (Created) {
        PanelStereoMode = !PanelStereoMode;
        TunerProject.SetStereoMode(PanelStereoMode);
    }
    Host().ShowStatus(2);
}

// Any volume step ends muting first, in the copy, the tuner and the box alike. The new level is
// then counted from the bar's position, so on a panel opened while muted the first step up goes
// from 0 to 1.
void TfrmTunerPanel::StepVolume(int delta) {
    if (PanelMuted) {
        PanelMuted = false;
        TunerProject.SetMute(false);
        CheckBoxMute->setChecked(false);
    }
    // The processor's range is read again at every step.
    const int minVolume = Audio().MinVolume();
    ProgressBarVolume->setMaximum(std::max(0, Audio().MaxVolume() - minVolume));
    // At either end the position stays put but the volume is still sent and shown: with a maximum
    // of 20, another step up sends the top volume again.
    const int pos = std::clamp(ProgressBarVolume->value() + delta, ProgressBarVolume->minimum(),
                               ProgressBarVolume->maximum());
    ProgressBarVolume->setValue(pos);
    TunerProject.SetVolume(pos + minVolume);
    Host().ShowStatus(1);
}

void TfrmTunerPanel::btnIncVolumeClick() {
    StepVolume(+1);
}

void TfrmTunerPanel::btnDecVolumeClick() {
    StepVolume(-1);
}

// The step must lie within 0..MaxVolume - MinVolume. Only the bar is clamped; the volume goes to
// the tuner as given, so SetTunerPanelVolumeStep checks the range beforehand. With a minimum of
// 235, step 12 sends 247.
void TfrmTunerPanel::SetVolumeStep(int step) {
    TunerProject.SetMute(false);
    // The panel's copy follows the tuner here too: a stale "muted" copy would make the next click on the
    // mute box tick it while the sound stays on.
    PanelMuted = false;
    CheckBoxMute->setChecked(false);
    ProgressBarVolume->setValue(std::clamp(step, 0, ProgressBarVolume->maximum()));
    TunerProject.SetVolume(step + Audio().MinVolume());
    Host().ShowStatus(1);
}

void TfrmTunerPanel::dbtnScanClick() {
    // The country of the settings object comes first; the tuner's own country serves when there is
    // no settings object yet.
    StartChannelScan(MainInfo ? MainInfo->NATIONCODE : TunerProject.Country);
}

void TfrmTunerPanel::dbtnSetupCableClick() {
    Host().OpenSetupTunerPage();
}

void TfrmTunerPanel::dbtnTuningClick() {
    // The panel may be destroyed while the tuning dialog is open, for instance through
    // HideTunerPanel. The guarded pointer turns null then, so the code after the dialog touches
    // the panel only if it still exists, while the main window is enabled again in both cases.
    QPointer<TfrmTunerPanel> self(this);
    Host().SetMainWindowEnabled(false);
    setEnabled(false);
    ShowTuningDialog();
    if (self) self->setEnabled(true);
    Host().SetMainWindowEnabled(true);
}

void TfrmTunerPanel::dbtnPreviewClick() {
    ShowChannelIndex();
}

void TfrmTunerPanel::btnStartVBIClick() {
    // The button is checkable, so the click has already flipped its down state.
    if (MainInfo) MainInfo->VbiOn = btnStartVBI->isChecked();
}

// Keys are dropped while a capture runs, and so are the arrow keys, whose codes run without a gap
// from VK_LEFT to VK_DOWN, and keys with no virtual code. The rest go to the application's key map
// with their shift state.
void TfrmTunerPanel::keyPressEvent(QKeyEvent* event) {
    const uint16_t vk = vistrel::ui::VirtualKeyOf(*event);
    if (Host().CaptureRunning()) return;
    if (vk >= vistrel::ui::VK_LEFT && vk <= vistrel::ui::VK_DOWN) return;
    if (vk == 0) return;
    Host().KeyMap(vk, vistrel::ui::ShiftStateOf(*event));
}

void TfrmTunerPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    Dragging = true;
    setCursor(Qt::CrossCursor);
    DragPoint = event->globalPosition().toPoint();
    // The grab keeps move and release events coming when the pointer leaves the small panel during
    // a fast drag. It is given back in mouseReleaseEvent.
    grabMouse();
}

void TfrmTunerPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!Dragging) return;
    // Screen coordinates are needed because positions relative to the window shift as the window
    // itself moves. Each event adds only the distance since the last one: from 500, 300 to 507,
    // 296 the panel moves 7 right and 4 up.
    const QPoint now = event->globalPosition().toPoint();
    move(pos() + (now - DragPoint));
    DragPoint = now;
    repaint();
}

void TfrmTunerPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !Dragging) return;
    Dragging = false;
    unsetCursor();
    releaseMouse();
}

// Returns true if the panel is up afterwards, including when it already was, and false only when
// memory runs out, in which case the flag stays false.
bool ShowTunerPanel() {
    if (TunerPanelShown) return true;
    if (frmTunerPanel) delete frmTunerPanel.data();
    TfrmTunerPanel* panel = nullptr;
    try {
        panel = new TfrmTunerPanel();
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Pointer and flag are set before placing, since PlaceTunerPanel returns at once without them;
    // placing before show keeps the window from appearing elsewhere first.
    frmTunerPanel = panel;
    TunerPanelShown = true;
    PlaceTunerPanel();
    panel->show();
    panel->repaint();
    if (TunerProject.Muted) Host().ShowStatus(3); // the mute text stays on screen
    return true;
}

void PlaceTunerPanel() {
    if (!TunerPanelShown || !frmTunerPanel) return;
    if (QWidget* main = Host().MainWindow()) {
        const QRect frame = main->frameGeometry();
        // Puts the panel directly below the main window, left edges aligned: a frame with top 100
        // and height 480 gives y 580. Without a main window the panel stays where it is.
        frmTunerPanel->move(frame.left(), frame.top() + frame.height());
    }
}

// Returns false if there was nothing to hide, so a second call is harmless.
bool HideTunerPanel() {
    if (!TunerPanelShown) return false;
    if (frmTunerPanel) {
        frmTunerPanel->close();
        // A handler of the panel may be the one closing it (setup dialog, input change), so the window is
        // freed once control is back in the event loop.
        frmTunerPanel->deleteLater();
        // Cleared now, not when the window is freed: a ShowTunerPanel before that would otherwise
        // delete the old window at once, possibly from inside its own handler.
        frmTunerPanel = nullptr;
    }
    TunerPanelShown = false;
    if (TunerProject.Muted) Host().HideStatus();
    return true;
}

namespace vistrel::tuner {

// Click and invert are separate halves of a user's click. The invert cases change only the tick,
// because setChecked does not emit clicked; the click cases run only the handler, which changes
// the tuner. A full click from code needs both.
bool PressTunerPanelControl(PanelControl control) {
    if (!TunerPanelShown || !frmTunerPanel) return false;
    TfrmTunerPanel& p = *frmTunerPanel;
    switch (control) {
    case PanelControl::SapClick:
        p.CheckBoxSAPClick();
        break;
    case PanelControl::SapInvert:
        p.CheckBoxSAP->setChecked(!p.CheckBoxSAP->isChecked());
        break;
    case PanelControl::MuteClick:
        p.CheckBoxMuteClick();
        break;
    case PanelControl::MuteInvert:
        p.CheckBoxMute->setChecked(!p.CheckBoxMute->isChecked());
        break;
    case PanelControl::VolumeUp:
        p.btnIncVolumeClick();
        break;
    case PanelControl::VolumeDown:
        p.btnDecVolumeClick();
        break;
    }
    return true;
}

bool SetTunerPanelVolumeStep(int step) {
    if (!TunerPanelShown || !frmTunerPanel) return false;
    // Out-of-range steps are refused, not clamped: with 235..255, steps 0 to 20 pass and 21
    // returns false with nothing changed.
    if (step < 0 || step > Audio().MaxVolume() - Audio().MinVolume()) return false;
    frmTunerPanel->SetVolumeStep(step);
    return true;
}

} // namespace vistrel::tuner
