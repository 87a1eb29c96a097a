// Real hardware: an adapter of the Linux I2C subsystem (/dev/i2c-N, module i2c-dev).
#include "platform/i2cport/i2cport.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vistrel::i2cport {

LinuxI2cBus::~LinuxI2cBus() {
    if (fd_ >= 0) ::close(fd_);
}

bool LinuxI2cBus::Open(const std::string& device, std::string* err) {
    fd_ = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        if (err) *err = "cannot open " + device + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool LinuxI2cBus::Transfer(uint8_t address, const uint8_t* out, size_t outLen, uint8_t* in, size_t inLen) {
    if (inLen) std::memset(in, 0xFF, inLen);
    if (fd_ < 0) return false;
    // The bus speaks 8-bit addresses; the kernel wants the 7-bit form.
    const uint16_t addr7 = address >> 1;
    i2c_msg msgs[2];
    int count = 0;
    if (outLen || !inLen) // a zero-length write is the presence test (quick write)
        msgs[count++] = {addr7, 0, static_cast<uint16_t>(outLen), const_cast<uint8_t*>(out)};
    if (inLen) msgs[count++] = {addr7, I2C_M_RD, static_cast<uint16_t>(inLen), in};
    i2c_rdwr_ioctl_data data{msgs, static_cast<uint32_t>(count)};
    if (::ioctl(fd_, I2C_RDWR, &data) < 0) {
        if (inLen) std::memset(in, 0xFF, inLen);
        return false;
    }
    return true;
}

} // namespace vistrel::i2cport
