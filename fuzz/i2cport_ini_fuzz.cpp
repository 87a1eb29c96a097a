// i2cport.ini, which chooses the bus the I2C entries reach, on any bytes: the values read carry no line
// ends and no surrounding blanks, and a file without a line for one keeps that one's default.
#include "fuzz/fuzz_support.h"
#include "platform/i2cport/i2cport.h"

using namespace vistrel;

namespace {

bool Clean(const std::string& v) {
    return v.find('\n') == std::string::npos &&
           (v.empty() || (v.front() != ' ' && v.front() != '\t' && v.back() != ' ' && v.back() != '\t'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::Text(data, size);
    const i2cport::Setting s = i2cport::ParseSetting(text);
    if (!Clean(s.backend) || !Clean(s.device)) __builtin_trap();
    const i2cport::Setting defaults;
    if (text.find("backend") == std::string_view::npos && s.backend != defaults.backend) __builtin_trap();
    if (text.find("device") == std::string_view::npos && s.device != defaults.device) __builtin_trap();
    return 0;
}
