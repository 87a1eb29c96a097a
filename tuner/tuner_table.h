// Country and channel tables of the tuner, and the tuner word each channel is programmed with.
//
// Every frequency here is an integer count of 10 kHz (5525 = 55.25 MHz): the carriers of the tables
// (247.43 MHz, 53.75 MHz) and the tuner's 62.5 kHz step both come out exact in that unit, where a
// floating-point table would round some dividers the wrong way.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vistrel::tuner {

constexpr int kChannelCount = 130; // channels 1..130
constexpr int kChannelEntries = kChannelCount + 1;
constexpr int kCountryCount = 59; // country indexes 0..58
constexpr unsigned kDefaultCountry = 55;

// Colour-standard codes a table reports.
enum StandardCodes : uint8_t {
    kNtscM = 0,
    kPalBG = 2,
    kPalI = 4,
    kPalM = 5,
    kPalDK = 7,
    kSecamL = 8,
    kSecamBG = 11,
    kSecamDK = 12,
};

// Picture-carrier limits (10 kHz) where the tuner changes band: below low VHF-low, below high VHF-high,
// else UHF. Both limits are exclusive.
struct BandLimits {
    int low10kHz;
    int high10kHz;
};

// The band byte for a frequency compared with the limits.
constexpr uint8_t BandByte(int frequency10kHz, BandLimits limits) {
    if (frequency10kHz < limits.low10kHz) return 0xA0;
    if (frequency10kHz < limits.high10kHz) return 0x90;
    return 0x30;
}

// The 32-bit word sent to the tuner, most significant byte first: divider high, divider low, control
// byte 0x8E, band byte. The divider counts 62.5 kHz steps of the oscillator: (10 kHz × 16) / 100.
constexpr int32_t TunerWord(int oscillator10kHz, uint8_t band) {
    return int32_t((oscillator10kHz * 16) / 100) * 65536 + 0x8E00 + band;
}

// Added to every word on a model-5 card, by colour-standard code (its tuner sits on other band bits).
constexpr int ModelFiveBandOffset(uint8_t standardCode) {
    switch (standardCode) {
    case kPalBG:
    case kPalDK:
    case kSecamBG:
    case kSecamDK:
        return 9;
    case kPalI:
        return 1;
    case kSecamL:
        return 11;
    default:
        return 0;
    }
}

// Intermediate frequency of one reception kind of a country: the standard value and, where the country
// knows one, a local value (0 = none).
struct IntermediateFrequency {
    int standard10kHz;
    int local10kHz = 0;
};

struct CountryRow {
    int index;
    const char* listText; // text of the setup dialog's country list
    const char* name;
    uint8_t standardCode;
    uint8_t airTable; // 1..23
    uint8_t cableTable;
    IntermediateFrequency airIF;
    IntermediateFrequency cableIF;
};

// The 59 countries, in the order of their index.
std::span<const CountryRow> Countries();
// The row of a country index; indexes past the list get the row the tuner uses for them (no name, NTSC
// tables, code 0, IF 45.75 MHz).
const CountryRow& CountryOf(unsigned country);

// Carrier of channel n (0..130; 0 and unnamed channels give 0) in table t (1..23). A table outside
// 1..23 gives 0 for every channel.
int ChannelCarrier(int table, int channel);
// The band limits of table t.
BandLimits TableBandLimits(int table);

} // namespace vistrel::tuner

// The channel table of one country and reception kind, with the tuner word of each channel.
// Immutable once built.
class TTunerTable {
public:
    TTunerTable(unsigned country, bool cable, bool bandOffsets, bool standardIF);

    int BandOffset = 0;
    int32_t Words[vistrel::tuner::kChannelEntries] = {};       // entry n: tuner word of channel n
    int32_t Frequencies[vistrel::tuner::kChannelEntries] = {}; // entry n: picture carrier, 10 kHz; 0 = none
    uint8_t StandardCode = 0;
    uint8_t StandardIF = 1;
    uint8_t Cable = 0;
    std::string CountryName;
    std::string TunerText;
};
