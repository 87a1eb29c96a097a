#include "platform/i2cport/i2cport.h"

#include "platform/prefix/prefix.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>

namespace vistrel::i2cport {

Setting ParseSetting(std::string_view text) {
    Setting s;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto eq = line.find('=');
        if (eq == std::string::npos || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        auto trim = [](std::string& t) {
            t.erase(0, t.find_first_not_of(" \t"));
            t.erase(t.find_last_not_of(" \t") + 1);
        };
        trim(key);
        trim(value);
        if (key == "backend") s.backend = value;
        if (key == "device") s.device = value;
    }
    return s;
}

namespace {

// A bus with nothing on it: what the entries talk to when no backend can be reached, so that every chip
// simply counts as absent instead of the program failing in the library.
class EmptyBus final : public Bus {
public:
    bool Transfer(uint8_t, const uint8_t*, size_t, uint8_t* in, size_t inLen) override {
        if (inLen) std::memset(in, 0xFF, inLen);
        return false;
    }
};

Setting ReadSetting() {
    std::string text;
    if (!prefix::ReadWholeFile(prefix::Root() / "i2cport.ini", text)) return {};
    return ParseSetting(text);
}

EmptyBus emptyBus;
std::atomic<Bus*> virtualBus{nullptr};

struct Backend {
    bool useVirtual = true;
    std::unique_ptr<LinuxI2cBus> linux;
    std::string name = "virtual";
};

Backend& TheBackend() {
    static Backend backend = [] {
        Backend b;
        Setting s = ReadSetting();
        if (s.backend == "i2c-dev") {
            b.useVirtual = false;
            b.name = "i2c-dev:" + s.device;
            auto bus = std::make_unique<LinuxI2cBus>();
            std::string err;
            if (bus->Open(s.device, &err))
                b.linux = std::move(bus);
            else
                b.name += " (" + err + ")";
        }
        return b;
    }();
    return backend;
}

// The virtual card lives in its own library; it installs its bus through SetVirtualBus when it is created.
// A process that never created it (a tool that only loads this library) gets it loaded here.
Bus* LoadVirtualCard() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (virtualBus.load()) return;
        void* lib = dlopen("libvistrel_simcard.so", RTLD_NOW | RTLD_GLOBAL);
        if (!lib) return;
        using AttachFn = void (*)();
        if (auto attach = reinterpret_cast<AttachFn>(dlsym(lib, "VistrelSimcardAttach"))) attach();
    });
    return virtualBus.load();
}

} // namespace

void SetVirtualBus(Bus* bus) {
    virtualBus.store(bus);
}

Bus& CurrentBus() {
    Backend& b = TheBackend();
    if (!b.useVirtual) return b.linux ? static_cast<Bus&>(*b.linux) : emptyBus;
    if (Bus* bus = virtualBus.load()) return *bus;
    if (Bus* bus = LoadVirtualCard()) return *bus;
    return emptyBus;
}

std::string BackendName() {
    return TheBackend().name;
}

} // namespace vistrel::i2cport

using vistrel::i2cport::CurrentBus;

namespace {

uint8_t WriteByte(uint8_t address, uint8_t subaddress, uint8_t value) {
    const uint8_t out[2] = {subaddress, value};
    return CurrentBus().Transfer(address, out, 2, nullptr, 0) ? 1 : 0;
}

uint8_t ReadByte(uint8_t address, uint8_t subaddress) {
    uint8_t value = 0xFF;
    CurrentBus().Transfer(address, &subaddress, 1, &value, 1);
    return value;
}

uint8_t Read(uint8_t address) {
    uint8_t value = 0xFF;
    CurrentBus().Transfer(address, nullptr, 0, &value, 1);
    return value;
}

uint8_t Write(uint8_t address, uint8_t value) {
    return CurrentBus().Transfer(address, &value, 1, nullptr, 0) ? 1 : 0;
}

uint8_t Detect(uint8_t address) {
    return CurrentBus().Transfer(address, nullptr, 0, nullptr, 0) ? 1 : 0;
}

} // namespace

// The two families of entries of the original library differ only in how they reach the hardware; here
// both reach the same backend.
extern "C" {
uint8_t WriteI2CByte9X(uint8_t a, uint8_t s, uint8_t v) {
    return WriteByte(a, s, v);
}
uint8_t ReadI2CByte9X(uint8_t a, uint8_t s) {
    return ReadByte(a, s);
}
uint8_t ReadI2C9X(uint8_t a) {
    return Read(a);
}
uint8_t WriteI2C9X(uint8_t a, uint8_t v) {
    return Write(a, v);
}
uint8_t DetectI2CDevice9X(uint8_t a) {
    return Detect(a);
}
uint8_t WriteI2CByteNT(uint8_t a, uint8_t s, uint8_t v) {
    return WriteByte(a, s, v);
}
uint8_t ReadI2CByteNT(uint8_t a, uint8_t s) {
    return ReadByte(a, s);
}
uint8_t ReadI2CNT(uint8_t a) {
    return Read(a);
}
uint8_t WriteI2CNT(uint8_t a, uint8_t v) {
    return Write(a, v);
}
uint8_t DetectI2CDeviceNT(uint8_t a) {
    return Detect(a);
}
}
