/*
 * Runs live video through a video port into an overlay surface and rebuilds that chain when it is
 * lost. The order is fixed: OpenLiveVideo, CreateVideoPort, then ConnectVideoPort, which picks
 * formats, makes the surfaces and starts the port. Each start attempt makes a plan from the panel
 * size and the signal, gives it to the port, and keeps the crop values in members from which
 * ShowVideoOverlay places the picture. The periodic check restarts the video when the visible
 * rectangle changes, and after ReleaseAll it builds everything again.
 */
#include "display/direct_draw.h"
#include "platform/video/video_facts.h"

#include "core/error_dialog.h"
#include "core/main_info.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"

#include <QString>
#include <algorithm>

using namespace vistrel::ddraw;

TDirectDraw* DDraw = nullptr;

namespace vistrel::display {

namespace {
// Takes the largest step the width reaches, so a panel of 640 gets 360, not 720. Below 44 the
// result is 0.
int PrescaleByWidth(int w) {
    if (w >= 704) return 720;
    if (w >= 352) return 360;
    if (w >= 176) return 180;
    if (w >= 88) return 90;
    if (w >= 44) return 45;
    return 0;
}
} // namespace

// Works only from its arguments, touching no device. For modelCode 0 the width comes from attempt
// and prescaleShift; for the others it comes from the panel width, and attempt changes nothing.
TVideoStartPlan PlanVideoStart(int modelCode, int attempt, int prescaleShift, int w, int h, bool is525,
                               int fieldHeight, int fieldScanMethod, bool autoFlip, bool vbiEnabled) {
    TVideoStartPlan p;
    const bool bothFields = fieldScanMethod == 0;
    if (modelCode == 0) {
        // Each attempt halves the width: with prescaleShift 0 the five attempts give 720, 360,
        // 180, 90 and 45.
        p.prescaleWidth = 720 >> (attempt + prescaleShift);
        if (is525) {
            if (h <= 240) {
                // Scales 11 lines of 240 to the panel height, rounding up: h = 120 gives (1320 +
                // 239) / 240 = 6, and the bottom becomes 126.
                p.topLine = (11 * h + 239) / 240;
                p.sourceBottom = p.prescaleHeight = h + p.topLine;
                p.flags |= kVpPrescale;
            } else {
                p.topLine = 11;
                p.prescaleHeight = fieldHeight;
                p.sourceBottom = bothFields ? fieldHeight : 240;
            }
        } else if (h <= 288) {
            p.sourceBottom = p.prescaleHeight = h;
            p.flags |= kVpPrescale;
        } else {
            p.prescaleHeight = fieldHeight;
            p.sourceBottom = bothFields ? fieldHeight : 288;
        }
        // Added after sourceBottom is worked out, so the top moves down one line while the bottom
        // stays.
        p.topLine += 1;
        // A tall panel sets no flag above, but a narrowed width still needs prescaling.
        if (attempt + prescaleShift != 0) p.flags |= kVpPrescale;
    } else {
        p.prescaleWidth = PrescaleByWidth(w);
        const bool b = modelCode == 1;
        if (is525) {
            if (h <= 240) {
                p.topLine = ((b ? 11 : 2) * h + 239) / 240;
                p.sourceBottom = p.prescaleHeight = h + p.topLine;
            } else if (h < 480) {
                p.topLine = b ? 11 : 2;
                p.sourceBottom = p.prescaleHeight = fieldHeight;
            } else {
                // For interleaved fields, lines are counted over the whole frame: the offsets 11
                // and 2 double to 22 and 4, and the bottom lies 480 lines further, at 502 or 484.
                p.topLine = b ? 22 : 4;
                p.prescaleHeight = fieldHeight;
                if (bothFields) {
                    p.sourceBottom = b ? 502 : 484;
                    p.flags |= kVpInterleave;
                } else {
                    p.sourceBottom = 240;
                }
            }
        } else {
            // With the extra line added below for modelCode 1, both cases end at 1.
            p.topLine = b ? 0 : 1;
            if (h <= 288) {
                p.sourceBottom = p.prescaleHeight = h;
            } else {
                p.prescaleHeight = fieldHeight;
                p.sourceBottom = bothFields ? fieldHeight : 288;
            }
        }
        if (b) p.topLine += 1;
        p.flags |= kVpPrescale;
        if (!b && vbiEnabled) p.vbiHeight = 10;
    }
    if (autoFlip) p.flags |= kVpAutoFlip;
    return p;
}

uint32_t ColorKeyForFormat(const PixelFormat& f) {
    // The result is a raw pixel value in the surface's own format. 0 is the answer for formats not
    // handled here, and SetOverlayColorKey still sets it as the key.
    if (!(f.flags & kPfRgb)) return 0;
    switch (f.rgbBitCount) {
    case 8:
        return 253;
    case 16:
        // Full red and blue without green: 0xF800 | 0x001F = 0xF81F, and 0x7C1F with 5-bit green.
        if (f.rMask == 0xF800 && f.gMask == 0x07E0 && f.bMask == 0x001F) return 0xF81F;
        if (f.rMask == 0x7C00 && f.gMask == 0x03E0 && f.bMask == 0x001F) return 0x7C1F;
        return 0;
    case 24:
    case 32:
        return 0xFF00FF;
    default:
        return 0;
    }
}

// Finds the part of src that belongs to the part of the panel covered by dest. With src 704 wide
// from 8 and a panel 352 wide, a dest starting 100 pixels in gives 100 * 704 / 352 + 8 = 208.
Rect MapSourceToDest(const Rect& src, const Rect& dest, const Rect& panel) {
    if (panel.Width() <= 0 || panel.Height() <= 0) return src;
    const int64_t sw = src.Width(), sh = src.Height();
    Rect r;
    r.left = int((dest.left - panel.left) * sw / panel.Width() + src.left);
    r.right = int((dest.right - panel.left) * sw / panel.Width() + src.left);
    r.top = int(src.top + (dest.top - panel.top) * sh / panel.Height());
    r.bottom = int(src.top + (dest.bottom - panel.top) * sh / panel.Height());
    return r;
}

// Moves the left edge up and cuts the width down, so a non-empty result never reaches past the
// input's right edge. Left 13, right 101, boundary 8, size 4: left 16, width 85 cut to 84, right
// 100. A zero boundary or size means no limit; top and bottom are untouched.
Rect AlignRect(const Rect& in, uint32_t boundary, uint32_t size) {
    Rect r = in;
    if (boundary) r.left = int((uint32_t(std::max(0, r.left)) + boundary - 1) / boundary * boundary);
    int w = in.right - r.left;
    if (size && w > 0) w = int(uint32_t(w) / size * size);
    r.right = r.left + std::max(0, w);
    return r;
}

} // namespace vistrel::display

using vistrel::display::PlanVideoStart;

namespace {
bool Is525(uint32_t standard) {
    return vistrel::video::Is525Line(int(standard));
}
} // namespace

TDirectDraw::TDirectDraw() {
    // The installed version of the display layer: characters 1..4 of the recorded string. A machine
    // without the record reports the version our display layer implements, so that a fresh prefix
    // starts; a recorded value (an older layer) still wins.
    auto key = vistrel::registry::Open(vistrel::registry::Root::Hklm, "SOFTWARE\\Microsoft\\DirectX", false);
    const auto version = key.ReadString("Version");
    // Three cases: a value that reads well is used, a key without one gives an empty version, and
    // a missing key gives the layer's own.
    const std::string text =
        version.Ok() ? version.value : (key ? std::string() : vistrel::ddraw::kLayerVersion);
    directXVersion = text.substr(0, std::min<size_t>(4, text.size()));
}

// ReleaseAll stops the timer through windowHandle, so the window must still exist, or the pointer
// be null, at this point.
TDirectDraw::~TDirectDraw() {
    ReleaseAll();
}

void TDirectDraw::ReportError(int number) {
    lastError = number;
    ShowError(number);
}

void TDirectDraw::SetCheckTimer(bool on) {
    if (windowHandle) windowHandle->SetCheckTimer(on);
}

bool TDirectDraw::OverlaySupported() {
    return directDraw && directDraw->GetCaps().overlay;
}

bool TDirectDraw::VideoPortSupported() {
    return directDraw && directDraw->GetCaps().videoPort;
}

// A failure leaves what was already created in place; CheckVideoOverlay calls ReleaseAll after
// one.
bool TDirectDraw::OpenLiveVideo() {
    directDraw = vistrel::ddraw::DirectDraw::Create();
    if (!directDraw) {
        ReportError(3);
        return false;
    }
    if (!OverlaySupported()) {
        ReportError(17);
        return false;
    }
    if (!VideoPortSupported()) {
        ReportError(18);
        return false;
    }
    portContainer = directDraw->GetPortContainer();
    if (!portContainer) {
        ReportError(12);
        return false;
    }
    // The last port enumerated wins, as the enumeration callback copies each one over the kept record.
    for (const auto& caps : portContainer->EnumVideoPorts()) portCaps = caps;
    clipper = directDraw->CreateClipper();
    if (!clipper) {
        ReportError(3);
        return false;
    }
    return true;
}

// The port is stopped before the surfaces it writes to are released, and the DirectDraw object
// that made them goes last. This also stops the check timer, so a caller that wants another try
// must start it again.
bool TDirectDraw::ReleaseAll() {
    std::lock_guard playback(playbackLock);
    SetCheckTimer(false);
    if (videoPort) videoPort->StopVideo();
    videoPort.reset();
    overlaySurface.reset();
    primarySurface.reset();
    portContainer = nullptr;
    frameSurface.reset();
    vbiSurface.reset();
    clipper.reset();
    directDraw.reset();
    return true;
}

bool TDirectDraw::CreateVideoPort() {
    if (!portContainer) return false;
    VideoPortDesc desc;
    desc.fieldWidth = desc.vbiWidth = signal.FieldWidth;
    desc.fieldHeight = signal.FieldHeight;
    desc.microsecondsPerField = signal.MicrosecondsPerField;
    desc.maxPixelsPerSecond = signal.MaxPixelsPerSecond;
    desc.portId = 0;
    desc.connection.portWidth = signal.PortWidth;
    desc.connection.type = signal.ConnectionType;
    desc.connection.flags = kConnInterlaced;
    std::vector<PortConnection> list;
    if (portContainer->GetConnectInfo(0, list) != kOk || list.empty()) return false;
    // The first connection that matches in either width or type is enough. Only its flags are
    // used; the request keeps the signal's own values.
    auto it = std::find_if(list.begin(), list.end(), [&](const PortConnection& c) {
        return c.portWidth == signal.PortWidth || c.type == signal.ConnectionType;
    });
    if (it == list.end()) return false;
    // ShowVideoOverlay reads this to move the top of the source up by the signal's VrefLines.
    discardVref = (it->flags & kConnDiscardsVref) ? 1 : 0;
    return portContainer->CreateVideoPort(desc, videoPort) == kOk;
}

bool TDirectDraw::ChooseFormats() {
    inputFormat = FourCCFormat(signal.InputFourCC, 16);
    std::vector<PixelFormat> formats;
    if (!videoPort || videoPort->GetOutputFormats(inputFormat, formats) != kOk || formats.empty())
        return false;
    if (formats.size() > 1) {
        // The first format is the fallback; one with the input's FourCC replaces it.
        outputFormat = formats.front();
        for (const auto& f : formats)
            if ((f.flags & kPfFourCC) && f.fourCC == inputFormat.fourCC) outputFormat = f;
    } else {
        outputFormat = formats.front();
    }
    vbiFormat = formats.front();
    // The list is reused for VBI formats. Having none only turns VBI off, and the video goes on
    // without it.
    if (videoPort->GetOutputFormats(inputFormat, formats, true) != kOk || formats.empty())
        vbiEnabled = 0;
    else
        vbiFormat = formats.front();
    return true;
}

bool TDirectDraw::CreateVideoSurfaces() {
    SurfaceDesc pd;
    pd.caps = kCapsPrimary;
    if (directDraw->CreateSurface(pd, primarySurface) != kOk) return false;
    screenRect = Rect{0, 0, pd.width, pd.height};
    int height = int(signal.FieldHeight);
    // Room for both fields in one surface: 240 lines become 480.
    if ((signal.ConnectionFlags & 0x1) && portCaps.interleave) height *= 2;
    if (!portCaps.vbiSurface) vbiEnabled = 0;
    overlaySurface.reset();
    // Without auto-flip no overlay is made, and the function returns false.
    if (portCaps.autoFlip) {
        SurfaceDesc od;
        od.caps = kCapsVideoPort | kCapsVideoMemory | kCapsOverlay | kCapsFlip | kCapsComplex;
        od.width = int(signal.FieldWidth);
        od.height = height;
        od.format = outputFormat;
        od.backBuffers = 1;
        overlayWidth = uint32_t(od.width);
        overlayHeight = uint32_t(height);
        // If the full height is refused, one field's lines plus one are tried, for example 241
        // instead of 480.
        if (directDraw->CreateSurface(od, overlaySurface) != kOk) {
            od.height = int(signal.FieldHeight) + 1;
            overlayHeight = uint32_t(od.height);
            directDraw->CreateSurface(od, overlaySurface);
        }
        // The front surface and its one back buffer; later code tests for more than 1 before it
        // asks for flipping.
        if (overlaySurface) autoFlipCount = 2;
    }
    overlayCreated = overlaySurface ? 1 : 0;
    if (vbiEnabled) {
        SurfaceDesc vd;
        vd.caps = kCapsVideoPort | kCapsOffscreenPlain;
        vd.width = int(signal.FieldWidth);
        vd.height = 20;
        vd.format = vbiFormat;
        if (directDraw->CreateSurface(vd, vbiSurface) != kOk) {
            vistrel::ui::MessageBox(QStringLiteral("Error Ceate VBI surface..."));
            vbiEnabled = 0;
        }
    }
    return overlayCreated != 0;
}

int32_t TDirectDraw::SetOverlayColorKey() {
    if (!primarySurface) return kErrGeneric;
    // Kept as well as set, because PaintColorKey must fill the panel with the very value the
    // overlay is keyed on.
    colorKey = vistrel::display::ColorKeyForFormat(primarySurface->Desc().format);
    primarySurface->SetDestColorKey(colorKey);
    return kOk;
}

// Needs OpenLiveVideo and CreateVideoPort to have succeeded, as directDraw and clipper are used
// unchecked. The clip callback holds the bare window pointer, so the window must outlive its use
// by the clipper.
bool TDirectDraw::ConnectVideoPort(TOverlayWindow* window) {
    windowHandle = window;
    if (!ChooseFormats()) return false;
    if (!CreateVideoSurfaces()) {
        // Tells CheckVideoOverlay that the surfaces were the cause, in which case it gives up
        // instead of trying again.
        surfacesFailed = 1;
        return false;
    }
    surfacesFailed = 0;
    clipper->SetWindow([window] { return window ? window->VisibleRects() : std::vector<Rect>{}; });
    primarySurface->SetClipper(clipper);
    SetOverlayColorKey();

    // Bandwidth: does the overlay cope with stretching without the colour key?
    const HardwareCaps caps = directDraw->GetCaps();
    // The key is not needed when the combined figure is below both single ones; with
    // destinationLimited the comparison turns round. Combined 2 against 3 and 4 gives 0 here and 1
    // in the other branch.
    if (!caps.destinationLimited)
        keyNeeded = caps.bandwidthYInterpAndColorKey < caps.bandwidthYInterpolate &&
                            caps.bandwidthYInterpAndColorKey < caps.bandwidthColorKey
                        ? 0
                        : 1;
    else
        keyNeeded = caps.bandwidthYInterpAndColorKey > caps.bandwidthYInterpolate &&
                            caps.bandwidthYInterpAndColorKey > caps.bandwidthColorKey
                        ? 0
                        : 1;

    if (videoPortMode) {
        if (videoPort->SetTargetSurface(overlaySurface, false) != kOk) return false;
        if (vbiEnabled && videoPort->SetTargetSurface(vbiSurface, true) != kOk) vbiEnabled = 0;
        // Makes StartVariant call StartVideo; once a start has succeeded and this is 0, later
        // restarts only update the running port.
        startingVideo = 1;
        if (!RestartVideo()) return false;
        startingVideo = 0;
    }
    if (window) window->InvalidateWindow();
    SetCheckTimer(true);
    return true;
}

// An attempt counts only if the port accepts it and the overlay is shown, so a refused overlay
// also moves on to the next one. startAttempt keeps the number of the last one tried.
bool TDirectDraw::RestartVideo() {
    if (!videoPortMode || !videoPort || !overlaySurface) return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        startAttempt = uint32_t(attempt);
        if (StartVariant(attempt)) return true;
    }
    return false;
}

bool TDirectDraw::StartVariant(int attempt) {
    if (!windowHandle) return false;
    const Rect panel = windowHandle->PanelScreenRect();
    const int w = panel.Width(), h = panel.Height();
    // Without MainInfo the plan assumes a 525-line signal, model 2 and both fields.
    const bool is525 = MainInfo ? Is525(MainInfo->VIDEOSTANDARD) : true;
    const int model = MainInfo ? MainInfo->ModelCode : 2;
    const int scan = MainInfo ? MainInfo->FIELDSCANMETHOD : 0;
    const TVideoStartPlan plan =
        PlanVideoStart(model, attempt, int(prescaleShift), w, h, is525, int(signal.FieldHeight), scan,
                       autoFlipCount > 1, vbiEnabled != 0);
    VideoPortInfo info;
    info.flags = kVpConvert | plan.flags;
    if (scan == 1) info.flags |= kVpSkipOddFields;
    if (scan == 2) info.flags |= kVpSkipEvenFields;
    info.prescaleWidth = plan.prescaleWidth;
    info.prescaleHeight = plan.prescaleHeight;
    info.inputFormat = inputFormat;
    info.vbiHeight = plan.vbiHeight;
    if (plan.vbiHeight) info.vbiInputFormat = info.vbiOutputFormat = &vbiFormat;
    if (MainInfo) {
        MainInfo->VideoWidth = w;
        MainInfo->VideoHeight = h;
    }
    // 8 pixels of 720 scaled to the panel width and rounded up: w = 352 gives (2816 + 719) / 720 =
    // 4.
    cropX = (w * 8 + 719) / 720;
    prescaleWidth = plan.prescaleWidth;
    topLine = plan.topLine;
    sourceBottom = uint32_t(plan.sourceBottom);
    const Result r = startingVideo ? videoPort->StartVideo(info) : videoPort->UpdateVideo(info);
    if (r != kOk) return false;
    return ShowVideoOverlay();
}

bool TDirectDraw::GetOverlayDestRect(Rect& dest, bool& covered) {
    if (!windowHandle || windowHandle->Minimized()) return false;
    const std::vector<Rect> clips = clipper ? clipper->GetClipList() : windowHandle->VisibleRects();
    // A single rectangle can be shown without the key. Several, or none, mean something may lie in
    // front, so the whole panel on the screen is used and covered asks for the key.
    if (clips.size() == 1) {
        dest = clips.front();
        covered = false;
    } else {
        dest = Intersect(windowHandle->PanelScreenRect(), screenRect);
        covered = true;
    }
    const HardwareCaps caps = directDraw ? directDraw->GetCaps() : HardwareCaps{};
    dest = vistrel::display::AlignRect(dest, caps.alignBoundaryDest, caps.alignSizeDest);
    return !dest.Empty();
}

bool TDirectDraw::ShowVideoOverlay() {
    if (!overlaySurface || !primarySurface) return false;
    Rect src{cropX, topLine - int(discardVref ? signal.VrefLines : 0), prescaleWidth - cropX,
             int(sourceBottom)};
    Rect dest;
    bool covered = false;
    if (!GetOverlayDestRect(dest, covered)) {
        HideOverlay();
        return false;
    }
    const Rect panel = windowHandle->PanelScreenRect();
    // When only part of the panel is visible, the source shrinks in proportion, so the picture is
    // cut and not squeezed.
    if (panel.Width() > 0 && panel.Height() > 0) src = vistrel::display::MapSourceToDest(src, dest, panel);
    const HardwareCaps caps = directDraw->GetCaps();
    src = vistrel::display::AlignRect(src, caps.alignBoundarySrc, caps.alignSizeSrc);
    src = Intersect(src, Rect{0, 0, overlaySurface->Desc().width, overlaySurface->Desc().height});

    uint32_t flags = kOverShow;
    if (MainInfo && MainInfo->DISPLAYMETHOD == 0 && autoFlipCount > 1) flags |= kOverAutoFlip | kOverBob;
    // If the keyed overlay is refused, an uncovered panel may still go without the key. A covered
    // one may not, as the picture would be drawn over the windows in front.
    if (keyNeeded || covered) {
        if (overlaySurface->UpdateOverlay(&src, primarySurface.get(), &dest, flags | kOverKeyDest,
                                          colorKey) == kOk) {
            keyInUse = 1;
            return true;
        }
        if (covered) {
            HideOverlay();
            return false;
        }
    }
    if (overlaySurface->UpdateOverlay(&src, primarySurface.get(), &dest, flags) == kOk) {
        keyInUse = 0;
        return true;
    }
    HideOverlay();
    return false;
}

void TDirectDraw::HideOverlay() {
    if (overlaySurface && primarySurface)
        overlaySurface->UpdateOverlay(nullptr, primarySurface.get(), nullptr, kOverHide);
}

void TDirectDraw::PaintColorKey() {
    const int mode = MainInfo ? MainInfo->Mode : 0;
    if (mode >= 7 && mode <= 9) return;
    if (mode >= 3 && mode <= 5) {
        if (windowHandle) windowHandle->PaintCaptureWindow();
        return;
    }
    // A colorKey of 1 suppresses the fill; ColorKeyForFormat never returns that value.
    if (colorKey != 1 && primarySurface && windowHandle)
        primarySurface->ColorFill(windowHandle->PanelScreenRect(), colorKey);
}

void TDirectDraw::CheckOverlay() {
    const int mode = MainInfo ? MainInfo->Mode : 0;
    if (videoPortMode || mode <= 2)
        CheckVideoOverlay();
    else if (mode >= 7 && mode <= 9 && playbackSource && playbackSource().displayMethod == 2)
        CheckPlaybackDisplay();
}

void TDirectDraw::CheckVideoOverlay() {
    if (!overlaySurface) {
        rebuildNeeded = 1;
    } else if (overlaySurface->IsLost()) {
        // A lost surface takes the whole chain down, since the port and the other surfaces are
        // rebuilt together with it.
        ReleaseAll();
        rebuildNeeded = 1;
    }
    if (rebuildNeeded) {
        if (!OpenLiveVideo() || !CreateVideoPort()) {
            ReleaseAll();
            // ReleaseAll has stopped the timer; starting it again makes the next tick another try,
            // as rebuildNeeded is still set.
            SetCheckTimer(true);
            return;
        }
        if (ConnectVideoPort(windowHandle)) {
            rebuildNeeded = 0;
        } else {
            ReleaseAll();
            // Here the timer stays off, so the error is reported once and not on every tick.
            if (surfacesFailed) {
                ReportError(19);
                if (windowHandle) windowHandle->OverlayLostForGood();
                return;
            }
            SetCheckTimer(true);
            return;
        }
    }
    Rect dest;
    bool covered = false;
    const bool shown = GetOverlayDestRect(dest, covered);
    if (!shown) dest = Rect{};
    // 2 stands for not shown, apart from 0 (clear) and 1 (covered). With the emptied dest, a
    // window that stays hidden compares equal and causes no restart on each tick.
    const int coveredNow = shown ? int(covered) : 2;
    if (!(dest == lastDest_) || coveredNow != lastCovered_) RestartVideo();
    lastDest_ = dest;
    lastCovered_ = coveredNow;
}

bool TDirectDraw::SetVideoPortMode(bool on) {
    SetCheckTimer(false);
    // Set before the check below, because ConnectVideoPort starts the port only in this mode. With
    // the surfaces released, that check finds no overlay and rebuilds.
    videoPortMode = on ? 1 : 0;
    ReleaseAll();
    if (on)
        CheckVideoOverlay();
    else
        CheckPlaybackDisplay();
    SetCheckTimer(true);
    return true;
}

bool TDirectDraw::ReadVbiLines(uint8_t* buffer, size_t size) {
    if (!vbiSurface || !buffer) return false;
    auto lock = vbiSurface->LockFront();
    if (!lock) return false;
    const int lineBytes = vbiSurface->Desc().width * 2;
    // Only whole lines are copied, at 2 bytes a pixel: a width of 720 takes 1440 bytes, so a
    // buffer of 10000 gets at most 6 lines and the rest of it is left as it was.
    const int lines =
        std::min<int>(vbiSurface->Desc().height, lineBytes > 0 ? int(size / size_t(lineBytes)) : 0);
    // Surface rows lie pitch bytes apart, while in the buffer they follow each other without gaps.
    for (int y = 0; y < lines; ++y)
        std::copy_n(lock.bits() + size_t(y) * lock.pitch(), lineBytes, buffer + size_t(y) * lineBytes);
    return true;
}
