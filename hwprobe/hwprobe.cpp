// The exported functions. Nothing here keeps state; every call looks again.
#include "hwprobe.h"

#include "probe_core.h"

#include <cerrno>
#include <cstdlib>

namespace {

// index: the row of kChipProbes, which is also the order in which the settings object asks.
int Probe(size_t index) {
    const auto& row = vistrel::hwprobe::kChipProbes[index];
    try {
        return vistrel::hwprobe::PciDevicePresent(row.vendor, row.device) ? 1 : 0;
    } catch (...) { // nothing may cross the C boundary
        return 0;
    }
}

} // namespace

extern "C" {

int GetWINDOWSOSCode(void) {
    // $VISTREL_OS_CODE stands in for another system's answer (the virtual card and tests use it to
    // run the 9x or server paths); anything but a whole number is ignored.
    if (const char* forced = std::getenv("VISTREL_OS_CODE"); forced && *forced) {
        errno = 0;
        char* end = nullptr;
        long v = std::strtol(forced, &end, 10);
        if (errno == 0 && *end == '\0' && v >= -1000 && v <= 1000) return static_cast<int>(v);
    }
    try {
        return vistrel::hwprobe::OsCodeFromVersion(vistrel::hwprobe::QueryVersion());
    } catch (...) {
        return 0;
    }
}

int IsK100(void) {
    return Probe(0);
}
int IsK200(void) {
    return Probe(1);
}
int IsK300(void) {
    return Probe(2);
}
int IsK300Ultra(void) {
    return Probe(3);
}
int IsK300M(void) {
    return Probe(4);
}
int IsK300X(void) {
    return Probe(5);
}
int IsK400(void) {
    return Probe(6);
}
int IsK500(void) {
    return Probe(7);
}
int IsK600(void) {
    return Probe(8);
}
int IsK700(void) {
    return Probe(9);
}
int IsK700Ultra(void) {
    return Probe(10);
}
int IsK800(void) {
    return Probe(11);
}

} // extern "C"
