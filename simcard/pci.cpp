#include "simcard/pci.h"

#include "platform/prefix/prefix.h"
#include "simcard/card.h"

#include <cstdio>
#include <fstream>

namespace vistrel::simcard {

std::filesystem::path DefaultPciRoot() {
    return prefix::RuntimeDir() / "simcard-pci";
}

bool InstallPciDevice(const std::filesystem::path& root, Model model, std::string* err) {
    std::error_code ec;
    const auto slot = root / "0000:01:00.0";
    std::filesystem::remove_all(slot, ec);
    std::filesystem::create_directories(root, ec);
    if (ec) {
        if (err) *err = "cannot create " + root.string() + ": " + ec.message();
        return false;
    }
    const ModelInfo& info = InfoOf(model);
    if (info.pciVendor == 0) return true;
    std::filesystem::create_directories(slot, ec);
    auto write = [&](const char* name, unsigned value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04x\n", value);
        std::ofstream f(slot / name, std::ios::trunc);
        f << text;
        return bool(f);
    };
    if (ec || !write("vendor", info.pciVendor) || !write("device", info.pciDevice) ||
        !write("class", 0x030000)) {
        if (err) *err = "cannot write " + slot.string();
        return false;
    }
    return true;
}

} // namespace vistrel::simcard
