// The virtual card's station list on any bytes: a list that reads is one the card can hold, and a
// line that does not read leaves the list as it was.
#include "fuzz/fuzz_support.h"
#include "simcard/stations.h"

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<simcard::Station> out(1);
    out[0].name = "kept";
    std::string err;
    if (!simcard::ParseStations(fuzz::Text(data, size), out, &err)) {
        if (out.size() != 1 || out[0].name != "kept" || err.empty()) __builtin_trap();
        return 0;
    }
    for (const auto& s : out) {
        if (s.standard < 0 || s.standard > 7 || s.name.size() > 15) __builtin_trap();
        simcard::StationIf10kHz(s.standard);
    }
    return 0;
}
