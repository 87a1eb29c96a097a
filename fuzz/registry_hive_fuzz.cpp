// The hive reader on any bytes: read every value both ways, change one, save, and read the saved hive
// back. The save must keep every value the damaged hive gave.
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vistrel-fuzz-hive-" + std::to_string(::getpid()));
        ::setenv("VISTREL_PREFIX", d.c_str(), 1);
        return d;
    }();
    const fs::path hive = prefix::RegistryDir() / "HKCU.reg";
    prefix::AtomicWriteFile(hive, std::string(reinterpret_cast<const char*>(data), size));

    std::vector<std::pair<std::string, std::string>> before;
    {
        auto key = registry::Open(registry::Root::Hkcu, "SOFTWARE\\ZOVA\\Vistrel", true);
        for (const auto& name : key.ValueNames()) {
            auto d = key.ReadDword(name);
            auto s = key.ReadString(name);
            if (s.Ok()) before.emplace_back(name, s.value);
            if (d.Ok()) before.emplace_back(name, std::to_string(d.value));
        }
        key.WriteDword("FuzzMark", 1);
        key.Close();
    }
    {
        auto key = registry::Open(registry::Root::Hkcu, "SOFTWARE\\ZOVA\\Vistrel", false);
        if (!key || key.ReadDword("FuzzMark").value != 1) __builtin_trap();
        for (const auto& [name, value] : before) {
            auto s = key.ReadString(name);
            auto d = key.ReadDword(name);
            std::string now = s.Ok() ? s.value : d.Ok() ? std::to_string(d.value) : "<missing>";
            // Duplicate names read as the later one; compare only where the name was unique.
            size_t same = 0;
            for (const auto& b : before) same += b.first == name;
            if (same == 1 && now != value && name != "FuzzMark") __builtin_trap();
        }
    }
    std::error_code ec;
    for (auto& e : fs::directory_iterator(hive.parent_path(), ec))
        if (e.path().filename().string().rfind("HKCU.reg.damaged-", 0) == 0) fs::remove(e.path(), ec);
    return 0;
}
