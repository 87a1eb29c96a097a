// The playback project (".avp") reader on any bytes: it must either reject the file or return records
// whose names lie within their 256-byte fields, never more records than the file holds whole.
#include "playback/play_movie_base.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<TProjectRecord> out;
    std::string err;
    // A copy of exactly `size` bytes, so that a read past the end is caught by the address checker.
    const std::vector<uint8_t> bytes(data, data + size);
    if (!ParseProjectFile(bytes.data(), bytes.size(), out, &err)) return 0;
    if (size < 4 || out.size() > (size - 4) / kProjectEntryBytes) std::abort();
    for (const auto& r : out)
        if (r.fileName.size() >= 256) std::abort();
    return 0;
}
