/*
 * Models a display card in ordinary memory: surfaces, one overlay and a video port. DirectDraw
 * objects are handles on the single DisplayDevice, which holds the screen mode, the capabilities,
 * the list of surfaces and the overlay state. A VideoPort pulls fields from its source, writes
 * them into a target surface, flips it where asked and has the device notify its listeners, who
 * can then fetch the picture through CurrentOverlay. A change of screen mode marks the registered
 * surfaces lost and takes the overlay down; a lost surface refuses locks until Restore, and the
 * overlay has to be shown again.
 */
#include "platform/ddraw/ddraw.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vistrel::ddraw {

const char* const kConnectionBt656 = "{FCA326A0-DA60-11CF-9B06-00A0C903A3B8}";

Rect Intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Rectangles that do not overlap would leave inverted edges; a default Rect stands for all
    // such results.
    if (r.Empty()) return Rect{};
    return r;
}

PixelFormat RgbFormat(uint32_t bits, uint32_t r, uint32_t g, uint32_t b) {
    PixelFormat f;
    f.flags = kPfRgb | (bits == 8 ? kPfPaletteIndexed8 : 0);
    f.rgbBitCount = bits;
    f.rMask = r;
    f.gMask = g;
    f.bMask = b;
    return f;
}

PixelFormat FourCCFormat(uint32_t fourCC, uint32_t bits) {
    PixelFormat f;
    f.flags = kPfFourCC;
    f.fourCC = fourCC;
    f.rgbBitCount = bits;
    return f;
}

// Gives 0 for a format that is neither FourCC nor RGB, which CreateSurface uses to refuse it. YV12
// counts as 1 because rows are measured on its luma plane, and 15-bit RGB rounds up to 2.
int BytesPerPixel(const PixelFormat& f) {
    if (f.flags & kPfFourCC) {
        if (f.fourCC == kFourCCYV12) return 1;
        return f.rgbBitCount ? int(f.rgbBitCount / 8) : 2;
    }
    if (f.flags & kPfRgb) return int((f.rgbBitCount + 7) / 8);
    return 0;
}

// The default for a source without VBI data: a flat 0x10 level, two bytes per sample.
void VideoPortSource::RenderVbi(uint64_t, uint8_t* dst, int pitch, int width, int lines) {
    for (int y = 0; y < lines; ++y) std::memset(dst + size_t(y) * pitch, 0x10, size_t(width) * 2);
}

// A negative id says that the source cannot announce its fields, so StartVideo may fall back to a
// polling thread.
int VideoPortSource::Subscribe(std::function<void()>) {
    return -1;
}

void VideoPortSource::Unsubscribe(int) {}

// --- Surface ----------------------------------------------------------------------------------------

Surface::Surface(DisplayDevice* device, const SurfaceDesc& desc) : device_(device), desc_(desc) {
    const int bpp = std::max(1, BytesPerPixel(desc_.format));
    // Rows start on 16-byte boundaries, as video memory does; the YV12 chroma planes follow the luma.
    desc_.pitch = (desc_.width * bpp + 15) & ~15;
    size_t bytes = size_t(desc_.pitch) * desc_.height;
    // YV12 has two chroma planes of a quarter of the luma size, so half as much again is needed.
    if ((desc_.format.flags & kPfFourCC) && desc_.format.fourCC == kFourCCYV12) bytes += bytes / 2;
    const int count = 1 + std::max(0, desc_.backBuffers);
    buffers_.assign(count, std::vector<uint8_t>(bytes, 0));
    // A mutex can be neither moved nor copied, hence a plain array with one for each buffer.
    bufferLocks_ = std::make_unique<std::mutex[]>(count);
    // Comes last, because from here on another thread can reach the surface through the device's
    // list.
    device_->Register(this);
}

Surface::~Surface() {
    device_->Unregister(this);
}

Surface::Lock::Lock(Lock&& o) noexcept
    : hold_(std::move(o.hold_)), bits_(o.bits_), pitch_(o.pitch_), result_(o.result_) {
    // The mutex has moved to the new lock, so the old one must not point at the pixels any more.
    o.bits_ = nullptr;
}

// hold_ releases the buffer's mutex here, so the pixels may be used for as long as the Lock lives
// and no longer.
Surface::Lock::~Lock() = default;

// Locks the front buffer, or the next one in the chain as the back buffer; a surface with one
// buffer uses it as both. A lost surface gives a Lock that carries the error and no pixels. Since
// indexLock_ is held while waiting for a buffer, the order is index first, buffer second.
Surface::Lock Surface::LockIndex(bool front, bool write) {
    Lock l;
    if (lost_) {
        l.result_ = kErrSurfaceLost;
        return l;
    }
    int index;
    {
        std::lock_guard g(indexLock_);
        // With three buffers and front_ at 2, the back buffer is (2 + 1) % 3 = 0.
        index = front ? front_ : (buffers_.size() > 1 ? (front_ + 1) % int(buffers_.size()) : front_);
        // Take the buffer while the index is held, so a flip cannot hand it to the writer in between.
        l.hold_ = std::unique_lock(bufferLocks_[index]);
    }
    // Reads through ReadFront are not counted, so looking at the picture does not pass for a
    // change to it.
    if (write) changes_.fetch_add(1);
    l.bits_ = buffers_[index].data();
    l.pitch_ = desc_.pitch;
    l.result_ = kOk;
    return l;
}

Surface::Lock Surface::LockFront() {
    return LockIndex(true);
}

Surface::Lock Surface::ReadFront() {
    return LockIndex(true, false);
}

Surface::Lock Surface::LockBack() {
    return LockIndex(false);
}

// Moves the front index and copies no pixels. With one buffer there is nothing to turn, yet both
// counters still rise, so a watcher sees that a new picture was declared.
Result Surface::Flip() {
    if (lost_) return kErrSurfaceLost;
    if (buffers_.size() > 1) {
        std::lock_guard g(indexLock_);
        front_ = (front_ + 1) % int(buffers_.size());
    }
    flips_.fetch_add(1);
    changes_.fetch_add(1);
    return kOk;
}

// The old picture is not brought back: buffers are cleared to zero, one at a time under their own
// locks. lost_ is cleared last, so new locks are refused until the whole chain is clean. The
// overlay that the device dropped on the loss stays down until UpdateOverlay is called again.
Result Surface::Restore() {
    if (!lost_) return kOk;
    for (size_t i = 0; i < buffers_.size(); ++i) {
        std::lock_guard g(bufferLocks_[i]);
        std::fill(buffers_[i].begin(), buffers_[i].end(), 0);
    }
    changes_.fetch_add(1);
    lost_ = false;
    return kOk;
}

Result Surface::ColorFill(const Rect& r, uint32_t value) {
    Rect c = Intersect(r, Rect{0, 0, desc_.width, desc_.height});
    if (c.Empty()) return kOk;
    auto lock = LockBack();
    if (!lock) return lock.result();
    const int bpp = std::max(1, BytesPerPixel(desc_.format));
    for (int y = c.top; y < c.bottom; ++y) {
        uint8_t* row = lock.bits() + size_t(y) * lock.pitch() + size_t(c.left) * bpp;
        // Writes the low bytes of value, as many as a pixel has: on a little-endian machine 0x1080
        // puts 0x80, 0x10 into a UYVY pixel, which is black.
        for (int x = 0; x < c.Width(); ++x) std::memcpy(row + size_t(x) * bpp, &value, size_t(bpp));
    }
    return kOk;
}

Result Surface::UpdateOverlay(const Rect* src, Surface* dest, const Rect* dst, uint32_t flags,
                              uint32_t destKey) {
    // The surface's own conditions are checked here; rectangles and alignment are left to the
    // device, which knows the screen and the limits.
    if (!(desc_.caps & kCapsOverlay)) return kErrUnsupported;
    if (!dest || !(dest->desc_.caps & kCapsPrimary)) return kErrInvalidParams;
    if (lost_ || dest->lost_) return kErrSurfaceLost;
    return device_->SetOverlay(this, src, dst, flags, destKey);
}

// The provider is copied out and called without the lock, so it may take its time or set another
// provider on this clipper. Without a provider the list is empty.
std::vector<Rect> Clipper::GetClipList() const {
    Provider p;
    {
        std::lock_guard g(lock_);
        p = provider_;
    }
    if (!p) return {};
    return p();
}

// --- Video port --------------------------------------------------------------------------------------

VideoPort::VideoPort(DisplayDevice* device, const VideoPortDesc& desc,
                     std::shared_ptr<VideoPortSource> source)
    : device_(device), desc_(desc), source_(std::move(source)) {}

VideoPort::~VideoPort() {
    // The polling thread uses this object, so it has to be joined before the members go.
    StopVideo();
}

Result VideoPort::GetOutputFormats(const PixelFormat& input, std::vector<PixelFormat>& out, bool vbi) const {
    out.clear();
    if (vbi) {
        // VBI lines arrive as raw 16-bit samples.
        out.push_back(FourCCFormat(MakeFourCC('R', 'A', 'W', '8'), 16));
        return kOk;
    }
    if (!(input.flags & kPfFourCC) || input.fourCC != kFourCCUYVY) return kErrInvalidParams;
    // The port converts into RGB as well; the presenter prefers the format it receives.
    out.push_back(RgbFormat(16, 0xF800, 0x07E0, 0x001F));
    out.push_back(input);
    if (device_->PortCaps().palettised) {
        PixelFormat p8 = RgbFormat(8, 0, 0, 0);
        p8.flags |= kPfPaletteIndexed8;
        out.push_back(p8);
    }
    return kOk;
}

Result VideoPort::GetBandwidth(const PixelFormat& output, int width, int height, PortBandwidth& out) const {
    if (width <= 0 || height <= 0) return kErrInvalidParams;
    // The overlay scales YUV pictures in its own filter (shrinking to a quarter, stretching eightfold);
    // RGB pictures only up to twice their size and not below their own.
    const bool yuv = (output.flags & kPfFourCC) != 0;
    // Limits are in thousandths of the original size: 250 is a quarter, 8000 eightfold, and 1500
    // one and a half times for 8-bit RGB.
    out = yuv ? PortBandwidth{250, 8000} : PortBandwidth{1000, output.rgbBitCount == 8 ? 1500u : 2000u};
    return kOk;
}

Result VideoPort::SetTargetSurface(std::shared_ptr<Surface> surface, bool vbi) {
    if (!surface || !(surface->Desc().caps & kCapsVideoPort)) return kErrInvalidParams;
    // DeliverPending holds the same lock while it writes, so a target is not exchanged in the
    // middle of a field.
    std::lock_guard g(lock_);
    (vbi ? vbiTarget_ : target_) = std::move(surface);
    return kOk;
}

VideoPortInfo VideoPort::Info() const {
    std::lock_guard g(lock_);
    return info_;
}

// Checks and stores the settings under lock_, then arranges for fields to arrive and delivers what
// is there already. It also serves UpdateVideo on a running port, so the subscription and the
// thread are set up only when not yet present.
Result VideoPort::StartVideo(const VideoPortInfo& info) {
    {
        std::lock_guard g(lock_);
        if (!target_) return kErrInvalidParams;
        if (target_->IsLost()) return kErrSurfaceLost;
        if (!(info.inputFormat.flags & kPfFourCC)) return kErrInvalidParams;
        if ((info.flags & kVpPrescale) &&
            (info.prescaleWidth <= 0 || info.prescaleWidth > int(desc_.fieldWidth)))
            return kErrInvalidParams;
        const int dstLines = (info.flags & kVpPrescale) && info.prescaleHeight > 0 ? info.prescaleHeight
                                                                                   : int(desc_.fieldHeight);
        const int rows = (info.flags & kVpInterleave) ? dstLines * 2 : dstLines;
        // The target must hold the picture the port writes; a smaller one is refused, like hardware.
        if (info.originY + rows > target_->Desc().height + 2) return kErrInvalidParams;
        info_ = info;
        // Forgets the last field, so the current picture is written again with the new settings
        // even if no new field has come.
        haveLast_ = false;
        running_ = true;
    }
    if (subscription_ < 0 && source_) subscription_ = source_->Subscribe([this] { DeliverPending(); });
    // Without a source there is nothing to look for: no thread waking for nothing.
    if (subscription_ < 0 && source_ && device_->PortThreads() && !thread_.joinable()) {
        stopThread_ = false;
        thread_ = std::thread([this] { ThreadMain(); });
    }
    // Fills the target at once instead of leaving it empty until the next field or poll.
    DeliverPending();
    return kOk;
}

Result VideoPort::UpdateVideo(const VideoPortInfo& info) {
    if (!running_) return kErrGeneric;
    return StartVideo(info);
}

void VideoPort::StopThread() {
    {
        // The flag changes under the lock the thread tests it with; otherwise the wake-up could
        // fall between its test and its sleep and be missed.
        std::lock_guard g(threadLock_);
        stopThread_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// running_ goes first so that late deliveries turn back, then the sources of new ones are ended.
// The join means this must not be called on the port's own thread, where the device's listeners
// can run.
Result VideoPort::StopVideo() {
    running_ = false;
    if (subscription_ >= 0 && source_) source_->Unsubscribe(subscription_);
    subscription_ = -1;
    StopThread();
    return kOk;
}

void VideoPort::ThreadMain() {
    // This thread is the port hardware: it looks for new fields a little more often than they come.
    // It waits on real time, not on the system clock layer, because it stands for a device.
    const int rate = source_ ? std::max(1000, source_->FieldRateMilli()) : 50000;
    // The rate is in fields per 1000 seconds: 50000 gives 1000000000 / 50000 / 2 = 10000
    // microseconds, half of a 20 ms field. The floor of 1000 above bounds the sleep at half a
    // second.
    const auto period = std::chrono::microseconds(int64_t(1000000000) / rate / 2);
    std::unique_lock l(threadLock_);
    while (!stopThread_) {
        wake_.wait_for(l, period, [this] { return stopThread_; });
        if (stopThread_) break;
        // Released during delivery so that StopThread can set its flag without waiting for a field
        // to be written.
        l.unlock();
        DeliverPending();
        l.lock();
    }
}

// Can be entered from StartVideo, from the source's callback and from the polling thread; lock_
// lets them through one at a time, and the field counter keeps a field already dealt with from
// being written twice.
void VideoPort::DeliverPending() {
    if (!running_ || !source_) return;
    bool wrote = false;
    {
        std::lock_guard g(lock_);
        if (!target_) return;
        const uint64_t now = source_->FieldCounter();
        uint64_t first = now > 0 ? now - 1 : 0; // one whole picture is all the screen can show
        if (haveLast_) {
            if (now <= lastField_) return;
            // If the last field was 10 and the counter stands at 13, first is max(12, 11) = 12:
            // fields 12 and 13 are written and 11 is dropped.
            first = std::max(first, lastField_ + 1);
        }
        for (uint64_t n = first; n <= now; ++n) {
            WriteField(n, *target_, info_);
            wrote = true;
        }
        lastField_ = now;
        haveLast_ = true;
    }
    // Sent after lock_ is released, because a listener may ask the port for its Info, which takes
    // that lock.
    if (wrote) device_->Notify();
}

void VideoPort::WriteField(uint64_t number, Surface& target, const VideoPortInfo& info) {
    // The low bit of the field number decides which rows of an interleaved picture the field
    // fills, so the source's counter must alternate fields without gaps in numbering.
    const int parity = int(number & 1);
    if ((info.flags & kVpSkipOddFields) && parity == 1) return;
    if ((info.flags & kVpSkipEvenFields) && parity == 0) return;
    if (target.IsLost()) return;

    const int srcW = int(desc_.fieldWidth);
    const int srcH = int(desc_.fieldHeight);
    // A field starts with blanking lines; the active picture (240 or 288 lines) sits below them.
    const int active = srcH >= 288 ? 288 : std::min(240, srcH);
    const int srcPitch = srcW * 2;
    scratch_.resize(size_t(srcPitch) * srcH);
    // The source writes every pixel of the active lines; only the blanking above them is painted black.
    const size_t blanking = size_t(srcPitch) * size_t(srcH - active);
    for (size_t i = 0; i < blanking; i += 2) {
        scratch_[i] = 0x80;     // U/V
        scratch_[i + 1] = 0x10; // Y black
    }
    source_->RenderField(number, scratch_.data() + size_t(srcH - active) * srcPitch, srcPitch, srcW, active);
    // Counts fields fetched from the source, including one whose target then turns out to be
    // locked out by a loss.
    ++delivered_;

    const bool prescale = (info.flags & kVpPrescale) != 0;
    const int dstW = prescale && info.prescaleWidth > 0 ? info.prescaleWidth : srcW;
    const int dstH = prescale && info.prescaleHeight > 0 ? info.prescaleHeight : srcH;
    const bool interleave = (info.flags & kVpInterleave) != 0;
    // Without back buffers or without the flag, fields go straight into the front buffer and no
    // flip takes place.
    const bool flipChain = target.Desc().backBuffers > 0 && (info.flags & kVpAutoFlip);
    // Prepared once for the whole field; LumaAt and Scale below rely on this width pair.
    if (dstW != srcW) scaler_.Prepare(srcW, dstW);

    {
        // The inner block frees this lock before the Flip at the end. Flip needs indexLock_, which
        // another thread may hold while it waits for this very buffer, so flipping with the lock
        // held could stop both.
        auto lock = flipChain ? target.LockBack() : target.LockFront();
        if (!lock) return;
        const int tw = target.Desc().width, th = target.Desc().height;
        const int bpp = std::max(1, BytesPerPixel(target.Desc().format));
        const bool uyvy =
            (target.Desc().format.flags & kPfFourCC) && target.Desc().format.fourCC == kFourCCUYVY;
        for (int y = 0; y < dstH; ++y) {
            const int row = info.originY + (interleave ? 2 * y + parity : y);
            if (row < 0 || row >= th) continue;
            const int sy = int(int64_t(y) * srcH / dstH);
            const uint8_t* s = scratch_.data() + size_t(sy) * srcPitch;
            uint8_t* d = lock.bits() + size_t(row) * lock.pitch() + size_t(std::max(0, info.originX)) * bpp;
            const int w = std::min(dstW, tw - std::max(0, info.originX));
            if (!uyvy) {
                // RGB targets get grey from luma: the port's converter is not modelled further.
                for (int x = 0; x < w; ++x) {
                    const uint8_t yv = dstW == srcW ? s[size_t(x) * 2 + 1] : s[scaler_.LumaAt(x)];
                    const uint32_t g = yv;
                    // For 16-bit targets the luma is cut to 5, 6 and 5 bits: 128 becomes 16, 32,
                    // 16, packed as 0x8410.
                    const uint32_t px =
                        bpp == 2 ? ((g >> 3) << 11 | (g >> 2) << 5 | g >> 3) : (g << 16 | g << 8 | g);
                    std::memcpy(d + size_t(x) * bpp, &px, size_t(bpp));
                }
                continue;
            }
            if (dstW == srcW) {
                std::memcpy(d, s, size_t(w) * 2);
                continue;
            }
            scaler_.Scale(s, d, w);
        }
    }
    if (vbiTarget_ && info.vbiHeight > 0) {
        auto v = vbiTarget_->LockFront();
        if (v) {
            // Lines and width are both held to the smaller of what the port delivers and what the
            // target has, so the source writes within the surface.
            const int lines = std::min(info.vbiHeight, vbiTarget_->Desc().height);
            source_->RenderVbi(number, v.bits(), v.pitch(),
                               std::min(int(desc_.vbiWidth), vbiTarget_->Desc().width), lines);
        }
    }
    // Bob shows every field on its own; weave waits for the second field of the picture.
    if (flipChain && (!interleave || parity == 1)) target.Flip();
}

std::vector<VideoPortCaps> VideoPortContainer::EnumVideoPorts() const {
    return {device_->PortCaps()};
}

Result VideoPortContainer::GetConnectInfo(uint32_t portId, std::vector<PortConnection>& out) const {
    out.clear();
    // The device has a single port, so any other id is refused and the list stays empty.
    if (portId != device_->PortCaps().portId) return kErrInvalidParams;
    const VideoPortCaps caps = device_->PortCaps();
    PortConnection c;
    c.type = kConnectionBt656;
    c.flags = kConnInterlaced | kConnHalfLine | (caps.discardsVref ? kConnDiscardsVref : 0);
    c.portWidth = 8;
    out.push_back(c);
    return kOk;
}

Result VideoPortContainer::CreateVideoPort(const VideoPortDesc& desc, std::unique_ptr<VideoPort>& out) {
    out.reset();
    if (!device_->Caps().videoPort) return kErrUnsupported;
    if (desc.portId != device_->PortCaps().portId || desc.fieldWidth == 0 || desc.fieldWidth > 1920 ||
        desc.fieldHeight == 0 || desc.fieldHeight > 1080)
        return kErrInvalidParams;
    if (desc.connection.type != kConnectionBt656 && desc.connection.portWidth != 8) return kErrInvalidParams;
    // The source is taken at this moment; a later SetVideoSource reaches ports created afterwards,
    // not this one.
    out.reset(new VideoPort(device_, desc, device_->VideoSource()));
    return kOk;
}

// --- DirectDraw ------------------------------------------------------------------------------------------

std::unique_ptr<DirectDraw> DirectDraw::Create(Result* result) {
    auto& d = DisplayDevice::Instance();
    if (!d.Available()) {
        if (result) *result = kErrNoDisplay;
        return nullptr;
    }
    if (result) *result = kOk;
    return std::unique_ptr<DirectDraw>(new DirectDraw(&d));
}

DirectDraw::DirectDraw(DisplayDevice* d) : device_(d) {
    ++device_->openObjects_;
}
DirectDraw::~DirectDraw() {
    --device_->openObjects_;
}

HardwareCaps DirectDraw::GetCaps() const {
    return device_->Caps();
}

ScreenInfo DirectDraw::GetDisplayMode() const {
    return device_->Screen();
}

Result DirectDraw::CreateSurface(SurfaceDesc& desc, std::shared_ptr<Surface>& out) {
    out.reset();
    const HardwareCaps caps = device_->Caps();
    // For the primary surface the caller's size and format are overwritten with those of the
    // screen, and desc carries them back.
    if (desc.caps & kCapsPrimary) {
        const ScreenInfo s = device_->Screen();
        desc.width = s.width;
        desc.height = s.height;
        desc.format = s.format;
        desc.backBuffers = 0;
    } else {
        if (desc.width <= 0 || desc.height <= 0 || desc.width > 4096 || desc.height > 4096)
            return kErrInvalidParams;
        if (BytesPerPixel(desc.format) == 0) return kErrInvalidParams;
        if ((desc.caps & kCapsOverlay) && !caps.overlay) return kErrUnsupported;
        if ((desc.caps & kCapsVideoPort) && !caps.videoPort) return kErrUnsupported;
        if (desc.backBuffers < 0 || desc.backBuffers > 3) return kErrInvalidParams;
    }
    // Asked after the checks above, so a request refused for its parameters does not use up one of
    // the failures a test has ordered.
    if (device_->TakeCreationFailure(desc.caps)) return kErrOutOfMemory;
    if (desc.caps & kCapsPrimary) {
        // The primary surface is the screen: every program that asks for it gets the one memory, so
        // what one blits there is what the screen shows. A lost one, or one of an older display mode,
        // is replaced.
        std::lock_guard g(device_->primaryLock_);
        // The device holds a weak reference, so the primary lives as long as some program keeps
        // it. primaryLock_ stays held through the creation, so two callers cannot each make their
        // own.
        out = device_->primary_.lock();
        if (!out || out->IsLost() || out->Desc().width != desc.width || out->Desc().height != desc.height ||
            !(out->Desc().format == desc.format)) {
            out.reset(new Surface(device_, desc));
            device_->primary_ = out;
        }
        desc.pitch = out->Desc().pitch;
        return kOk;
    }
    out.reset(new Surface(device_, desc));
    desc.pitch = out->Desc().pitch;
    return kOk;
}

VideoPortContainer* DirectDraw::GetPortContainer() {
    if (!device_->Caps().videoPort) return nullptr;
    // Made on first use and owned by this object, so the returned pointer is valid no longer than
    // the DirectDraw itself.
    if (!container_) container_.reset(new VideoPortContainer(device_));
    return container_.get();
}

// --- Display device
// ------------------------------------------------------------------------------------------

DisplayDevice& DisplayDevice::Instance() {
    static DisplayDevice device;
    return device;
}

void DisplayDevice::SetScreen(const ScreenInfo& s) {
    {
        std::lock_guard g(lock_);
        // Setting the same mode again costs nothing; any difference makes the surfaces lost, and
        // programs have to restore or recreate them.
        if (screen_.width == s.width && screen_.height == s.height && screen_.format == s.format) return;
        screen_ = s;
    }
    LoseSurfaces();
}

std::shared_ptr<Surface> DisplayDevice::Primary() const {
    std::lock_guard g(primaryLock_);
    auto p = primary_.lock();
    // Does not create one: the result is null while no program holds a primary or after it was
    // lost.
    return p && !p->IsLost() ? p : nullptr;
}

ScreenInfo DisplayDevice::Screen() const {
    std::lock_guard g(lock_);
    return screen_;
}

void DisplayDevice::SetPalette(std::vector<uint8_t> quads) {
    // 1024 bytes are 256 entries of four; an empty vector removes the palette, and other sizes
    // leave the old one in place.
    if (!quads.empty() && quads.size() != 1024) return;
    std::lock_guard g(lock_);
    palette_ = std::move(quads);
}

std::vector<uint8_t> DisplayDevice::Palette() const {
    std::lock_guard g(lock_);
    return palette_;
}

void DisplayDevice::SetCaps(const HardwareCaps& c) {
    std::lock_guard g(lock_);
    caps_ = c;
}

HardwareCaps DisplayDevice::Caps() const {
    std::lock_guard g(lock_);
    return caps_;
}

void DisplayDevice::SetAvailable(bool available) {
    available_ = available;
}

void DisplayDevice::SetPortCaps(const VideoPortCaps& caps) {
    std::lock_guard g(lock_);
    portCaps_ = caps;
}

VideoPortCaps DisplayDevice::PortCaps() const {
    std::lock_guard g(lock_);
    return portCaps_;
}

void DisplayDevice::SetVideoSource(std::shared_ptr<VideoPortSource> source) {
    std::lock_guard g(lock_);
    source_ = std::move(source);
}

std::shared_ptr<VideoPortSource> DisplayDevice::VideoSource() const {
    std::lock_guard g(lock_);
    return source_;
}

void DisplayDevice::FailSurfaceCreation(uint32_t caps, int count) {
    std::lock_guard g(lock_);
    failCaps_ = caps;
    failCount_ = count;
}

bool DisplayDevice::TakeCreationFailure(uint32_t caps) {
    std::lock_guard g(lock_);
    // The request must carry all the bits in failCaps_, and may carry more; with failCaps_ at 0
    // any request matches.
    if (failCount_ > 0 && (caps & failCaps_) == failCaps_) {
        --failCount_;
        return true;
    }
    return false;
}

void DisplayDevice::Register(Surface* s) {
    std::lock_guard g(lock_);
    surfaces_.push_back(s);
}

void DisplayDevice::Unregister(Surface* s) {
    bool hidden = false;
    {
        std::lock_guard g(lock_);
        surfaces_.erase(std::remove(surfaces_.begin(), surfaces_.end(), s), surfaces_.end());
        // Compared by raw pointer because this runs from the surface's destructor, when the weak
        // reference can no longer be turned into a shared one.
        if (overlayRaw_ == s) {
            overlayRaw_ = nullptr;
            overlaySurface_.reset();
            overlay_ = OverlayState{};
            hidden = true;
        }
    }
    if (hidden) Notify();
}

void DisplayDevice::LoseSurfaces() {
    {
        std::lock_guard g(lock_);
        // The list holds raw pointers; they stay valid here because a surface being destroyed must
        // take lock_ to leave the list.
        for (Surface* s : surfaces_) s->MarkLost();
        overlayRaw_ = nullptr;
        overlaySurface_.reset();
        overlay_ = OverlayState{};
    }
    Notify();
}

Result DisplayDevice::SetOverlay(Surface* s, const Rect* src, const Rect* dst, uint32_t flags, uint32_t key) {
    {
        std::lock_guard g(lock_);
        if (flags & kOverHide) {
            // Hiding a surface that is not the current overlay succeeds and leaves the one on show
            // alone.
            if (overlayRaw_ == s) {
                overlayRaw_ = nullptr;
                overlaySurface_.reset();
                overlay_ = OverlayState{};
            }
        } else if (flags & kOverShow) {
            const Rect whole{0, 0, s->Desc().width, s->Desc().height};
            const Rect screen{0, 0, screen_.width, screen_.height};
            const Rect sr = src ? *src : whole;
            const Rect dr = dst ? *dst : screen;
            // Rectangles are not clipped: each must be equal to its intersection with the surface
            // or the screen, so one pixel outside is an error.
            if (sr.Empty() || dr.Empty() || Intersect(sr, whole) != sr || Intersect(dr, screen) != dr)
                return kErrInvalidParams;
            // An alignment of 0 sets no condition; with 8, a left edge of 16 passes and 12 is
            // refused.
            auto aligned = [](int v, uint32_t a) { return a == 0 || v % int(a) == 0; };
            if (!aligned(sr.left, caps_.alignBoundarySrc) || !aligned(sr.Width(), caps_.alignSizeSrc) ||
                !aligned(dr.left, caps_.alignBoundaryDest) || !aligned(dr.Width(), caps_.alignSizeDest))
                return kErrInvalidParams;
            overlayRaw_ = s;
            overlaySurface_ = s->weak_from_this();
            // The stored state holds no shared reference, or the device would keep the surface
            // alive by itself; CurrentOverlay fills this field in from the weak one.
            overlay_.surface.reset();
            overlay_.src = sr;
            overlay_.dst = dr;
            overlay_.keyed = (flags & kOverKeyDest) != 0;
            overlay_.key = key;
            overlay_.bob = (flags & kOverBob) != 0;
        } else {
            return kErrInvalidParams;
        }
    }
    Notify();
    return kOk;
}

bool DisplayDevice::CurrentOverlay(OverlayState& out) const {
    OverlayState now;
    {
        std::lock_guard g(lock_);
        now = overlay_;
        now.surface = overlaySurface_.lock();
    }
    // Assigned outside the lock: `out` may hold the last reference to an older surface, whose
    // release unregisters it from this device.
    if (!now.surface || now.surface->IsLost()) {
        out = OverlayState{};
        return false;
    }
    out = std::move(now);
    return true;
}

int DisplayDevice::AddListener(std::function<void()> fn) {
    std::lock_guard g(listenersLock_);
    listeners_.emplace_back(nextListener_, std::move(fn));
    return nextListener_++;
}

void DisplayDevice::RemoveListener(int id) {
    // Notify works on a copy of the list, so a listener removed while a round is under way may
    // still be called once afterwards.
    std::lock_guard g(listenersLock_);
    listeners_.erase(
        std::remove_if(listeners_.begin(), listeners_.end(), [id](auto& p) { return p.first == id; }),
        listeners_.end());
}

// Runs the listeners on the calling thread, which may be a port's. They are called from a copy
// without listenersLock_, so they can add or remove listeners. Callers release lock_ first,
// because a listener that reads the overlay or the screen takes it.
void DisplayDevice::Notify() {
    std::vector<std::function<void()>> copy;
    {
        std::lock_guard g(listenersLock_);
        for (auto& p : listeners_) copy.push_back(p.second);
    }
    for (auto& f : copy) f();
}

} // namespace vistrel::ddraw
