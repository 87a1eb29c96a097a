// The palette bitmap of the playback on palettized screens, on any bytes: the table is always whole,
// and a file that is not an 8-bit bitmap with its colours leaves the built-in cube.
#include "display/direct_draw.h"
#include "fuzz/fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vistrel::fuzz::MemFile file("captue.bmp");
    static uint8_t cube[1024];
    static const bool ready = (vistrel::display::BuildPlaybackPalette(cube, "/nonexistent/captue.bmp"), true);
    (void)ready;
    if (!file.Fill(data, size)) return 0;
    uint8_t table[1024];
    std::memset(table, 0xA5, sizeof table);
    vistrel::display::BuildPlaybackPalette(table, file.Path());
    if (size < 14 + 40 + 1024 && std::memcmp(table, cube, sizeof table) != 0) __builtin_trap();
    return 0;
}
