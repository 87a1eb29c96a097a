// The card's infrared receiver: the port byte, the key -> command table, the repeat rule, and the
// numbers of the commands the live window carries out.
#pragma once

#include <cstdint>

namespace vistrel::app {

// Bit 2 set: no key. Otherwise the key is the byte's upper five bits. -1 for no key.
inline int RemoteKeyFromPortByte(uint8_t b) {
    return (b & 0x04) ? -1 : b >> 3;
}

// Command 1..38 for a key 0..31; 0 for keys that do nothing.
int RemoteKeyToCommand(int key);

// The repeat rule: a key equal to the last one handled (or the first key after an input switch,
// when the last key is 0xFF) acts only after more than 300 ms; another key acts at once.
inline bool RemoteKeyActs(int key, uint8_t lastKey, uint32_t lastTick, uint32_t now) {
    if (key == lastKey || lastKey == 0xFF) return uint32_t(now - lastTick) > 300;
    return true;
}

// Command numbers.
enum RemoteCommand : int {
    kRcChannelUp = 1,
    kRcChannelDown = 2,
    kRcRecall = 3,
    kRcScan = 4,
    kRcChannelIndex = 5,
    kRcDigit0 = 6, // 6..15 digits 0..9
    kRcFullScreen = 16,
    kRcStatus = 17,
    kRcVolumeUp = 18,
    kRcVolumeDown = 19,
    kRcMute = 20,
    kRcSap = 21,
    kRcPlay = 22,
    kRcRecord = 23,
    kRcTimeShift = 24,
    kRcPause = 25,
    kRcStop = 26,
    kRcJumpForward = 27,
    kRcJumpBack = 28,
    kRcSnapshot = 29,
    kRcFaster = 30,
    kRcSlower = 31,
    kRcOsd = 32,
    kRcUp = 33,
    kRcDown = 34,
    kRcLeft = 35,
    kRcRight = 36,
    kRcExit = 38,
};

// Message 0x8191: commands of outside agents by wParam.
enum class AgentKind { None, Standard, Input, AirCountry, CableCountry, Channel, Volume, SoundMode };
struct AgentCommand {
    AgentKind kind = AgentKind::None;
    int value = 0;
};
AgentCommand DecodeAgentCommand(uint32_t wParam);

} // namespace vistrel::app
