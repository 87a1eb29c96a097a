#include "app/remote_control.h"

namespace vistrel::app {

namespace {
// Key code -> command, one row per key 0..31 (0: the key does nothing).
constexpr uint8_t kKeyCommand[32] = {
    6,  7,  8,  9,  10, 11, 12, 13, 14, 15, // keys 0..9: digits
    3,                                      // 10: recall
    0,                                      // 11
    1,  2,                                  // 12, 13: channel up, down
    18, 19,                                 // 14, 15: volume up, down
    16,                                     // 16: full screen
    20,                                     // 17: mute
    38,                                     // 18: exit
    32, 33, 34, 35, 36,                     // 19..23: OSD, up, down, left, right
    0,                                      // 24
    21,                                     // 25: SAP
    17,                                     // 26: status
    27,                                     // 27: jump forward
    0,  0,  0,  0,                          // 28..31
};
} // namespace

int RemoteKeyToCommand(int key) {
    return key >= 0 && key < 32 ? kKeyCommand[key] : 0;
}

AgentCommand DecodeAgentCommand(uint32_t w) {
    if (w >= 1000 && w <= 1999) return {AgentKind::Standard, int(w - 1000) > 7 ? 0 : int(w - 1000)};
    if (w >= 2000 && w <= 2002) return {AgentKind::Input, int(w - 2000)};
    if (w >= 3000 && w <= 3499) return {AgentKind::AirCountry, int(w - 3000)};
    if (w >= 3500 && w <= 3999) return {AgentKind::CableCountry, int(w - 3500)};
    if (w >= 4000 && w <= 4999) return {AgentKind::Channel, int(w - 4000)};
    if (w >= 5000 && w <= 5999) return {AgentKind::Volume, int(w - 5000)};
    if (w >= 6000 && w <= 6002) return {AgentKind::SoundMode, int(w - 6000) + 14};
    return {};
}

} // namespace vistrel::app
