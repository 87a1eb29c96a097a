// The playback control and its engines inside the application: the calls through which the main
// window, the video window, the key map and the remote control drive playback, the windows as the
// engines, the library and the capture operation window reach them, and the main window's slider
// following the engines' slider model.
#include "app/app_bridges.h"
#include "app/capture_operations.h"
#include "app/mode_controls.h"
#include "core/localise.h"
#include "core/main_info.h"
#include "app/part_calls.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/show_video.h"
#include "display/direct_draw.h"
#include "hardware/mixer.h"
#include "hardware/video_ic.h"
#include "platform/ui/modal_runner.h"
#include "playback/capture_operation.h"
#include "playback/playback_control.h"
#include "tuner/tuner_panel.h"

#include <QEvent>
#include <QFileDialog>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

namespace vistrel::app {
namespace {

PlayMovieProjectBaseType* Engine() {
    return PlayMovieProject && PlayMovieProject->active.load() ? PlayMovieProject : nullptr;
}

// Copies the engines' slider model into the main window's track bar. Its signals are blocked: a
// copy is no move of the user's and must not pause the engine.
void FollowSlider() {
    if (!frmMainWindow) return;
    QSlider* s = frmMainWindow->SliderBarPos;
    TPositionSlider& m = PositionSlider();
    auto* e = Engine();
    // The slider the steps and jumps start from follows the playing engine too, as the one on the screen
    // does: after a pause they go on from the frame shown, not from where the play began.
    if (e && e->state.load() != TPlayState::Closed) m.SetPosition(e->position.load());
    const QSignalBlocker block(s);
    const int lo = m.Min.load(), hi = std::max(lo, m.Max.load());
    if (s->minimum() != lo || s->maximum() != hi) s->setRange(lo, hi);
    s->setEnabled(e && m.Enabled.load());
    s->setValue(e ? e->position.load() : m.Position.load());
}

// The slider copy runs on the main window's slider timer, after the window's own work.
void EnsureFollowing() {
    if (!frmMainWindow) return;
    QTimer* t = frmMainWindow->timerChangeSliderBarPosition;
    if (t->property("followsEngine").toBool()) return;
    t->setProperty("followsEngine", true);
    QObject::connect(t, &QTimer::timeout, t, [] { FollowSlider(); });
}

void RefreshLengthOnTimer() {
    if (!frmMainWindow) return;
    QTimer* t = frmMainWindow->timerUpdateTimeShiftLable;
    if (t->property("refreshesLength").toBool()) return;
    t->setProperty("refreshesLength", true);
    QObject::connect(t, &QTimer::timeout, t, [] {
        if (PlayMovieProject) PlayMovieProject->RefreshLength();
    });
}

// The playback destination is the video panel on the screen; the presenter is told again on every move
// or resize of the panel or of its window.
void UpdatePlaybackRect() {
    if (!DDraw || !frmShowVideo) return;
    const vistrel::ddraw::Rect r = frmShowVideo->PanelScreenRect();
    std::lock_guard guard(DDraw->playbackLock);
    DDraw->playbackRect = r;
}

class PanelRectTracker final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show)
            UpdatePlaybackRect();
        return false;
    }
};

void TrackPanelRect() {
    if (!frmShowVideo) return;
    if (!frmShowVideo->property("tracksPlaybackRect").toBool()) {
        frmShowVideo->setProperty("tracksPlaybackRect", true);
        auto* tracker = new PanelRectTracker(frmShowVideo);
        frmShowVideo->installEventFilter(tracker);
        frmShowVideo->panelShow->installEventFilter(tracker);
    }
    UpdatePlaybackRect();
}

TPlaySpeed Faster(TPlaySpeed s) {
    switch (s) {
    case TPlaySpeed::Quarter:
        return TPlaySpeed::Half;
    case TPlaySpeed::Half:
        return TPlaySpeed::Normal;
    case TPlaySpeed::Normal:
        return TPlaySpeed::Double;
    default:
        return TPlaySpeed::Quadruple;
    }
}

TPlaySpeed Slower(TPlaySpeed s) {
    switch (s) {
    case TPlaySpeed::Quadruple:
        return TPlaySpeed::Double;
    case TPlaySpeed::Double:
        return TPlaySpeed::Normal;
    case TPlaySpeed::Normal:
        return TPlaySpeed::Half;
    default:
        return TPlaySpeed::Quarter;
    }
}

bool RunCommand(PlaybackCommand c) {
    auto* e = Engine();
    if (!e) return false;
    switch (c) {
    case PlaybackCommand::Play:
        PlayForwardNormal();
        break;
    case PlaybackCommand::ReversePlay:
        PlayBackwardNormal();
        break;
    case PlaybackCommand::Pause:
        PausePlayback();
        break;
    case PlaybackCommand::Stop:
        StopPlayback();
        break;
    case PlaybackCommand::Forward:
    case PlaybackCommand::JumpForward:
        JumpForward();
        break;
    case PlaybackCommand::Backward:
    case PlaybackCommand::JumpBack:
        JumpBack();
        break;
    case PlaybackCommand::StepForward:
        StepForward();
        break;
    case PlaybackCommand::StepBackward:
        StepBack();
        break;
    case PlaybackCommand::TwoSpeed:
        SetSpeed(TPlaySpeed::Double);
        break;
    case PlaybackCommand::FourSpeed:
        SetSpeed(TPlaySpeed::Quadruple);
        break;
    case PlaybackCommand::HalfSpeed:
        SetSpeed(TPlaySpeed::Half);
        break;
    case PlaybackCommand::QuarterSpeed:
        SetSpeed(TPlaySpeed::Quarter);
        break;
    case PlaybackCommand::GoToEnd:
        StopPlayThread();
        e->GoToEnd();
        break;
    case PlaybackCommand::GoToStart:
        StopPlayThread();
        e->GoToStart();
        break;
    case PlaybackCommand::Faster:
        SetSpeed(Faster(e->speed.load()));
        break;
    case PlaybackCommand::Slower:
        SetSpeed(Slower(e->speed.load()));
        break;
    case PlaybackCommand::Resume:
        if (!e->PlayingOrStarting() && e->state.load() != TPlayState::Closed) StartPlayThread();
        break;
    }
    FollowSlider();
    return true;
}

// The information texts of the commands are the hints of their buttons.
QString InformationText(const std::string& number) {
    if (number.empty()) return {};
    int n = 0;
    try {
        n = std::stoi(number);
    } catch (...) {
        return QString::fromStdString(number);
    }
    if (vistrel::appcore::CatalogueActive())
        return vistrel::appcore::CatalogueText(vistrel::appcore::TextList::Hint, n);
    static const std::pair<int, const char*> kTexts[] = {
        {14, "Play movie file"},    {15, "Play movie file"},           {16, "Pause playback"},
        {17, "Stop playback"},      {42, "2x speed playback"},         {43, "4x speed playback"},
        {44, "1/2 speed playback"}, {45, "1/4 speed playback"},        {46, "Forward"},
        {47, "Backward"},           {48, "Play single frame forward"}, {49, "Play single frame backward"},
    };
    for (const auto& [i, text] : kTexts)
        if (i == n) return QString::fromLatin1(text);
    return QString::fromStdString(number);
}

std::string AskMovieFile(const std::string& preset) {
    QFileDialog dialog(
        nullptr, QString(), QString(),
        QStringLiteral("Movie files (*.avi *.avp);;AVI files (*.avi);;Playback projects (*.avp)"));
    dialog.setObjectName("OpenMovieDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!preset.empty()) dialog.selectFile(QString::fromStdString(preset));
    if (vistrel::ui::ModalRunner::Exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first().toStdString();
}

// The windows as the engines, the playback control and the library reach them.
class AppPlaybackHost final : public TPlaybackHost {
public:
    void RefreshPlaybackControls() override {
        EnsureFollowing();
        RefreshLengthOnTimer();
        FollowSlider();
        if (frmMainWindow && PlayMovieProject) frmMainWindow->ShowTimeLabels();
    }
    void SetPreviewIcon(int index, const TEffectImage& picture) override {
        if (!frmMainWindow || picture.Empty()) return;
        QImage img(picture.width, picture.height, QImage::Format_RGB32);
        for (int y = 0; y < picture.height; ++y)
            std::memcpy(img.scanLine(y), &picture.pixels[size_t(y) * size_t(picture.width)],
                        size_t(picture.width) * 4);
        frmMainWindow->SetPreviewIcon(index, std::min(picture.width, picture.height), img);
    }
    void ResizeVideo(int w, int h, bool recentre) override { ::ResizeVideo(w, h, recentre); }
    void ShowOsdText(const std::string& text) override {
        if (!frmShowVideo) return;
        if (text.empty())
            frmShowVideo->HideChannelLabel();
        else
            frmShowVideo->ShowChannelLabel(InformationText(text), true);
    }
    void ShowVideoPanel(bool visible) override {
        // Without the overlay the engine draws onto the screen where the panel is; the panel then shows
        // that part of the screen.
        if (frmShowVideo) frmShowVideo->panelShow->ShowScreen(!visible);
    }
    bool PreparePlaybackView() override {
        TrackPanelRect();
        return ::PreparePlaybackView();
    }
    bool EnterPlaybackMode(bool openFile) override {
        ::EnterPlaybackMode(openFile);
        return MainInfo && IsPlaybackMode(MainInfo->Mode);
    }
    void EnterLiveMode() override { ::EnterLiveMode(); }
    void EnterCaptureMode() override { ::EnterCaptureMode(); }
    void ToggleFullScreen() override { ::ToggleFullScreen(); }
    void ShowPlaybackPanel() override {
        if (!frmMainWindow) return;
        frmMainWindow->ShowPlaybackPanel();
        EnsureFollowing();
        FollowSlider();
    }
    void HidePlaybackPanel() override {
        if (frmMainWindow) frmMainWindow->HidePlaybackPanel();
    }
    bool CapturePreviewShown() override { return frmShowVideo && frmShowVideo->PreviewShown; }
    void HideCapturePreview() override {
        if (frmShowVideo) frmShowVideo->HideCapturePreview();
    }
    void CloseTunerPanel() override { ::HideTunerPanel(); }
    void UpdateWindows() override {
        if (MainInfo) RefreshWindows(false);
    }
    std::string ChooseFile(const std::string& preset) override { return AskMovieFile(preset); }
    bool OpenWithSystem(const std::string& file) override { return ::OpenWithSystem(file); }
    bool CaptureStatus(int& w, int& h) override { return ReadCaptureStatus(w, h); }
    void Snapshot() override { ::TakeSnapshot(); }
};

// The capture operation window's master volume: the master line of the mixer the main window opened.
class MixerMasterLine final : public playback::TVolumeLine {
public:
    bool Read(uint32_t& left, uint32_t& right, bool& mute) override {
        const auto mixer = hardware::CurrentMixer();
        return mixer && mixer->MasterVolume(left, right, mute);
    }
    bool Write(uint32_t left, uint32_t right, bool mute) override {
        const auto mixer = hardware::CurrentMixer();
        return mixer && mixer->SetMasterVolume(left, right, mute);
    }
};
// The capture operation window's "Show capture window": the running capture takes the video panel's
// place of the playback picture until the box is cleared, and playback then goes on forward.
void ToggleShowCapture(bool on) {
    auto* e = Engine();
    if (!e) return;
    e->showCapture = on;
    if (!on) {
        // Without the overlay the engine draws onto the screen where the panel is.
        if (frmShowVideo)
            frmShowVideo->panelShow->ShowScreen(e->displayMethod.load() != TDisplayMethod::Overlay);
        PlayForwardNormal();
        return;
    }
    if (e->PlayingOrStarting()) PausePlayback(); // marks the engine held
    if (frmShowVideo) frmShowVideo->panelShow->ShowScreen(false);
    int w = 0, h = 0;
    if (!ReadCaptureStatus(w, h)) return;
    if (MainInfo->VIDEOCONNECTOR == 2 && VideoIC) VideoIC->SelectTuner();
    MainInfo->VideoWidth = w;
    MainInfo->VideoHeight = h;
    ::ResizeVideo(w, h, false);
    if (frmShowVideo) frmShowVideo->PaintCaptureWindow();
}

// The application as the capture operation window reaches it.
class AppOperationHost final : public playback::TOperationHost {
public:
    playback::TVolumeLine* Volume() override { return hardware::CurrentMixer() ? &line_ : nullptr; }
    QRect MainWindowFrame() override { return frmMainWindow ? frmMainWindow->frameGeometry() : QRect(); }
    bool StartTimeShiftPlayback() override { return ::StartTimeShiftPlayback(); }
    bool StopCapture() override { return ::StopCapture(); }
    void ClosePlayback() override { EndPlayback(CaptureRunning()); }
    void ShowCapture(bool on) override { ToggleShowCapture(on); }

private:
    MixerMasterLine line_;
};

AppPlaybackHost playbackHost;
AppOperationHost operationHost;

} // namespace

void PressCaptureOperation(int control) {
    TfrmCaptureOperation* w = frmCaptureOperation;
    if (!w) return;
    auto press = [](QWidget* b, auto click) {
        if (b->isVisible() && b->isEnabled()) click();
    };
    switch (control) {
    case kOpVolumeUp:
        w->btnIncVolumeClick();
        break;
    case kOpVolumeDown:
        w->btnDecVolumeClick();
        break;
    case kOpMute:
        if (vistrel::playback::OperationState().muted)
            w->btnMuteOffClick();
        else
            w->btnMuteOnClick();
        break;
    case kOpPlayTimeShift:
        press(w->btnPlayTimeShift, [w] { w->btnPlayTimeShiftClick(); });
        break;
    case kOpStopRecording:
        press(w->btnStopRecording, [w] { w->btnStopRecordingClick(); });
        break;
    case kOpPlaceBelowMainWindow:
        PlaceOperationWindow();
        w->RefreshOperationWindow();
        break;
    }
}

QWidget* CaptureOperationWindow() {
    return frmCaptureOperation;
}

bool EngineExists() {
    return Engine() != nullptr;
}
bool EnginePlaying() {
    return Engine() && Engine()->PlayingOrStarting();
}
bool EngineClosed() {
    return !Engine() || Engine()->state.load() == TPlayState::Closed;
}
void Playback(PlaybackCommand command) {
    RunCommand(command);
}
bool OpenMovieFile() {
    const bool ok = OpenMovie();
    FollowSlider();
    return ok;
}
// While a capture runs, playback hands the windows back to the capture; otherwise to the mode it came
// from.
void EndPlayback(bool whileCapture) {
    if (whileCapture) {
        // The recording goes on; only its playback ends (the index stays as reliable as it was).
        CloseTimeShiftPlayback();
        if (MainInfo) MainInfo->TimeShiftPlaying = false;
        if (frmMainWindow) frmMainWindow->timerUpdateTimeShiftLable->stop();
    } else {
        ::ClosePlayback();
    }
    FollowSlider();
}
void RedrawPlayback() {
    auto* e = Engine();
    if (e && !e->PlayingOrStarting() && e->state.load() != TPlayState::Closed)
        e->ShowPosition(e->position.load());
}
bool PreparePlaybackWindows() {
    TrackPanelRect();
    return ::PreparePlaybackDisplay();
}
void SetEnginePosition(int pos) {
    auto* e = Engine();
    if (!e) return;
    e->slider->SetPosition(pos);
    e->position = e->slider->Position.load();
}
int EnginePosition() {
    return Engine() ? int(Engine()->position.load()) : 0;
}
int EngineFrameCount() {
    return Engine() ? int(Engine()->frameCount.load()) : 0;
}
double TotalSeconds() {
    auto* e = Engine();
    return !e ? 0.0 : e->isProject ? e->totalSeconds : e->GetDuration();
}
QString FormatTimeText(double seconds) {
    return QString::fromStdString(::FormatTime(seconds));
}
bool ProjectOpen() {
    return Engine() && Engine()->isProject;
}
void JumpTo(int target) {
    auto* e = Engine();
    if (!e || e->PlayingOrStarting()) return;
    e->slider->SetPosition(e->PositionInFile(target));
    e->position = e->slider->Position.load();
    e->ShowPosition(e->position.load());
}
// The decoder belongs to the play loop while it runs: a position is drawn only by a resting engine.
void ShowPosition(int pos) {
    auto* e = Engine();
    if (e && !e->PlayingOrStarting() && e->state.load() != TPlayState::Closed) e->ShowPosition(pos);
}
void PlayerMessage(int msg, uintptr_t, intptr_t) {
    if (auto* e = Engine()) e->OnWaveMessage(msg);
}
void SetStatusLine(const QString& text) {
    if (auto* e = Engine()) e->SetStatusLine(text.toStdString(), 0);
}
// Asked while playback closes, after the engine was marked inactive: the flag is the engine's own.
bool UseOverlay() {
    return PlayMovieProject && PlayMovieProject->useOverlay;
}

void InstallPlaybackForms() {
    ConnectPlaybackHost(&playbackHost);
    playback::ConnectOperationHost(&operationHost);
}

} // namespace vistrel::app
