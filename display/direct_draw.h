// TDirectDraw: the one presenter of the system. Live video arrives over the graphics chip's video
// port straight into a colour-keyed overlay placed over the video window's panel; playback frames
// reach the screen through the playback surfaces (playback_display.cpp).
#pragma once

#include "platform/ddraw/ddraw.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The window the overlay belongs to (the video window). Everything the presenter needs to know of it.
class TOverlayWindow {
public:
    virtual ~TOverlayWindow() = default;
    // The video panel's client rectangle in screen coordinates.
    virtual vistrel::ddraw::Rect PanelScreenRect() const = 0;
    virtual bool Minimized() const = 0;
    // The visible parts of the panel (the clip list).
    virtual std::vector<vistrel::ddraw::Rect> VisibleRects() const = 0;
    virtual void InvalidateWindow() = 0;
    // The 200 ms overlay-check timer of the window.
    virtual void SetCheckTimer(bool on) = 0;
    // Capture modes: the capture window paints itself.
    virtual void PaintCaptureWindow() = 0;
    // The overlay surfaces could not be rebuilt: the program cannot show video and ends.
    virtual void OverlayLostForGood() = 0;
};

// What the presenter needs of the video-signal description.
struct TOverlaySignal {
    uint32_t FieldWidth = 720;
    uint32_t FieldHeight = 242;
    uint32_t MicrosecondsPerField = 1;
    uint32_t MaxPixelsPerSecond = 1;
    uint32_t VrefLines = 0;
    uint32_t PortWidth = 8;
    std::string ConnectionType = vistrel::ddraw::kConnectionBt656;
    uint32_t ConnectionFlags = 0x21;
    uint32_t InputFourCC = vistrel::ddraw::kFourCCUYVY;
};

// One start of the video port: what a start variant computes.
struct TVideoStartPlan {
    int prescaleWidth = 0;
    int prescaleHeight = 0;
    int topLine = 0;
    int sourceBottom = 0;
    uint32_t flags = 0; // video-port flags besides convert and field skipping
    int vbiHeight = 0;
};

namespace vistrel::display {
// Start variant A (model code 0), B (1) or C (others) for a panel of w x h.
TVideoStartPlan PlanVideoStart(int modelCode, int attempt, int prescaleShift, int panelW, int panelH,
                               bool is525, int fieldHeight, int fieldScanMethod, bool autoFlip,
                               bool vbiEnabled);
// Colour key for the primary's pixel format.
uint32_t ColorKeyForFormat(const vistrel::ddraw::PixelFormat& f);
// The source part that shows in `dest` when the whole `src` would fill `panel`.
vistrel::ddraw::Rect MapSourceToDest(const vistrel::ddraw::Rect& src, const vistrel::ddraw::Rect& dest,
                                     const vistrel::ddraw::Rect& panel);
// Left edge up to a multiple of `boundary`, width down to a multiple of `size` (0: no requirement).
vistrel::ddraw::Rect AlignRect(const vistrel::ddraw::Rect& r, uint32_t boundary, uint32_t size);
} // namespace vistrel::display

// A device-dependent bitmap as the playback engines hand it to the bitmap path of ShowFrame: an
// uncompressed 16 (5-5-5), 24 or 32-bit DIB (rows bottom-up for a positive height).
struct TFrameBitmap {
    int32_t width = 0, height = 0;
    uint16_t bitCount = 24;
    const uint8_t* bits = nullptr;
};

// What the presenter reads of the current playback engine for every frame.
struct TPlaybackSourceInfo {
    bool active = false;
    int displayMethod = 2; // 0 bitmap, 1 DIB, 2 overlay
    int frameWidth = 704, frameHeight = 480;
};

namespace vistrel::display {
// Copies a UYVY frame into an overlay buffer. Straight: line i to line i. Even (bob): every even source
// line to its own line and the one below, odd source lines skipped. `lines` lines of `width` pixels.
void CopyUyvyFrame(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int width, int lines,
                   bool even);
// The 256-entry 3-3-2 colour cube of 8-bit displays, as B, G, R, 0 quads.
void BuildCubePalette(uint8_t table[1024]);
// The palette of 8-bit displays (B, G, R, 0 quads, like the cube): the colour table of `bitmapFile` when
// it opens, else the cube.
void BuildPlaybackPalette(uint8_t table[1024], const std::string& bitmapFile);
// The source part of a w x h frame that shows when it fills `panel` and only `screen` is visible;
// dest receives the visible part of the panel.
vistrel::ddraw::Rect PlaybackSourceRect(int w, int h, const vistrel::ddraw::Rect& panel,
                                        const vistrel::ddraw::Rect& screen, vistrel::ddraw::Rect& dest);
} // namespace vistrel::display

enum class TDirectShow { Unsupported, Shown, Failed };

class TDirectDraw {
public:
    TDirectDraw();
    virtual ~TDirectDraw();

    // Slots of the live set-up.
    virtual bool OpenLiveVideo();
    virtual bool OpenPlaybackDisplay();
    virtual bool ReleaseAll();
    virtual bool CreateVideoSurfaces();
    virtual bool OverlaySupported();
    virtual bool CreatePlaybackOverlay(int width, int height);
    virtual void DestroyPlaybackOverlay();
    virtual bool ShowVideoOverlay();
    virtual bool ShowPlaybackOverlay();
    virtual void HideOverlay();
    virtual void CheckVideoOverlay();
    virtual void CheckPlaybackDisplay();
    virtual void CheckOverlay();
    virtual int32_t SetOverlayColorKey();
    virtual void PaintColorKey();
    virtual bool CreateVideoPort();
    virtual bool VideoPortSupported();

    bool ConnectVideoPort(TOverlayWindow* window);
    bool SetVideoPortMode(bool on);
    bool RestartVideo();
    bool CreatePlaybackSurface(int width, int height);
    bool ShowFrame(const void* bitmap, const void* bitmapInfo, const void* bits);
    // Method 2 without the frame copy: `decode` writes the UYVY picture (rows of the frame's width,
    // `bytes` in all) straight into the overlay's back buffer, which is then shown. Unsupported, with
    // nothing done, when the overlay cannot take it so (no back buffer, padded rows, another size, bob
    // lines, another method): the caller then decodes into its own buffer and calls ShowFrame. A
    // failed decode leaves the picture on the screen as it was.
    TDirectShow ShowDecodedFrame(const std::function<bool(uint8_t* bits, size_t bytes)>& decode);
    // Method 1 without the bitmap between: `decode` writes the frame's top-down UYVY picture of
    // width x height (`bytes` in all) into `bits` over the picture it wrote there last time (false when it
    // failed), marking in `changedRows` (height bytes) the rows that differ as
    // Decompressor::DecompressOver does; the picture is drawn straight onto the video panel as drawing its
    // 24-bit bitmap into the frame surface and copying that to the screen would draw it. Rows of the panel
    // that the picture before left on the screen untouched and that come from unchanged picture rows are
    // not drawn again. Unsupported, with nothing done, on a screen whose pixels are not 8-bit channels at
    // 0x00RRGGBB, a lost screen, a frame surface of another size or another method: the caller then takes
    // the bitmap path. A failed decode leaves the picture on the screen as it was.
    TDirectShow
    ShowDecodedDib(int width, int height,
                   const std::function<bool(uint8_t* bits, size_t bytes, uint8_t* changedRows)>& decode);
    bool RestoreSurfaces();
    bool ReadVbiLines(uint8_t* buffer, size_t size);
    void SetCheckTimer(bool on);
    void ReportError(int number);

    // The destination of the live overlay and whether the panel is covered; false when nothing shows.
    bool GetOverlayDestRect(vistrel::ddraw::Rect& dest, bool& covered);

    // Interfaces.
    std::unique_ptr<vistrel::ddraw::DirectDraw> directDraw;
    std::shared_ptr<vistrel::ddraw::Surface> primarySurface;
    std::shared_ptr<vistrel::ddraw::Surface> overlaySurface;
    std::shared_ptr<vistrel::ddraw::Surface> frameSurface;
    std::shared_ptr<vistrel::ddraw::Surface> vbiSurface;
    std::shared_ptr<vistrel::ddraw::Clipper> clipper;
    uint32_t colorKey = 1;
    vistrel::ddraw::PixelFormat inputFormat{};
    vistrel::ddraw::PixelFormat vbiFormat{};
    vistrel::ddraw::PixelFormat outputFormat{};
    vistrel::ddraw::VideoPortContainer* portContainer = nullptr;
    std::unique_ptr<vistrel::ddraw::VideoPort> videoPort;
    TOverlayWindow* windowHandle = nullptr;
    std::string directXVersion;
    uint32_t autoFlipCount = 0;
    uint32_t overlayHeight = 0, overlayWidth = 0;
    uint8_t startingVideo = 0;
    uint8_t keyNeeded = 0;
    uint8_t keyInUse = 0;
    uint8_t rebuildNeeded = 0;
    uint8_t vbiEnabled = 1;
    uint8_t discardVref = 0;
    uint8_t surfacesFailed = 0;
    uint32_t startAttempt = 0;
    uint32_t prescaleShift = 0;
    int32_t prescaleWidth = 0;
    uint32_t sourceBottom = 0;
    int32_t cropX = 0;
    int32_t topLine = 0;
    vistrel::ddraw::Rect screenRect;
    uint8_t overlayCreated = 1;
    uint8_t videoPortMode = 1;
    uint8_t cpuHasMmx = 1;
    int32_t lastError = 0;
    vistrel::ddraw::Rect playbackRect;
    vistrel::ddraw::Rect frameRect;
    const void* frameBitmap = nullptr;

    vistrel::ddraw::VideoPortCaps portCaps;
    TOverlaySignal signal;

    // Playback side. The current engine's view, installed by the playback control (null: none active).
    std::function<TPlaybackSourceInfo()> playbackSource;
    // The 8-bit palette in force on a palettized primary (B, G, R, 0 quads).
    std::vector<uint8_t> palette;
    // Playback frames arrive on the playback thread while the user-interface thread may release the
    // surfaces (closing playback does not wait for the play loop); this keeps the two apart.
    std::recursive_mutex playbackLock;

private:
    // The bitmap path's picture (each decoded over the one before, with the rows it changed) and the
    // screen it was drawn on: where, and the screen's change count right after.
    struct DibShown {
        std::vector<uint8_t> picture, changedRows;
        bool drawn = false; // `picture` is what was drawn last: something on the screen to build on
        std::weak_ptr<vistrel::ddraw::Surface> screen;
        vistrel::ddraw::Rect rect;
        int width = 0, height = 0;
        uint64_t changes = 0;
    } dibShown_;

    bool ChooseFormats();
    bool CopyBitmapToSurface();
    bool BlitFrameToPrimary();
    bool StartVariant(int attempt);
    vistrel::ddraw::Rect lastDest_{};
    int lastCovered_ = -1; // no call produces -1, so the first check always restarts
};

// The one presenter (created at start-up, deleted at shutdown).
extern TDirectDraw* DDraw;
