// Bitmap (.bmp) files: 8-bit (with palette), 16-bit (5-5-5) and 24-bit uncompressed pictures, as the
// snapshots and grabbed frames are saved and as playback and the channel index read them back.
#pragma once

#include "formats.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vistrel::vfw {

struct Bitmap {
    BitmapInfoHeader header;      // size 40, compression 0; height < 0 when the rows are stored top-down
    std::vector<uint8_t> palette; // 4 bytes (B, G, R, 0) per colour; 8-bit pictures only
    std::vector<uint8_t> bits;    // rows padded to 4 bytes, in the order the height's sign says
};

// Writes header (uncompressed 8/16/24/32 bits) and bits (DIB rows) to file. An 8-bit picture without a
// palette gets the grey ramp the driver's 8-bit output is meant for. The file is replaced whole or not
// at all.
bool WriteBitmapFile(const std::filesystem::path& file, const BitmapInfoHeader& header, const uint8_t* bits,
                     size_t bitsSize, const std::vector<uint8_t>& palette = {}, std::string* err = nullptr);
// Reads an uncompressed 8/16/24/32-bit bitmap file. False with err for anything else or a damaged file.
bool ReadBitmapFile(const std::filesystem::path& file, Bitmap& out, std::string* err = nullptr);
// The same from bytes in memory.
bool ParseBitmap(const uint8_t* data, size_t size, Bitmap& out, std::string* err = nullptr);

} // namespace vistrel::vfw
