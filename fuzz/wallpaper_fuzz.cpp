// The desktop's wallpaper setting on any bytes: read back as written, and set again only when it names
// an existing file (or none).
#include "app/operations.h"
#include "fuzz/fuzz_support.h"
#include "platform/prefix/prefix.h"

#include <filesystem>

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::OwnPrefix("wallpaper"), true);
    (void)ready;
    const std::string text(fuzz::Text(data, size));
    const auto file = std::filesystem::path(prefix::RuntimeDir()) / "desktop-wallpaper";
    if (!prefix::AtomicWriteFile(file, text)) return 0;
    const std::string read = app::DesktopWallpaper();
    if (read != text) __builtin_trap();
    // Restoring a saved wallpaper goes through the same setter.
    if (app::ApplyDesktopWallpaper(read) && app::DesktopWallpaper() != read) __builtin_trap();
    return 0;
}
