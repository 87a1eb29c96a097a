// The logic behind the probe library's exports, kept apart so that it can be tested as plain functions.
// Not exported from libhwprobe.so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vistrel::hwprobe {

// What the operating system's version query reports.
struct VersionRecord {
    bool queried = false;    // false: both the extended and the plain query failed
    bool extended = false;   // the extended record (with the product type) was available
    uint32_t platformId = 0; // 0 Win32s, 1 9x family, 2 NT family
    uint32_t major = 0;
    uint32_t minor = 0;
    uint8_t productType = 0; // extended record only: 1 workstation, 2 domain controller, 3 server
    // Plain record only: the "ProductType" text of the product options key, when it could be read.
    std::optional<std::string> productTypeText;
};

// The operating-system code 0-6 for a version record.
int OsCodeFromVersion(const VersionRecord& v);

// The version record this machine reports. There is no Windows version service on Linux: see the
// definition for the answer chosen and why.
VersionRecord QueryVersion();

// The folder listing the PCI devices: $VISTREL_PCI_ROOT when set (the virtual card and the tests lay
// out a tree of their own there), else /sys/bus/pci/devices.
std::string PciRoot();

// True when a device with this vendor and device id is in the PCI list. Entries whose files are
// missing or unreadable are skipped.
bool PciDevicePresent(uint16_t vendor, uint16_t device);

// The probes in the order the settings object asks them.
struct ChipProbe {
    const char* function;
    uint16_t vendor;
    uint16_t device;
};
// clang-format off
inline constexpr ChipProbe kChipProbes[] = {
    // function       vendor  device
    {"IsK100",       0x12D2, 0x0018},
    {"IsK200",       0x10DE, 0x0020},
    {"IsK300",       0x10DE, 0x0028},
    {"IsK300Ultra",  0x10DE, 0x0029},
    {"IsK300M",      0x10DE, 0x002D},
    {"IsK300X",      0x10DE, 0x00A0},
    {"IsK400",       0x10DE, 0x0100},
    {"IsK500",       0x10DE, 0x0101},
    {"IsK600",       0x10DE, 0x0110},
    {"IsK700",       0x10DE, 0x0150},
    {"IsK700Ultra",  0x10DE, 0x0152},
    {"IsK800",       0x10DE, 0x0200},
};
// clang-format on

} // namespace vistrel::hwprobe
