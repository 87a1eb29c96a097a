// The virtual card in the machine's PCI list, as the probe library reads it: a sysfs-like tree
// <root>/<slot>/vendor and <root>/<slot>/device ("0x10de\n"), the root being what $VISTREL_PCI_ROOT names.
#pragma once

#include <filesystem>
#include <string>

namespace vistrel::simcard {

enum class Model;

// Writes the card's device (for a model with PCI ids) as <root>/0000:01:00.0, replacing what the slot held;
// a card no probe recognises leaves the slot empty. False with a reason when the tree cannot be written.
bool InstallPciDevice(const std::filesystem::path& root, Model model, std::string* err = nullptr);

// The tree the application uses on the virtual card: <runtime dir>/simcard-pci.
std::filesystem::path DefaultPciRoot();

} // namespace vistrel::simcard
