// card.ini and i2cport.ini, the two settings of the virtual card's machine, on any bytes (the first
// byte chooses the file): a model read is one the card knows, the i2c setting's values carry no line
// ends and no surrounding blanks.
#include "fuzz/fuzz_support.h"
#include "platform/i2cport/i2cport.h"
#include "simcard/card.h"

#include <algorithm>

using namespace vistrel;

namespace {

bool Clean(const std::string& v) {
    return v.find('\n') == std::string::npos &&
           (v.empty() || (v.front() != ' ' && v.front() != '\t' && v.back() != ' ' && v.back() != '\t'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view text = fuzz::Text(data + 1, size - 1);
    if (data[0] & 1) {
        const i2cport::Setting s = i2cport::ParseSetting(text);
        if (!Clean(s.backend) || !Clean(s.device)) __builtin_trap();
    } else if (const auto model = simcard::ModelFromCardIni(text)) {
        const auto& all = simcard::AllModels();
        if (std::find(all.begin(), all.end(), *model) == all.end()) __builtin_trap();
        simcard::InfoOf(*model);
    }
    return 0;
}
