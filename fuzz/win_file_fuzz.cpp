// The .win files by which processes find each other's windows, on any bytes: looking a window up
// never takes a file that does not name it, and one naming a process that is gone is cleared away.
#include "fuzz/fuzz_support.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"

#include <filesystem>

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::OwnPrefix("win-file"), true);
    (void)ready;
    const auto file = prefix::RuntimeDir() / "w999999-1.win";
    if (!prefix::AtomicWriteFile(file, fuzz::Text(data, size))) return 0;
    // No socket stands beside the file, so no window is found, whatever it says.
    for (const char* cls : {"TfrmMain", "", "TFuzz"})
        if (messages::FindWindow(cls)) __builtin_trap();
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return 0;
}
