// The channel configuration file on any bytes: whatever loads, saves and loads again to the same
// channel data and capture paths, every name and password ends within its field.
#include "core/channel_block.h"
#include "core/main_info.h"
#include "fuzz/fuzz_support.h"
#include "platform/prefix/prefix.h"

#include <cstring>
#include <vector>

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TMainInfo* info = [] {
        fuzz::OwnPrefix("channel-config");
        auto* m = new TMainInfo();
        m->ConfigFile = "c:\\VISTREL.cfg";
        return m;
    }();
    if (!prefix::AtomicWriteFile(prefix::MapPath(info->ConfigFile), fuzz::Text(data, size))) return 0;
    CapturePaths.clear();
    info->LoadChannelConfig();
    const TChannelData loaded = appcore::ChannelData();
    const std::vector<std::string> paths = CapturePaths;
    for (int n = 0; n < kChannelEntries; ++n)
        if (!std::memchr(loaded.Block.ChannelName[n], 0, kChannelTextSize) ||
            !std::memchr(loaded.Block.ChannelPassword[n], 0, kChannelTextSize))
            __builtin_trap();
    for (const auto& p : paths)
        if (p.size() > 254) __builtin_trap();
    info->SaveChannelConfig();
    std::memset(&appcore::ChannelData(), 0x5A, sizeof(TChannelData));
    CapturePaths.clear();
    info->LoadChannelConfig();
    if (std::memcmp(&appcore::ChannelData(), &loaded, sizeof loaded) != 0 || CapturePaths != paths)
        __builtin_trap();
    return 0;
}
