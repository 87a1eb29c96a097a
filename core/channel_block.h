// The tuner's persisted channel data, as it is laid out in the channel configuration file VISTREL.cfg:
// the 10744-byte channel block followed by the 524-byte channel map, both raw little-endian memory
// images. The tuner owns the contents and the operations on them; this header only fixes the layout,
// so that the settings object can read and write the file without depending on the tuner.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "VISTREL.cfg is read and written as a memory image");

// Every array has one entry per channel number 1..130; entry 0 is not a channel.
inline constexpr int kChannelEntries = 131;
inline constexpr int kChannelTextSize = 30; // 29 characters and the terminator

struct TChannelBlock {
    uint8_t ChannelSelected[kChannelEntries]; // 1: the channel is in the list
    uint8_t ChannelFlag[kChannelEntries];     // kept, nothing reads it
    char ChannelName[kChannelEntries][kChannelTextSize];
    char ChannelPassword[kChannelEntries][kChannelTextSize];
    uint8_t Padding[2];                        // the int arrays start 4-aligned
    int32_t ChannelWord[kChannelEntries];      // tuner word
    int32_t ChannelFrequency[kChannelEntries]; // 10 kHz units
    int32_t ChannelFineTune[kChannelEntries];  // signed divider steps
    int32_t ChannelOrder[kChannelEntries];     // kept, nothing reads it
    int32_t ChannelSpare[kChannelEntries];     // kept, nothing reads it
};

static_assert(offsetof(TChannelBlock, ChannelSelected) == 0);
static_assert(offsetof(TChannelBlock, ChannelFlag) == 131);
static_assert(offsetof(TChannelBlock, ChannelName) == 262);
static_assert(offsetof(TChannelBlock, ChannelPassword) == 4192);
static_assert(offsetof(TChannelBlock, Padding) == 8122);
static_assert(offsetof(TChannelBlock, ChannelWord) == 8124);
static_assert(offsetof(TChannelBlock, ChannelFrequency) == 8648);
static_assert(offsetof(TChannelBlock, ChannelFineTune) == 9172);
static_assert(offsetof(TChannelBlock, ChannelOrder) == 9696);
static_assert(offsetof(TChannelBlock, ChannelSpare) == 10220);
static_assert(sizeof(TChannelBlock) == 10744);

// The block and the channel map as they follow each other in the file. ChannelMap[n] is the table slot
// played for channel n.
struct TChannelData {
    TChannelBlock Block;
    int32_t ChannelMap[kChannelEntries];
};

static_assert(offsetof(TChannelData, ChannelMap) == 10744);
static_assert(sizeof(TChannelData::ChannelMap) == 524);
static_assert(sizeof(TChannelData) == 11268);

namespace vistrel::appcore {

// The table-independent channel defaults: every channel selected, flag 0, name and password " ",
// fine tune 0, order n, spare 0, map n. Words and frequencies are left as they are (the tuner's
// country table fills them).
void SetChannelDefaults(TChannelData& data);

// Makes sure every name and password is terminated within its 30 bytes (data read from a file may
// not be).
void TerminateChannelTexts(TChannelBlock& block);

} // namespace vistrel::appcore
