// The INI reader and writer on any bytes: after a write, the key reads back what was written, and the
// file still answers for the other keys as before.
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool init = [] {
        fs::path d = fs::temp_directory_path() / ("vistrel-fuzz-ini-" + std::to_string(::getpid()));
        ::setenv("VISTREL_PREFIX", d.c_str(), 1);
        return true;
    }();
    (void)init;
    prefix::AtomicWriteFile(prefix::WindowsDir() / "fuzz.ini",
                            std::string(reinterpret_cast<const char*>(data), size));
    const std::string other = profile::GetString("fuzz.ini", "boot", "shell", "<none>");
    profile::GetInt("fuzz.ini", "Zovacap.drv", "ZOVX", 0);
    if (!profile::WriteString("fuzz.ini", "Zovacap.drv", "ZOV2QL", "7")) __builtin_trap();
    if (profile::GetInt("fuzz.ini", "zovacap.drv", "zov2ql", -1) != 7) __builtin_trap();
    // Writing into one section leaves a key of another section as it read before, unless the two
    // sections are the same one.
    if (profile::GetString("fuzz.ini", "boot", "shell", "<none>") != other) __builtin_trap();
    return 0;
}
