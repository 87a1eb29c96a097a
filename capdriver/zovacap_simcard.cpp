// The machine the driver runs on by default: the virtual card of this process.
#include "capdriver/zovacap_machine.h"

#include "simcard/capture_device.h"
#include "simcard/card.h"

#include <mutex>

namespace vistrel::zovacap {
namespace {

// The one display this machine lists. RegisterWindowFor compares names exactly, so any other name,
// the empty one included, gets no register window.
constexpr const char* kCardDisplay = "\\\\.\\DISPLAY1";

// Passes register access on to the card's window. It holds a plain reference, so the card's window
// has to outlive the adapter.
class CardWindow final : public RegisterWindow {
public:
    explicit CardWindow(simcard::RegisterWindow& w) : window_(w) {}
    uint8_t Read8(uint32_t offset) override { return window_.Read8(offset); }
    void Write8(uint32_t offset, uint8_t value) override { window_.Write8(offset, value); }
    uint32_t Read32(uint32_t offset) override { return window_.Read32(offset); }

private:
    simcard::RegisterWindow& window_;
};

class CardCaptureDevice final : public CaptureDevice {
public:
    explicit CardCaptureDevice(simcard::CaptureDevice& device) : device_(device) {}
    // Ends a stream still running when the adapter goes. After EndStream the flag is clear, so the
    // device is not told twice.
    ~CardCaptureDevice() override {
        if (streaming_) device_.EndStream();
    }
    bool Probe(uint32_t answer[4], std::shared_ptr<RegisterWindow>* window) override {
        const simcard::ProbeAnswer a = device_.Probe();
        // The probe fails only when both the tag and the window are missing. A tag without a
        // window still succeeds, with answer[1] 0 and a null window.
        if (a.modelTag == 0 && a.window == nullptr) return false;
        answer[0] = a.modelTag;
        answer[1] = a.window != nullptr ? 0x6000000u : 0; // the window is named, not addressed, here
        answer[2] = a.reserved;
        answer[3] = a.word3;
        if (window != nullptr) *window = a.window ? std::make_shared<CardWindow>(*a.window) : nullptr;
        return true;
    }
    std::atomic<uint32_t>* BeginStream(std::function<void()> frameSignal,
                                       std::function<bool(uint32_t)> wantsField) override {
        simcard::CaptureBlock* block = device_.BeginStream(std::move(frameSignal), std::move(wantsField));
        if (block == nullptr) return nullptr;
        // Set only once a block came back, so a refused start leaves nothing for EndStream or the
        // destructor to end.
        streaming_ = true;
        return block->word;
    }
    void EndStream() override {
        if (streaming_) device_.EndStream();
        streaming_ = false;
    }
    void Start() override { device_.Start(); }
    void Stop() override { device_.Stop(); }
    uint32_t Forward(uint32_t code) override { return device_.Forward(code); }

private:
    simcard::CaptureDevice& device_;
    bool streaming_ = false;
};

class CardMachine final : public Machine {
public:
    std::unique_ptr<CaptureDevice> OpenCaptureDevice() override {
        simcard::CaptureDevice& device = simcard::Card::Instance().Capture();
        // A device that is open already is shared rather than opened again, and the adapter does
        // not close it when it goes.
        if (!device.IsOpen() && !device.Open()) return nullptr;
        return std::make_unique<CardCaptureDevice>(device);
    }
    std::shared_ptr<RegisterWindow> RegisterWindowFor(const std::string& displayDevice) override {
        if (displayDevice != kCardDisplay) return nullptr;
        return std::make_shared<CardWindow>(simcard::Card::Instance().Window());
    }
    std::vector<DisplayDeviceInfo> DisplayDevices() override {
        // VideoPath::LoadDisplays looks for "ZOVA" in the description, so a card without a model
        // is listed but not taken as a capture card.
        const simcard::Model model = simcard::Card::Instance().GetModel();
        // The card's display unit is named after its model, as its display driver names it.
        std::string description =
            model == simcard::Model::None
                ? std::string("VGA compatible display adapter")
                : std::string("ZOVA ") + simcard::InfoOf(model).name + " Display Adapter";
        return {{kCardDisplay, description}};
    }
    bool StartVideoPort(const VideoPortProgram& p) override {
        // The card has a set-up type of its own, so a field added to VideoPortProgram reaches it
        // only if it is copied here too.
        simcard::VideoPort::Setup s;
        s.offset[0] = p.offset[0];
        s.offset[1] = p.offset[1];
        s.pitch[0] = p.pitch[0];
        s.pitch[1] = p.pitch[1];
        s.surfaces = p.surfaces;
        s.width = p.width;
        s.lines = p.lines;
        s.interleave = p.interleave;
        return simcard::Card::Instance().Port().Start(s);
    }
    void StopVideoPort() override { simcard::Card::Instance().Port().Stop(); }
    uint32_t VideoMemorySize() override { return simcard::VideoPort::kMemorySize; }
    void ReadVideoRows(uint32_t offset, uint32_t pitch, uint32_t rowBytes, uint32_t rows,
                       uint8_t* dst) override {
        simcard::Card::Instance().Port().ReadRows(offset, pitch, rowBytes, rows, dst);
    }
    uint32_t ReadVideoWord(uint32_t offset) override {
        return simcard::Card::Instance().Port().Read32(offset);
    }
    void WriteVideoWord(uint32_t offset, uint32_t value) override {
        simcard::Card::Instance().Port().Write32(offset, value);
    }
};

// Guards the installed pointer, not the calls made on the machine behind it.
std::mutex machineMutex;
std::shared_ptr<Machine>& Installed() {
    // Allocated once and not deleted, so it is still there for destructors that run at program
    // exit.
    static auto* machine = new std::shared_ptr<Machine>();
    return *machine;
}

} // namespace

std::shared_ptr<Machine> SimcardMachine() {
    static auto* machine = new std::shared_ptr<Machine>(std::make_shared<CardMachine>());
    return *machine;
}

// Falls back to the virtual card when nothing is installed. The reference does not keep the
// machine alive, so fetch it again for later work instead of storing it.
Machine& CurrentMachine() {
    std::lock_guard g(machineMutex);
    auto& m = Installed();
    if (!m) m = SimcardMachine();
    return *m;
}

// A null machine is allowed: the next CurrentMachine call then installs the virtual card again.
void SetMachine(std::shared_ptr<Machine> machine) {
    std::lock_guard g(machineMutex);
    Installed() = std::move(machine);
}

} // namespace vistrel::zovacap
