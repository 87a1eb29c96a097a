// What the capture driver needs of the machine it runs on besides the display hardware (platform/ddraw):
// the capture device (field clock, shared capture block, frame signal), the video-port device with the
// graphics chip's register window (whose I2C pins reach the decoder), and the list of display devices.
//
// The library reaches the hardware only through this interface. The one implementation in the library drives
// the virtual card (zovacap_simcard.cpp); tests may install another before the first entry is used.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vistrel::zovacap {

// The graphics chip's register window, byte- and word-addressed from its start.
class RegisterWindow;

// The capture device (one open handle).
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    // The model probe: model tag (first character in the most significant byte), an address naming the
    // chip's register window, a reserved word, and the value entry 9 returns. False: no answer.
    virtual bool Probe(uint32_t answer[4], std::shared_ptr<RegisterWindow>* window) = 0;
    // Begins a stream; the device calls frameSignal once per captured field (after the picture is in
    // video memory and word 2 holds the new counter) until EndStream. `wantsField` tells which fields the
    // stream needs at their own time (a device may hold back one it does not need, to come with the
    // next). Returns the shared capture block (8 words: 0 and 1 the field-buffer offsets, 2 the field
    // counter, 5 the delivered count), or null.
    virtual std::atomic<uint32_t>* BeginStream(std::function<void()> frameSignal,
                                               std::function<bool(uint32_t)> wantsField) = 0;
    virtual void EndStream() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Any code the library does not handle itself: a status word.
    virtual uint32_t Forward(uint32_t code) = 0;
};

// The graphics chip's register window, byte- and word-addressed from its start.
class RegisterWindow {
public:
    virtual ~RegisterWindow() = default;
    virtual uint8_t Read8(uint32_t offset) = 0;
    virtual void Write8(uint32_t offset, uint8_t value) = 0;
    virtual uint32_t Read32(uint32_t offset) = 0;
};

struct DisplayDeviceInfo {
    std::string name;        // "\\.\DISPLAY1"
    std::string description; // "ZOVA K400 …"
};

// The capture side of the chip's video port: where in video memory it writes the fields.
struct VideoPortProgram {
    uint32_t offset[2] = {0, 0};
    uint32_t pitch[2] = {1440, 1440};
    int surfaces = 2;
    int width = 720; // pixels per line: 720 >> prescale shift
    int lines = 288; // lines per field
    bool interleave = false;
};

class Machine {
public:
    virtual ~Machine() = default;
    virtual std::unique_ptr<CaptureDevice> OpenCaptureDevice() = 0;
    // The video-port device's control 1: the register window of a display device; null when it cannot
    // be opened or does not answer.
    virtual std::shared_ptr<RegisterWindow> RegisterWindowFor(const std::string& displayDevice) = 0;
    virtual std::vector<DisplayDeviceInfo> DisplayDevices() = 0;

    virtual bool StartVideoPort(const VideoPortProgram& program) = 0;
    virtual void StopVideoPort() = 0;
    virtual uint32_t VideoMemorySize() = 0;
    // Video memory is written by the card while the capture threads read it: only through these.
    // `rows` rows of `rowBytes`, `pitch` apart, packed into `dst`: one picture taken whole; a row that
    // reaches past video memory reads as zeros.
    virtual void ReadVideoRows(uint32_t offset, uint32_t pitch, uint32_t rowBytes, uint32_t rows,
                               uint8_t* dst) = 0;
    virtual uint32_t ReadVideoWord(uint32_t offset) = 0;
    virtual void WriteVideoWord(uint32_t offset, uint32_t value) = 0;
};

// The machine in force: the virtual card unless SetMachine installed another. Not thread-safe against
// entries in progress: install before the first entry is called.
Machine& CurrentMachine();
void SetMachine(std::shared_ptr<Machine> machine);
// The virtual card's machine (made on first use).
std::shared_ptr<Machine> SimcardMachine();

} // namespace vistrel::zovacap
