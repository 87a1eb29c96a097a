// The binding of the probe library's thirteen exports. This is the only file of the settings object
// that names them, so the library is linked in one place.
#include "core/main_info.h"

#include "hwprobe/hwprobe.h"

namespace vistrel::appcore {

namespace {

const THardwareProbes& LibraryProbes() {
    static const THardwareProbes probes{
        &GetWINDOWSOSCode,
        {&IsK100, &IsK200, &IsK300, &IsK300Ultra, &IsK300M, &IsK300X, &IsK400, &IsK500, &IsK600, &IsK700,
         &IsK700Ultra, &IsK800},
    };
    return probes;
}

const THardwareProbes*& Installed() {
    static const THardwareProbes* installed = nullptr;
    return installed;
}

} // namespace

const THardwareProbes& HardwareProbes() {
    return Installed() ? *Installed() : LibraryProbes();
}

void SetHardwareProbes(const THardwareProbes* probes) {
    Installed() = probes;
}

} // namespace vistrel::appcore
