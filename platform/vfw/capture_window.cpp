#include "capture_window.h"

#include "bitmap_file.h"
#include "codec/driver_settings.h"
#include "codec/zov2_quality.h"
#include "capdriver/zovacap.h"
#include "codec_manager.h"
#include "platform/audio/wave_in.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "platform/ui/hand_over.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_runner.h"
#include "platform/video/video_facts.h"
#include "simcard/card.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace vistrel::vfw {

namespace {

const ZovaCapEntryTable& Lib() {
    return dd1632_ThunkData32;
}

// The driver library keeps one set of host services: one window at a time is its host.
std::atomic<CaptureWindow*> gConnected{nullptr};
std::atomic<uint32_t> gNextToken{0x5A0C0001};

// Frame periods of the two line standards, 100 ns units (what the driver stamps pictures with).
constexpr uint32_t kFramePeriod525 = 333667;
constexpr uint32_t kFramePeriod625 = 400000;
// The longest a finished buffer waits for the sequence to write it when its batch does not fill.
constexpr int kDoneWaitMs = 200;

bool Is525(uint32_t standard) {
    return vistrel::video::Is525Line(int(standard));
}

// The capture sizes of the video port, by size code, for each line standard.
struct SizeRow {
    uint32_t width, height;
};
constexpr SizeRow kSizes525[9] = {{88, 60},   {176, 120}, {352, 240}, {704, 240}, {704, 480},
                                  {160, 120}, {320, 240}, {640, 240}, {640, 480}};
constexpr SizeRow kSizes625[9] = {{88, 72},   {176, 144}, {352, 288}, {704, 288}, {704, 576},
                                  {160, 120}, {320, 240}, {640, 240}, {640, 480}};

int SizeCode(uint32_t standard, uint32_t width, uint32_t height) {
    const SizeRow* rows = Is525(standard) ? kSizes525 : kSizes625;
    for (int i = 0; i < 9; ++i)
        if (rows[i].width == width && rows[i].height == height) return i;
    return -1;
}

bool IsZov(uint32_t compression) {
    return compression == kFccZOV2 || compression == kFccZOVX;
}

uint32_t ReadStandard() {
    const int s = profile::GetInt("system.ini", "Zovacap.drv", "VideoStandard", 0);
    return s < 0 || s > 7 ? 0u : uint32_t(s);
}

// The decoder attributes that program colour standard 0-7 and the three video inputs.
constexpr uint16_t kStandardAttribute[8] = {300, 301, 302, 400, 401, 402, 403, 404};
struct ConnectorRow {
    const char* key;
    uint16_t attribute;
};
// Attribute 200 selects the decoder's composite socket, 201 its S-Video socket and 202 the input the
// tuner's picture comes in on.
constexpr ConnectorRow kConnectors[] = {
    {"1001", 201}, // S-Video
    {"1002", 200}, // composite
    {"1003", 202}, // tuner
};

// What the application leaves for the driver in its section: the colour standard and the video input.
// Applied when the driver is connected, so that the decoder captures what the application chose even
// when nothing else has programmed it (a headless capture). Keys that are absent change nothing.
void ApplyDriverKeys() {
    const std::string standard = profile::GetString("system.ini", "Zovacap.drv", "VideoStandard", "");
    if (!standard.empty()) {
        const int s = std::atoi(standard.c_str());
        if (s >= 0 && s <= 7) dd1632_ThunkData32.SetVideoAttribute(kStandardAttribute[s], 0);
    }
    const std::string connector = profile::GetString("system.ini", "Zovacap.drv", "VideoConnector", "");
    for (const auto& c : kConnectors)
        if (connector == c.key) dd1632_ThunkData32.SetVideoAttribute(c.attribute, 0);
}

QApplication* WidgetApp() {
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// The recording's sound from the sound input (the virtual card's sound while it is the card). The input
// hands back full buffers on its own thread; they are only noted there and handed in again when the
// sequence reads, on its thread.
class InputAudioFeed final : public AudioFeed {
public:
    ~InputAudioFeed() override { device_.reset(); } // no buffer comes back once its memory is gone

    bool Start(const WaveFormat& format) override {
        if (!format.IsValidPcm()) return false;
        const audio::WaveFormat f{format.channels, int(format.samplesPerSec), format.bitsPerSample};
        device_ = audio::OpenWaveIn(f, [this](int tag, size_t bytes) { OnDone(tag, bytes); });
        if (!device_) return false;
        format_ = format;
        // A quarter of a second a buffer, four seconds in all: the sequence reads as pictures arrive, and a
        // slow picture must not lose sound.
        const size_t align = format.blockAlign;
        const size_t bytes = std::max<size_t>(align, format.avgBytesPerSec / 4 / align * align);
        buffers_.assign(kBuffers, std::vector<uint8_t>(bytes));
        for (int i = 0; i < kBuffers; ++i) device_->AddBuffer(buffers_[size_t(i)].data(), bytes, i);
        startMicros_ = clock::Current().Micros();
        device_->Start();
        return true;
    }
    // The sound of the recording begins with its first picture, captured in field `fieldCounter` of the
    // card. The card's own sound is cut at that field's sample; another input's by the time that passed
    // between the start of recording and the picture's arrival.
    void AlignToPicture(uint32_t fieldCounter, double fieldRate) {
        std::lock_guard g(lock_);
        const double rate = format_.samplesPerSec;
        if (const auto start = device_->CardStartSample())
            skip_ = int64_t(uint64_t(double(fieldCounter) * rate / fieldRate)) - int64_t(*start);
        else
            skip_ = int64_t(double(clock::Current().Micros() - startMicros_) * rate / 1e6);
        aligned_ = true;
    }
    size_t Read(uint8_t* out, size_t bytes) override {
        std::vector<int> free;
        size_t n = 0;
        {
            std::lock_guard g(lock_);
            if (!aligned_) return 0;
            const size_t align = format_.blockAlign;
            if (skip_ < 0) {
                // The picture came before the input started: silence up to the input's first sample.
                const uint8_t silence = format_.bitsPerSample == 8 ? 0x80 : 0;
                recorded_.insert(recorded_.begin(), size_t(-skip_) * align, silence);
                skip_ = 0;
            }
            const size_t drop = std::min(recorded_.size(), size_t(skip_) * align);
            recorded_.erase(recorded_.begin(), recorded_.begin() + ptrdiff_t(drop));
            skip_ -= int64_t(drop / align);
            n = std::min(recorded_.size(), bytes);
            std::copy_n(recorded_.begin(), n, out);
            recorded_.erase(recorded_.begin(), recorded_.begin() + ptrdiff_t(n));
            free.swap(free_);
        }
        for (const int tag : free)
            device_->AddBuffer(buffers_[size_t(tag)].data(), buffers_[size_t(tag)].size(), tag);
        return n;
    }
    // What the input held when it stopped comes back here and is still read.
    void Stop() override {
        if (device_) device_->Stop();
    }

private:
    static constexpr int kBuffers = 16;

    void OnDone(int tag, size_t bytes) {
        std::lock_guard g(lock_);
        const auto& b = buffers_[size_t(tag)];
        recorded_.insert(recorded_.end(), b.begin(), b.begin() + ptrdiff_t(bytes));
        free_.push_back(tag);
    }

    WaveFormat format_;
    std::vector<std::vector<uint8_t>> buffers_; // the sequence's thread; their contents the input's
    std::unique_ptr<audio::WaveIn> device_;
    int64_t startMicros_ = 0;
    std::mutex lock_; // guards what follows (the input's thread and the sequence's)
    std::deque<uint8_t> recorded_;
    std::vector<int> free_;
    int64_t skip_ = 0; // sample frames before the first picture still to be dropped
    bool aligned_ = false;
};

// The part of the video panel the capture window covers: what the driver paints through the host
// services (colour key, blanking bands, text), or the preview picture.
class PanelWidget final : public QWidget {
public:
    explicit PanelWidget(QWidget* parent) : QWidget(parent) { setObjectName("CaptureWindow"); }
    void SetFills(std::vector<ZovaCapFill> fills, std::vector<std::string> lines) {
        fills_ = std::move(fills);
        lines_ = std::move(lines);
        picture_ = QImage();
        update();
    }
    void SetPicture(QImage picture) {
        picture_ = std::move(picture);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!picture_.isNull()) {
            p.drawImage(rect(), picture_);
            return;
        }
        // With nothing of its own to show (a recording without overlay or preview) the window leaves the
        // panel below visible: a playback of the recording is shown there.
        if (fills_.empty() && lines_.empty()) return;
        // Where the driver paints the overlay's key colour the overlay shows: those parts are left to the
        // video panel below, which draws whatever overlay the display device shows there (the live
        // picture, or a playback while this window records).
        auto area = [](const ZovaCapFill& f) {
            return QRect(QPoint(f.rect.left, f.rect.top), QPoint(f.rect.right - 1, f.rect.bottom - 1));
        };
        QRegion opaque(rect());
        for (const auto& f : fills_)
            if ((f.colour & 0xFFFFFF) == kOverlayKey) opaque -= area(f);
        p.setClipRegion(opaque);
        p.fillRect(rect(), Qt::black);
        for (const auto& f : fills_)
            if ((f.colour & 0xFFFFFF) != kOverlayKey)
                p.fillRect(area(f), QColor::fromRgb(f.colour & 0xFFFFFF));
        p.setClipping(false);
        if (!lines_.empty()) {
            p.setPen(Qt::white);
            const int h = p.fontMetrics().height();
            int y = (height() - h * int(lines_.size())) / 2;
            for (const auto& l : lines_) {
                p.drawText(QRect(0, y, width(), h), Qt::AlignCenter, QString::fromStdString(l));
                y += h;
            }
        }
    }

private:
    static constexpr uint32_t kOverlayKey = 0xFF00FF;
    std::vector<ZovaCapFill> fills_;
    std::vector<std::string> lines_;
    QImage picture_;
};

} // namespace

// The capture buffers the host hands to the driver.
// A buffer is as large as an uncompressed picture, and a coded picture fills a small part of it: its
// bytes are left uninitialised, so only the pages the driver writes are ever touched.
struct CaptureWindow::Buffer {
    ZovaCapVideoHdr header{};
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

// The services the driver library asks of its host. They answer from state kept here under a lock, since
// the library may ask from its own threads.
class CaptureWindowHost {
public:
    explicit CaptureWindowHost(CaptureWindow& w) : window_(w) {}

    void Install() {
        ZovaCapHostServices s{};
        s.context = this;
        s.callback = &CaptureWindowHost::Callback;
        s.WindowClientRect = &CaptureWindowHost::ClientRect;
        s.WindowMonitor = &CaptureWindowHost::Monitor;
        s.PaintWindow = &CaptureWindowHost::Paint;
        s.MessageBox = &CaptureWindowHost::Box;
        CapT3216_ThunkData32.Connect(&s);
    }
    static void Remove() { CapT3216_ThunkData32.Connect(nullptr); }

    void SetClient(const ZovaCapRect& r, bool known) {
        std::lock_guard g(mu_);
        client_ = r;
        known_ = known;
    }

private:
    static void Callback(void* context, uint32_t message, uint32_t parameter) {
        static_cast<CaptureWindowHost*>(context)->window_.OnDriverMessage(message, parameter);
    }
    static int32_t ClientRect(void* context, uint32_t window, ZovaCapRect* client) {
        auto* h = static_cast<CaptureWindowHost*>(context);
        std::lock_guard g(h->mu_);
        if (window != h->window_.token_ || !h->known_ || client == nullptr) return 0;
        *client = h->client_;
        return 1;
    }
    static int32_t Monitor(void* context, uint32_t window, char* name, uint32_t nameSize,
                           ZovaCapRect* monitor) {
        auto* h = static_cast<CaptureWindowHost*>(context);
        if (window != h->window_.token_ || name == nullptr || nameSize == 0) return 0;
        std::snprintf(name, nameSize, "%s", "\\\\.\\DISPLAY1");
        if (monitor != nullptr) {
            *monitor = {0, 0, 1024, 768};
            if (QGuiApplication::primaryScreen() != nullptr &&
                QThread::currentThread() == h->window_.thread()) {
                const QRect s = QGuiApplication::primaryScreen()->geometry();
                *monitor = {s.left(), s.top(), s.right() + 1, s.bottom() + 1};
            }
        }
        return 1;
    }
    static void Paint(void* context, uint32_t window, const ZovaCapFill* fills, uint32_t fillCount,
                      const char* const* lines, uint32_t lineCount) {
        auto* h = static_cast<CaptureWindowHost*>(context);
        if (window != h->window_.token_) return;
        std::vector<ZovaCapFill> f(fills, fills + (fills ? fillCount : 0));
        std::vector<std::string> l;
        for (uint32_t i = 0; lines && i < lineCount; ++i) l.emplace_back(lines[i] ? lines[i] : "");
        CaptureWindow* w = &h->window_;
        ui::HandOver(w, [w, f = std::move(f), l = std::move(l)]() mutable {
            if (auto* p = static_cast<PanelWidget*>(w->widget_.data()))
                p->SetFills(std::move(f), std::move(l));
        });
    }
    static void Box(void* context, const char* text, const char* caption, uint32_t) {
        auto* h = static_cast<CaptureWindowHost*>(context);
        const std::string t = text ? text : "", c = caption ? caption : "";
        CaptureWindow* w = &h->window_;
        if (WidgetApp() != nullptr) {
            ui::HandOver(w, [t, c] { ui::MessageBox(QString::fromStdString(t), QString::fromStdString(c)); });
        } else {
            std::fprintf(stderr, "%s%s%s\n", c.c_str(), c.empty() ? "" : ": ", t.c_str());
        }
    }

    CaptureWindow& window_;
    std::mutex mu_;
    ZovaCapRect client_{};
    bool known_ = false;
};

// ---- The window ---------------------------------------------------------------------------------------

CaptureWindow::CaptureWindow(QWidget* panel, QObject* parent)
    : QObject(parent), host_(std::make_unique<CaptureWindowHost>(*this)), token_(gNextToken.fetch_add(1)) {
    const uint32_t standard = ReadStandard();
    format_ = VideoFormat::Extended(352, Is525(standard) ? 240 : 288, 24, kFccZOV2, 0, kFccZOVA);
    format_.header.sizeImage = uint32_t(format_.header.width) * format_.header.AbsHeight() * 3;
    audio_ = WaveFormat::Pcm(11025, 8, 1);
    if (panel != nullptr) {
        widget_ = new PanelWidget(panel);
        widget_->setGeometry(0, 0, 0, 0);
        widget_->installEventFilter(this);
        // The overlay is placed in screen coordinates: it must follow the panel and the windows around it
        // when they move, which the child window itself is never told of.
        for (QWidget* w = panel; w != nullptr; w = w->parentWidget()) {
            w->installEventFilter(this);
            ancestors_.emplace_back(w);
        }
        previewTimer_ = new QTimer(this);
        connect(previewTimer_, &QTimer::timeout, this, [this] { PreviewTick(); });
    }
}

CaptureWindow::~CaptureWindow() {
    Destroy();
}

void CaptureWindow::Destroy() {
    if (destroyed_) return;
    if (capturing_.load() || worker_.joinable()) {
        Abort();
        if (worker_.joinable()) worker_.join();
    }
    if (singleOpen_) SingleFrameClose();
    if (connected_) DriverDisconnect();
    destroyed_ = true;
    if (widget_ != nullptr) {
        widget_->removeEventFilter(this);
        for (const QPointer<QWidget>& w : ancestors_)
            if (w) w->removeEventFilter(this);
        ancestors_.clear();
        delete widget_;
        widget_ = nullptr;
    }
    std::lock_guard g(noticeMu_);
    notices_.clear();
}

void CaptureWindow::Move(int x, int y, int width, int height) {
    if (!Alive() || widget_ == nullptr) return;
    widget_->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
    widget_->setVisible(width > 0 && height > 0);
    UpdateWidgetRect();
    if (connected_ && overlay_) {
        std::lock_guard g(entryMu_);
        Lib().PlaceOverlay(token_);
    }
}

void CaptureWindow::UpdateWidgetRect() {
    if (widget_ == nullptr) return;
    const QPoint tl = widget_->mapToGlobal(QPoint(0, 0));
    host_->SetClient({tl.x(), tl.y(), tl.x() + widget_->width(), tl.y() + widget_->height()},
                     widget_->width() > 0 && widget_->height() > 0);
}

bool CaptureWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        UpdateWidgetRect();
        return false;
    }
    if (event->type() == QEvent::Move && widget_ != nullptr &&
        std::any_of(ancestors_.begin(), ancestors_.end(),
                    [watched](const QPointer<QWidget>& w) { return w.data() == watched; })) {
        UpdateWidgetRect();
        if (connected_ && overlay_) {
            std::lock_guard g(entryMu_);
            Lib().PlaceOverlay(token_);
        }
        return false;
    }
    if (!capturing_.load() || seq_ == nullptr || singleOpen_) return false;
    // The abort key and mouse buttons end a sequence wherever they are pressed.
    if (event->type() == QEvent::KeyPress && parms_.keyAbort != 0) {
        if (ui::VirtualKeyOf(*static_cast<QKeyEvent*>(event)) == (parms_.keyAbort & 0xFFFF)) {
            Stop();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        const auto b = static_cast<QMouseEvent*>(event)->button();
        if ((b == Qt::LeftButton && parms_.abortLeftMouse) ||
            (b == Qt::RightButton && parms_.abortRightMouse)) {
            Stop();
            return true;
        }
    }
    return false;
}

// ---- Driver -------------------------------------------------------------------------------------------

bool CaptureWindow::DriverDescription(uint32_t index, std::string& name, std::string& version) {
    if (!Alive() || index != 0) return false;
    name = kDriverName;
    version = kDriverVersion;
    return true;
}

uint32_t CaptureWindow::VideoStandard() const {
    return ReadStandard();
}

bool CaptureWindow::DriverConnect(uint32_t index) {
    if (!Alive() || index != 0) return false;
    if (connected_) return true;
    CaptureWindow* expected = nullptr;
    if (!gConnected.compare_exchange_strong(expected, this)) {
        Queue(true, kCapErrDriver, "The capture driver is in use by another capture window");
        return false;
    }
    const uint32_t standard = VideoStandard();
    int sizeCode = SizeCode(standard, uint32_t(format_.header.width), format_.header.AbsHeight());
    if (sizeCode < 0) {
        // A format chosen under the other line standard: the driver's own default size.
        format_.header.width = 352;
        format_.header.height = Is525(standard) ? 240 : 288;
        format_.header.sizeImage = 352u * format_.header.AbsHeight() * format_.header.bitCount / 8;
        sizeCode = 2;
    }
    std::string failed;
    {
        std::lock_guard g(entryMu_);
        UpdateWidgetRect();
        if (Lib().entryCount != 23 || !Lib().Loaded()) {
            failed = "The capture driver library did not load";
        } else {
            host_->Install();
            uint32_t probe = ZOVACAP_FAILED;
            if (!Lib().InitDirectDraw(1) || !Lib().CreateVideoPort() ||
                !Lib().StartVideoPort(uint16_t(sizeCode)))
                failed = "The video port cannot be set up";
            else if (Lib().DeviceControl(ZOVACAP_OPEN, nullptr, 0, nullptr, 0) != ZOVACAP_OK)
                failed = "The capture device cannot be opened";
            else if (Lib().DeviceControl(ZOVACAP_PROBE, nullptr, 0, &probe, 4) != ZOVACAP_OK || probe != 0)
                failed = "The capture device does not answer";
            else if (!Lib().FindDecoder())
                failed = "No video decoder found";
            if (failed.empty()) {
                ApplyDriverKeys();
                uint32_t w = token_;
                Lib().DeviceControl(ZOVACAP_SET_WINDOW, &w, 4, nullptr, 0);
                uint32_t out[2] = {0, 0};
                const int preset = profile::GetInt("system.ini", "Zovacap.drv", "ZOV2QL", 5);
                Lib().DeviceControl(ZOVACAP_QUALITY_PRESET, nullptr, uint32_t(std::clamp(preset, 0, 11)), out,
                                    8);
            } else {
                Lib().DeviceControl(ZOVACAP_CLOSE, nullptr, 0, nullptr, 0);
                Lib().ReleaseDirectDraw();
                CaptureWindowHost::Remove();
            }
        }
    }
    if (!failed.empty()) {
        gConnected = nullptr;
        lastError_ = kCapErrDriver;
        Queue(true, kCapErrDriver, failed);
        PostDrain();
        return false;
    }
    connected_ = true;
    primedWidth_ = primedHeight_ = 0;
    lastError_ = 0;
    return true;
}

bool CaptureWindow::DriverDisconnect() {
    if (!connected_) return false;
    if (capturing_.load() || worker_.joinable()) {
        Stop();
        if (worker_.joinable()) worker_.join();
        DeliverNotifications();
    }
    if (singleOpen_) SingleFrameClose();
    if (previewTimer_) previewTimer_->stop();
    preview_ = false;
    {
        std::lock_guard g(entryMu_);
        Lib().DeviceControl(ZOVACAP_END_STREAM, nullptr, 0, nullptr, 0);
        Lib().DeviceControl(ZOVACAP_CLOSE, nullptr, 0, nullptr, 0);
        Lib().HideOverlay();
        Lib().StopVideoPort();
        Lib().ReleaseDirectDraw();
        CaptureWindowHost::Remove();
    }
    overlay_ = false;
    connected_ = false;
    gConnected = nullptr;
    return true;
}

// ---- Callbacks and notifications ---------------------------------------------------------------------

bool CaptureWindow::SetStatusCallback(StatusFn fn) {
    if (!Alive()) return false;
    statusFn_ = std::move(fn);
    return true;
}

bool CaptureWindow::SetErrorCallback(ErrorFn fn) {
    if (!Alive()) return false;
    errorFn_ = std::move(fn);
    return true;
}

std::string CaptureWindow::StatusText() {
    return statusText_;
}

void CaptureWindow::Queue(bool error, uint32_t id, const std::string& text) {
    {
        std::lock_guard g(noticeMu_);
        notices_.push_back({error, id, text});
        ++noticesQueued_;
    }
    noticeCv_.notify_all();
}

void CaptureWindow::PostDrain() {
    if (QCoreApplication::instance() == nullptr) return;
    {
        std::lock_guard g(noticeMu_);
        if (drainPosted_ || notices_.empty()) return;
        drainPosted_ = true;
    }
    ui::HandOver(this, [this] { DeliverNotifications(); });
}

void CaptureWindow::DeliverNotifications() {
    for (;;) {
        Notice n;
        {
            std::lock_guard g(noticeMu_);
            drainPosted_ = false;
            if (notices_.empty()) break;
            n = std::move(notices_.front());
            notices_.pop_front();
        }
        if (n.error) {
            lastError_ = n.id;
            if (errorFn_) errorFn_(n.id, n.text);
        } else {
            statusText_ = n.text;
            if (statusFn_) statusFn_(n.id, n.text);
        }
        if (destroyed_) return;
    }
    if (!capturing_.load() && worker_.joinable()) worker_.join();
}

// ---- Formats ------------------------------------------------------------------------------------------

bool CaptureWindow::SetVideoFormat(const std::vector<uint8_t>& bytes) {
    if (!Alive() || capturing_.load()) return false;
    VideoFormat f;
    if (!VideoFormat::Parse(bytes, f)) return false;
    const BitmapInfoHeader& h = f.header;
    const uint32_t c = h.compression;
    const bool rgb = c == kBiRgb && (h.bitCount == 8 || h.bitCount == 16 || h.bitCount == 24);
    if (!rgb && c != kFccUYVY && !IsZov(c)) return false;
    if (h.height < 0 || h.width <= 0) return false;
    const uint32_t standard = VideoStandard();
    const int sizeCode = SizeCode(standard, uint32_t(h.width), h.AbsHeight());
    if (sizeCode < 0) return false;
    if (connected_) {
        std::lock_guard g(entryMu_);
        if (!Lib().StartVideoPort(uint16_t(sizeCode))) return false;
        if (IsZov(c) && f.extended) {
            const uint32_t q = f.qualityWord;
            if (q == codec::kQualityWordCurrent) {
                // keeps the driver's quality
            } else if (q >= codec::kQualityWordPreset && q <= codec::kQualityWordPreset + 10) {
                uint32_t out[2];
                Lib().DeviceControl(ZOVACAP_QUALITY_PRESET, nullptr, q - codec::kQualityWordPreset, out, 8);
            } else if (q != 0) {
                Lib().DeviceControl(ZOVACAP_SET_QUALITY, nullptr, q & 0xFFFF, nullptr, 0);
            }
        }
    }
    f.trailing.clear();
    f.header.clrUsed = f.header.clrImportant = 0;
    if (rgb || c == kFccUYVY) f.header.sizeImage = uint32_t(h.DibImageBytes());
    format_ = f;
    return true;
}

bool CaptureWindow::GetVideoFormat(std::vector<uint8_t>& bytes) {
    if (!Alive()) return false;
    VideoFormat f = format_;
    if (f.extended && IsZov(f.header.compression)) {
        uint32_t q = 0;
        if (connected_) {
            std::lock_guard g(entryMu_);
            Lib().DeviceControl(ZOVACAP_GET_QUALITY, nullptr, 0, &q, 4);
        }
        f.qualityWord =
            codec::ConcreteQualityWord({int(q & 0xFF), int((q >> 8) & 0xFF)}, capdriver::FieldModeSetting());
    }
    bytes = f.Bytes();
    return true;
}

VideoFormat CaptureWindow::FileFormat() const {
    std::vector<uint8_t> b;
    VideoFormat f = format_;
    if (const_cast<CaptureWindow*>(this)->GetVideoFormat(b)) VideoFormat::Parse(b, f);
    if (f.header.bitCount == 8 && f.header.compression == kBiRgb) {
        // The driver's 8-bit pictures are Y / 4: the grey ramp of the bitmap files shows them.
        f.trailing.assign(1024, 0);
        for (int i = 0; i < 256; ++i) {
            const uint8_t g = uint8_t(i < 64 ? i * 255 / 63 : 255);
            f.trailing[4 * i] = f.trailing[4 * i + 1] = f.trailing[4 * i + 2] = g;
        }
        f.header.clrUsed = 256;
    }
    return f;
}

bool CaptureWindow::VideoFormatDialog() {
    if (!Alive() || WidgetApp() == nullptr || capturing_.load()) return false;
    QDialog dlg(widget_ ? widget_->window() : nullptr);
    dlg.setObjectName("dlgVideoFormat");
    dlg.setWindowTitle("Video Format");
    auto* form = new QFormLayout(&dlg);
    auto* sizes = new QComboBox(&dlg);
    sizes->setObjectName("ComboBoxSize");
    const uint32_t standard = VideoStandard();
    const SizeRow* rows = Is525(standard) ? kSizes525 : kSizes625;
    for (int i = 0; i < 9; ++i) {
        sizes->addItem(QString("%1 x %2").arg(rows[i].width).arg(rows[i].height));
        if (rows[i].width == uint32_t(format_.header.width) && rows[i].height == format_.header.AbsHeight())
            sizes->setCurrentIndex(i);
    }
    struct Kind {
        const char* text;
        uint32_t compression;
        uint16_t bits;
        bool extended;
    };
    static constexpr Kind kKinds[] = {{"ZOV2", kFccZOV2, 24, true},
                                      {"UYVY", kFccUYVY, 16, true},
                                      {"RGB 24", kBiRgb, 24, false},
                                      {"RGB 16", kBiRgb, 16, false},
                                      {"Grey 8", kBiRgb, 8, false}};
    auto* kinds = new QComboBox(&dlg);
    kinds->setObjectName("ComboBoxFormat");
    for (int i = 0; i < 5; ++i) {
        kinds->addItem(kKinds[i].text);
        const bool same = kKinds[i].compression == format_.header.compression &&
                          (kKinds[i].compression != kBiRgb || kKinds[i].bits == format_.header.bitCount);
        if (same || (i == 0 && format_.header.compression == kFccZOVX)) kinds->setCurrentIndex(i);
    }
    form->addRow("Size:", sizes);
    form->addRow("Format:", kinds);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(buttons);
    if (ui::ModalRunner::Exec(dlg) != QDialog::Accepted) return false;
    const int si = std::clamp(sizes->currentIndex(), 0, 8), ki = std::clamp(kinds->currentIndex(), 0, 4);
    const Kind& k = kKinds[ki];
    uint32_t compression = k.compression;
    if (ki == 0 && format_.header.compression == kFccZOVX) compression = kFccZOVX;
    VideoFormat f =
        k.extended
            ? VideoFormat::Extended(int32_t(rows[si].width), int32_t(rows[si].height), k.bits, compression,
                                    codec::kQualityWordCurrent, format_.extended ? format_.tag : kFccZOVA)
            : VideoFormat::Plain(int32_t(rows[si].width), int32_t(rows[si].height), k.bits, compression);
    f.header.sizeImage = rows[si].width * rows[si].height * k.bits / 8;
    return SetVideoFormat(f.Bytes());
}

bool CaptureWindow::SetAudioFormat(const WaveFormat& format) {
    if (!Alive() || capturing_.load()) return false;
    if (!format.IsValidPcm() || (format.bitsPerSample != 8 && format.bitsPerSample != 16) ||
        format.channels < 1 || format.channels > 2)
        return false;
    audio_ = format;
    return true;
}

bool CaptureWindow::GetAudioFormat(WaveFormat& format) {
    if (!Alive()) return false;
    format = audio_;
    return true;
}

bool CaptureWindow::GetStatus(CaptureStatus& s) {
    if (!Alive()) return false;
    {
        std::lock_guard g(statusMu_);
        s = seqStatus_;
    }
    s.imageWidth = uint32_t(format_.header.width);
    s.imageHeight = format_.header.AbsHeight();
    s.liveWindow = preview_ ? 1 : 0;
    s.overlayWindow = overlay_ ? 1 : 0;
    s.audioHardware = 1;
    s.capFileExists = !captureFile_.empty() && std::filesystem::exists(prefix::MapPath(captureFile_)) ? 1 : 0;
    s.capturingNow = capturing_.load() ? 1 : 0;
    s.lastError = lastError_;
    s.numVideoAllocated = uint32_t(buffers_.size());
    s.numAudioAllocated = capturing_.load() && parms_.captureAudio ? parms_.numAudioRequested : 0;
    return true;
}

// ---- Overlay, preview, grabs --------------------------------------------------------------------------

bool CaptureWindow::SetOverlay(bool on) {
    if (!Alive() || !connected_) return false;
    if (on && preview_) SetPreview(false);
    std::lock_guard g(entryMu_);
    UpdateWidgetRect();
    if (on) {
        Lib().CheckSurfaces(token_);
        if (!Lib().PlaceOverlay(token_)) return false;
    } else {
        Lib().HideOverlay();
    }
    overlay_ = on;
    return true;
}

bool CaptureWindow::SetPreview(bool on) {
    if (!Alive() || !connected_) return false;
    if (on && overlay_) SetOverlay(false);
    preview_ = on;
    if (previewTimer_ != nullptr) {
        if (on)
            previewTimer_->start(int(previewMs_));
        else
            previewTimer_->stop();
    }
    return true;
}

bool CaptureWindow::SetPreviewRate(uint32_t ms) {
    if (!Alive()) return false;
    previewMs_ = std::max<uint32_t>(ms, 1);
    if (previewTimer_ && previewTimer_->isActive()) previewTimer_->start(int(previewMs_));
    return true;
}

void CaptureWindow::PreviewTick() {
    if (!preview_ || capturing_.load() || widget_ == nullptr || !widget_->isVisible()) return;
    std::vector<uint8_t> rgb;
    uint32_t used = 0;
    if (!GrabInto(ZOVACAP_OUTPUT_BGR24, rgb, &used)) return;
    const int w = format_.header.width, h = int(format_.header.AbsHeight());
    QImage img(rgb.data(), w, h, int(BitmapInfoHeader{40, w, h, 1, 24}.Stride()), QImage::Format_BGR888);
    static_cast<PanelWidget*>(widget_.data())->SetPicture(img.mirrored(false, true));
}

uint32_t CaptureWindow::OutputType() const {
    const auto& h = format_.header;
    if (IsZov(h.compression)) return ZOVACAP_OUTPUT_ZOV2;
    if (h.compression == kFccUYVY) return ZOVACAP_OUTPUT_UYVY;
    if (h.bitCount == 8) return ZOVACAP_OUTPUT_Y8;
    if (h.bitCount == 16) return ZOVACAP_OUTPUT_RGB555;
    return ZOVACAP_OUTPUT_BGR24;
}

// The driver takes the size of a single grab from the last stream begun: a stream of the current size is
// begun and ended again when the size changed since.
bool CaptureWindow::PrimeSize() {
    const uint32_t w = uint32_t(format_.header.width), h = format_.header.AbsHeight();
    if (w == primedWidth_ && h == primedHeight_) return true;
    uint32_t status = 0;
    if (!BeginStream(false, 0, &status)) return false;
    Lib().DeviceControl(ZOVACAP_END_STREAM, nullptr, 0, nullptr, 0);
    primedWidth_ = w;
    primedHeight_ = h;
    return true;
}

bool CaptureWindow::BeginStream(bool writeStream, uint32_t frameInterval, uint32_t* status) {
    ZovaCapStreamBlock b{};
    b.width = uint32_t(format_.header.width);
    b.height = format_.header.AbsHeight();
    b.standard = VideoStandard();
    b.outputType = OutputType();
    b.writeStream = writeStream ? 1 : 0;
    // The sequence keeps the first picture of each of its frame slots (RunSequence): the driver then
    // leaves the others uncoded. A stream file holds every field the driver took, so it is told nothing.
    if (!writeStream) b.frameInterval = frameInterval;
    *status = Lib().DeviceControl(ZOVACAP_BEGIN_STREAM, &b, sizeof b, nullptr, 0);
    return *status == ZOVACAP_OK;
}

bool CaptureWindow::GrabInto(uint32_t type, std::vector<uint8_t>& out, uint32_t* used) {
    if (!connected_) return false;
    std::lock_guard g(entryMu_);
    if (!PrimeSize()) return false;
    const uint32_t w = uint32_t(format_.header.width), h = format_.header.AbsHeight();
    out.assign(size_t(w) * h * 3 + 4096, 0);
    ZovaCapVideoHdr header{};
    header.lpData = out.data();
    header.dwBufferLength = uint32_t(out.size());
    const int sizeCode = SizeCode(VideoStandard(), w, h);
    const uint32_t status =
        Lib().DeviceControl(ZOVACAP_GRAB, &header, uint32_t(std::max(sizeCode, 0)), nullptr, type);
    if (status != ZOVACAP_OK || header.dwBytesUsed == 0) return false;
    out.resize(header.dwBytesUsed);
    *used = header.dwBytesUsed;
    return true;
}

bool CaptureWindow::GrabFrame() {
    if (!Alive()) return false;
    if (overlay_) SetOverlay(false);
    if (preview_) SetPreview(false);
    return GrabFrameNoStop();
}

bool CaptureWindow::GrabFrameNoStop() {
    if (!Alive() || !connected_) return false;
    std::vector<uint8_t> data;
    uint32_t used = 0;
    if (!GrabInto(OutputType(), data, &used)) {
        Queue(true, kCapErrDriver, "The driver could not grab a picture");
        PostDrain();
        return false;
    }
    grabFormat_ = FileFormat();
    if (grabFormat_.header.compression == kFccZOVX) grabFormat_.header.compression = kFccZOV2;
    grab_ = std::move(data);
    return true;
}

bool CaptureWindow::LastPicture(BitmapInfoHeader& header, std::vector<uint8_t>& bits) {
    if (grab_.empty()) return false;
    const BitmapInfoHeader& g = grabFormat_.header;
    if (g.compression == kBiRgb) {
        header = g;
        header.size = 40;
        header.sizeImage = uint32_t(g.DibImageBytes());
        if (grab_.size() < header.sizeImage) return false;
        bits.assign(grab_.begin(), grab_.begin() + header.sizeImage);
        return true;
    }
    const BitmapInfoHeader out = MakeOutputHeader(g.width, int32_t(g.AbsHeight()), false, 24);
    auto dec = LocateDecompressor(grabFormat_, &out);
    if (!dec || !dec->Begin(grabFormat_, out)) return false;
    bits.assign(dec->OutputBytes(), 0);
    if (!dec->Decompress(grab_.data(), grab_.size(), bits.data(), bits.size())) return false;
    dec->End();
    header = out;
    return true;
}

bool CaptureWindow::SaveDib(const std::string& file) {
    if (!Alive() || file.empty()) return false;
    BitmapInfoHeader header;
    std::vector<uint8_t> bits;
    if (!LastPicture(header, bits)) return false;
    std::string why;
    if (!WriteBitmapFile(prefix::MapPath(file), header, bits.data(), bits.size(), {}, &why)) {
        Queue(true, kCapErrFileOpen, "Cannot write the bitmap file: " + why);
        PostDrain();
        return false;
    }
    return true;
}

// ---- Sequences ----------------------------------------------------------------------------------------

bool CaptureWindow::SetSequenceSetup(const CaptureParms& parms) {
    if (!Alive() || capturing_.load()) return false;
    if (parms.microSecPerFrame == 0) return false;
    parms_ = parms;
    return true;
}

bool CaptureWindow::GetSequenceSetup(CaptureParms& parms) {
    if (!Alive()) return false;
    parms = parms_;
    return true;
}

bool CaptureWindow::SetCaptureFile(const std::string& file) {
    if (!Alive() || capturing_.load() || file.empty()) return false;
    captureFile_ = file;
    return true;
}

bool CaptureWindow::GetCaptureFile(std::string& file) {
    if (!Alive()) return false;
    file = captureFile_;
    return true;
}

bool CaptureWindow::ConfirmStart() {
    if (!parms_.makeUserHitOK || WidgetApp() == nullptr) return true;
    const QString text = QString("Select OK to start capture of video sequence to %1.")
                             .arg(QString::fromStdString(captureFile_));
    return ui::MessageBox(text, "Capture", ui::MB_OKCANCEL) == ui::IDOK;
}

void CaptureWindow::OnDriverMessage(uint32_t message, uint32_t parameter) {
    if (message == ZOVACAP_MM_DRVM_DATA) {
        if (buffersHeld_.load() > 0) buffersHeld_.fetch_sub(1);
        buffersDone_.fetch_add(1);
        bool wake;
        {
            std::lock_guard g(doneMu_);
            done_.push_back(parameter);
            wake = done_.size() == doneBatch_;
        }
        // Waking a thread costs more than writing a frame: the sequence writes the buffers in batches.
        if (wake) doneCv_.notify_one();
    } else if (message == ZOVACAP_MM_DRVM_ERROR) {
        lostFields_.fetch_add(parameter);
    }
}

bool CaptureWindow::Sequence() {
    if (!Alive() || !connected_ || capturing_.load() || singleOpen_ || captureFile_.empty()) return false;
    if (worker_.joinable()) worker_.join();
    DeliverNotifications();
    if (!ConfirmStart()) return false;

    SequenceCapture::Setup setup;
    setup.parms = parms_;
    setup.file = prefix::MapPath(captureFile_);
    setup.video = FileFormat();
    setup.audio = audio_;
    setup.maxFileBytes = maxFileBytes_;
    if (!setup.parms.captureAudio) setup.parms.captureAudio = 0;

    auto status = [this](uint32_t id, const std::string& text) {
        if (id == kCapStatCapFini && seq_) {
            // The engine reads the final figures when this notification reaches it.
            std::lock_guard g(statusMu_);
            seqStatus_ = seq_->Status();
        }
        Queue(false, id, text);
        // The count of each frame reaches the window with the batch it was written in (RunSequence);
        // every other notice at once.
        if (id != kCapStatVideoCurrent) PostDrain();
        return true;
    };
    auto error = [this](uint32_t id, const std::string& text) {
        Queue(true, id, text);
        PostDrain();
        return true;
    };
    seq_ = std::make_unique<SequenceCapture>(status, error);
    {
        std::lock_guard g(statusMu_);
        seqStatus_ = CaptureStatus{};
    }
    AudioFeed* feed = audioOverride_;
    if (feed == nullptr && parms_.captureAudio) {
        inputAudio_ = std::make_unique<InputAudioFeed>();
        feed = inputAudio_.get();
    }
    lostFields_ = 0;
    stopRequested_ = abortRequested_ = false;
    {
        std::lock_guard g(doneMu_);
        done_.clear();
        // An eighth of the queue (4 of 32 buffers) waits at most, leaving the driver the rest to fill.
        doneBatch_ = std::clamp<size_t>(std::clamp<uint32_t>(parms_.numVideoRequested, 4, 32) / 8, 1, 4);
    }

    const bool writeStream = format_.header.compression == kFccZOVX;
    const uint32_t w = uint32_t(format_.header.width), h = format_.header.AbsHeight();
    {
        std::lock_guard g(entryMu_);
        uint32_t st = 0;
        if (!BeginStream(writeStream, parms_.microSecPerFrame, &st)) {
            char t[96];
            std::snprintf(t, sizeof t, "The driver refused to stream (0x%08X)", st);
            Queue(true, kCapErrDriver, t);
            PostDrain();
            seq_.reset();
            return false;
        }
        primedWidth_ = w;
        primedHeight_ = h;
    }
    if (!seq_->Begin(setup, feed)) {
        std::lock_guard g(entryMu_);
        Lib().DeviceControl(ZOVACAP_END_STREAM, nullptr, 0, nullptr, 0);
        PostDrain();
        return false;
    }
    // The driver's queue holds 32 buffers; fewer than 4 cannot keep up with the field rate.
    const uint32_t count = std::clamp<uint32_t>(parms_.numVideoRequested, 4, 32);
    const size_t bytes = size_t(w) * h * 3 + 4096;
    buffers_.clear();
    for (uint32_t i = 0; i < count; ++i) {
        auto b = std::make_unique<Buffer>();
        b->data = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        b->size = bytes;
        b->header.lpData = b->data.get();
        b->header.dwBufferLength = uint32_t(bytes);
        buffers_.push_back(std::move(b));
    }
    bool started = true;
    buffersHeld_ = 0;
    {
        std::lock_guard g(entryMu_);
        for (uint32_t i = 0; i < count && started; ++i) {
            // Counted before it is handed in: the driver may give it back before this call returns.
            buffersHeld_.fetch_add(1);
            started = Lib().DeviceControl(ZOVACAP_ADD_BUFFER, &buffers_[i]->header, i,
                                          buffers_[i]->data.get(), uint32_t(bytes)) == ZOVACAP_OK;
            if (!started) buffersHeld_.fetch_sub(1);
        }
        if (started) started = Lib().DeviceControl(ZOVACAP_START, nullptr, 0, nullptr, 0) == ZOVACAP_OK;
        if (!started) Lib().DeviceControl(ZOVACAP_END_STREAM, nullptr, 0, nullptr, 0);
    }
    if (!started) {
        Queue(true, kCapErrDriver, "The driver refused to start streaming");
        seq_->End(0);
        PostDrain();
        return false;
    }
    capturing_ = true;
    sequenceOk_ = false;
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->installEventFilter(this);
    worker_ = std::thread([this] { RunSequence(); });
    if (parms_.yield) return true;
    WaitSequenceEnd(0);
    return sequenceOk_.load();
}

void CaptureWindow::RunSequence() {
    pthread_setname_np(pthread_self(), "sequence");
    const uint32_t framePeriod = Is525(VideoStandard()) ? kFramePeriod525 : kFramePeriod625;
    const uint64_t slot100ns = uint64_t(parms_.microSecPerFrame) * 10;
    auto* inputFeed = parms_.captureAudio && audioOverride_ == nullptr
                          ? static_cast<InputAudioFeed*>(inputAudio_.get())
                          : nullptr;
    bool first = true;
    uint32_t firstCounter = 0;
    uint64_t nextSlot = 0;
    uint32_t dropped = 0;

    auto take = [&](bool write, uint32_t token) {
        if (token >= buffers_.size()) return;
        Buffer& b = *buffers_[token];
        const uint32_t used = b.header.dwBytesUsed;
        if (!write || used == 0 || used > b.size || seq_->Finished()) return;
        // The driver stamps each picture with its field counter times the frame period; every field comes
        // as a picture, and the sequence keeps the first picture of each of its frame slots.
        const uint32_t counter =
            uint32_t((uint64_t(b.header.dwTimeCaptured) * 10000 + framePeriod / 2) / framePeriod);
        if (first) {
            first = false;
            firstCounter = counter;
            if (inputFeed != nullptr)
                inputFeed->AlignToPicture(counter, simcard::Card::Instance().FieldRate());
        }
        if (counter < firstCounter) return;
        const uint64_t t100 = uint64_t(counter - firstCounter) * framePeriod / 2;
        const uint64_t slot = (t100 + slot100ns / 4) / slot100ns;
        if (slot < nextSlot) return;
        if (slot > nextSlot) {
            dropped += uint32_t(slot - nextSlot);
            seq_->OnLost(uint32_t(slot - nextSlot));
        }
        nextSlot = slot + 1;
        CapturedFrame f;
        f.data = b.data.get();
        f.size = used;
        f.timeMs = uint32_t(t100 / 10000);
        f.keyFrame = (b.header.dwFlags & ZOVACAP_VHDR_KEYFRAME) != 0;
        seq_->OnFrame(f);
        std::lock_guard g(statusMu_);
        seqStatus_ = seq_->Status();
    };

    auto stopping = [this] { return stopRequested_.load() || abortRequested_.load(); };
    std::deque<uint32_t> batch;
    while (!stopping() && !seq_->Finished()) {
        {
            std::unique_lock lk(doneMu_);
            // Woken by a full batch or a stop; a batch that does not fill is written after kDoneWaitMs.
            doneCv_.wait_for(lk, std::chrono::milliseconds(kDoneWaitMs),
                             [&] { return done_.size() >= doneBatch_ || stopping(); });
            batch.swap(done_);
        }
        for (const uint32_t token : batch) {
            take(!abortRequested_.load(), token); // an abort leaves out what it finds unwritten
            if (token >= buffers_.size()) continue;
            Buffer& b = *buffers_[token];
            b.header.dwBytesUsed = 0;
            b.header.dwFlags = 0;
            std::lock_guard g(entryMu_);
            buffersHeld_.fetch_add(1);
            if (Lib().DeviceControl(ZOVACAP_ADD_BUFFER, &b.header, token, b.data.get(),
                                    b.header.dwBufferLength) != ZOVACAP_OK)
                buffersHeld_.fetch_sub(1);
        }
        if (!batch.empty()) PostDrain(); // the frame counts of the batch
        batch.clear();
    }
    {
        std::lock_guard g(entryMu_);
        Lib().DeviceControl(ZOVACAP_STOP, nullptr, 0, nullptr, 0);
        Lib().DeviceControl(ZOVACAP_FLUSH, nullptr, 0, nullptr, 0);
        Lib().DeviceControl(ZOVACAP_END_STREAM, nullptr, 0, nullptr, 0);
    }
    // Pictures the driver finished before the stop still belong to the recording (flushed buffers come
    // back empty); an abort leaves them out.
    std::deque<uint32_t> rest;
    {
        std::lock_guard g(doneMu_);
        rest.swap(done_);
    }
    for (uint32_t token : rest) take(!abortRequested_.load(), token);
    const uint32_t frames = seq_->FramesCaptured();
    const uint32_t elapsed = uint32_t((uint64_t(frames) + dropped) * parms_.microSecPerFrame / 1000);
    sequenceOk_ = seq_->End(elapsed) && seq_->FramesCaptured() > 0;
    {
        std::lock_guard g(statusMu_);
        seqStatus_ = seq_->Status();
    }
    {
        std::lock_guard g(noticeMu_); // a waiter between its check and its wait still hears it
        capturing_ = false;
    }
    noticeCv_.notify_all();
    PostDrain();
    // The owner's thread may be waiting for the end in its event loop (it enters it only while capturing_
    // was still set, so the loop is there by the time this runs).
    ui::HandOver(this, [this] {
        std::lock_guard g(noticeMu_);
        if (endLoop_ != nullptr) endLoop_->quit();
    });
}

bool CaptureWindow::WaitSequenceEnd(uint32_t timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    const bool events = QCoreApplication::instance() != nullptr && QThread::currentThread() == thread();
    if (events) {
        // On the window's thread its events are handled as they come (key aborts, painting, the posted
        // notices) until the sequence posts its end: the thread sleeps between them.
        DeliverNotifications();
        QEventLoop loop;
        {
            std::lock_guard g(noticeMu_);
            if (capturing_.load()) endLoop_ = &loop;
        }
        if (endLoop_ != nullptr) {
            if (timeoutMs != 0)
                QTimer::singleShot(std::chrono::milliseconds(timeoutMs), &loop, &QEventLoop::quit);
            loop.exec();
            std::lock_guard g(noticeMu_);
            endLoop_ = nullptr;
        }
        if (capturing_.load()) return false;
    }
    while (capturing_.load()) {
        uint64_t seen;
        {
            std::lock_guard g(noticeMu_);
            seen = noticesQueued_;
        }
        DeliverNotifications();
        // Elsewhere nothing else needs the thread: asleep until a notice or the end comes.
        {
            std::unique_lock lk(noticeMu_);
            noticeCv_.wait_for(lk, std::chrono::milliseconds(100),
                               [&] { return !capturing_.load() || noticesQueued_ != seen; });
        }
        if (timeoutMs != 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
            return false;
    }
    if (worker_.joinable()) worker_.join();
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
    DeliverNotifications();
    return true;
}

bool CaptureWindow::Stop() {
    if (!Alive()) return false;
    if (singleOpen_) return SingleFrameClose();
    if (!capturing_.load()) return false;
    {
        std::lock_guard g(doneMu_); // the worker between its check and its wait still hears it
        stopRequested_ = true;
    }
    doneCv_.notify_one();
    return true;
}

bool CaptureWindow::Abort() {
    if (!Alive()) return false;
    if (singleOpen_) return SingleFrameClose();
    if (!capturing_.load()) return false;
    {
        std::lock_guard g(doneMu_);
        abortRequested_ = true;
    }
    doneCv_.notify_one();
    return true;
}

// ---- Single frames ------------------------------------------------------------------------------------

bool CaptureWindow::SingleFrameOpen() {
    if (!Alive() || !connected_ || capturing_.load() || singleOpen_ || captureFile_.empty()) return false;
    if (worker_.joinable()) worker_.join();
    SequenceCapture::Setup setup;
    setup.parms = parms_;
    setup.parms.captureAudio = 0;
    setup.parms.limitEnabled = 0;
    setup.file = prefix::MapPath(captureFile_);
    setup.video = FileFormat();
    // Single pictures are grabbed whole: a stream file's references are for sequences only.
    if (setup.video.header.compression == kFccZOVX) setup.video.header.compression = kFccZOV2;
    setup.maxFileBytes = maxFileBytes_;
    // The sequence notifications are the running sequence's; single frames send only errors.
    seq_ = std::make_unique<SequenceCapture>(nullptr, [this](uint32_t id, const std::string& text) {
        Queue(true, id, text);
        PostDrain();
        return true;
    });
    {
        std::lock_guard g(statusMu_);
        seqStatus_ = CaptureStatus{};
    }
    if (!seq_->Begin(setup, nullptr)) {
        seq_.reset();
        PostDrain();
        return false;
    }
    singleOpen_ = true;
    return true;
}

bool CaptureWindow::SingleFrame() {
    if (!Alive() || !singleOpen_) return false;
    std::vector<uint8_t> data;
    uint32_t used = 0;
    if (!GrabInto(OutputType(), data, &used)) {
        Queue(true, kCapErrDriver, "The driver could not grab a picture");
        PostDrain();
        return false;
    }
    CapturedFrame f;
    f.data = data.data();
    f.size = used;
    const bool ok = seq_->OnFrame(f) || !seq_->Finished();
    std::lock_guard g(statusMu_);
    seqStatus_ = seq_->Status();
    return ok && seq_->FramesCaptured() > 0;
}

bool CaptureWindow::SingleFrameClose() {
    if (!singleOpen_) return false;
    singleOpen_ = false;
    const bool ok = seq_->End(0);
    {
        std::lock_guard g(statusMu_);
        seqStatus_ = seq_->Status();
    }
    PostDrain();
    return ok;
}

} // namespace vistrel::vfw
