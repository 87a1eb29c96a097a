// The overlay hardware, as the presenter sees it: surfaces in memory with a pixel format, a pitch, a
// lock and a "lost" state; a primary surface the size of the screen; one overlay that shows a source
// rectangle of an overlay surface at a destination rectangle of the screen, optionally through a
// destination colour key; clippers that report the visible parts of a window; and a video port that
// writes the card's fields into an overlay surface, prescaled, woven or field by field, flipping the
// back buffer so a reader never sees half a field.
//
// Nothing here draws on a real screen. The window that owns the overlay's destination asks the
// device for the picture currently shown (CurrentOverlay) and paints it where the key colour would be.
#pragma once

#include "platform/ddraw/line_scaler.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vistrel::ddraw {

// The interface level this layer implements, in the form the system records it.
inline constexpr const char* kLayerVersion = "4.09.00.0904";

// Results in the spirit of HRESULT: 0 success, negative failure.
enum Result : int32_t {
    kOk = 0,
    kErrGeneric = -1,
    kErrSurfaceLost = -2,
    kErrInvalidParams = -3,
    kErrUnsupported = -4,
    kErrNoVideoPort = -5,
    kErrOutOfMemory = -6,
    kErrNotLocked = -7,
    kErrNoDisplay = -8,
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;
};
Rect Intersect(const Rect& a, const Rect& b);

// The 32-byte pixel format record in the layout the presenter keeps.
struct PixelFormat {
    uint32_t size = 32;
    uint32_t flags = 0;
    uint32_t fourCC = 0;
    uint32_t rgbBitCount = 0;
    uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
    bool operator==(const PixelFormat&) const = default;
};
static_assert(sizeof(PixelFormat) == 32);

constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfPaletteIndexed8 = 0x20;
constexpr uint32_t kPfRgb = 0x40;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kFourCCUYVY = MakeFourCC('U', 'Y', 'V', 'Y');
constexpr uint32_t kFourCCYV12 = MakeFourCC('Y', 'V', '1', '2');

PixelFormat RgbFormat(uint32_t bits, uint32_t r, uint32_t g, uint32_t b);
PixelFormat FourCCFormat(uint32_t fourCC, uint32_t bits = 16);
// Bytes per pixel of a format (YV12 counts its luma plane only); 0 when unknown.
int BytesPerPixel(const PixelFormat& f);

// Surface capabilities.
constexpr uint32_t kCapsPrimary = 0x1;
constexpr uint32_t kCapsOverlay = 0x2;
constexpr uint32_t kCapsOffscreenPlain = 0x4;
constexpr uint32_t kCapsVideoPort = 0x8;
constexpr uint32_t kCapsVideoMemory = 0x10;
constexpr uint32_t kCapsSystemMemory = 0x20;
constexpr uint32_t kCapsFlip = 0x40;
constexpr uint32_t kCapsComplex = 0x80;

struct SurfaceDesc {
    uint32_t caps = 0;
    int width = 0, height = 0; // ignored for the primary (the screen's size)
    PixelFormat format{};      // ignored for the primary (the screen's format)
    int backBuffers = 0;
    int pitch = 0; // filled in by the device
};

class Clipper;
class DisplayDevice;

// One surface: one buffer, or a flipping chain of a front buffer and back buffers.
class Surface : public std::enable_shared_from_this<Surface> {
public:
    ~Surface();
    const SurfaceDesc& Desc() const { return desc_; }

    // Access to one buffer of the surface, held until the object is destroyed. bits() is null when
    // the lock failed (result() says why).
    class Lock {
    public:
        Lock(Lock&&) noexcept;
        ~Lock();
        uint8_t* bits() const { return bits_; }
        int pitch() const { return pitch_; }
        Result result() const { return result_; }
        explicit operator bool() const { return bits_ != nullptr; }

    private:
        friend class Surface;
        Lock() = default;
        std::unique_lock<std::mutex> hold_;
        uint8_t* bits_ = nullptr;
        int pitch_ = 0;
        Result result_ = kErrGeneric;
    };
    // The buffer that is shown (the front of a flipping chain).
    Lock LockFront();
    // The same for a caller that only reads it: the one lock that does not count as a change.
    Lock ReadFront();
    // The buffer written next: the first back buffer, or the front when there is none.
    Lock LockBack();

    // Makes the back buffer the front. A surface without back buffers: nothing to do.
    Result Flip();
    // A flip counter, so a reader can tell that a new picture arrived.
    uint64_t FlipCount() const { return flips_.load(); }
    // Counts what may have changed the memory: every lock but ReadFront's (counted once it is held, so
    // a holder that reads this knows whether anyone wrote since it last looked), flip, loss and restore.
    uint64_t Changes() const { return changes_.load(); }

    bool IsLost() const { return lost_.load(); }
    // Gets the memory back after a loss; the contents are undefined (cleared here).
    Result Restore();

    // Primary only: the destination colour key (low = high) and the clipper.
    void SetDestColorKey(uint32_t key) { destKey_ = key; }
    uint32_t DestColorKey() const { return destKey_; }
    void SetClipper(std::shared_ptr<Clipper> c) { clipper_ = std::move(c); }
    std::shared_ptr<Clipper> GetClipper() const { return clipper_; }
    // Fills a rectangle (clipped to the surface) with a pixel value.
    Result ColorFill(const Rect& r, uint32_t value);

    // Overlay only: shows or hides this surface on the screen.
    Result UpdateOverlay(const Rect* src, Surface* dest, const Rect* dst, uint32_t flags,
                         uint32_t destKey = 0);

private:
    friend class DirectDraw;
    friend class DisplayDevice;
    Surface(DisplayDevice* device, const SurfaceDesc& desc);
    void MarkLost() {
        lost_ = true;
        changes_.fetch_add(1);
    }
    Lock LockIndex(bool front, bool write = true);

    DisplayDevice* device_;
    SurfaceDesc desc_;
    std::vector<std::vector<uint8_t>> buffers_;
    std::unique_ptr<std::mutex[]> bufferLocks_;
    std::mutex indexLock_;
    int front_ = 0;
    std::atomic<uint64_t> flips_{0};
    std::atomic<uint64_t> changes_{0};
    std::atomic<bool> lost_{false};
    uint32_t destKey_ = 0;
    std::shared_ptr<Clipper> clipper_;
};

// Overlay update flags.
constexpr uint32_t kOverShow = 0x1;
constexpr uint32_t kOverHide = 0x2;
constexpr uint32_t kOverKeyDest = 0x4;
constexpr uint32_t kOverAutoFlip = 0x8;
constexpr uint32_t kOverBob = 0x10;

// The clip list of a window: the parts of it that are visible on the screen, in screen coordinates.
class Clipper {
public:
    using Provider = std::function<std::vector<Rect>()>;
    void SetWindow(Provider provider) {
        std::lock_guard g(lock_);
        provider_ = std::move(provider);
    }
    bool HasWindow() const {
        std::lock_guard g(lock_);
        return bool(provider_);
    }
    std::vector<Rect> GetClipList() const;

private:
    mutable std::mutex lock_;
    Provider provider_;
};

// Hardware capabilities of the display device.
struct HardwareCaps {
    bool overlay = true;
    bool videoPort = true;
    // Alignment of overlay source and destination rectangles; 0 means no requirement.
    uint32_t alignBoundarySrc = 0, alignSizeSrc = 0, alignBoundaryDest = 0, alignSizeDest = 0;
    // Bandwidth answers (arbitrary units): how the overlay copes with stretching and keying.
    bool destinationLimited = false;
    uint32_t bandwidthColorKey = 100, bandwidthYInterpolate = 100, bandwidthYInterpAndColorKey = 90;
};

struct ScreenInfo {
    int width = 1024, height = 768;
    PixelFormat format = RgbFormat(32, 0xFF0000, 0xFF00, 0xFF);
};

// --- The video port --------------------------------------------------------------------------------

// Where the video port's fields come from (the card). Implementations must be thread-safe: the port
// reads fields on its own thread.
class VideoPortSource {
public:
    virtual ~VideoPortSource() = default;
    // Fields per second in thousandths (59940 or 50000).
    virtual int FieldRateMilli() const = 0;
    // The number of the newest field the card has produced (increases by one per field).
    virtual uint64_t FieldCounter() const = 0;
    // Writes field `number` (parity = number & 1) as UYVY, `width` pixels by `lines` lines.
    virtual void RenderField(uint64_t number, uint8_t* dst, int pitch, int width, int lines) = 0;
    // Writes the VBI lines of field `number` (8-bit samples, `width` per line); blank by default.
    virtual void RenderVbi(uint64_t number, uint8_t* dst, int pitch, int width, int lines);
    // Calls `onField` after every new field (on any thread) and returns an id; -1 when the source
    // cannot tell, and the port then looks for fields on a thread of its own. Unsubscribe returns
    // only when the callback no longer runs.
    virtual int Subscribe(std::function<void()> onField);
    virtual void Unsubscribe(int id);
};

// The connection of a video port (32 bytes in the record the presenter reads).
struct PortConnection {
    uint32_t size = 32;
    std::string type; // connection type identifier
    uint32_t flags = 0;
    uint32_t portWidth = 8;
};
constexpr uint32_t kConnInterlaced = 0x1;
constexpr uint32_t kConnDiscardsVref = 0x2;
constexpr uint32_t kConnHalfLine = 0x4; // the connection can carry the half line of a 525-line field
constexpr uint32_t kConnFourCC = 0x20;
extern const char* const kConnectionBt656; // "{FCA326A0-DA60-11CF-9B06-00A0C903A3B8}"

// Capabilities of a video port.
struct VideoPortCaps {
    uint32_t portId = 0;
    bool autoFlip = true;
    bool interleave = true;
    bool vbiSurface = true;
    bool vbiAndVideoIndependent = false;
    // The port wants the half line (one more line per frame) when its connection allows it.
    bool halfLine = false;
    // The port's connection leaves out the lines of the vertical reference (VREF) interval.
    bool discardsVref = false;
    // Besides 16-bit RGB and the input format, the port also delivers a palettised 8-bit format.
    bool palettised = false;
};

// How far the overlay can stretch a port's output format (in thousandths of the source size).
struct PortBandwidth {
    uint32_t minStretch = 1000, maxStretch = 1000;
    uint32_t Range() const { return maxStretch > minStretch ? maxStretch - minStretch : 0; }
};

struct VideoPortDesc {
    uint32_t fieldWidth = 720, vbiWidth = 720, fieldHeight = 240;
    uint32_t microsecondsPerField = 1, maxPixelsPerSecond = 1;
    uint32_t portId = 0;
    PortConnection connection;
};

// Video-port start flags.
constexpr uint32_t kVpConvert = 0x1;
constexpr uint32_t kVpSkipOddFields = 0x2;
constexpr uint32_t kVpSkipEvenFields = 0x4;
constexpr uint32_t kVpPrescale = 0x8;
constexpr uint32_t kVpInterleave = 0x10;
constexpr uint32_t kVpAutoFlip = 0x20;

struct VideoPortInfo {
    int originX = 0, originY = 0;
    uint32_t flags = 0;
    int prescaleWidth = 0, prescaleHeight = 0;
    PixelFormat inputFormat{};
    int vbiHeight = 0;
    const PixelFormat* vbiInputFormat = nullptr;
    const PixelFormat* vbiOutputFormat = nullptr;
};

class VideoPort {
public:
    ~VideoPort();
    // Output formats the port can deliver for an input format; vbi asks for the VBI formats.
    Result GetOutputFormats(const PixelFormat& input, std::vector<PixelFormat>& out, bool vbi = false) const;
    // The overlay's stretch range for an output format at a picture size.
    Result GetBandwidth(const PixelFormat& output, int width, int height, PortBandwidth& out) const;
    Result SetTargetSurface(std::shared_ptr<Surface> surface, bool vbi);
    Result StartVideo(const VideoPortInfo& info);
    Result UpdateVideo(const VideoPortInfo& info);
    Result StopVideo();
    bool Running() const { return running_.load(); }
    VideoPortInfo Info() const;

    // Copies every field the source produced since the last call into the target (only the newest
    // ones that fit one picture). Called by the port's own thread, or by a test with the thread off.
    void DeliverPending();
    uint64_t FieldsDelivered() const { return delivered_.load(); }

private:
    friend class VideoPortContainer;
    VideoPort(DisplayDevice* device, const VideoPortDesc& desc, std::shared_ptr<VideoPortSource> source);
    void WriteField(uint64_t number, Surface& target, const VideoPortInfo& info);
    void ThreadMain();
    void StopThread();

    DisplayDevice* device_;
    VideoPortDesc desc_;
    std::shared_ptr<VideoPortSource> source_;
    mutable std::mutex lock_; // guards the fields below and serialises DeliverPending
    std::shared_ptr<Surface> target_, vbiTarget_;
    VideoPortInfo info_{};
    uint64_t lastField_ = 0;
    bool haveLast_ = false;
    std::vector<uint8_t> scratch_;
    UyvyLineScaler scaler_; // the prescaler's column map, kept while the widths stay
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> delivered_{0};
    int subscription_ = -1;
    std::thread thread_;
    std::mutex threadLock_;
    std::condition_variable wake_;
    bool stopThread_ = false;
};

class VideoPortContainer {
public:
    std::vector<VideoPortCaps> EnumVideoPorts() const;
    Result GetConnectInfo(uint32_t portId, std::vector<PortConnection>& out) const;
    Result CreateVideoPort(const VideoPortDesc& desc, std::unique_ptr<VideoPort>& out);

private:
    friend class DirectDraw;
    explicit VideoPortContainer(DisplayDevice* d) : device_(d) {}
    DisplayDevice* device_;
};

// --- The DirectDraw object -------------------------------------------------------------------------

class DirectDraw {
public:
    // Opens the display driver; null (and *result set) when the device is not available.
    static std::unique_ptr<DirectDraw> Create(Result* result = nullptr);
    ~DirectDraw();

    HardwareCaps GetCaps() const;
    ScreenInfo GetDisplayMode() const;
    Result CreateSurface(SurfaceDesc& desc, std::shared_ptr<Surface>& out);
    std::shared_ptr<Clipper> CreateClipper() { return std::make_shared<Clipper>(); }
    // Null when the hardware has no video port.
    VideoPortContainer* GetPortContainer();

private:
    explicit DirectDraw(DisplayDevice* d);
    DisplayDevice* device_;
    std::unique_ptr<VideoPortContainer> container_;
};

// What the overlay shows at the moment.
struct OverlayState {
    std::shared_ptr<Surface> surface;
    Rect src, dst;
    bool keyed = false;
    uint32_t key = 0;
    bool bob = false;
};

// The machine's display and overlay hardware: one per process.
class DisplayDevice {
public:
    static DisplayDevice& Instance();

    // Settings for tests and for the virtual machine. Changing the screen loses every surface, as a
    // change of display mode does.
    void SetScreen(const ScreenInfo& s);
    ScreenInfo Screen() const;
    void SetCaps(const HardwareCaps& c);
    HardwareCaps Caps() const;
    void SetAvailable(bool available);
    bool Available() const { return available_.load(); }
    void SetPortCaps(const VideoPortCaps& caps);
    VideoPortCaps PortCaps() const;
    // The card behind the video port; null: no fields arrive.
    void SetVideoSource(std::shared_ptr<VideoPortSource> source);
    std::shared_ptr<VideoPortSource> VideoSource() const;
    // Whether a started video port runs its own field thread (true) or waits for DeliverPending.
    void SetPortThreads(bool on) { portThreads_ = on; }
    bool PortThreads() const { return portThreads_.load(); }
    // Fails the next n surface creations whose caps contain `caps` (tests of rebuild failures).
    void FailSurfaceCreation(uint32_t caps, int count);

    // Every surface becomes lost (display mode change, another program took the overlay).
    void LoseSurfaces();
    // DirectDraw objects open now (one per display unit a program drives).
    int OpenDirectDrawObjects() const { return openObjects_.load(); }
    // The palette attached to the screen of an 8-bit mode: 256 B, G, R, 0 quads (1024 bytes); empty
    // means the default 3-3-2 colour cube.
    void SetPalette(std::vector<uint8_t> quads);
    std::vector<uint8_t> Palette() const;

    // The overlay: what it shows, or nothing.
    bool CurrentOverlay(OverlayState& out) const;
    // The screen's memory (the primary surface) while some program holds it; null otherwise.
    std::shared_ptr<Surface> Primary() const;
    // Called (on any thread) whenever the overlay shows something new: a flip or an update.
    int AddListener(std::function<void()> fn);
    void RemoveListener(int id);
    void Notify();

private:
    friend class Surface;
    friend class DirectDraw;
    friend class VideoPort;
    friend class VideoPortContainer;
    DisplayDevice() = default;
    void Register(Surface* s);
    void Unregister(Surface* s);
    bool TakeCreationFailure(uint32_t caps);
    Result SetOverlay(Surface* s, const Rect* src, const Rect* dst, uint32_t flags, uint32_t key);

    std::atomic<int> openObjects_{0};
    mutable std::mutex lock_;
    ScreenInfo screen_;
    std::vector<uint8_t> palette_;
    HardwareCaps caps_;
    VideoPortCaps portCaps_;
    std::atomic<bool> available_{true};
    std::atomic<bool> portThreads_{true};
    std::shared_ptr<VideoPortSource> source_;
    std::vector<Surface*> surfaces_;
    uint32_t failCaps_ = 0;
    int failCount_ = 0;
    // The overlay keeps a weak hold on its surface so that releasing the surface hides it.
    std::weak_ptr<Surface> overlaySurface_;
    mutable std::mutex primaryLock_;
    std::weak_ptr<Surface> primary_;
    Surface* overlayRaw_ = nullptr;
    OverlayState overlay_;
    std::mutex listenersLock_;
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int nextListener_ = 1;
};

} // namespace vistrel::ddraw
