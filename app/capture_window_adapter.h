// The capture engine's view of the platform's capture window: every request of the engine's interface
// forwarded to the one vfw::CaptureWindow that lives in the video panel.
#pragma once

#include "capture/capture_window.h"
#include "platform/vfw/capture_window.h"

#include <memory>

// Only a pointer to the panel is passed in this header, so the bare declaration is enough.
class QWidget;

namespace vistrel::app {

// Keeps no capture state of its own: results and output arguments come straight from the platform
// window. The engine holds it only as a plain TCapWindow pointer, so the owner must clear that
// pointer before destroying the adapter, as DestroyCaptureWindow does.
class TVfwCaptureWindow final : public capture::TCapWindow {
public:
    // Creates the capture window as a child of the video panel (null: headless).
    explicit TVfwCaptureWindow(QWidget* videoPanel);
    // Calls Destroy on the window explicitly, before the member that owns it is released.
    ~TVfwCaptureWindow() override;

    // For the wiring code, which needs the widget itself to repaint or return it. The reference is
    // valid only as long as this adapter exists.
    vfw::CaptureWindow& Window() { return *window_; }

    bool IsWindow() override { return window_->IsWindow(); }
    bool DriverDescription(uint32_t index, std::string& name, std::string& version) override {
        return window_->DriverDescription(index, name, version);
    }
    bool DriverConnect(uint32_t index) override { return window_->DriverConnect(index); }
    bool DriverDisconnect() override { return window_->DriverDisconnect(); }
    bool GetStatus(vfw::CaptureStatus& status) override { return window_->GetStatus(status); }
    void Move(int x, int y, int width, int height) override { window_->Move(x, y, width, height); }
    // The callback arrives by value and is moved on, which saves a second copy of whatever it
    // holds.
    bool SetStatusCallback(StatusFn fn) override { return window_->SetStatusCallback(std::move(fn)); }
    bool SetErrorCallback(ErrorFn fn) override { return window_->SetErrorCallback(std::move(fn)); }
    bool SetOverlay(bool on) override { return window_->SetOverlay(on); }
    bool SetVideoFormat(const std::vector<uint8_t>& format) override {
        return window_->SetVideoFormat(format);
    }
    bool GetVideoFormat(std::vector<uint8_t>& format) override { return window_->GetVideoFormat(format); }
    bool VideoFormatDialog() override { return window_->VideoFormatDialog(); }
    bool SetAudioFormat(const vfw::WaveFormat& format) override { return window_->SetAudioFormat(format); }
    bool GetAudioFormat(vfw::WaveFormat& format) override { return window_->GetAudioFormat(format); }
    bool GrabFrameNoStop() override { return window_->GrabFrameNoStop(); }
    bool SaveDib(const std::string& file) override { return window_->SaveDib(file); }
    bool SetSequenceSetup(const vfw::CaptureParms& parms) override {
        return window_->SetSequenceSetup(parms);
    }
    bool SetCaptureFile(const std::string& file) override { return window_->SetCaptureFile(file); }
    bool Sequence() override { return window_->Sequence(); }
    bool Stop() override { return window_->Stop(); }
    bool SingleFrameOpen() override { return window_->SingleFrameOpen(); }
    bool SingleFrame() override { return window_->SingleFrame(); }
    bool SingleFrameClose() override { return window_->SingleFrameClose(); }
    std::string StatusText() override { return window_->StatusText(); }

private:
    // Filled in the constructor and never reset, so the forwarding methods use it without a null
    // test. It also makes the adapter impossible to copy, which keeps one owner for each window.
    std::unique_ptr<vfw::CaptureWindow> window_;
};

} // namespace vistrel::app
