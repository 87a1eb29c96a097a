/*
 * Runs the small frameless tool window placed below the main window during capture and playback,
 * with its status text, disk space, volume and buttons. Clicks go on to the connected
 * TOperationHost, the capture project or the active engine, while RefreshOperationWindow decides
 * from MainInfo's Mode and RecordingKind which controls show and how high the window is. Volume
 * and mute live in one shared TOperationState, outside the window. ConnectOperationHost has to run
 * before ShowOperationWindow, which asks the host for the main window's frame. The free functions
 * at the end do nothing unless the window exists and is marked as shown, so callers need no check.
 */
#include "playback/capture_operation.h"
#include "core/error_numbers.h"

#include "core/error_dialog.h"
#include "core/localise.h"
#include "core/main_info.h"
#include "capture/capture_project.h"
#include "playback/playback_control.h"
#include "platform/clock/clock.h"
#include "platform/ui/fit_text.h"
#include "platform/ui/message_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

// The one window: ShowOperationWindow makes it and CloseOperationWindow gives it up.
TfrmCaptureOperation* frmCaptureOperation = nullptr;
// ShowOperationWindow sets this after the constructor has returned, so the free functions ignore a
// window that is still being built.
bool CaptureOperationShown = false;

namespace vistrel::playback {

// Created at first use and kept until the program ends, so a new window finds the levels the last
// one left.
TOperationState& OperationState() {
    static TOperationState state;
    return state;
}
namespace {
// Borrowed: nothing here deletes it, so the host must live as long as the window can call it.
TOperationHost* operationHost = nullptr;
} // namespace

// A later call replaces the host; after a null one, OperationHost ends the program.
void ConnectOperationHost(TOperationHost* host) {
    operationHost = host;
}

// The window is made only in the running program, after start-up connected the application.
TOperationHost& OperationHost() {
    // qFatal does not return, so the line below never dereferences null.
    if (!operationHost) qFatal("capture operation window: no application connected");
    return *operationHost;
}

} // namespace vistrel::playback

using namespace vistrel;
using namespace vistrel::playback;

namespace {

// Frames-capture mode of the engine: a frames capture is prepared or running.
bool FramesCaptureMode() {
    return CaptureProject && CaptureProject->CaptureKind == 1;
}
// False without a project as well, so callers need no null check.
bool EngineCapturing() {
    return CaptureProject && CaptureProject->Capturing;
}

// The parent owns the memo, as it owns the controls of the other Make functions. The object names
// given to them are the names Localise uses in its table, so the two must be changed together.
QPlainTextEdit* MakeMemo(QWidget* parent, const char* name) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QLatin1String(name));
    memo->setReadOnly(true);
    memo->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: black; color: yellow; font-weight: bold; "
                       "font-size: 13pt; }"));
    return memo;
}
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int x, int y) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QLatin1String(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}
// The height and y given here last only for the two bookmark buttons; LayoutTexts gives the other
// five y 16 and height 34.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, int x, int y, bool hand) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, y, 64, 26);
    if (hand) b->setCursor(Qt::PointingHandCursor);
    return b;
}
QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const char* text, int x, int y) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(QString::fromLatin1(text));
    b->setGeometry(x, y, 24, 20);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// Some controls are stacked on one spot: the two memos, the two mute buttons, and Filter, Play and
// Capture. RefreshOperationWindow leaves at most one of each group showing, so a new layout must
// keep them exclusive.
TfrmCaptureOperation::TfrmCaptureOperation(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmCaptureOperation"));
    // close() must leave the object alive, because CloseOperationWindow still uses the pointer
    // afterwards and deletes the window itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(209, 410);
    setToolTip(QStringLiteral("Double click to play bookmark"));
    setFont(QFont(QStringLiteral("MS Sans Serif")));
    // Light texts on the dark background; the check boxes keep their white indicator.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(224, 230, 240));
    setPalette(pal);

    memoStatus = MakeMemo(this, "memoStatus");
    memoStatus->setGeometry(8, 56, 193, 105);
    memoPlayStatus = MakeMemo(this, "memoPlayStatus");
    memoPlayStatus->setGeometry(8, 56, 193, 160);
    labelCaptured = MakeLabel(this, "labelCaptured", "Captured file size:", 8, 168);
    labelCapturedSize = MakeLabel(this, "labelCapturedSize", "0 MB", 130, 168);
    labelCurrentHDSpace = MakeLabel(this, "labelCurrentHDSpace", "Current HD free space:", 8, 186);
    labelCurrentHDFreeSpace = MakeLabel(this, "labelCurrentHDFreeSpace", "0 MB", 130, 186);
    labelTotalHDSpace = MakeLabel(this, "labelTotalHDSpace", "Total HD free space:", 8, 204);
    labelTotalHDFreeSpace = MakeLabel(this, "labelTotalHDFreeSpace", "0 MB", 130, 204);
    // This row stays hidden through each refresh, but LayoutTexts still measures it, so a long
    // caption here widens the window too.
    labelTotalHDSpace->hide();
    labelTotalHDFreeSpace->hide();

    labelVolume = MakeLabel(this, "labelVolume", "Volume", 8, 226);
    ProgressBarVolume = new QProgressBar(this);
    ProgressBarVolume->setObjectName(QStringLiteral("ProgressBarVolume"));
    ProgressBarVolume->setGeometry(56, 226, 100, 14);
    // The bar is more than a display: the volume buttons take the current level and both limits
    // from it.
    ProgressBarVolume->setRange(0, 65535);
    ProgressBarVolume->setTextVisible(false);
    ProgressBarVolume->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid gray; } QProgressBar::chunk { background: "
                       "qlineargradient(x1:0, y1:0, "
                       "x2:1, y2:0, stop:0 yellow, stop:1 white); }"));
    btnDecVolume = MakeSpeedButton(this, "btnDecVolume", "-", 8, 244);
    btnIncVolume = MakeSpeedButton(this, "btnIncVolume", "+", 36, 244);
    btnMuteOn = MakeSpeedButton(this, "btnMuteOn", "M", 64, 244);
    btnMuteOff = MakeSpeedButton(this, "btnMuteOff", "m", 64, 244);

    labelPlaybackRate = MakeLabel(this, "labelPlaybackRate", "", 8, 334);
    imageReplay = new QLabel(this);
    imageReplay->setObjectName(QStringLiteral("imageReplay"));
    imageReplay->setGeometry(120, 260, 80, 60);
    // A QLabel has no double-click signal, so eventFilter watches the picture's events instead.
    imageReplay->installEventFilter(this);
    imageBookmarkDot = new QLabel(this);
    imageBookmarkDot->setObjectName(QStringLiteral("imageBookmarkDot"));
    imageBookmarkDot->hide();

    btnBookmarkOn = MakeButton(this, "btnBookmarkOn", "Bookmark", 8, 270, false);
    btnBookmarkOff = MakeButton(this, "btnBookmarkOff", "Stop", 8, 270, false);
    btnBookmarkOn->hide();
    btnBookmarkOff->hide();
    btnFilter = MakeButton(this, "btnFilter", "Filter", 8, 20, false);
    btnPlayTimeShift = MakeButton(this, "btnPlayTimeShift", "Play", 8, 20, false);
    btnStopRecording = MakeButton(this, "btnStopRecording", "Stop", 72, 20, true);
    btnCaptureFrames = MakeButton(this, "btnCaptureFrames", "Capture", 8, 20, true);
    btnExit = MakeButton(this, "btnExit", "Exit", 137, 20, true);

    CheckBoxUseBob = new QCheckBox(this);
    CheckBoxUseBob->setObjectName(QStringLiteral("CheckBoxUseBob"));
    CheckBoxUseBob->move(8, 300);
    labelUseBob = MakeLabel(this, "labelUseBob", "Use BOB display method ", 28, 300);
    CheckBoxShowCapture = new QCheckBox(this);
    CheckBoxShowCapture->setObjectName(QStringLiteral("CheckBoxShowCapture"));
    CheckBoxShowCapture->move(8, 318);
    labelShowCaptureWindow = MakeLabel(this, "labelShowCaptureWindow", "Show capture window", 28, 318);

    PopupMenuFilter = new QMenu(this);
    PopupMenuFilter->setObjectName(QStringLiteral("PopupMenuFilter"));
    for (const TEffectItem& item : kEffectItems) {
        QAction* a = PopupMenuFilter->addAction(QString::fromLatin1(item.text));
        if (item.kind == 0) a->setToolTip(QStringLiteral("Disbale filter"));
        // The handler keeps its own copy of the values but looks up the engine only at the click,
        // since another engine, or none, may be active by then.
        const TEffectItem values = item;
        connect(a, &QAction::triggered, this, [values] {
            if (PlayMovieProjectBaseType* e = ActiveEngine())
                e->SetEffect(values.kind, values.parameter1, values.parameter2);
        });
    }

    connect(btnDecVolume, &QToolButton::clicked, this, &TfrmCaptureOperation::btnDecVolumeClick);
    connect(btnIncVolume, &QToolButton::clicked, this, &TfrmCaptureOperation::btnIncVolumeClick);
    connect(btnMuteOn, &QToolButton::clicked, this, &TfrmCaptureOperation::btnMuteOnClick);
    connect(btnMuteOff, &QToolButton::clicked, this, &TfrmCaptureOperation::btnMuteOffClick);
    connect(btnFilter, &QPushButton::clicked, this, &TfrmCaptureOperation::btnFilterClick);
    connect(btnPlayTimeShift, &QPushButton::clicked, this, &TfrmCaptureOperation::btnPlayTimeShiftClick);
    connect(btnStopRecording, &QPushButton::clicked, this, &TfrmCaptureOperation::btnStopRecordingClick);
    connect(btnCaptureFrames, &QPushButton::clicked, this, &TfrmCaptureOperation::btnCaptureFramesClick);
    connect(btnExit, &QPushButton::clicked, this, &TfrmCaptureOperation::btnExitClick);
    connect(btnBookmarkOn, &QPushButton::clicked, this, [] { TakeReplayThumbnail(); });
    connect(btnBookmarkOff, &QPushButton::clicked, this, [] { EndReplayMark(); });
    // The signal is clicked, not toggled, because setChecked does not emit it. Otherwise
    // RefreshOperationWindow, which unticks CheckBoxShowCapture, would hide the capture and
    // restart normal playback through the handler.
    connect(CheckBoxUseBob, &QCheckBox::clicked, this, &TfrmCaptureOperation::CheckBoxUseBobClick);
    connect(CheckBoxShowCapture, &QCheckBox::clicked, this, &TfrmCaptureOperation::CheckBoxShowCaptureClick);

    // Creation: the mixer line's volume, the file of a frames capture, the captions.
    TOperationState& s = OperationState();
    if (MainInfo && MainInfo->MixerPresent) {
        ProgressBarVolume->setRange(0, 65535);
        if (TVolumeLine* line = OperationHost().Volume()) {
            uint32_t l = 0, r = 0;
            bool mute = false;
            // Only a successful read replaces the state; after a failed one the bar shows the
            // levels kept from before.
            if (line->Read(l, r, mute)) {
                s.left = l;
                s.right = r;
                s.muted = mute;
            }
        }
        // One bar stands for both channels and shows the left. With left 40000 and right 20000 it
        // shows 40000, and the next press of a volume button sets both channels from that value.
        ProgressBarVolume->setValue(int(s.left));
    }
    const uint8_t mode = MainInfo ? MainInfo->Mode : 0;
    if (mode >= 3 && mode <= 5 && FramesCaptureMode()) {
        memoStatus->clear();
        memoStatus->appendPlainText(QStringLiteral("File: ") +
                                    QString::fromStdString(CaptureProject->VideoFile));
    }
    // Localise comes first: its LayoutTexts works out formWidth_, which RefreshOperationWindow
    // needs for the window's size.
    Localise();
    RefreshOperationWindow();
}

TfrmCaptureOperation::~TfrmCaptureOperation() {
    // The test matters after CloseOperationWindow: deleteLater destroys the old window later, when
    // the global may already hold a new one that must not be cleared.
    if (frmCaptureOperation == this) frmCaptureOperation = nullptr;
}

// Can be called again after a change of language or recording kind: it rewrites the texts and lays
// them out anew.
void TfrmCaptureOperation::Localise() {
    using appcore::LocaliseRow;
    using appcore::TextList;
    using appcore::TextTarget;
    const bool stopIsTimeShift = MainInfo && MainInfo->RecordingKind == 1;
    // Recording kind 1 takes caption 99 and hint 98; other kinds use 39 for both. The choice is
    // made at the call, so a later change of kind shows only after another Localise.
    const int stop = stopIsTimeShift ? 99 : 39;
    const int stopHint = stopIsTimeShift ? 98 : 39;
    appcore::LocaliseForm(*this, {
                                     {"", TextList::Caption, 7},
                                     {"labelCaptured", TextList::Label, 27},
                                     {"labelCurrentHDSpace", TextList::Label, 28},
                                     {"labelTotalHDSpace", TextList::Label, 29},
                                     {"labelVolume", TextList::Label, 59},
                                     {"labelUseBob", TextList::Label, 73},
                                     {"labelShowCaptureWindow", TextList::Label, 74},
                                     {"btnPlayTimeShift", TextList::Button, 14},
                                     {"btnPlayTimeShift", TextList::Hint, 14, TextTarget::Hint},
                                     {"btnStopRecording", TextList::Button, stop},
                                     {"btnStopRecording", TextList::Hint, stopHint, TextTarget::Hint},
                                     {"btnCaptureFrames", TextList::Button, 40},
                                     {"btnCaptureFrames", TextList::Hint, 40, TextTarget::Hint},
                                     {"btnFilter", TextList::Button, 84},
                                     {"btnFilter", TextList::Hint, 84, TextTarget::Hint},
                                     {"btnBookmarkOn", TextList::Button, 50},
                                     {"btnBookmarkOn", TextList::Hint, 50, TextTarget::Hint},
                                     {"btnBookmarkOff", TextList::Button, 51},
                                     {"btnBookmarkOff", TextList::Hint, 51, TextTarget::Hint},
                                     {"btnExit", TextList::Button, 54},
                                     {"btnExit", TextList::Hint, 54, TextTarget::Hint},
                                 });
    // The new texts have other widths, so measuring has to follow the translation.
    LayoutTexts();
}

void TfrmCaptureOperation::SetDiskLabels(const QString& captured, const QString& free) {
    labelCapturedSize->setText(captured);
    labelCurrentHDFreeSpace->setText(free);
    // A value wider than the room reserved for it widens the window here.
    LayoutTexts();
    // repaint draws at once instead of queueing, so the numbers change even when the caller does
    // not return to the event loop soon.
    labelCapturedSize->repaint();
    labelCurrentHDFreeSpace->repaint();
}

// Measures the texts in use, sets the width of the window from them and then places the values and
// buttons. It leaves the height to RefreshOperationWindow.
void TfrmCaptureOperation::LayoutTexts() {
    constexpr int kLeft = 8, kNarrowest = 209;
    // The disk values stand right-aligned after the widest of their captions, never over one; a language
    // with long captions makes the window wider rather than cutting them.
    const std::pair<QLabel*, QLabel*> rows[] = {{labelCaptured, labelCapturedSize},
                                                {labelCurrentHDSpace, labelCurrentHDFreeSpace},
                                                {labelTotalHDSpace, labelTotalHDFreeSpace}};
    int captions = 0, values = 0;
    for (const auto& [caption, value] : rows) {
        caption->adjustSize();
        captions = std::max(captions, caption->width());
        // Measured from the text, not from the label's width: an earlier call stretched the label
        // to the whole column, so its width could never shrink again.
        values = std::max(values, value->fontMetrics().horizontalAdvance(value->text()) + 4);
    }
    // Room for free space up to a terabyte, so the window keeps its width as the numbers change.
    values = std::max(
        values, labelCurrentHDFreeSpace->fontMetrics().horizontalAdvance(QStringLiteral("9999999 MB")) + 4);
    for (const auto& [box, label] :
         {std::pair{CheckBoxUseBob, labelUseBob}, std::pair{CheckBoxShowCapture, labelShowCaptureWindow}}) {
        label->adjustSize();
        // These labels begin right of their boxes, so their end is converted to a width from the
        // left margin: a label 150 wide at x 28 counts as 28 + 150 - 8 = 170.
        captions = std::max(captions, label->x() + label->width() - kLeft);
        // The box ends where its label begins, here 28 - 8 = 20 pixels wide, so it does not lie
        // over the text.
        box->resize(label->x() - box->x(), box->height());
    }
    // Margin, captions, a gap of 4, values, margin. Captions of 120 and values of 70 give 8 + 120
    // + 4 + 70 + 8 = 210; the values then start at 202 - 70 = 132, 4 pixels after the captions end
    // at 128. With captions of 110 the sum is 200 and the minimum of 209 holds.
    formWidth_ = std::max(kNarrowest, kLeft + captions + 4 + values + kLeft);
    const int right = formWidth_ - kLeft;
    const int valueLeft = right - values;
    for (const auto& [caption, value] : rows) {
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setGeometry(valueLeft, caption->y(), right - valueLeft, caption->height());
    }
    // The buttons share the row: a caption too long for one line goes on two.
    for (QPushButton* b : {btnFilter, btnPlayTimeShift, btnStopRecording, btnCaptureFrames, btnExit}) {
        // The three places begin at x 8, 72 and 137, so 64 is the widest a button can be without
        // covering its neighbour.
        b->setGeometry(b->x(), 16, 64, 34);
        ui::FitButtonCaption(*b);
    }
    setFixedWidth(formWidth_);
}

// Modes 3 to 5 get the capture layout; any other mode, also the 0 used without MainInfo, gets the
// playback layout. Call it after a change of mode, recording kind or capture state, since nothing
// here follows those by itself.
void TfrmCaptureOperation::RefreshOperationWindow() {
    const uint8_t mode = MainInfo ? MainInfo->Mode : 0;
    const uint8_t kind = MainInfo ? MainInfo->RecordingKind : 0;
    const bool recording = kind == 1 || kind == 2;
    const auto volumeControls = [this](bool on) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{labelVolume, ProgressBarVolume, btnDecVolume, btnIncVolume})
            w->setVisible(on);
        // Only one of the two mute buttons may show, as they lie on the same spot; the shared
        // state says which.
        btnMuteOn->setVisible(on && !OperationState().muted);
        btnMuteOff->setVisible(on && OperationState().muted);
    };
    const auto diskLabels = [this](bool on) {
        for (QWidget* w : std::initializer_list<QWidget*>{labelCaptured, labelCapturedSize,
                                                          labelCurrentHDSpace, labelCurrentHDFreeSpace})
            w->setVisible(on);
    };
    int height = 230;
    if (mode >= 3 && mode <= 5) {
        memoStatus->setGeometry(memoStatus->x(), 56, memoStatus->width(), 105);
        memoStatus->show();
        memoPlayStatus->hide();
        labelPlaybackRate->hide();
        if (FramesCaptureMode()) {
            btnPlayTimeShift->hide();
            btnCaptureFrames->show();
            diskLabels(false);
            height = 230;
        } else {
            // Each refresh repeats the tick test below, so one that comes before tick 150 disables
            // the button again even if OperationEnablePlayButton had enabled it.
            btnPlayTimeShift->setVisible(recording);
            // The recording can be played once the index builder has had time to index it.
            btnPlayTimeShift->setEnabled(StatusTicks >= 150);
            btnCaptureFrames->hide();
            diskLabels(true);
            // Kind 2 has 410 here as in the playback layout, so the window keeps its height when
            // playback begins.
            height = kind == 2 ? 410 : 230;
        }
        btnStopRecording->show();
        // The bookmark buttons are only ever hidden by this method; the playback layout leaves
        // them as they are.
        for (QWidget* w :
             std::initializer_list<QWidget*>{btnFilter, btnBookmarkOn, btnBookmarkOff, CheckBoxUseBob,
                                             labelUseBob, CheckBoxShowCapture, labelShowCaptureWindow})
            w->hide();
        volumeControls(false);
        btnExit->setEnabled(false);
    } else {
        // A recording can still run outside modes 3 to 5. Then the status text and Stop stay in
        // place; otherwise the playback text and Filter take over.
        if (recording && EngineCapturing()) {
            memoStatus->show();
            memoPlayStatus->hide();
            labelPlaybackRate->setVisible(MainInfo && MainInfo->SHOWFPS);
            btnFilter->hide();
            btnStopRecording->show();
        } else {
            memoStatus->hide();
            labelPlaybackRate->hide();
            memoPlayStatus->setGeometry(memoPlayStatus->x(), 56, memoPlayStatus->width(), 160);
            memoPlayStatus->show();
            btnFilter->show();
            btnStopRecording->hide();
        }
        btnPlayTimeShift->hide();
        btnCaptureFrames->hide();
        CheckBoxShowCapture->setChecked(false);
        const bool showCapture = kind == 2 && MainInfo && MainInfo->TimeShiftPlaying;
        CheckBoxShowCapture->setVisible(showCapture);
        labelShowCaptureWindow->setVisible(showCapture);
        CheckBoxUseBob->setChecked(MainInfo && MainInfo->PLAYBACKUSEBOB);
        CheckBoxUseBob->setVisible(kind == 2);
        labelUseBob->setVisible(kind == 2);
        // A free-space value never stands without its caption.
        labelCurrentHDSpace->setVisible((mode == 8 && kind != 1) ||
                                        labelCurrentHDFreeSpace->isVisibleTo(this));
        volumeControls(MainInfo && MainInfo->MixerPresent);
        btnExit->setEnabled(true);
        if (kind == 1) {
            height = 300;
            // Kind 1 has a window of 300, so the rate label moves up to 280; at its usual 334 it
            // would lie below the edge.
            labelPlaybackRate->move(labelPlaybackRate->x(), 280);
        } else {
            height = 410;
            labelPlaybackRate->move(labelPlaybackRate->x(), 334);
        }
    }
    setFixedSize(formWidth_, height);
}

// Shows the controls whatever the mode; the next RefreshOperationWindow decides anew.
void TfrmCaptureOperation::EnableAudioControls() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{labelVolume, ProgressBarVolume, btnDecVolume, btnIncVolume})
        w->show();
    btnMuteOn->setVisible(!OperationState().muted);
    btnMuteOff->setVisible(OperationState().muted);
}

void TfrmCaptureOperation::DisableAudioControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{labelVolume, ProgressBarVolume, btnDecVolume,
                                                      btnIncVolume, btnMuteOn, btnMuteOff})
        w->hide();
}

// Sends both levels and the mute flag together, so callers update the state first. Without a
// volume line only the state and the window change.
void TfrmCaptureOperation::WriteVolume() {
    TOperationState& s = OperationState();
    if (TVolumeLine* line = OperationHost().Volume()) line->Write(s.left, s.right, s.muted);
}

void TfrmCaptureOperation::btnDecVolumeClick() {
    TOperationState& s = OperationState();
    // A volume change ends muting. This first writes the old levels unmuted, and the call at the
    // end writes the new one.
    if (s.muted) btnMuteOffClick();
    // The difference may fall below zero before it is clamped: from 100, a step of 500 would give
    // -400 and so 0.
    const int v = std::max(ProgressBarVolume->minimum(), ProgressBarVolume->value() - kVolumeStep);
    ProgressBarVolume->setValue(v);
    // Both channels get the same level, so a difference between left and right ends with the first
    // press.
    s.left = s.right = uint32_t(v);
    WriteVolume();
}

void TfrmCaptureOperation::btnIncVolumeClick() {
    TOperationState& s = OperationState();
    if (s.muted) btnMuteOffClick();
    // QProgressBar ignores a value outside its range, so without the clamp the bar would stand
    // still while the state went beyond 65535.
    const int v = std::min(ProgressBarVolume->maximum(), ProgressBarVolume->value() + kVolumeStep);
    ProgressBarVolume->setValue(v);
    s.left = s.right = uint32_t(v);
    WriteVolume();
}

// The levels stay in the state while muted, which is how btnMuteOffClick can write them back
// unchanged.
void TfrmCaptureOperation::btnMuteOnClick() {
    OperationState().muted = true;
    WriteVolume();
    btnMuteOn->hide();
    btnMuteOff->show();
}

void TfrmCaptureOperation::btnMuteOffClick() {
    OperationState().muted = false;
    WriteVolume();
    btnMuteOff->hide();
    btnMuteOn->show();
}

// Without an engine nothing happens; during time-shift playback the user gets an error instead of
// the menu.
void TfrmCaptureOperation::btnFilterClick() {
    if (!ActiveEngine()) return;
    if (MainInfo && MainInfo->TimeShiftPlaying) {
        ShowError(vistrel::errors::kNoEffectsInTimeShift);
        return;
    }
    // popup returns at once; the choice arrives later through the handlers connected in the
    // constructor.
    PopupMenuFilter->popup(btnFilter->mapToGlobal(btnFilter->rect().bottomRight()));
}

void TfrmCaptureOperation::btnPlayTimeShiftClick() {
    OperationHost().StartTimeShiftPlayback();
}

void TfrmCaptureOperation::btnStopRecordingClick() {
    OperationHost().StopCapture();
}

void TfrmCaptureOperation::btnCaptureFramesClick() {
    if (CaptureProject) CaptureProject->CaptureOneFrame();
}

// A running frames capture is stopped and playback is left alone. Otherwise Exit works only in
// modes 6 to 9, where it first stops a recording that is still going and then closes the playback.
void TfrmCaptureOperation::btnExitClick() {
    if (CaptureProject && CaptureProject->CaptureKind == 1 && CaptureProject->Capturing) {
        // The capture operations end a frames capture and list its file.
        OperationHost().StopCapture();
        return;
    }
    const uint8_t mode = MainInfo ? MainInfo->Mode : 0;
    if (mode < 6 || mode > 9) return;
    if (EngineCapturing()) {
        OperationHost().StopCapture();
        // The pause stands between stopping the recording and closing the playback, and is skipped
        // when nothing was being recorded.
        clock::Current().Sleep(500);
    }
    OperationHost().ClosePlayback();
}

void TfrmCaptureOperation::CheckBoxUseBobClick() {
    // Only stores the choice; RefreshOperationWindow sets the box from the same field, so a
    // refresh keeps it.
    if (MainInfo) MainInfo->PLAYBACKUSEBOB = CheckBoxUseBob->isChecked();
}

void TfrmCaptureOperation::CheckBoxShowCaptureClick() {
    const bool on = CheckBoxShowCapture->isChecked();
    OperationHost().ShowCapture(on);
    // Unticking also returns playback to normal forward play, after the capture has been hidden.
    if (!on) PlayForwardNormal();
}

void TfrmCaptureOperation::imageReplayDblClick() {
    PlayFromReplay();
    // Disables the window with all its controls, so further clicks have no effect until it is
    // enabled again.
    setEnabled(false);
}

bool TfrmCaptureOperation::eventFilter(QObject* watched, QEvent* e) {
    if (watched == imageReplay && e->type() == QEvent::MouseButtonDblClick) {
        imageReplayDblClick();
        // True ends the handling of this event; other events of the picture go on to the base
        // class.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

// The window has no title bar, so it is moved by dragging it with the left button.
void TfrmCaptureOperation::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    setCursor(Qt::CrossCursor);
    // With the mouse grabbed, moves still arrive when a fast drag takes the pointer outside the
    // window.
    grabMouse();
    // Screen coordinates are needed because the window moves under the pointer; positions relative
    // to it would shift with each move.
    lastPoint_ = e->globalPosition().toPoint();
}

void TfrmCaptureOperation::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    const QPoint now = e->globalPosition().toPoint();
    // Moves by the step since the last event: from (500, 300) to (510, 295) is 10 right and 5 up.
    move(pos() + (now - lastPoint_));
    lastPoint_ = now;
}

void TfrmCaptureOperation::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    unsetCursor();
    // Without this the window would go on taking the mouse input meant for others.
    releaseMouse();
}

void TfrmCaptureOperation::paintEvent(QPaintEvent*) {
    // The background: a dark gradient over the whole client area.
    QPainter p(this);
    // The gradient runs to the current height, so its dark end meets the bottom edge at 230 as
    // well as at 410.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(40, 48, 72));
    g.setColorAt(1, QColor(10, 12, 20));
    p.fillRect(rect(), g);
}

void TfrmCaptureOperation::closeEvent(QCloseEvent* e) {
    // Closing while muted gives the sound back.
    if (OperationState().muted) {
        // The state outlives the window, so the flag is cleared too; otherwise a later window
        // could start out as muted.
        OperationState().muted = false;
        WriteVolume();
    }
    e->accept();
}

// A second call while the window is shown changes nothing, not even its place.
void ShowOperationWindow() {
    if (CaptureOperationShown && frmCaptureOperation) return;
    // Removes a window left over while the flag was off; deleting null does nothing.
    delete frmCaptureOperation;
    frmCaptureOperation = new TfrmCaptureOperation();
    // Must come before PlaceOperationWindow, which returns at once while the flag is off. Placing
    // before show keeps the window from appearing elsewhere first.
    CaptureOperationShown = true;
    PlaceOperationWindow();
    frmCaptureOperation->show();
}

void PlaceOperationWindow() {
    if (!CaptureOperationShown || !frmCaptureOperation) return;
    const QRect main = OperationHost().MainWindowFrame();
    // Top plus height, not bottom(), which in a QRect is one less: a frame at 100 with height 50
    // has bottom() 149, and this window starts at 150.
    frmCaptureOperation->move(main.left(), main.top() + main.height());
}

void CloseOperationWindow() {
    if (CaptureOperationShown && frmCaptureOperation) {
        // If the close is refused, the pointer and the flag stay set and the window remains in
        // use.
        if (!frmCaptureOperation->close()) {
            ui::MessageBox(QStringLiteral("Error closeing dialog box..."));
            return;
        }
        // Deletion waits for the event loop, because the call may come from a click on one of this
        // window's own buttons. Clearing the pointer now keeps others from reaching the window
        // until then.
        frmCaptureOperation->deleteLater();
        frmCaptureOperation = nullptr;
    }
    CaptureOperationShown = false;
}

void RefreshOperationWindow() {
    if (CaptureOperationShown && frmCaptureOperation) frmCaptureOperation->RefreshOperationWindow();
}
void EnableAudioControls() {
    if (CaptureOperationShown && frmCaptureOperation) frmCaptureOperation->EnableAudioControls();
}
void DisableAudioControls() {
    if (CaptureOperationShown && frmCaptureOperation) frmCaptureOperation->DisableAudioControls();
}

namespace vistrel::playback {

namespace {
// Null when the flag is off, even if a window object exists; the functions below rely on this one
// test.
TfrmCaptureOperation* ShownForm() {
    return CaptureOperationShown ? frmCaptureOperation : nullptr;
}
} // namespace

bool OperationWindowShown() {
    return ShownForm() != nullptr;
}
void OperationMemoClear() {
    if (auto* f = ShownForm()) f->memoStatus->clear();
}
void OperationMemoAdd(const std::string& line) {
    // The line is read as UTF-8 and becomes a paragraph of its own.
    if (auto* f = ShownForm()) f->memoStatus->appendPlainText(QString::fromStdString(line));
}
bool OperationMemoVisible() {
    // Also false while the playback layout shows the other memo or the window itself is hidden.
    return ShownForm() && ShownForm()->memoStatus->isVisible();
}
void OperationDiskLabels(const std::string& captured, const std::string& free) {
    if (auto* f = ShownForm())
        f->SetDiskLabels(QString::fromStdString(captured), QString::fromStdString(free));
}
bool OperationPlayButtonEnabled() {
    // A disabled window disables its buttons too, so this is also false after imageReplayDblClick.
    return ShownForm() && ShownForm()->btnPlayTimeShift->isEnabled();
}
void OperationEnablePlayButton() {
    if (auto* f = ShownForm()) f->btnPlayTimeShift->setEnabled(true);
}

} // namespace vistrel::playback
