// The playback side of the presenter: the surfaces through which the playback engines' frames reach
// the screen. A UYVY overlay that the processor fills frame by frame (display method 2), an off-screen
// surface in the screen's format into which a DIB is drawn and which is then blitted over the video
// panel (method 1), or the same surface filled from a bitmap with an 8-bit palette on palettized
// screens (method 0).
#include "core/main_info.h"
#include "display/dib_draw.h"
#include "display/direct_draw.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/message_box.h"
#include "platform/vfw/formats.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <fstream>

using namespace vistrel::ddraw;

namespace vistrel::display {

// UYVY takes two bytes a pixel, so a row is width * 2 bytes however long either pitch is, and
// padding at the end of a destination row stays untouched. The caller must clamp `width` and
// `lines` to both buffers, because nothing is checked here.
void CopyUyvyFrame(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int width, int lines,
                   bool even) {
    const size_t bytes = size_t(width) * 2;
    if (!even) {
        for (int i = 0; i < lines; ++i)
            std::memcpy(dst + ptrdiff_t(i) * dstPitch, src + ptrdiff_t(i) * srcPitch, bytes);
        return;
    }
    for (int i = 0; i + 1 < lines; i += 2) {
        const uint8_t* s = src + ptrdiff_t(i) * srcPitch;
        std::memcpy(dst + ptrdiff_t(i) * dstPitch, s, bytes);
        std::memcpy(dst + ptrdiff_t(i + 1) * dstPitch, s, bytes);
    }
    // An odd line count leaves a last even line without a partner below it.
    if (lines % 2)
        std::memcpy(dst + ptrdiff_t(lines - 1) * dstPitch, src + ptrdiff_t(lines - 1) * srcPitch, bytes);
}

// Bits 7-5 of the index are red, 4-2 green and 1-0 blue, each scaled so that its largest value
// gives 255. Index 182 (binary 101 101 10) has red 5, green 5 and blue 2, which gives 182, 182 and
// 170, stored as 170, 182, 182, 0.
void BuildCubePalette(uint8_t table[1024]) {
    for (int i = 0; i < 256; ++i) {
        table[4 * i + 2] = uint8_t(((i >> 5) & 7) * 255 / 7);
        table[4 * i + 1] = uint8_t(((i >> 2) & 7) * 255 / 7);
        table[4 * i + 0] = uint8_t((i & 3) * 255 / 3);
        table[4 * i + 3] = 0;
    }
}

void BuildPlaybackPalette(uint8_t table[1024], const std::string& bitmapFile) {
    // The cube goes in first, so each early return below still leaves a complete palette.
    BuildCubePalette(table);
    std::ifstream f(bitmapFile, std::ios::binary);
    if (!f) return;
    uint8_t head[14 + 40];
    // The colours are read into a buffer of their own: a file that ends too early must not leave a
    // table that is half file and half cube.
    uint8_t colours[1024];
    if (!f.read(reinterpret_cast<char*>(head), sizeof head)) return;
    if (!f.read(reinterpret_cast<char*>(colours), sizeof colours)) return;
    // A bitmap's colour table is B, G, R, 0 quads already, the order of this table. (Palette entries
    // in red-first order would need red and blue exchanged; these do not.)
    std::memcpy(table, colours, sizeof colours);
}

// Cuts the source in the same proportion as the screen cuts the panel, so the visible part keeps
// its scale instead of the whole frame being squeezed into it.
Rect PlaybackSourceRect(int w, int h, const Rect& panel, const Rect& screen, Rect& dest) {
    dest = Intersect(panel, screen);
    Rect src{0, 0, w, h};
    const int fullW = panel.Width(), fullH = panel.Height();
    // Guards the divisions below against a panel without width or height. The full frame is
    // returned then, so callers must test `dest` for emptiness, not the result.
    if (fullW <= 0 || fullH <= 0 || dest.Empty()) return src;
    // The visible share is measured from the opposite edge. A panel from -100 to 300 on a screen
    // starting at 0 shows 300 of its 400 pixels; for w = 704 that is 528 source pixels, so
    // src.left becomes 176.
    if (panel.left < screen.left) src.left = w - int(double(panel.right - screen.left) / fullW * w);
    if (panel.right > screen.right) src.right = int(double(screen.right - panel.left) / fullW * w);
    if (panel.top < screen.top) src.top = h - int(double(panel.bottom - screen.top) / fullH * h);
    if (panel.bottom > screen.bottom) src.bottom = int(double(screen.bottom - panel.top) / fullH * h);
    return src;
}

} // namespace vistrel::display

namespace {

void Box(const char* text) {
    vistrel::ui::MessageBox(QString::fromLatin1(text));
}

// Without an installed engine the defaults apply: inactive, method 2, 704 x 480. ShowFrame then
// takes the overlay path.
TPlaybackSourceInfo SourceOf(const TDirectDraw& dd) {
    return dd.playbackSource ? dd.playbackSource() : TPlaybackSourceInfo{};
}

// The result only describes the locked pixels and does not hold the lock, so `lock` must outlive
// each use of it.
vistrel::display::PixelBuffer Memory(Surface& surface, Surface::Lock& lock) {
    const SurfaceDesc& d = surface.Desc();
    return {lock.bits(), lock.pitch(), d.width, d.height, d.format};
}

// Draws a DIB into `r` of the surface, stretched (nearest pixel). An 8-bit surface takes the indexes of
// the attached palette's nearest entries.
bool DrawDib(Surface& surface, const Rect& r, const vistrel::vfw::BitmapInfoHeader& h, const uint8_t* bits,
             const uint8_t* palette = nullptr) {
    // A negative height is let through, as it marks a top-down DIB; only zero is refused.
    if (!bits || h.width <= 0 || h.height == 0 || (h.bitCount != 16 && h.bitCount != 24 && h.bitCount != 32))
        return false;
    auto lock = surface.LockFront();
    if (!lock) return false;
    return vistrel::display::DrawDib(Memory(surface, lock), r, h, bits, palette);
}

// Copies `src` of one surface stretched onto `dst` of another of the same format (clipped to it).
bool Blit(Surface& to, const Rect& dst, Surface& from, const Rect& src) {
    if (dst.Empty() || src.Empty()) return false;
    // The copy moves whole pixels without converting them, so both surfaces must have the same
    // pixel size.
    const int bpp = BytesPerPixel(to.Desc().format);
    if (bpp <= 0 || bpp != BytesPerPixel(from.Desc().format)) return false;
    auto in = from.ReadFront();
    auto out = to.LockFront();
    if (!in || !out) return false;
    // A source that reaches beyond its surface is refused, not trimmed: trimming it alone would
    // change the scale of the stretch. Callers clip it beforehand, as BlitFrameToPrimary does.
    const Rect srcClip = Intersect(src, Rect{0, 0, from.Desc().width, from.Desc().height});
    if (srcClip != src) return false;
    vistrel::display::StretchCopy(Memory(to, out), dst, Memory(from, in), src, bpp);
    return true;
}

} // namespace

// Builds the device, then the primary surface, then its clipper, each needing the one before; a
// failure at any step releases everything. The overlay and the frame surface are not made here but
// by CreatePlaybackOverlay and CreatePlaybackSurface, which need the device and primary from this
// call.
bool TDirectDraw::OpenPlaybackDisplay() {
    std::lock_guard guard(playbackLock);
    cpuHasMmx = 1; // every processor this runs on has the 64-bit block moves
    directDraw = DirectDraw::Create();
    if (!directDraw) {
        ReleaseAll();
        return false;
    }
    overlayCreated = 0;
    SurfaceDesc desc;
    desc.caps = kCapsPrimary;
    if (directDraw->CreateSurface(desc, primarySurface) != kOk || !primarySurface) {
        ReleaseAll();
        return false;
    }
    auto clip = directDraw->CreateClipper();
    if (!clip) {
        ReleaseAll();
        return false;
    }
    SetOverlayColorKey();
    TOverlayWindow* window = windowHandle;
    // The callback asks the window for its visible parts when it is called, so the clip list
    // follows later moves. It captures the bare pointer, so the window must live as long as the
    // clipper can call it.
    if (window) clip->SetWindow([window] { return window->VisibleRects(); });
    primarySurface->SetClipper(clip);
    clipper.reset(); // the primary keeps the only reference
    return true;
}

bool TDirectDraw::CreatePlaybackOverlay(int width, int height) {
    std::lock_guard guard(playbackLock);
    if (!directDraw || !primarySurface || width <= 0 || height <= 0) return false;
    SurfaceDesc desc;
    desc.caps = kCapsOverlay | kCapsFlip | kCapsComplex | kCapsVideoMemory;
    desc.width = width;
    desc.height = height;
    desc.format = FourCCFormat(kFourCCUYVY, 16);
    desc.backBuffers = 2;
    // When a flip chain with two back buffers cannot be had, a single overlay buffer is tried.
    // Playback still works with it, but ShowDecodedFrame then reports Unsupported and frames must
    // come through ShowFrame.
    if (directDraw->CreateSurface(desc, overlaySurface) != kOk || !overlaySurface) {
        desc.caps = kCapsOverlay | kCapsVideoMemory;
        desc.backBuffers = 0;
        if (directDraw->CreateSurface(desc, overlaySurface) != kOk || !overlaySurface) return false;
    }
    overlayWidth = uint32_t(width);
    overlayHeight = uint32_t(height);
    overlayCreated = 1;
    return true;
}

void TDirectDraw::DestroyPlaybackOverlay() {
    std::lock_guard guard(playbackLock);
    // The overlay is hidden while both surfaces still exist, since the call needs the primary as
    // well.
    if (overlaySurface && primarySurface)
        overlaySurface->UpdateOverlay(nullptr, primarySurface.get(), nullptr, kOverHide);
    overlaySurface.reset();
    overlayCreated = 0;
}

// Places the overlay over the part of the panel that lies on the screen. It is called again for
// each frame shown, so a changed `playbackRect` takes effect with the next frame.
bool TDirectDraw::ShowPlaybackOverlay() {
    std::lock_guard guard(playbackLock);
    if (!directDraw || !primarySurface || !overlaySurface) return false;
    const TPlaybackSourceInfo info = SourceOf(*this);
    const int w = info.active ? info.frameWidth : 704;
    const int h = info.active ? info.frameHeight : 480;
    const ScreenInfo screen = directDraw->GetDisplayMode();
    Rect dest;
    Rect src = vistrel::display::PlaybackSourceRect(w, h, playbackRect,
                                                    Rect{0, 0, screen.width, screen.height}, dest);
    // The panel lies wholly off the screen or has no size, so there is nothing to place.
    if (dest.Empty()) return false;
    // With the destination key the overlay appears only where the primary holds `colorKey`, so
    // windows lying over the panel stay visible.
    return overlaySurface->UpdateOverlay(&src, primarySurface.get(), &dest, kOverShow | kOverKeyDest,
                                         colorKey) == kOk;
}

// Does nothing while an overlay exists and is not lost. Otherwise the device and primary are
// opened anew, which does not bring back an overlay; if that fails too, the check timer is
// switched on.
void TDirectDraw::CheckPlaybackDisplay() {
    std::lock_guard guard(playbackLock);
    if (overlaySurface && !overlaySurface->IsLost()) return;
    if (overlaySurface) ReleaseAll();
    if (!OpenPlaybackDisplay()) {
        ReleaseAll();
        SetCheckTimer(true);
    }
}

bool TDirectDraw::CreatePlaybackSurface(int width, int height) {
    std::lock_guard guard(playbackLock);
    frameSurface.reset();
    frameRect = Rect{0, 0, width, height};
    SurfaceDesc desc;
    desc.caps = kCapsOffscreenPlain;
    desc.width = width;
    desc.height = height;
    // The surface takes the screen's format because Blit does not convert pixels and
    // ShowDecodedDib demands equal formats.
    if (primarySurface) desc.format = primarySurface->Desc().format;
    if (!directDraw || !primarySurface || width <= 0 || height <= 0 ||
        directDraw->CreateSurface(desc, frameSurface) != kOk || !frameSurface) {
        frameSurface.reset();
        Box("Error Ceate surface...");
        return false;
    }
    return true;
}

// Redraws from `frameBitmap`, which ShowFrame sets and which is not owned here. RestoreSurfaces
// may call this later, so the bitmap must stay valid until another one replaces it. Callers hold
// `playbackLock`.
bool TDirectDraw::CopyBitmapToSurface() {
    if (!frameSurface) return false;
    frameSurface->Restore();
    const auto* bm = static_cast<const TFrameBitmap*>(frameBitmap);
    if (!bm) return false;
    frameRect = Rect{0, 0, bm->width, std::abs(bm->height)};
    vistrel::vfw::BitmapInfoHeader h;
    h.width = bm->width;
    h.height = bm->height;
    h.bitCount = bm->bitCount;
    // The bitmap is stretched over the whole surface.
    return DrawDib(*frameSurface, Rect{0, 0, frameSurface->Desc().width, frameSurface->Desc().height}, h,
                   bm->bits, palette.size() == 1024 ? palette.data() : nullptr);
}

bool TDirectDraw::BlitFrameToPrimary() {
    // Both surfaces are tested again because RestoreSurfaces, which may run just before, can
    // release everything and still return true.
    if (!primarySurface || !frameSurface) return false;
    const Rect src =
        Intersect(frameRect, Rect{0, 0, frameSurface->Desc().width, frameSurface->Desc().height});
    if (!Blit(*primarySurface, playbackRect, *frameSurface, src)) {
        Box("Couldn't Blt on draw surface.\n");
        return false;
    }
    DisplayDevice::Instance().Notify();
    return true;
}

bool TDirectDraw::ShowFrame(const void* bitmap, const void* bitmapInfo, const void* bits) {
    // The mutex has to be recursive: ShowPlaybackOverlay and RestoreSurfaces, called further down,
    // take it again on the same thread.
    std::lock_guard guard(playbackLock);
    frameBitmap = bitmap;
    if (!primarySurface || BytesPerPixel(primarySurface->Desc().format) <= 0) {
        Box("Couldn't get pixel format.");
        return false;
    }
    const TPlaybackSourceInfo info = SourceOf(*this);
    // Each method reads its own arguments: 2 needs only `bits`, 1 needs `bitmapInfo` and `bits`,
    // and the default case needs `bitmap`.
    switch (info.displayMethod) {
    case 2: {
        if (!overlaySurface || !bits) return false;
        const bool uyvy = overlaySurface->Desc().format.fourCC == kFourCCUYVY;
        // Bob is used only for frames of more than 240 lines; smaller ones are copied line for
        // line even when the setting is on.
        const bool bob = MainInfo && MainInfo->PLAYBACKUSEBOB && info.frameHeight > 240;
        if (!cpuHasMmx && !uyvy) return false;
        {
            // The lock ends with this block, so the buffer is not held during the wait or while
            // the overlay is being placed.
            auto lock = overlaySurface->LockFront();
            if (!lock) return false;
            // The copy is limited to the smaller of frame and overlay while the source pitch stays
            // that of the frame. A 720-pixel frame on a 704-pixel overlay copies 1408 bytes from
            // each 1440-byte row.
            const int width = std::min<int>(info.frameWidth, overlaySurface->Desc().width);
            const int lines = std::min<int>(info.frameHeight, overlaySurface->Desc().height);
            vistrel::display::CopyUyvyFrame(lock.bits(), lock.pitch(), static_cast<const uint8_t*>(bits),
                                            info.frameWidth * 2, width, lines, cpuHasMmx && bob);
        }
        // Bob lines want their field time on the screen; time-shift playback has none to spare.
        if (cpuHasMmx && bob && !(MainInfo && MainInfo->TimeShiftPlaying)) vistrel::clock::Sleep(8);
        return ShowPlaybackOverlay();
    }
    case 1: {
        const auto* h = static_cast<const vistrel::vfw::BitmapInfoHeader*>(bitmapInfo);
        if (!frameSurface || !h ||
            !DrawDib(*frameSurface, frameRect, *h, static_cast<const uint8_t*>(bits),
                     palette.size() == 1024 ? palette.data() : nullptr))
            return false;
        if (primarySurface->IsLost() && !RestoreSurfaces()) {
            Box("Couldn't restore surfaces.");
            return false;
        }
        return BlitFrameToPrimary();
    }
    default: {
        if (primarySurface->Desc().format.flags & kPfPaletteIndexed8) {
            // The palette must be ready before CopyBitmapToSurface, which passes it on to turn the
            // bitmap's colours into indexes.
            palette.assign(1024, 0);
            vistrel::display::BuildPlaybackPalette(palette.data(),
                                                   vistrel::prefix::MapPath("c:\\captue.bmp").string());
            // Attached to the screen: its pixels are indexes into this palette from now on.
            DisplayDevice::Instance().SetPalette(palette);
        } else {
            // An empty palette fails the 1024-byte test in the drawing calls, which then pass null
            // and draw true colours.
            palette.clear();
        }
        if (!bitmap) {
            Box("Could load the bitmap file");
            return false;
        }
        if (!CopyBitmapToSurface()) return false;
        if (primarySurface->IsLost() && !RestoreSurfaces()) {
            Box("Couldn't restore surfaces.\n");
            return false;
        }
        return BlitFrameToPrimary();
    }
    }
}

TDirectShow TDirectDraw::ShowDecodedFrame(const std::function<bool(uint8_t* bits, size_t bytes)>& decode) {
    std::lock_guard guard(playbackLock);
    if (!primarySurface || BytesPerPixel(primarySurface->Desc().format) <= 0 || !overlaySurface)
        return TDirectShow::Unsupported;
    const TPlaybackSourceInfo info = SourceOf(*this);
    const SurfaceDesc& d = overlaySurface->Desc();
    const bool bob = MainInfo && MainInfo->PLAYBACKUSEBOB && info.frameHeight > 240;
    // The decoder is given one unbroken block, so the pitch must be exactly two bytes a pixel. Bob
    // is excluded because it doubles lines, which a decoder writing straight into the buffer does
    // not do.
    if (info.displayMethod != 2 || bob || d.format.fourCC != kFourCCUYVY || d.backBuffers < 1 ||
        d.width != info.frameWidth || d.height != info.frameHeight || d.pitch != info.frameWidth * 2)
        return TDirectShow::Unsupported;
    {
        // Decoding goes to the back buffer, and a failure returns before Flip, so the picture on
        // the screen is not touched. The block also releases the lock before the flip.
        auto lock = overlaySurface->LockBack();
        if (!lock) return TDirectShow::Failed;
        if (!decode(lock.bits(), size_t(d.pitch) * size_t(d.height))) return TDirectShow::Failed;
    }
    if (overlaySurface->Flip() != kOk) return TDirectShow::Failed;
    return ShowPlaybackOverlay() ? TDirectShow::Shown : TDirectShow::Failed;
}

TDirectShow TDirectDraw::ShowDecodedDib(
    int width, int height,
    const std::function<bool(uint8_t* bits, size_t bytes, uint8_t* changedRows)>& decode) {
    std::lock_guard guard(playbackLock);
    if (!primarySurface || !frameSurface || SourceOf(*this).displayMethod != 1)
        return TDirectShow::Unsupported;
    const SurfaceDesc& frame = frameSurface->Desc();
    const PixelFormat& screen = primarySurface->Desc().format;
    // The frame surface is not drawn on here, yet it must match so that the result equals that of
    // the bitmap path. An odd width is refused because UYVY stores pixels in pairs, four bytes for
    // two.
    if (frame.width != width || frame.height != height || frameRect != Rect{0, 0, width, height} ||
        !(frame.format == screen) || !(screen.flags & kPfRgb) || (screen.flags & kPfPaletteIndexed8) ||
        screen.rgbBitCount != 32 || screen.rMask != 0xFF0000 || screen.gMask != 0xFF00 ||
        screen.bMask != 0xFF || width % 2 || primarySurface->IsLost())
        return TDirectShow::Unsupported;
    DibShown& shown = dibShown_;
    // The picture is decoded over the one drawn last, which tells the rows that changed. A decode that
    // fails leaves a picture that was never drawn.
    const bool drawn = shown.drawn && shown.width == width && shown.height == height;
    // Cleared before decoding, so every failure below leaves it false and the next picture is
    // drawn in full. The old value lives on in `drawn` for this call.
    shown.drawn = false;
    // At an unchanged size this keeps the previous picture, which the decoder builds on.
    shown.picture.resize(size_t(width) * size_t(height) * 2);
    shown.changedRows.resize(size_t(height));
    if (!decode(shown.picture.data(), shown.picture.size(), shown.changedRows.data()))
        return TDirectShow::Failed;
    {
        auto lock = primarySurface->LockFront();
        // The picture before is still on the screen when this lock is the one change since it was drawn.
        const bool onScreen = drawn && shown.screen.lock() == primarySurface && shown.rect == playbackRect &&
                              primarySurface->Changes() == shown.changes + 1;
        if (!lock ||
            !vistrel::display::DrawUyvy(Memory(*primarySurface, lock), playbackRect, shown.picture.data(),
                                        width, height, onScreen ? shown.changedRows.data() : nullptr))
            return TDirectShow::Failed;
        shown.drawn = true;
        // Held weakly, so remembering the screen does not keep a released primary alive. A newly
        // created primary compares unequal and forces a full draw.
        shown.screen = primarySurface;
        shown.rect = playbackRect;
        shown.width = width;
        shown.height = height;
        // The count is taken after this call's own lock. If it is 41 here, the next call's lock
        // makes it 42 and unchanged rows may be skipped; any other drawing in between makes it
        // higher, and all rows are drawn.
        shown.changes = primarySurface->Changes();
    }
    DisplayDevice::Instance().Notify();
    return TDirectShow::Shown;
}

// Brings lost surfaces back, or tears everything down when the display mode changed. True does not
// promise that the playback surfaces still exist, so callers must check them again before drawing.
bool TDirectDraw::RestoreSurfaces() {
    std::lock_guard guard(playbackLock);
    if (!primarySurface || !directDraw) return false;
    // A lost primary whose format no longer is the screen's means the display mode changed.
    const ScreenInfo screen = directDraw->GetDisplayMode();
    if (!(primarySurface->Desc().format == screen.format) || primarySurface->Desc().width != screen.width ||
        primarySurface->Desc().height != screen.height) {
        Box("Display mode changed!");
        // Surfaces made for the old mode no longer fit the screen's size or format, so they are
        // released and the live set-up is opened in their place.
        ReleaseAll();
        OpenLiveVideo();
        return true;
    }
    if (primarySurface->Restore() != kOk) {
        Box("Error on restore direct draw...");
        return false;
    }
    if (frameSurface) {
        frameSurface->Restore();
        // Restoring a surface does not bring back its pixels, so the last bitmap is drawn again. A
        // failure here is only reported, as the primary is already usable.
        if (frameBitmap && !CopyBitmapToSurface()) Box("Copy Bitmap failed\n");
    }
    return true;
}
