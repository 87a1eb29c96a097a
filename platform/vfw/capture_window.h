// The capture window: the one object through which the application captures from the card. It answers the
// capture window's requests (driver description, connect, formats, status, overlay and preview, grab, save
// bitmap, sequence set-up, sequence and single-frame capture, stop, abort, the status and error callbacks)
// and plays the driver half that speaks to the capture driver library: it calls the library's entries and
// dispatcher codes, installs the one callback, owns the capture buffers and hands them in and out.
//
// The driver library is linked into the process (vistrel_zovacap_core) and bound through its two C blocks
// `dd1632_ThunkData32` / `CapT3216_ThunkData32`, exactly as a host that loads libzovacap.so would bind them.
// Linking rather than loading keeps one display device, one clock and one card per process: a separately
// loaded copy of the library would carry its own display state, and the overlay it places would never reach
// the video panel.
//
// Threads. Every request is made from the thread that owns the object (the user-interface thread). A
// sequence runs on a worker of its own; the driver's capture threads hand finished buffers to it through
// the callback. Status and error notifications are queued and reach the callbacks on the owner's thread:
// posted through its event loop (when the process has one) and delivered at once by WaitSequenceEnd,
// DeliverNotifications and a sequence without yield, which waits in the caller's thread. Entries are
// serialised by one lock; the callback never takes it.
//
// Overlay and preview. The object owns a small widget (a child of the video panel given at construction)
// that stands where the capture window stands. The overlay is placed by the driver over that widget (it
// paints the colour key and blanking bands through the host services); the preview grabs pictures at the
// preview rate and paints them into it. Without a panel (headless use) neither is shown.
#pragma once

#include "formats.h"
#include "sequence_capture.h"

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QTimer;

namespace vistrel::vfw {

class CaptureWindowHost;

class CaptureWindow : public QObject {
    Q_OBJECT
public:
    // Notifications as the capture engine receives them; the return value is the engine's answer (it does
    // not change what the window does).
    using StatusFn = std::function<bool(uint32_t id, const std::string& text)>;
    using ErrorFn = std::function<bool(uint32_t id, const std::string& text)>;

    // The one driver of the card sits at index 0; indices 1–9 answer "no driver".
    static constexpr uint32_t kDriverIndexCount = 10;
    static constexpr const char* kDriverName = "ZOVA Video Capture Driver";
    static constexpr const char* kDriverVersion = "3.8.2.4";

    // panel: the video panel the window lives in (null: headless, no overlay or preview).
    explicit CaptureWindow(QWidget* panel = nullptr, QObject* parent = nullptr);
    ~CaptureWindow() override;
    CaptureWindow(const CaptureWindow&) = delete;
    CaptureWindow& operator=(const CaptureWindow&) = delete;

    // --- The window itself.
    // False once Destroy ran: every later request fails, as a request to a destroyed window does.
    bool IsWindow() const { return !destroyed_; }
    // Ends any sequence, disconnects the driver and removes the widget.
    void Destroy();
    // Places the window in its panel (the capture engine sizes it to the image).
    void Move(int x, int y, int width, int height);
    QWidget* Widget() const { return widget_; }
    // The 32-bit handle under which the driver knows the window.
    uint32_t WindowToken() const { return token_; }

    // --- Driver.
    // Name (≤ 160 characters) and version text (≤ 80) of driver `index`; false for an index without one.
    bool DriverDescription(uint32_t index, std::string& name, std::string& version);
    // Brings the driver up: library loaded, host services, entries 20, 18, 17, open (7321), probe (7333),
    // decoder search (entry 3), the window (7380), the quality preset of "ZOV2QL". False (with the error
    // callback's 434) when any step fails; what was brought up is taken down again.
    bool DriverConnect(uint32_t index);
    // Ends a sequence or a single-frame capture, then close (7322), hide overlay, stop the port, release
    // (entries 13, 16, 19) and removes the host services. False when not connected.
    bool DriverDisconnect();
    bool Connected() const { return connected_; }

    // --- Callbacks (an empty function removes one).
    bool SetStatusCallback(StatusFn fn);
    bool SetErrorCallback(ErrorFn fn);
    // The text of the last status notification.
    std::string StatusText();

    // --- Formats.
    // A 40-byte (plain) or 48-byte (extended: quality word and tag) header. Sizes the card cannot capture,
    // unknown compressions and bad bit counts are refused. Quality word of an extended header: 0x9999 keeps
    // the driver's quality, 0x9900 + q (q 0–9) chooses preset q, anything else is taken as the driver's
    // own quantiser + 256 × group limit.
    bool SetVideoFormat(const std::vector<uint8_t>& format);
    // The current format; an extended header carries the quality the driver codes with now.
    bool GetVideoFormat(std::vector<uint8_t>& format);
    // The driver's format dialog (through the modal runner); true when the user chose a format.
    bool VideoFormatDialog();
    bool SetAudioFormat(const WaveFormat& format);
    bool GetAudioFormat(WaveFormat& format);
    // The 76-byte status.
    bool GetStatus(CaptureStatus& status);

    // --- Overlay, preview, single pictures.
    bool SetOverlay(bool on);
    bool SetPreview(bool on);
    bool SetPreviewRate(uint32_t ms);
    // Grabs one picture in the current format (GrabFrame also ends overlay and preview).
    bool GrabFrame();
    bool GrabFrameNoStop();
    // Saves the last grabbed picture as an 8-, 16- or 24-bit bitmap file (a stored name, mapped through the
    // prefix). Compressed pictures are decoded through the codec manager and saved with 24 bits.
    bool SaveDib(const std::string& file);
    // The last grabbed picture as a bitmap header and DIB rows (empty before the first grab).
    bool LastPicture(BitmapInfoHeader& header, std::vector<uint8_t>& bits);

    // --- Sequences.
    bool SetSequenceSetup(const CaptureParms& parms);
    bool GetSequenceSetup(CaptureParms& parms);
    // A stored name (mapped through the prefix) or a POSIX path.
    bool SetCaptureFile(const std::string& file);
    bool GetCaptureFile(std::string& file);
    // Starts a sequence into the capture file: with yield set it returns at once (true when it started),
    // otherwise it returns when the sequence has ended (true when it produced a valid file). With "make
    // user hit OK" set the user confirms first (a QMessageBox "MessageBox" through the modal runner; a
    // process without widgets skips it).
    bool Sequence();
    // Ends the running sequence or single-frame capture normally: the file is completed.
    bool Stop();
    // Ends it at once: pictures already delivered but not yet written are left out; the file is still
    // completed and valid.
    bool Abort();
    bool Capturing() const { return capturing_.load(); }
    // Waits (delivering notifications) until the running sequence has ended; false on timeout.
    bool WaitSequenceEnd(uint32_t timeoutMs);
    // Delivers the queued notifications now (on the owner's thread).
    void DeliverNotifications();

    bool SingleFrameOpen();
    bool SingleFrame();
    bool SingleFrameClose();

    // --- Not requests of the window: what the surroundings set.
    // The sound of a sequence (null: the sound input). The feed must outlive the sequences.
    void SetAudioSource(AudioFeed* feed) { audioOverride_ = feed; }
    // Stands for the free space of the capture drive (0: unlimited; beyond it the sequence stops with 415).
    void SetMaxFileBytes(uint64_t bytes) { maxFileBytes_ = bytes; }
    // Fields the driver's capture threads reported lost in the last sequence.
    uint32_t DriverLostFields() const { return lostFields_.load(); }
    // Buffers the driver has handed back since the window was made (tests pace a stepped card with it).
    uint64_t DriverBuffersDone() const { return buffersDone_.load(); }
    // Sequence buffers in the driver's queue or being filled: handed in and not yet back. A driver whose
    // queue has run dry drops the field, so a test that steps the card waits for this to recover.
    uint32_t DriverBuffersHeld() const { return buffersHeld_.load(); }

private:
    friend class CaptureWindowHost;
    struct Buffer;
    struct Notice {
        bool error;
        uint32_t id;
        std::string text;
    };

    bool Alive() const { return !destroyed_; }
    uint32_t OutputType() const;
    uint32_t VideoStandard() const;
    bool PrimeSize();
    // frameInterval: the sequence's microseconds per frame (0 for every field).
    bool BeginStream(bool writeStream, uint32_t frameInterval, uint32_t* status);
    bool GrabInto(uint32_t type, std::vector<uint8_t>& out, uint32_t* used);
    void Queue(bool error, uint32_t id, const std::string& text);
    void PostDrain();
    void RunSequence();
    void OnDriverMessage(uint32_t message, uint32_t parameter);
    bool ConfirmStart();
    void PreviewTick();
    void UpdateWidgetRect();
    VideoFormat FileFormat() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<CaptureWindowHost> host_;
    // A child of the panel it was made for: gone with that panel when the window it belongs to closes first.
    QPointer<QWidget> widget_;
    std::vector<QPointer<QWidget>> ancestors_; // the panel and the windows it is in
    QTimer* previewTimer_ = nullptr;
    uint32_t token_ = 0;
    bool destroyed_ = false;
    bool connected_ = false;
    bool overlay_ = false, preview_ = false;
    uint32_t previewMs_ = 66;

    VideoFormat format_;
    WaveFormat audio_;
    CaptureParms parms_;
    std::string captureFile_;
    StatusFn statusFn_;
    ErrorFn errorFn_;
    std::string statusText_;
    uint32_t lastError_ = 0;
    uint32_t primedWidth_ = 0, primedHeight_ = 0;

    // The last grabbed picture: its format and bytes.
    VideoFormat grabFormat_;
    std::vector<uint8_t> grab_;

    // Driver entries, one at a time.
    std::mutex entryMu_;

    // Notifications on their way to the owner's thread.
    std::mutex noticeMu_;
    std::condition_variable noticeCv_; // a notice queued or the sequence ended: the waiting thread wakes
    QEventLoop* endLoop_ = nullptr;    // the owner's thread waiting for the end in its events: told to quit
    uint64_t noticesQueued_ = 0;
    std::deque<Notice> notices_;
    bool drainPosted_ = false;

    // The running sequence or single-frame capture.
    std::unique_ptr<SequenceCapture> seq_;
    std::unique_ptr<AudioFeed> inputAudio_;
    AudioFeed* audioOverride_ = nullptr;
    uint64_t maxFileBytes_ = 0;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::thread worker_;
    std::atomic<bool> capturing_{false};
    std::atomic<bool> stopRequested_{false}, abortRequested_{false};
    std::atomic<bool> sequenceOk_{false};
    std::atomic<uint32_t> lostFields_{0};
    std::atomic<uint64_t> buffersDone_{0};
    std::atomic<uint32_t> buffersHeld_{0};
    bool singleOpen_ = false;
    // Buffers the driver handed back, in order (tokens), for the sequence. It is woken when
    // `doneBatch_` of them wait (or on a stop); otherwise it looks every kDoneWaitMs.
    std::mutex doneMu_;
    std::condition_variable doneCv_;
    std::deque<uint32_t> done_;
    size_t doneBatch_ = 1;
    // A snapshot of the sequence's status for GetStatus while the worker runs.
    mutable std::mutex statusMu_;
    CaptureStatus seqStatus_;
};

} // namespace vistrel::vfw
