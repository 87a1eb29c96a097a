/*
 * Switches the application between live (0 to 2), capture (3 to 5) and playback (6 to 9) and
 * applies changes of input, video standard and picture size. The shared state is MainInfo: Mode,
 * PreviousMode, the current picture size and the saved one. A switch undoes the old mode while
 * Mode still names it, sets the new value and then calls RefreshWindows, which passes it to both
 * windows. The window pointers are tested before use because either may be null; MainInfo has to
 * exist for everything except RefreshWindows.
 */
#include "app/operations.h"
#include "core/error_numbers.h"
#include "hardware/mixer.h"
#include "hardware/video_signal.h"
#include "playback/capture_operation.h"
#include "playback/captured_files.h"
#include "tuner/tuner_panel.h"

#include "core/error_dialog.h"
#include "core/main_info.h"
#include "app/part_calls.h"
#include "app/main_window.h"
#include "app/mode_controls.h"
#include "app/show_video.h"
#include "app/video_geometry.h"
#include "display/direct_draw.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "playback/captured_files.h"
#include "tuner/tuner_project.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <cstring>
#include <filesystem>

using namespace vistrel::app;

TfrmMainWindow* frmMainWindow = nullptr;
TfrmShowVideo* frmShowVideo = nullptr;
// Mode 9 alone cannot tell whether it was entered from 7 or 8, so ToggleFullScreen keeps that
// here: from 8 it stores 8, sets 9, and the next toggle returns to 8.
uint8_t FullScreenReturnMode = 7;
char SavedWallpaper[256] = {};

namespace {

QSize ScreenSize() {
    // Without a primary screen a fixed size is used, so the callers never calculate with an empty
    // one.
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

// Show full screen: the picture takes the whole screen without the tool strip and the frame.
void ShowFullScreen() {
    // Saved before being overwritten, because RestoreWindow reads it back. Calling this while
    // already full screen would save the screen size as the window size, so it has to start from a
    // windowed mode.
    MainInfo->SavedWidth = MainInfo->VideoWidth;
    MainInfo->SavedHeight = MainInfo->VideoHeight;
    const QSize screen = ScreenSize();
    MainInfo->VideoWidth = screen.width();
    MainInfo->VideoHeight = screen.height();
    if (frmShowVideo) frmShowVideo->ShowFullScreenView();
}

// Restore the window: frame and tool strip back, the picture at the size it had.
void RestoreWindow() {
    if (frmShowVideo) frmShowVideo->RestoreWindowView();
    ResizeVideo(MainInfo->SavedWidth, MainInfo->SavedHeight, true);
}

void RepaintPlaybackFrame() {
    // A playing engine delivers the next frame by itself; a paused or stopped one needs the
    // redraw, or the resized window would lack its picture.
    if (EngineExists() && !EnginePlaying()) RedrawPlayback();
}

bool SetWallpaperMode() {
    EnsureColorKeyBitmap();
    // Fails before the view is touched, so ToggleWallpaper can simply stay in mode 0.
    if (!ApplyDesktopWallpaper(kColorKeyWallpaper)) return false;
    ShowFullScreen();
    if (frmShowVideo) frmShowVideo->ShowAsWallpaper();
    // Set again after the view calls, so that the recorded size is the screen size whatever they
    // did to it.
    const QSize screen = ScreenSize();
    MainInfo->VideoWidth = screen.width();
    MainInfo->VideoHeight = screen.height();
    return true;
}

void SelectTunerOnDecoder() {
    DecoderSelectInput(2);
}

// Prepares the capture view (the capture driver's window owns the picture); false when the driver
// cannot be connected.
bool PrepareCaptureView() {
    const int mode = MainInfo->Mode;
    // Coming back from an opened recording. ReconnectCaptureDriver does the placing and sizing in
    // the overlay case; the other case does it by hand below.
    if (mode >= 7 && mode <= 9) {
        ::MuteRecordSources(false);
        if (UseOverlay()) {
            SetCaptureOverlayAllowed(true);
            ReconnectCaptureDriver(false);
        } else {
            int w = 0, h = 0;
            ReadCaptureStatus(w, h);
            if (MainInfo->VIDEOCONNECTOR == 2) {
                SelectTunerOnDecoder();
                if (!::TunerPanelShown && !CaptureRunning()) SetTunerPanelShown(true);
            }
            // Both start at 0, so a status without a usable size leaves the previous picture size
            // in force.
            if (w > 0 && h > 0) {
                MainInfo->VideoWidth = w;
                MainInfo->VideoHeight = h;
            }
            ResizeVideo(MainInfo->VideoWidth, MainInfo->VideoHeight, false);
        }
        return true;
    }
    if (mode == 6) return true;
    // Mode is still 1 here only if ToggleWallpaper could not restore the wallpaper, so it is tried
    // once more.
    if (mode == 1) RestoreWallpaper();
    // The display objects of the live picture are given up before the capture driver connects,
    // since its window takes over the picture.
    if (DDraw) DDraw->ReleaseAll();
    MainInfo->WriteDriverSettings();
    PlaceCaptureWindow(0, 0, 0, 0);
    if (!ConnectCaptureDriver()) {
        if (MainInfo->VIDEOCONNECTOR == 2) SelectTunerOnDecoder();
        MainInfo->SavedWidth = MainInfo->VideoWidth;
        MainInfo->SavedHeight = MainInfo->VideoHeight;
        ShowError(vistrel::errors::kCaptureDriverNotConnected);
        return false;
    }
    SendCaptureFormats();
    // Preset with the current size, which then serves if the status call leaves them unchanged.
    int w = MainInfo->VideoWidth, h = MainInfo->VideoHeight;
    ReadCaptureStatus(w, h);
    PlaceCaptureWindow(0, 0, w, h);
    SetCaptureOverlay(true);
    if (MainInfo->VIDEOCONNECTOR == 2) SelectTunerOnDecoder();
    // The old size has to be saved before the driver's size replaces it: with 640x480 shown and
    // 320x240 reported, Saved becomes 640x480 and Video 320x240.
    MainInfo->SavedWidth = MainInfo->VideoWidth;
    MainInfo->SavedHeight = MainInfo->VideoHeight;
    MainInfo->VideoWidth = w;
    MainInfo->VideoHeight = h;
    // Coming from live mode, Mode is not yet 3 here, so ResizeVideo skips its capture branch and
    // does not place the capture window a second time.
    ResizeVideo(w, h, true);
    return true;
}

} // namespace

namespace vistrel::app {

void RefreshWindows(bool relayout) {
    if (!MainInfo) return; // shut down: the windows only wait to be deleted
    // Both windows are given MainInfo->Mode, so a caller has to set the new mode before calling
    // this.
    if (frmMainWindow) frmMainWindow->ShowModeControls(MainInfo->Mode, relayout);
    if (frmShowVideo) frmShowVideo->RefreshForMode(MainInfo->Mode);
}

bool EnsureColorKeyBitmap() {
    namespace fs = std::filesystem;
    const fs::path file = fs::path(vistrel::prefix::WindowsDir()) / kColorKeyWallpaper;
    // An existing file is used as it is, without looking at its contents.
    if (fs::exists(file)) return true;
    // Filled with the overlay's key colour, so that the overlay shows through the desktop.
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    std::error_code ec;
    // With the error code the call does not throw; a folder that could not be made shows as a
    // failed save below.
    fs::create_directories(file.parent_path(), ec);
    return image.save(QString::fromStdString(file.string()), "BMP");
}

std::string DesktopWallpaper() {
    std::string text;
    const auto file = std::filesystem::path(vistrel::prefix::RuntimeDir()) / "desktop-wallpaper";
    vistrel::prefix::ReadWholeFile(file, text);
    return text;
}

bool ApplyDesktopWallpaper(const std::string& file) {
    namespace fs = std::filesystem;
    // An empty name means no wallpaper: it skips the file check and is stored as such, which lets
    // RestoreWallpaper bring back a plain desktop.
    if (!file.empty()) {
        // A bare file name is looked for in the Windows folder, as the desktop does.
        const bool bare = file.find_first_of(":\\/") == std::string::npos;
        const fs::path path =
            bare ? fs::path(vistrel::prefix::WindowsDir()) / file : vistrel::prefix::MapPath(file);
        std::error_code ec;
        // The resolved path serves only this test. The name is stored as given, so whoever reads
        // it back has to resolve it again.
        if (!fs::is_regular_file(path, ec)) return false;
    }
    // The session's desktop, not the user's profile: the profile keeps the user's own wallpaper.
    return vistrel::prefix::AtomicWriteFile(fs::path(vistrel::prefix::RuntimeDir()) / "desktop-wallpaper",
                                            file);
}

} // namespace vistrel::app

void EnterLiveMode() {
    HideOsd();
    const int mode = MainInfo->Mode;
    if (IsPlaybackMode(mode)) {
        ::MuteRecordSources(false);
        if (DDraw) DDraw->SetVideoPortMode(true);
        // Force is needed: the connector passed is the one already recorded, and SelectConnector
        // would otherwise return without setting the hardware.
        SelectConnector(MainInfo->VIDEOCONNECTOR, true);
    } else if (IsCaptureMode(mode)) {
        // The reverse of PrepareCaptureView: hide the window, switch the overlay off, disconnect,
        // and only then give the picture back to the video port.
        PlaceCaptureWindow(0, 0, 0, 0);
        SetCaptureOverlay(false);
        DisconnectCaptureDriver();
        if (frmShowVideo) frmShowVideo->HideCapturePreview();
        if (DDraw) DDraw->SetVideoPortMode(true);
        DecoderOutputOn();
    }
    MainInfo->Mode = 0;
    if (DDraw) DDraw->CheckOverlay();
    RefreshWindows();
}

void EnterCaptureMode() {
    // Taken before full screen or wallpaper is left, so it can be 1 or 2 here; EnterPlaybackMode
    // records it after leaving them.
    MainInfo->PreviousMode = MainInfo->Mode;
    if (MainInfo->Mode == 2) ToggleFullScreen();
    if (MainInfo->Mode == 1) ToggleWallpaper();
    HideOsd();
    const bool ok = PrepareCaptureView();
    // Set even when the preparation failed, so that EnterLiveMode takes its capture branch and
    // undoes what was half set up.
    MainInfo->Mode = 3;
    if (ok)
        RefreshWindows();
    else
        EnterLiveMode();
}

bool ReconnectCaptureDriver(bool keepSize) {
    MainInfo->WriteDriverSettings();
    SetCaptureOverlay(false);
    if (!DisconnectCaptureDriver())
        vistrel::ui::MessageBox(QStringLiteral("Disconnect Capture Driver error!"));
    // The way through live mode tears everything down, and EnterCaptureMode then tries the
    // connection again. The result is false even if that second try works.
    if (!ConnectCaptureDriver()) {
        EnterLiveMode();
        EnterCaptureMode();
        SendFallbackFormat();
        return false;
    }
    int w = MainInfo->VideoWidth, h = MainInfo->VideoHeight;
    ReadCaptureStatus(w, h);
    PlaceCaptureWindow(0, 0, w, h);
    SetCaptureOverlay(true);
    if (MainInfo->VIDEOCONNECTOR == 2) {
        SelectTunerOnDecoder();
        if (!::TunerPanelShown) SetTunerPanelShown(true);
    }
    // With keepSize the picture stays at the size the user had; otherwise it takes the driver's
    // size and the old one moves to the saved fields.
    if (keepSize) {
        ResizeVideo(MainInfo->VideoWidth, MainInfo->VideoHeight, false);
    } else {
        MainInfo->SavedWidth = MainInfo->VideoWidth;
        MainInfo->SavedHeight = MainInfo->VideoHeight;
        MainInfo->VideoWidth = w;
        MainInfo->VideoHeight = h;
        ResizeVideo(w, h, false);
    }
    return true;
}

void EnterPlaybackMode(bool openFile) {
    if (MainInfo->Mode == 2) ToggleFullScreen();
    if (MainInfo->Mode == 1) ToggleWallpaper();
    HideOsd();
    MainInfo->PreviousMode = MainInfo->Mode;
    MainInfo->Mode = 6;
    // While a capture runs, neither the library nor the main window's controls are changed; only
    // the video window follows the new mode.
    if (!CaptureRunning()) {
        if (!LibraryListEmpty() && !::PreviewShown && MainInfo->RecordingKind != 1) SetLibraryShown(true);
        if (frmMainWindow) frmMainWindow->ShowModeControls(MainInfo->Mode, true);
    }
    if (frmShowVideo) frmShowVideo->RefreshForMode(MainInfo->Mode);
    // If no file was opened there is nothing to play, so playback mode is ended again at once.
    if (openFile && !OpenMovieFile()) EndPlayback(CaptureRunning());
}

bool PreparePlaybackView() {
    const int mode = MainInfo->Mode;
    if (mode >= 7 && mode <= 9) return true;
    // EnterPlaybackMode has already set Mode to 6, so what has to be undone can only be read from
    // PreviousMode.
    const int prev = MainInfo->PreviousMode;
    // A running capture needs its driver, so this branch leaves it connected and changes only the
    // display; the next branch disconnects it.
    if (IsCaptureMode(prev) && CaptureRunning()) {
        if (MainInfo->RecordingKind == 1 && frmShowVideo) frmShowVideo->HideCapturePreview();
        if (DDraw) {
            DDraw->ReleaseAll();
            DDraw->OpenPlaybackDisplay();
        }
    } else if (IsCaptureMode(prev)) {
        PlaceCaptureWindow(0, 0, 0, 0);
        SetCaptureOverlay(false);
        DisconnectCaptureDriver();
        if (frmShowVideo) frmShowVideo->HideCapturePreview();
        if (DDraw) DDraw->SetVideoPortMode(false);
    } else if (DDraw) {
        DDraw->SetVideoPortMode(false);
    }
    ::MuteRecordSources(true);
    PreparePlaybackWindows();
    return true;
}

// Pairs 0 with 2, and 7 or 8 with 9; other modes return without a refresh. Going full screen sets
// Mode last and coming back sets it first, so the resize inside RestoreWindow already sees the
// windowed mode.
void ToggleFullScreen() {
    switch (MainInfo->Mode) {
    case 0:
        ShowFullScreen();
        MainInfo->Mode = 2;
        break;
    case 2:
        MainInfo->Mode = 0;
        RestoreWindow();
        if (frmShowVideo) frmShowVideo->UpdateOverlayPlacement();
        break;
    case 7:
    case 8:
        FullScreenReturnMode = MainInfo->Mode;
        ShowFullScreen();
        MainInfo->Mode = 9;
        RepaintPlaybackFrame();
        break;
    case 9:
        MainInfo->Mode = FullScreenReturnMode;
        RestoreWindow();
        if (frmShowVideo) frmShowVideo->UpdateOverlayPlacement();
        RepaintPlaybackFrame();
        break;
    default:
        return;
    }
    RefreshWindows();
}

void ToggleWallpaper() {
    if (MainInfo->Mode == 0) {
        // Mode changes only when the desktop file was accepted, in both directions; the refresh
        // runs either way.
        if (SetWallpaperMode()) MainInfo->Mode = 1;
    } else if (MainInfo->Mode == 1) {
        if (RestoreWallpaper()) {
            MainInfo->Mode = 0;
            if (frmShowVideo) frmShowVideo->CenterOnScreen();
        }
    }
    RefreshWindows();
}

bool RestoreWallpaper() {
    if (frmShowVideo) frmShowVideo->LeaveWallpaperView();
    RestoreWindow();
    // The wallpaper mode never writes the user's profile, so the registry still holds their own.
    std::memset(SavedWallpaper, 0, sizeof SavedWallpaper);
    auto key = vistrel::registry::Open(vistrel::registry::Root::Hkcu, "Control Panel\\Desktop", false);
    const auto value = key.ReadString("WallPaper");
    // At most 255 characters go into the zeroed 256-byte buffer, so the last byte always ends the
    // string and a longer path is cut. If the value cannot be read, the buffer stays empty and no
    // wallpaper is applied.
    if (value.Ok()) std::strncpy(SavedWallpaper, value.value.c_str(), 255);
    return ApplyDesktopWallpaper(SavedWallpaper);
}

bool SelectConnector(int connector, bool force) {
    if (!force && MainInfo->VIDEOCONNECTOR == connector) return true;
    bool result = true;
    if (connector == 0 || connector == 1) {
        if (TunerProject.IsTunerPresent()) TunerProject.SelectInputPort(connector);
        MainInfo->VIDEOCONNECTOR = uint8_t(connector);
        DecoderSelectInput(connector);
        if (AudioProcessorExists()) AudioSelectInput(0);
    } else if (connector == 2) {
        // Without a tuner VIDEOCONNECTOR keeps its old value, but the code after the branches
        // still runs, so the panel and the windows again show the input in force.
        if (!TunerProject.IsTunerPresent()) {
            ShowError(vistrel::errors::kNoTuner);
            result = false;
        } else {
            MainInfo->VIDEOCONNECTOR = 2;
            TunerProject.SelectInputPort(2);
            DecoderSelectInput(2);
            if (AudioProcessorExists()) {
                AudioSelectInput(1);
            } else if (!TakeAudioProcessor()) {
                ShowError(vistrel::errors::kChipLibraryOrNoDecoder);
                return false;
            }
            // Sent again after the audio input was switched, so that a muted tuner stays silent.
            if (TunerProject.Muted) TunerProject.SetAudioOn(false);
            TunerProject.TuneChannel(MainInfo->CHANNELINDEX);
            TunerProject.RemoteKey = 0xFF;
            TunerProject.RemoteTick = int32_t(vistrel::clock::Ticks());
        }
    } else {
        return true;
    }
    if (frmShowVideo) frmShowVideo->StartRemoteTimer();
    // The tuner panel is shown exactly while connector 2 is selected; comparing first avoids
    // showing or hiding it needlessly.
    const bool panel = ::TunerPanelShown;
    if (MainInfo->VIDEOCONNECTOR == 2 && !panel)
        SetTunerPanelShown(true);
    else if (MainInfo->VIDEOCONNECTOR != 2 && panel)
        SetTunerPanelShown(false);
    RefreshWindows();
    return result;
}

bool SelectStandard(int standard) {
    const bool old525 = Is525Line(MainInfo->VIDEOSTANDARD);
    if (standard < 0 || standard > 7) standard = 0;
    DecoderSetStandard(standard);
    MainInfo->VIDEOSTANDARD = uint8_t(standard);
    RefreshWindows(false);
    // Read before FillSizeBox refills the list, and set again at the end so that the user keeps
    // the same entry.
    const int entry = frmMainWindow ? frmMainWindow->ComboBoxVideoSize->currentIndex() : 3;
    ::BuildVideoSignal();
    const bool now525 = Is525Line(standard);
    if (frmMainWindow) frmMainWindow->FillSizeBox(now525);
    // Only a change between 525 lines and the other line count affects the picture sizes. Capture
    // mode is then left and entered again, which reconnects the driver; otherwise the display
    // objects are rebuilt.
    if (now525 != old525) {
        MainInfo->CAPTUREIMAGESIZEINDEX =
            CaptureSizeIndexAfterStandardChange(MainInfo->CAPTUREIMAGESIZEINDEX, now525);
        if (IsCaptureMode(MainInfo->Mode)) {
            EnterLiveMode();
            EnterCaptureMode();
        } else if (DDraw) {
            DDraw->ReleaseAll();
            DDraw->SetVideoPortMode(true);
        }
    }
    if (frmMainWindow) {
        frmMainWindow->ComboBoxVideoSize->setCurrentIndex(entry);
        frmMainWindow->ComboBoxVideoSizeChange();
    }
    return true;
}

void ResizeVideo(int width, int height, bool recentre) {
    // The overlay is off while the capture picture changes size. During a running capture the size
    // is left alone and only the video window is adjusted.
    if (IsCaptureMode(MainInfo->Mode) && !CaptureRunning()) {
        SetCaptureOverlay(false);
        SetCapturePictureSize(width, height);
        PlaceCaptureWindow(0, 0, width, height);
        SetCaptureOverlay(true);
    }
    if (!frmShowVideo) return;
    const QSize before = frmShowVideo->size();
    frmShowVideo->SetPictureSize(width, height);
    // Re-centring is for a window that changed its size: one that kept it stays where the user sees it
    // (entering capture mode or the channel index at the same size made it jump).
    if (recentre && frmShowVideo->size() != before && ::TunerPanelShown) {
        QWidget* panel = TunerPanelWindow();
        const QSize screen = ScreenSize();
        const int tunerW = panel ? panel->frameGeometry().width() : 0;
        const int mainH = frmMainWindow ? frmMainWindow->frameGeometry().height() : 0;
        frmShowVideo->move(CentreBesideTunerPanel(screen.width(), screen.height(), frmShowVideo->width(),
                                                  frmShowVideo->height(), tunerW, mainH));
    }
}

void PlaceVideoPanel(int clientWidth, int clientHeight) {
    if (!frmShowVideo) return;
    // The panel has to be placed first, since the overlay is positioned over it.
    frmShowVideo->panelShow->setGeometry(VideoPanelRect(clientWidth, clientHeight));
    frmShowVideo->UpdateOverlayPlacement();
    RefreshWindows(false);
}

void ZoomVideo(int step) {
    if (IsCaptureMode(MainInfo->Mode)) return;
    const QSize screen = ScreenSize();
    // ZoomedSize gets only the width and works out the height, with the third argument telling
    // whether the standard is other than 525 lines.
    const QSize s = ZoomedSize(MainInfo->VideoWidth, step, !Is525Line(MainInfo->VIDEOSTANDARD),
                               screen.width(), screen.height());
    MainInfo->VideoWidth = s.width();
    MainInfo->VideoHeight = s.height();
    ResizeVideo(s.width(), s.height(), true);
}

void SizeStepUp() {
    if (!frmMainWindow) return;
    const int next = SizeStepUpEntry(frmMainWindow->ComboBoxVideoSize->currentIndex());
    // A negative entry means that there is no further step, and the size stays. Otherwise the
    // entry is set without a signal and applied once by the explicit call.
    if (next < 0) return;
    frmMainWindow->SetSizeEntrySilently(next);
    frmMainWindow->ComboBoxVideoSizeChange();
}

void SizeStepDown() {
    if (!frmMainWindow) return;
    const int next = SizeStepDownEntry(frmMainWindow->ComboBoxVideoSize->currentIndex());
    if (next < 0) return;
    frmMainWindow->SetSizeEntrySilently(next);
    frmMainWindow->ComboBoxVideoSizeChange();
}

void ShowSizeMenu(int x, int y) {
    if (frmMainWindow) frmMainWindow->PopupSizeMenu(Is525Line(MainInfo->VIDEOSTANDARD), QPoint(x, y));
}

void ToggleAlwaysOnTop() {
    MainInfo->ALWAYSONTOP = !MainInfo->ALWAYSONTOP;
    if (frmShowVideo) frmShowVideo->SetTopmost(MainInfo->ALWAYSONTOP);
    RefreshWindows(false);
}

void ShowOsd() {
    // Nothing is shown during a capture, while the setup dialog exists, or when the display is
    // already on.
    if (CaptureRunning() || SetupDialogExists() || MainInfo->OsdVisible) return;
    if (frmShowVideo) frmShowVideo->ShowOSD();
    MainInfo->OsdVisible = true;
}

void HideOsd() {
    // The mode switches call this without checking, so it has to do nothing when the display is
    // already off.
    if (!MainInfo->OsdVisible) return;
    if (frmShowVideo) frmShowVideo->HideOSD();
    MainInfo->OsdVisible = false;
}

namespace {
void EnableWindows(bool on) {
    // The state is set directly and not counted: after two DisableAllWindows calls, one
    // EnableAllWindows already enables everything. The panels are touched only while shown.
    if (frmMainWindow) frmMainWindow->setEnabled(on);
    if (frmShowVideo) frmShowVideo->setEnabled(on);
    if (::TunerPanelShown)
        if (QWidget* w = TunerPanelWindow()) w->setEnabled(on);
    if (::CaptureOperationShown)
        if (QWidget* w = CaptureOperationWindow()) w->setEnabled(on);
    // The library too: a scan must not play or delete files behind the search's back.
    if (PreviewShown && frmPreview) frmPreview->setEnabled(on);
}
} // namespace

void DisableAllWindows() {
    EnableWindows(false);
}

void EnableAllWindows() {
    EnableWindows(true);
}
