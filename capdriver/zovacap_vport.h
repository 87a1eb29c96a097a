// The driver's video path: which display device the card drives, the graphics chip's register window and
// the I2C bus bit-banged through two of its CRTC registers, the video decoder on that bus, and the
// DirectDraw-style set-up that brings the decoder's fields into a video-port surface and shows them in the
// capture window through a colour-keyed overlay.
//
// Threads: everything here runs on the host's thread (the entries), except ReadPicture, FindField and
// Surfaces, which the capture threads call while a stream runs; the video port's surfaces carry their
// own locks.
#pragma once

#include "capdriver/zovacap.h"
#include "capdriver/zovacap_capture.h"
#include "capdriver/zovacap_machine.h"
#include "platform/ddraw/ddraw.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vistrel::zovacap {

// A model tag from four characters, the first in the most significant byte.
constexpr uint32_t ModelTag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

struct ModelChoice {
    int32_t tag = -1;                            // −1: unknown
    uint8_t readRegister = 0, writeRegister = 0; // 0: no I2C register pair
    bool k20 = false;                            // "K20 ": K200 decoder values and line offsets
    bool third = false;                          // "K70U", "K80 ": the third decoder
};
ModelChoice ChooseModel(uint32_t tag);

// The host's services, shared between the entries and the capture threads.
class HostLink {
public:
    void Connect(const ZovaCapHostServices* services);
    void SetCallbackEnabled(bool on) { callbackOn_ = on; }
    void Callback(uint32_t message, uint32_t parameter);
    bool WindowClientRect(uint32_t window, ZovaCapRect* client);
    bool WindowMonitor(uint32_t window, std::string* name, ZovaCapRect* monitor);
    void PaintWindow(uint32_t window, const std::vector<ZovaCapFill>& fills,
                     const std::vector<const char*>& lines);
    void MessageBox(const char* text, const char* caption, uint32_t flags);

private:
    std::mutex mutex_;
    ZovaCapHostServices services_{};
    std::atomic<bool> callbackOn_{true};
};

// The CRTC index/data ports of the register window; extended registers are unlocked before each access.
class Crtc {
public:
    void Attach(std::shared_ptr<RegisterWindow> window, bool secondUnit);
    bool Attached() const { return window_ != nullptr; }
    uint8_t Read(uint8_t index);
    void Write(uint8_t index, uint8_t value);
    RegisterWindow* Window() const { return window_.get(); }

private:
    void Select(uint8_t index);
    std::shared_ptr<RegisterWindow> window_;
    uint32_t indexPort_ = 0x6013D4;
};

// The I2C master bit-banged over the chip's pins: the write register carries clock (bit 5), data (bit 4)
// and bit 0 always 1; the read register shifted right by 2 gives clock (bit 0) and data (bit 1).
class I2cBitBang {
public:
    explicit I2cBitBang(Crtc& crtc) : crtc_(crtc) {}
    void SetRegisters(uint8_t readRegister, uint8_t writeRegister) {
        read_ = readRegister;
        write_ = writeRegister;
    }
    bool Usable() const { return write_ != 0 && crtc_.Attached(); }
    void WriteRegister(uint8_t address, uint8_t reg, uint8_t value);
    uint8_t ReadRegister(uint8_t address, uint8_t reg);
    bool Present(uint8_t address);

private:
    void Lines(int clock, int data);
    int ClockLevel();
    int DataLevel();
    void WaitClock(int polls);
    void Start(int polls = 64);
    void Stop();
    void ByteOut(uint8_t byte, int polls = 64);
    bool Acknowledge(int polls = 63);
    uint8_t ByteIn();

    Crtc& crtc_;
    uint8_t read_ = 0, write_ = 0;
};

class VideoPath {
public:
    explicit VideoPath(HostLink& host);
    ~VideoPath();

    // Library load: the display device table, "CardNum", the register window.
    void LoadDisplays();
    const std::string& CurrentDevice() const { return currentDevice_; }
    int DisplayCount() const { return displayCount_; }
    // The display device context of the current device (open / close).
    bool CreateDeviceContext();
    void DeleteDeviceContext() { dcOpen_ = false; }
    bool HasDeviceContext() const { return dcOpen_; }

    void SetModel(const ModelChoice& model);
    const ModelChoice& Model() const { return model_; }
    void SetScanLines(int32_t filter, int32_t offset) {
        scanLineFilter_ = filter;
        scanLineOffset_ = offset;
    }
    int32_t ScanLineOffset() const { return scanLineOffset_; }

    // The decoder (entries 3, 12, 21, 22).
    bool FindDecoder();
    uint8_t DecoderAddress() const { return decoderAddress_; }
    uint8_t ReadDecoder(uint8_t reg);
    void WriteDecoder(uint8_t reg, uint8_t value);
    bool SetAttribute(uint16_t attribute, uint8_t value);
    void DecoderOutputOff();
    void DecoderStartup();

    // DirectDraw and the video port (entries 13–20).
    bool InitDirectDraw(bool quiet);
    bool CreateVideoPort();
    bool StartVideoPort(uint16_t sizeCode);
    bool StopVideoPort();
    void Release();
    bool HideOverlay();
    bool PlaceOverlay(uint32_t window);
    bool CheckSurfaces(uint32_t window);
    void SetWindow(uint32_t window) {
        if (window != 0) window_ = window;
    }
    uint32_t Window() const { return window_; }
    // Begin stream: a changed NOOV recreates the target surface with the other kind.
    void RecheckNoOverlay();
    // Follows the video window to the display it is on; true when the path is usable afterwards.
    void FollowWindow();

    // For the capture threads.
    bool HasSurface() const { return programmed_ && port_ != nullptr && target_ != nullptr; }
    bool SurfaceLost() const;
    void Surfaces(SurfacePlace out[2]) const;
    void ReadPicture(uint32_t offset, uint32_t pitch, uint32_t rowBytes, uint32_t rows, uint8_t* dst);
    // The single grab's field finding: marks both buffers, waits for the port to write one; returns the
    // parity of the complete field.
    uint32_t FindCompleteField();
    uint32_t ColourKey() const { return colourKey_; }
    uint16_t LastSizeCode() const { return lastSize_; }
    // For tests: the overlay's source rectangle of the last placing.
    ddraw::Rect LastSource() const { return lastSource_; }
    // What the video port was made with: its output format, the half line, a connection without VREF.
    const ddraw::PixelFormat& OutputFormat() const { return outputFormat_; }
    bool HalfLine() const { return halfLine_; }
    bool DiscardsVref() const { return discardsVref_; }

private:
    bool NoOverlaySetting() const;
    bool CreateTargetSurface(bool noOverlay);
    void WriteNvidiaValue(bool noOverlay, bool create);

    HostLink& host_;
    Crtc crtc_;
    I2cBitBang i2c_{crtc_};
    ModelChoice model_;
    int32_t scanLineFilter_ = 0, scanLineOffset_ = 0;
    uint8_t decoderAddress_ = 0x48;

    struct DisplayEntry {
        std::string name, description;
    };
    std::array<DisplayEntry, 8> table_{};
    int displayCount_ = 0;
    std::string currentDevice_;
    bool dcOpen_ = false;
    uint32_t window_ = 0;

    std::unique_ptr<ddraw::DirectDraw> dd_, otherUnit_;
    ddraw::VideoPortContainer* container_ = nullptr;
    std::shared_ptr<ddraw::Clipper> clipper_;
    std::unique_ptr<ddraw::VideoPort> port_;
    std::shared_ptr<ddraw::Surface> primary_, target_;
    bool noOverlay_ = false;
    ddraw::PixelFormat outputFormat_ = ddraw::FourCCFormat(ddraw::kFourCCUYVY);
    bool halfLine_ = false, discardsVref_ = false;
    uint32_t fieldHeight_ = 288;
    bool standard525_ = false;
    uint32_t colourKey_ = 0;
    uint16_t lastSize_ = 0xFFFF;
    bool frameSize_ = false;
    uint32_t prescaleWidth_ = 720, cropLeft_ = 0, cropTop_ = 0, bottomLine_ = 0;
    ddraw::Rect lastSource_{};
    // The capture side of the port: the two surfaces in the card's video memory.
    VideoPortProgram program_;
    bool programmed_ = false;
};

} // namespace vistrel::zovacap
