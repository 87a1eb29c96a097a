/*
 * Rebuilds a small directory tree that describes the card as one PCI device. The old slot is
 * removed before anything else, so ids of an earlier model cannot linger, then the root is made
 * and three one-line text files are written.
 */
#include "simcard/pci.h"

#include "platform/prefix/prefix.h"
#include "simcard/card.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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
    // Vendor id 0 marks a model without PCI ids; the old slot is already gone, so success here
    // means an absent slot.
    if (info.pciVendor == 0) return true;
    std::filesystem::create_directories(slot, ec);
    auto write = [&](const char* name, unsigned value) {
        char text[16];
        // Four digits is a minimum: 0x10de gives "0x10de", the class 0x030000 gives "0x30000".
        const int n = std::snprintf(text, sizeof text, "0x%04x\n", value);
        // Not through a link: a planted one would have us write wherever it points.
        const int fd =
            ::open((slot / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const bool ok = ::write(fd, text, size_t(n)) == n;
        // Close comes first so the descriptor is released even after a failed write.
        return ::close(fd) == 0 && ok;
    };
    if (ec || !write("vendor", info.pciVendor) || !write("device", info.pciDevice) ||
        !write("class", 0x030000)) {
        if (err) *err = "cannot write " + slot.string();
        return false;
    }
    return true;
}

} // namespace vistrel::simcard
