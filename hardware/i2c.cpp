/*
 * Binds the I2C entry points from a shared library at run time and probes for a device through
 * them. Load sets the function pointers all together, or nulls them all when one name is missing;
 * Detect needs a successful Load first.
 */
#include "hardware/i2c.h"

#include "core/main_info.h"

#include <dlfcn.h>

#include <atomic>

namespace vistrel::hardware {
namespace {
std::atomic<const char*> libraryName{kI2cLibraryName};
}

void SetI2cLibraryNameForTesting(const char* name) {
    // Only the pointer is kept, so the string must outlive later Load calls; null restores the
    // default.
    libraryName.store(name ? name : kI2cLibraryName);
}

} // namespace vistrel::hardware

bool TI2C::Load() {
    Loaded = 0;
    Module = dlopen(vistrel::hardware::libraryName.load(), RTLD_NOW | RTLD_GLOBAL);
    if (!Module) return false;
    const uint8_t kind = MainInfo ? MainInfo->OSKind : 7;
    // Kinds 3 to 6 take the NT names; without MainInfo the kind is 7, which takes the 9X ones.
    const bool nt = kind >= 3 && kind <= 6;
    auto entry = [&](const char* nt9x, const char* ntName) { return dlsym(Module, nt ? ntName : nt9x); };
    WriteI2CByte = reinterpret_cast<TWriteI2CByte>(entry("WriteI2CByte9X", "WriteI2CByteNT"));
    ReadI2CByte = reinterpret_cast<TReadI2CByte>(entry("ReadI2CByte9X", "ReadI2CByteNT"));
    ReadI2C = reinterpret_cast<TReadI2C>(entry("ReadI2C9X", "ReadI2CNT"));
    WriteI2C = reinterpret_cast<TWriteI2C>(entry("WriteI2C9X", "WriteI2CNT"));
    DetectI2CDevice = reinterpret_cast<TDetectI2CDevice>(entry("DetectI2CDevice9X", "DetectI2CDeviceNT"));
    if (!WriteI2CByte || !ReadI2CByte || !ReadI2C || !WriteI2C || !DetectI2CDevice) {
        // Calling through a half-bound record would crash; keep it unusable instead.
        WriteI2CByte = nullptr;
        ReadI2CByte = nullptr;
        ReadI2C = nullptr;
        WriteI2C = nullptr;
        DetectI2CDevice = nullptr;
        return false;
    }
    Loaded = 1;
    return true;
}

bool TI2C::Detect() {
    if (!DetectI2CDevice) return false;
    // Up to five tries; the first nonzero answer ends them.
    for (int i = 0; i < 5; ++i)
        if (DetectI2CDevice(Address) != 0) return true;
    return false;
}
