#include "probe_core.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

namespace vistrel::hwprobe {

namespace {

enum class Product { Workstation, Server, Other };

// NT family: only workstations and servers of versions 4 and 5 are known.
int NtCode(Product product, uint32_t major) {
    static constexpr struct {
        Product product;
        uint32_t major;
        int code;
    } kNtCodes[] = {
        // product            major code
        {Product::Workstation, 4, 3},
        {Product::Server, 4, 4},
        {Product::Workstation, 5, 5},
        {Product::Server, 5, 6},
    };
    for (const auto& row : kNtCodes)
        if (row.product == product && row.major == major) return row.code;
    return 0;
}

bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Reads a sysfs id file ("0x10de\n"). False when it cannot be read or holds no number.
bool ReadId(const std::string& file, unsigned long& out) {
    FILE* f = std::fopen(file.c_str(), "r");
    if (!f) return false;
    char buf[32] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    char* end = nullptr;
    unsigned long v = std::strtoul(buf, &end, 16);
    if (end == buf) return false;
    while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end) return false;
    out = v;
    return true;
}

} // namespace

int OsCodeFromVersion(const VersionRecord& v) {
    if (!v.queried) return 0;
    switch (v.platformId) {
    case 1: // 9x family
        return (v.major > 4 || (v.major == 4 && v.minor > 0)) ? 2 : 1;
    case 2: { // NT family
        Product product = Product::Other;
        if (v.extended) {
            if (v.productType == 1) product = Product::Workstation;
            if (v.productType == 3) product = Product::Server;
        } else if (v.productTypeText) {
            if (EqualNoCase(*v.productTypeText, "WINNT")) product = Product::Workstation;
            if (EqualNoCase(*v.productTypeText, "SERVERNT")) product = Product::Server;
        }
        return NtCode(product, v.major);
    }
    default: // Win32s or unknown
        return 0;
    }
}

VersionRecord QueryVersion() {
    // Linux has no Windows version service, so we report what the rest of the system should behave
    // like: an NT 5.1 workstation. That selects the NT entry points of the I2C library (which on Linux
    // are the ones that reach i2c-dev or the virtual card) and keeps the settings under
    // HKEY_CURRENT_USER, which matches a per-user prefix. Code 5.
    VersionRecord v;
    v.queried = true;
    v.extended = true;
    v.platformId = 2;
    v.major = 5;
    v.minor = 1;
    v.productType = 1;
    return v;
}

std::string PciRoot() {
    if (const char* r = std::getenv("VISTREL_PCI_ROOT"); r && *r) return r;
    return "/sys/bus/pci/devices";
}

bool PciDevicePresent(uint16_t vendor, uint16_t device) {
    const std::string root = PciRoot();
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = root + "/" + e->d_name + "/";
        unsigned long v = 0, d = 0;
        if (ReadId(base + "vendor", v) && ReadId(base + "device", d) && v == vendor && d == device) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace vistrel::hwprobe
