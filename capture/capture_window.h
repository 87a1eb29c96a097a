// The capture window's requests as the capture engine uses them, one virtual per request. The engine
// talks to the window only through this, so the platform's capture service plugs in behind it; every
// request answers false when the window is gone, as a request to a destroyed window fails.
#pragma once

#include "platform/vfw/formats.h"
#include "platform/vfw/sequence_capture.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vistrel::capture {

class TCapWindow {
public:
    // Status and error notifications reach the engine on the user-interface thread.
    using StatusFn = std::function<bool(uint32_t id, const std::string& text)>;
    using ErrorFn = std::function<bool(uint32_t id, const std::string& text)>;

    virtual ~TCapWindow() = default;

    virtual bool IsWindow() = 0;
    // The driver description of index 0..9 (name up to 160, version up to 80 characters).
    virtual bool DriverDescription(uint32_t index, std::string& name, std::string& version) = 0;
    virtual bool DriverConnect(uint32_t index) = 0;
    virtual bool DriverDisconnect() = 0;
    virtual bool GetStatus(vfw::CaptureStatus& status) = 0;
    // Places the window in its parent (the video panel).
    virtual void Move(int x, int y, int width, int height) = 0;
    // An empty function removes the callback.
    virtual bool SetStatusCallback(StatusFn fn) = 0;
    virtual bool SetErrorCallback(ErrorFn fn) = 0;
    virtual bool SetOverlay(bool on) = 0;
    virtual bool SetVideoFormat(const std::vector<uint8_t>& format) = 0;
    virtual bool GetVideoFormat(std::vector<uint8_t>& format) = 0;
    // The driver's own format dialog; true when the user chose a format.
    virtual bool VideoFormatDialog() = 0;
    virtual bool SetAudioFormat(const vfw::WaveFormat& format) = 0;
    virtual bool GetAudioFormat(vfw::WaveFormat& format) = 0;
    virtual bool GrabFrameNoStop() = 0;
    // Saves the grabbed frame as a bitmap (stored name, mapped by the window).
    virtual bool SaveDib(const std::string& file) = 0;
    virtual bool SetSequenceSetup(const vfw::CaptureParms& parms) = 0;
    virtual bool SetCaptureFile(const std::string& file) = 0;
    // Starts the sequence; with yield on it returns at once and the sequence runs on.
    virtual bool Sequence() = 0;
    virtual bool Stop() = 0;
    virtual bool SingleFrameOpen() = 0;
    virtual bool SingleFrame() = 0;
    virtual bool SingleFrameClose() = 0;
    // The text of the last status notification.
    virtual std::string StatusText() = 0;
};

} // namespace vistrel::capture
