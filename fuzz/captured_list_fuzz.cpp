// The list of captures (captured.txt) on any bytes: the library shows only whole lines of the file,
// newest first, and only those naming a capture that exists.
#include "fuzz/fuzz_support.h"
#include "playback/captured_files.h"
#include "platform/prefix/prefix.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzz::OwnPrefix("captured-list");
        // Captures that exist, so that lines naming them are kept.
        for (const char* name : {"c:\\cap\\movie.avi", "c:\\cap\\snap.bmp", "d:\\t.avi"}) {
            const auto p = prefix::MapPath(name);
            std::filesystem::create_directories(p.parent_path());
            std::ofstream(p) << "x";
        }
        return true;
    }();
    (void)ready;
    const std::string text(fuzz::Text(data, size));
    if (!prefix::AtomicWriteFile(prefix::MapPath("c:\\captured.txt"), text)) return 0;
    const auto shown = playback::ReadHistory("c:\\captured.txt");
    size_t from = text.size();
    for (const std::string& line : shown) {
        // Each one is a line of the file, found before (above) the one shown before it.
        const size_t at = text.rfind(line, from);
        if (at == std::string::npos || line.find('\n') != std::string::npos) __builtin_trap();
        const std::string name = playback::CapturedLineName(line);
        if (!playback::IsCaptureName(name) || !playback::CapturedFileExists(name)) __builtin_trap();
        from = at == 0 ? 0 : at - 1;
    }
    return 0;
}
