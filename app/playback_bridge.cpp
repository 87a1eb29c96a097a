// The playback control and its engines inside the application: the slots through which the main
// window, the video window, the key map and the remote control drive playback, the hooks the engines
// call into the windows, the main window's slider following the engines' slider model, and the
// playback half of time shifting (the capture operation window's Play).
#include "app/app_bridges.h"
#include "core/localise.h"
#include "core/main_info.h"
#include "app/later_parts.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/show_video.h"
#include "display/direct_draw.h"
#include "hardware/video_ic.h"
#include "platform/ui/modal_runner.h"
#include "playback/capture_operation.h"
#include "playback/playback_control.h"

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
        if (!e->IsPlaying() && e->state.load() != TPlayState::Closed) StartPlayThread();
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

void InstallEngineHooks() {
    TPlaybackHooks& h = PlaybackHooks();
    h.RefreshPlaybackControls = [] {
        EnsureFollowing();
        RefreshLengthOnTimer();
        FollowSlider();
        if (frmMainWindow && PlayMovieProject) frmMainWindow->ShowTimeLabels();
    };
    h.SetPreviewIcon = [](int index, const TEffectImage& picture) {
        if (!frmMainWindow || picture.Empty()) return;
        QImage img(picture.width, picture.height, QImage::Format_RGB32);
        for (int y = 0; y < picture.height; ++y)
            std::memcpy(img.scanLine(y), &picture.pixels[size_t(y) * size_t(picture.width)],
                        size_t(picture.width) * 4);
        frmMainWindow->SetPreviewIcon(index, std::min(picture.width, picture.height), img);
    };
    h.ResizeVideo = [](int w, int hgt, bool recentre) { ::ResizeVideo(w, hgt, recentre); };
    h.ShowOsdText = [](const std::string& text) {
        if (!frmShowVideo) return;
        if (text.empty())
            frmShowVideo->HideChannelLabel();
        else
            frmShowVideo->ShowChannelLabel(InformationText(text), true);
    };
    h.ShowVideoPanel = [](bool visible) {
        // Without the overlay the engine draws onto the screen where the panel is; the panel then shows
        // that part of the screen.
        if (frmShowVideo) frmShowVideo->panelShow->ShowScreen(!visible);
    };
    h.PreparePlaybackView = [] {
        TrackPanelRect();
        return ::PreparePlaybackView();
    };
    h.EnterLiveMode = [] { ::EnterLiveMode(); };
    h.EnterCaptureMode = [] { ::EnterCaptureMode(); };
    h.ToggleFullScreen = [] { ::ToggleFullScreen(); };
    h.ShowPlaybackPanel = [] {
        if (!frmMainWindow) return;
        frmMainWindow->ShowPlaybackPanel();
        EnsureFollowing();
        FollowSlider();
    };
    h.HidePlaybackPanel = [] {
        if (frmMainWindow) frmMainWindow->HidePlaybackPanel();
    };
    h.HideCapturePreview = [] {
        if (frmShowVideo) frmShowVideo->HideCapturePreview();
    };
    h.CloseLibrary = [] { Run(Later().ShowLibrary, false); };
    h.CloseTunerPanel = [] { Run(Later().ShowTunerPanel, false); };
    h.ChooseFile = AskMovieFile;
    h.CaptureStatus = [](int& w, int& hgt) { return Call(Later().ReadCaptureStatus, false, w, hgt); };
    h.Snapshot = [] { Call(Later().Snapshot, false); };
    h.LoadReplayImage = [](const std::string& file) {
        if (frmCaptureOperation)
            frmCaptureOperation->imageReplay->setPixmap(QPixmap(QString::fromStdString(file)));
    };
}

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
    if (e->IsPlaying()) PausePlayback(); // marks the engine held
    if (frmShowVideo) frmShowVideo->panelShow->ShowScreen(false);
    int w = 0, h = 0;
    if (!Call(Later().ReadCaptureStatus, false, w, h)) return;
    if (MainInfo->VIDEOCONNECTOR == 2 && VideoIC) VideoIC->SelectTuner();
    MainInfo->VideoWidth = w;
    MainInfo->VideoHeight = h;
    ::ResizeVideo(w, h, false);
    if (frmShowVideo) frmShowVideo->PaintCaptureWindow();
}

void InstallOperationWindowPlayback() {
    using vistrel::playback::OperationHooks;
    auto& o = OperationHooks();
    o.EngineActive = [] { return Engine() != nullptr; };
    o.EnginePlaying = [] { return Engine() && Engine()->IsPlaying(); };
    o.SetEffect = [](int kind, int p1, int p2) {
        if (auto* e = Engine()) e->SetEffect(kind, p1, p2);
    };
    o.PlayFromReplay = [] { PlayFromReplay(); };
    o.TakeReplayThumbnail = [] { TakeReplayThumbnail(); };
    o.EndReplayMark = [] { EndReplayMark(); };
    o.ClosePlayback = [] { Run(Later().ClosePlayback, Call(Later().CaptureRunning, false)); };
    o.ShowCapture = ToggleShowCapture;
    o.PlayForwardNormal = [] { PlayForwardNormal(); };

    TLaterParts& l = Later();
    l.CaptureOperationAction = [](int control) {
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
    };
}

} // namespace

void InstallPlaybackForms() {
    InstallEngineHooks();
    InstallOperationWindowPlayback();
    TLaterParts& l = Later();
    l.EngineExists = [] { return Engine() != nullptr; };
    l.EnginePlaying = [] { return Engine() && Engine()->IsPlaying(); };
    l.EngineClosed = [] { return !Engine() || Engine()->state.load() == TPlayState::Closed; };
    l.Playback = RunCommand;
    l.OpenMovieFile = [] {
        const bool ok = OpenMovie();
        FollowSlider();
        return ok;
    };
    // While a capture runs, playback hands the windows back to the capture; otherwise to the mode it
    // came from.
    l.ClosePlayback = [](bool whileCapture) {
        if (whileCapture) {
            // The recording goes on; only its playback ends (the index stays as reliable as it was).
            CloseTimeShiftPlayback();
            if (MainInfo) MainInfo->TimeShiftPlaying = false;
            if (frmMainWindow) frmMainWindow->timerUpdateTimeShiftLable->stop();
        } else {
            ::ClosePlayback();
        }
        FollowSlider();
    };
    l.RedrawPlayback = [] {
        auto* e = Engine();
        if (e && !e->IsPlaying() && e->state.load() != TPlayState::Closed)
            e->ShowPosition(e->position.load());
    };
    l.PreparePlaybackDisplay = [] {
        TrackPanelRect();
        return ::PreparePlaybackDisplay();
    };
    l.SetEnginePosition = [](int pos) {
        auto* e = Engine();
        if (!e) return;
        e->slider->SetPosition(pos);
        e->position = e->slider->Position.load();
    };
    l.EnginePosition = [] { return Engine() ? int(Engine()->position.load()) : 0; };
    l.EngineFrameCount = [] { return Engine() ? int(Engine()->frameCount.load()) : 0; };
    l.TotalSeconds = [] {
        auto* e = Engine();
        return !e ? 0.0 : e->isProject ? e->totalSeconds : e->GetDuration();
    };
    l.FormatTime = [](double seconds) { return QString::fromStdString(::FormatTime(seconds)); };
    l.ProjectOpen = [] { return Engine() && Engine()->isProject; };
    l.JumpTo = [](int target) {
        auto* e = Engine();
        if (!e || e->IsPlaying()) return;
        e->slider->SetPosition(e->PositionInFile(target));
        e->position = e->slider->Position.load();
        e->ShowPosition(e->position.load());
    };
    // The decoder belongs to the play loop while it runs: a position is drawn only by a resting engine.
    l.ShowPosition = [](int pos) {
        auto* e = Engine();
        if (e && !e->IsPlaying() && e->state.load() != TPlayState::Closed) e->ShowPosition(pos);
    };
    l.PlayerMessage = [](int msg, uintptr_t, intptr_t) {
        if (auto* e = Engine()) e->OnWaveMessage(msg);
    };
    l.SetStatusLine = [](const QString& text) {
        if (auto* e = Engine()) e->SetStatusLine(text.toStdString(), 0);
    };
    // Asked while playback closes, after the engine was marked inactive: the flag is the engine's own.
    l.UseOverlay = [] { return PlayMovieProject && PlayMovieProject->useOverlay; };
}

} // namespace vistrel::app
