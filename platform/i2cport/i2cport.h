// libi2cport.so: the I2C access library of the card. The system binds its ten C entries by name (one byte
// per argument); this header is for the backends behind them and for code that installs a bus.
//
// The backend is chosen once per process from <prefix>/i2cport.ini:
//     backend=virtual            (default) the virtual card
//     backend=i2c-dev            a Linux I2C adapter
//     device=/dev/i2c-1          the adapter for i2c-dev
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" {
uint8_t WriteI2CByte9X(uint8_t address, uint8_t subaddress, uint8_t value);
uint8_t ReadI2CByte9X(uint8_t address, uint8_t subaddress);
uint8_t ReadI2C9X(uint8_t address);
uint8_t WriteI2C9X(uint8_t address, uint8_t value);
uint8_t DetectI2CDevice9X(uint8_t address);
uint8_t WriteI2CByteNT(uint8_t address, uint8_t subaddress, uint8_t value);
uint8_t ReadI2CByteNT(uint8_t address, uint8_t subaddress);
uint8_t ReadI2CNT(uint8_t address);
uint8_t WriteI2CNT(uint8_t address, uint8_t value);
uint8_t DetectI2CDeviceNT(uint8_t address);
}

namespace vistrel::i2cport {

// One bus transfer as the master performs it. `address` is the 8-bit write address (read/write bit clear).
//   out and in both empty:  START, address, STOP                        (presence test)
//   out only:               START, address, out..., STOP
//   in only:                START, address+1, in..., STOP              (read without subaddress)
//   out and in:             START, address, out..., START, address+1, in..., STOP
// Returns false when no device acknowledges the address; `in` then reads as 0xFF (the idle bus level).
// Implementations are safe to call from several threads.
class Bus {
public:
    virtual ~Bus() = default;
    virtual bool Transfer(uint8_t address, const uint8_t* out, size_t outLen, uint8_t* in, size_t inLen) = 0;
};

// The setting of i2cport.ini: lines "key=value"; lines starting with '#', ';' or '[' are skipped.
struct Setting {
    std::string backend = "virtual";
    std::string device = "/dev/i2c-0";
};
Setting ParseSetting(std::string_view text);

// The virtual card installs its bus here when it is created; nullptr removes it. When the virtual backend
// is in force and nothing is installed, the library loads the virtual card (libvistrel_simcard.so) itself.
void SetVirtualBus(Bus* bus);

// The bus the entries use (never null: a bus without devices when nothing can be reached).
Bus& CurrentBus();

// Which backend the setting chose, for diagnostics ("virtual" or "i2c-dev:/dev/i2c-1").
std::string BackendName();

// A Linux i2c-dev adapter as a Bus; Open() fails with a readable reason.
class LinuxI2cBus final : public Bus {
public:
    ~LinuxI2cBus() override;
    bool Open(const std::string& device, std::string* err);
    bool Transfer(uint8_t address, const uint8_t* out, size_t outLen, uint8_t* in, size_t inLen) override;

private:
    int fd_ = -1;
};

} // namespace vistrel::i2cport
