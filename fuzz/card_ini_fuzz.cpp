// card.ini, the virtual card's machine setting, on any bytes: a model read is one the card knows.
#include "fuzz/fuzz_support.h"
#include "simcard/card.h"

#include <algorithm>

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto model = simcard::ModelFromCardIni(fuzz::Text(data, size))) {
        const auto& all = simcard::AllModels();
        if (std::find(all.begin(), all.end(), *model) == all.end()) __builtin_trap();
        simcard::InfoOf(*model);
    }
    return 0;
}
