/*
 * Expands compact rows of channel ranges into 23 carrier tables while the program is compiled, and
 * builds a country's tuner words from them. Expand turns the rows of one table into one carrier
 * per channel, ExpandAll gathers the results in kCarriers, and ChannelCarrier reads them. The
 * TTunerTable constructor picks the country row, which names the air and cable tables and their
 * intermediate frequencies, and makes each channel's word from carrier plus IF. Frequencies are
 * whole numbers of 10 kHz, so 5525 means 55.25 MHz.
 */
#include "tuner/tuner_table.h"

#include <array>

namespace vistrel::tuner {
namespace {

// One row of a channel table: channels first..last get carrier10kHz + step10kHz·(n − first).
// A carrier of 0 marks channels the table names as having none.
struct ChannelRange {
    int first;
    int last;
    int carrier10kHz;
    int step10kHz;
};

constexpr ChannelRange One(int channel, int carrier10kHz) {
    return {channel, channel, carrier10kHz, 0};
}
// Run(2, 4, 5525, 600) gives channel 2 the carrier 5525, channel 3 6125 and channel 4 6725. The
// carrier belongs to the first channel, not to channel 1.
constexpr ChannelRange Run(int first, int last, int carrier10kHz, int step10kHz) {
    return {first, last, carrier10kHz, step10kHz};
}
// Channels no row names read 0 as well, but naming them here marks them as taken, so another row
// that uses one of them stops the build.
constexpr ChannelRange None(int first, int last) {
    return {first, last, 0, 0};
}
constexpr ChannelRange None(int channel) {
    return None(channel, channel);
}

// clang-format off
constexpr ChannelRange kT1[] = {
    None(1), Run(2, 4, 5525, 600), One(5, 7725), One(6, 8325), Run(7, 13, 17525, 600), Run(14, 83, 47125, 600),
};
// Channel order is not frequency order here: 95..99 run from 91.25 to 115.25 MHz, just below
// channel 14. Channel 94 ends at 21725 + 71 × 600 = 64325, and channel 100 goes on from there with
// 64925.
constexpr ChannelRange kT2[] = {
    One(1, 7325), Run(2, 4, 5525, 600), One(5, 7725), One(6, 8325), Run(7, 13, 17525, 600),
    Run(14, 22, 12125, 600), Run(23, 94, 21725, 600), Run(95, 99, 9125, 600), Run(100, 120, 64925, 600),
};
// Channels 4..7 and 8..12 need separate runs: channel 7 is at 18925 and channel 8 at 19325, only 4
// MHz higher instead of 6.
constexpr ChannelRange kT3[] = {
    Run(1, 3, 9125, 600), Run(4, 7, 17125, 600), Run(8, 12, 19325, 600), Run(13, 62, 47125, 600),
};
// Channels 1..12 are those of T3. The others fill the space around them: 13..22 lie between
// channels 3 and 4, and 23 follows channel 12 at 21725 + 600 = 22325. Channel 28 is again only 4
// MHz above its neighbour, 24925 to 25325, so it starts a new run.
constexpr ChannelRange kT4[] = {
    Run(1, 3, 9125, 600), Run(4, 7, 17125, 600), Run(8, 12, 19325, 600), Run(13, 21, 10925, 600),
    One(22, 16525), One(23, 22325), Run(24, 27, 23125, 600), Run(28, 63, 25325, 600),
};
constexpr ChannelRange kT5[] = {
    One(1, 4525), Run(2, 4, 4825, 700), Run(5, 12, 17525, 700), None(13, 20), Run(21, 69, 47125, 800),
};
// Channels 57 and 58 lie at 90.25 and 97.25 MHz, in the gap between channel 7 at 83.25 and channel
// 8 at 105.25, so the highest numbers are not the highest carriers.
constexpr ChannelRange kT6[] = {
    One(1, 4525), Run(2, 7, 4825, 700), Run(8, 35, 10525, 700), Run(36, 56, 30325, 800), One(57, 9025),
    One(58, 9725),
};
constexpr ChannelRange kT7[] = {
    Run(1, 3, 4825, 700), Run(4, 11, 17525, 700), One(12, 4525), None(13, 21), Run(22, 31, 23125, 700),
    Run(32, 80, 47125, 800),
};
constexpr ChannelRange kT8[] = {
    One(1, 4425), One(2, 5525), One(3, 6225), Run(4, 11, 17525, 700), None(12, 20), Run(21, 69, 47125, 800),
};
constexpr ChannelRange kT9[] = {
    One(1, 5375), One(2, 6225), One(3, 8225), Run(4, 6, 17525, 850), One(7, 20125), Run(8, 10, 21025, 700),
    None(11, 20), Run(21, 69, 47125, 800),
};
// The spacing changes inside the upper block: channel 28 is at 47125 + 7 × 800 = 52725, and from
// channel 29 at 53425 the step is 7 MHz.
constexpr ChannelRange kT10[] = {
    One(1, 5725), One(2, 6425), One(3, 8625), One(4, 9525), One(5, 10225), Run(6, 9, 17525, 700),
    One(10, 20925), One(11, 21625), One(12, 22425), One(13, 13825), One(14, 4625), None(15, 20),
    Run(21, 28, 47125, 800), Run(29, 69, 53425, 700),
};
// Differs from T8 only in channel 1, which is at 45.25 MHz here and at 44.25 there.
constexpr ChannelRange kT11[] = {
    One(1, 4525), One(2, 5525), One(3, 6225), Run(4, 11, 17525, 700), None(12, 20), Run(21, 69, 47125, 800),
};
constexpr ChannelRange kT12[] = {
    Run(1, 6, 4825, 700), One(7, 4525), None(8), Run(9, 36, 10525, 700), Run(37, 73, 30325, 800),
    One(74, 59725), One(75, 60525), Run(76, 79, 61725, 700), One(80, 64925), Run(81, 83, 65525, 800),
    One(84, 67825), One(85, 68925), Run(86, 88, 69525, 800), One(89, 71825), One(90, 72925),
    Run(91, 94, 73525, 800), One(95, 76825), One(96, 77325), One(97, 78125), One(98, 79225), One(99, 79925),
    One(100, 80725),
};
// After channels 1..69 of T5.
constexpr ChannelRange kT13[] = {
    One(70, 16800), Run(71, 80, 23125, 700), One(81, 8825), One(82, 10500), Run(83, 85, 11100, 700),
    Run(86, 90, 13300, 700), Run(91, 95, 9125, 350), One(96, 10850),
};
// After channels 1..100 of T12.
constexpr ChannelRange kT14[] = {
    One(101, 11850), One(102, 12000), One(103, 12175), One(104, 12325), One(105, 12400), One(106, 12550),
    One(107, 12775), One(108, 12850), One(109, 12950), One(110, 13025), One(111, 13175), One(112, 13250),
    One(113, 13425), One(114, 13650), One(115, 13825), One(116, 13950), One(117, 14050), One(118, 14125),
    One(119, 14250), One(120, 14325), One(121, 14425), One(122, 14675), One(123, 14775), One(124, 14925),
    One(125, 15025), One(126, 15275), One(127, 15325), One(128, 15500), One(129, 15625), One(130, 15725),
};
constexpr ChannelRange kT15[] = {
    One(1, 4500), Run(2, 5, 5175, 500), Run(6, 14, 17975, 500), None(15, 20), Run(21, 69, 47125, 800),
};
constexpr ChannelRange kT16[] = {
    None(1), Run(2, 4, 6925, 700), Run(5, 14, 10525, 700), Run(15, 24, 23125, 700), Run(25, 45, 30325, 800),
};
constexpr ChannelRange kT17[] = {
    None(1), Run(2, 4, 4575, 800), Run(5, 10, 17525, 800), None(11, 20), Run(21, 69, 47125, 800),
};
constexpr ChannelRange kT18[] = {
    Run(1, 3, 4575, 800), Run(4, 11, 17525, 800), None(12), One(13, 24743), None(14, 20),
    Run(21, 69, 47125, 800),
};
// Channels 68..72 fill the gap between 24 and 25: channel 24 is at 55925, channel 68 one step
// above it at 56725, and channel 72 at 59925, one step below channel 25 at 60725.
constexpr ChannelRange kT19[] = {
    One(1, 4975), One(2, 5925), Run(3, 5, 7725, 800), Run(6, 12, 17525, 800), Run(13, 24, 47125, 800),
    Run(25, 57, 60725, 800), One(58, 12825), One(59, 13625), One(60, 16025), One(61, 22425), One(62, 23225),
    One(63, 25625), Run(64, 67, 43225, 800), Run(68, 72, 56725, 800), None(73, 81), Run(82, 85, 11925, 800),
    None(86), One(87, 15925), None(88, 90), One(91, 23925),
};
// T21 builds on this table and goes on in the same step: channel 57 ends at 60725 + 32 × 800 =
// 86325, and its channel 58 is at 87125.
constexpr ChannelRange kT20[] = {
    Run(1, 3, 4975, 800), One(4, 7725), One(5, 8525), Run(6, 12, 16825, 800), Run(13, 24, 47125, 800),
    Run(25, 57, 60725, 800),
};
// After channels 1..57 of T20.
constexpr ChannelRange kT21[] = {
    Run(58, 68, 87125, 800),
};
constexpr ChannelRange kT22[] = {
    One(1, 4775), One(2, 5575), One(3, 6050), One(4, 6375), Run(5, 10, 17600, 800), None(11, 20),
    Run(21, 69, 47125, 800),
};
// Channels 2..10 repeat T22, but channel 1 has no carrier, and 11..26 rise in 12 MHz steps from
// 116.75 to 296.75 MHz.
constexpr ChannelRange kT23[] = {
    None(1), One(2, 5575), One(3, 6050), One(4, 6375), Run(5, 10, 17600, 800), Run(11, 26, 11675, 1200),
};
// clang-format on

// A table is its own rows, optionally on top of the first channels of an earlier table.
struct ChannelTable {
    std::span<const ChannelRange> ranges;
    // Counts from 1 like the table numbers in the country rows, so kT5 is table 5 and sits at
    // index 4 of kChannelTables. Moving an entry there changes the meaning of these numbers.
    int baseTable = 0; // 0: none
    int baseLast = 0;  // channels 1..baseLast come from baseTable
};

// clang-format off
constexpr ChannelTable kChannelTables[23] = {
    {kT1}, {kT2}, {kT3}, {kT4}, {kT5}, {kT6}, {kT7}, {kT8}, {kT9}, {kT10}, {kT11}, {kT12},
    {kT13, 5, 69}, {kT14, 12, 100},
    {kT15}, {kT16}, {kT17}, {kT18}, {kT19}, {kT20},
    {kT21, 20, 57},
    {kT22}, {kT23},
};
// clang-format on

using Carriers = std::array<int32_t, kChannelEntries>;

// Expands a table; a row that leaves 1..130, runs backwards or names a channel twice stops the build,
// so a slip in the rows above cannot reach the tuner.
constexpr Carriers Expand(int table) {
    // Starts at zero, so a channel that no row names ends up like one named by None.
    Carriers out{};
    std::array<bool, kChannelEntries> named{};
    const ChannelTable& t = kChannelTables[table - 1];
    if (t.baseTable != 0) {
        // The recursion is one level deep, since tables 5, 12 and 20 have no base themselves.
        // Copied channels count as named, so a table's own rows can only add to its base, not
        // replace part of it.
        Carriers base = Expand(t.baseTable);
        for (int n = 1; n <= t.baseLast; ++n) {
            out[n] = base[n];
            named[n] = true;
        }
    }
    for (const ChannelRange& r : t.ranges) {
        // A throw cannot be evaluated in a constant expression, so reaching one while kCarriers is
        // computed is a build error, not a run-time exception.
        if (r.first < 1 || r.last > kChannelCount || r.last < r.first) throw "channel range outside 1..130";
        // Single channels and None rows carry a step of 0 and are let through.
        if (r.first != r.last && r.carrier10kHz != 0 && r.step10kHz <= 0) throw "a run must step upwards";
        for (int n = r.first; n <= r.last; ++n) {
            if (named[n]) throw "channel named twice";
            named[n] = true;
            // Table 9, channel 5: 17525 + 850 × (5 − 4) = 18375, or 183.75 MHz.
            out[n] = r.carrier10kHz == 0 ? 0 : r.carrier10kHz + r.step10kHz * (n - r.first);
        }
    }
    return out;
}

// Table numbers start at 1 and array positions at 0. A further table needs the 23 raised here, in
// kChannelTables and kCarriers, and in the range test of ChannelCarrier.
constexpr std::array<Carriers, 23> ExpandAll() {
    std::array<Carriers, 23> all{};
    for (int t = 1; t <= 23; ++t) all[t - 1] = Expand(t);
    return all;
}

constexpr std::array<Carriers, 23> kCarriers = ExpandAll();

// clang-format off
constexpr CountryRow kCountries[kCountryCount] = {
    // index, setup list text, name, code, air, cable, air IF (standard, local), cable IF
    { 0, "Australia (PAL B/G)",             "Australia",      kPalBG,   10,  6, {3890, 3688}, {3890}},
    { 1, "Austria (PAL B/G)",               "Austria",        kPalBG,    5,  6, {3890}, {3890}},
    { 2, "Bahamas (NTSC-M)",                "Bahamas",        kNtscM,    1,  2, {4575}, {4575}},
    { 3, "Belgium (PAL B/H)",               "Belgium",        kPalBG,    5,  6, {3890}, {3890}},
    { 4, "Brazil  (PAL M)",                 "Brazil",         kPalM,     1,  2, {4575}, {4575}},
    { 5, "Bulgaria (SECAM D/K)",            "Bulgaria",       kSecamDK, 19, 20, {3890, 3800}, {3890, 3800}},
    { 6, "Burma (NTSC-M)",                  "Burma",          kNtscM,    1,  2, {4575}, {4575}},
    { 7, "Canada (NTSC-M)",                 "Canada",         kNtscM,    1,  2, {4575}, {4575}},
    { 8, "China (PAL D/K)",                 "China",          kPalDK,   21, 21, {3890, 3800}, {3890, 3800}},
    { 9, "Colombia (NTSC-M)",               "Colombia",       kNtscM,    1,  2, {4575}, {4575}},
    {10, "Cuba (NTSC-M)",                   "Cuba",           kNtscM,    1,  2, {4575}, {4575}},
    {11, "Czechoslovakia (PAL D/K)",        "CzechoSlovakia", kPalDK,   19, 20, {3890, 3800}, {3890, 3800}},
    {12, "Denmark (PAL B/G)",               "Denmark",        kPalBG,    5,  6, {3890}, {3890}},
    {13, "Egypt (SECAM B/G)",               "Egypt",          kSecamBG,  5,  6, {3890}, {3890}},
    {14, "Finland (PAL B/G)",               "Finland",        kPalBG,    5,  6, {3890}, {3890}},
    {15, "France (SECAM L/L')",             "France",         kSecamL,  22, 23, {3890, 3270}, {3890, 3270}},
    {16, "Germany (PAL B/G)",               "Germany",        kPalBG,    7, 12, {3890}, {3890}},
    {17, "Hawaii (NTSC-M)",                 "Hawaii",         kNtscM,    1,  2, {4575}, {4575}},
    {18, "Hongkong (PAL I)",                "Hongkong",       kPalI,    15, 16, {3890, 3950}, {3890, 3950}},
    {19, "Hungary (PAL D/K)",               "Hungary",        kPalDK,   19, 20, {3890, 3800}, {3890, 3800}},
    {20, "India (PAL B/G)",                 "India",          kPalBG,    5,  6, {3890}, {3890}},
    {21, "Indonesia (PAL B/G)",             "Indonesia",      kPalBG,    8,  6, {3890}, {3890}},
    {22, "Iran (SECAM B/G)",                "Iran",           kSecamBG,  5,  6, {3890}, {3890}},
    {23, "Irap (SECAM B/G)",                "Irap",           kSecamBG,  5,  6, {3890}, {3890}},
    {24, "Ireland (PAL I)",                 "Ireland",        kPalI,    17, 16, {3890, 3950}, {3890, 3950}},
    {25, "Italy (PAL B/G)",                 "Italy",          kPalBG,    9,  6, {3890}, {3890}},
    {26, "Japan (NTSC-M)",                  "Japan",          kNtscM,    3,  4, {4575, 5875}, {4575, 5875}},
    {27, "Korea (NTSC-M)",                  "Korea",          kNtscM,    1,  2, {4575}, {4575}},
    {28, "Luxembourg (PAL B/G)",            "Luxembourg",     kPalBG,    5,  6, {3890}, {3890}},
    {29, "Luxembourg (SECAM L/L')",         "Luxembourg",     kSecamL,  22, 16, {3890, 3270}, {3890, 3270}},
    {30, "Macau (PAL I)",                   "Macau",          kPalI,    15, 16, {3890, 3950}, {3890, 3950}},
    {31, "Malaysia (PAL B/G) ",             "Malaysia",       kPalBG,    5,  6, {3890}, {3890}},
    {32, "Netherlands (PAL B/G) ",          "Netherlands",    kPalBG,   13, 14, {3890}, {3890}},
    {33, "New Zealand (PAL B/G) ",          "New Zealand",    kPalBG,   11,  6, {3890}, {3890}},
    {34, "Norway (PAL B/G)",                "Norway",         kPalBG,    5,  6, {3890}, {3890}},
    {35, "Panama (NTSC-M)",                 "Panama",         kNtscM,    1,  2, {4575}, {4575}},
    {36, "Philippines(NTSC-M) ",            "Philippines",    kNtscM,    1,  2, {4575}, {4575}},
    {37, "Poland (PAL D/K)",                "Poland",         kPalDK,   19, 20, {3890, 3800}, {3890, 3800}},
    {38, "Portugal (PAL B/G) ",             "Portugal",       kPalBG,    5,  6, {3890}, {3890}},
    {39, "Romania (PAL D/K)",               "Romania",        kPalDK,   19, 20, {3890, 3800}, {3890, 3800}},
    {40, "Russia (PAL D/K)",                "Russia",         kPalDK,   19, 20, {3890, 3800}, {3890, 3800}},
    {41, "Russia (SECAM D/K)",              "Russia",         kSecamDK, 19, 20, {3890, 3800}, {3890, 3800}},
    {42, "Saudi Arabia (SECAM B/G)",        "Saudi Arabia",   kSecamBG,  5,  6, {3890}, {3890}},
    {43, "Singapore (PAL B/G)",             "Singapore",      kPalBG,    5,  6, {3890}, {3890}},
    {44, "Slovakia (PAL D/K)",              "Slovakia",       kPalDK,   19, 20, {3890, 3800}, {3890, 3800}},
    {45, "South Africa (PAL I) ",           "South Africa",   kPalI,    18, 16, {3890}, {3890, 3950}},
    {46, "Spain (PAL B/G)",                 "Spain",          kPalBG,    5,  6, {3890}, {3890}},
    {47, "Sweden (PAL B/G)",                "Sweden",         kPalBG,    5,  6, {3890}, {3890}},
    {48, "Switzerland (PAL B/G)",           "Switzerland",    kPalBG,    5,  6, {3890}, {3890}},
    {49, "Taiwan (NTSC-M)",                 "Taiwan",         kNtscM,    1,  2, {4575}, {4575}},
    {50, "Thailand (PAL B/G)",              "Thailand",       kPalBG,    5,  6, {3890}, {3890}},
    {51, "Turkey (PAL B/G)",                "Turkey",         kPalBG,    5,  6, {3890}, {3890}},
    {52, "Ukraine (SECAM D/K)",             "Ukraine",        kSecamDK, 19, 20, {3890, 3800}, {3890, 3800}},
    {53, "United Arab Emirates (PAL B/G)",  "U.A.E.",         kPalBG,    5,  6, {3890}, {3890}},
    {54, "United Kingdom (PAL I)",          "U.K.",           kPalI,    15, 16, {3890, 3950}, {3890, 3950}},
    {55, "USA (NTSC-M)",                    "U.S.A.",         kNtscM,    1,  2, {4575}, {4575}},
    {56, "Vietnam (NTSC-M)",                "Viuetnam",       kNtscM,    1,  2, {4575}, {4575}},
    {57, "Yugoslavia (PAL B/G)",            "Yugoslavia",     kPalBG,    5,  6, {3890}, {3890}},
    {58, "Greece (PAL B/G)",                "Greece",         kPalBG,    5,  6, {3890}, {3890}},
};
// Any index past the list.
constexpr CountryRow kUnlistedCountry =
    {-1, "",                                "",               kNtscM,    1,  2, {4575}, {4575}};
// clang-format on

constexpr bool RowsInIndexOrder() {
    // CountryOf finds a row by its position, and the index stored in a row must name the same
    // place. A row inserted or moved without renumbering fails the static_assert below.
    for (int i = 0; i < kCountryCount; ++i)
        if (kCountries[i].index != i) return false;
    return true;
}
static_assert(RowsInIndexOrder());
// The carriers that only integer 10 kHz units keep exact.
static_assert(kCarriers[18 - 1][13] == 24743);
static_assert(kCarriers[9 - 1][1] == 5375);

constexpr BandLimits kNtscTableLimits{16000, 45400}; // T1..T4
constexpr BandLimits kOtherTableLimits{17000, 45000};

} // namespace

std::span<const CountryRow> Countries() {
    return kCountries;
}

// The unsigned comparison also covers negative numbers cast by the caller: −1 becomes a huge value
// and gets the unlisted row, which uses tables 1 and 2 with an IF of 45.75 MHz.
const CountryRow& CountryOf(unsigned country) {
    return country < unsigned(kCountryCount) ? kCountries[country] : kUnlistedCountry;
}

// A wrong table or channel number gives 0, the same answer as a channel without a carrier, so
// callers cannot tell the two apart. Channel 0 is accepted and gives 0 too, because no row can
// name it.
int ChannelCarrier(int table, int channel) {
    if (table < 1 || table > 23 || channel < 0 || channel > kChannelCount) return 0;
    return kCarriers[table - 1][channel];
}

// The limits follow the table number, not the country's colour standard; a number outside the list
// gets the second pair.
BandLimits TableBandLimits(int table) {
    return table >= 1 && table <= 4 ? kNtscTableLimits : kOtherTableLimits;
}

} // namespace vistrel::tuner

// The band is chosen by the carrier, not by the oscillator. Country 55 on air takes table 1, where
// channel 2 has the carrier 5525, so BandByte gets 5525 and TunerWord 5525 + 4575 = 10100.
// AutoFind passes the oscillator to both, with limits from its own rows.
TTunerTable::TTunerTable(unsigned country, bool cable, bool bandOffsets, bool standardIF) {
    using namespace vistrel::tuner;
    StandardIF = standardIF;
    Cable = cable;

    const CountryRow& row = CountryOf(country);
    const int table = cable ? row.cableTable : row.airTable;
    const IntermediateFrequency& rowIF = cable ? row.cableIF : row.airIF;
    // The local IF counts only when it is asked for and the row has one. Row 26 has 5875, so its
    // channel 1 on air gets 9125 + 5875 = 15000 instead of 13700; row 1 has none and stays at
    // 3890.
    const int intermediate = (!standardIF && rowIF.local10kHz != 0) ? rowIF.local10kHz : rowIF.standard10kHz;
    const BandLimits limits = TableBandLimits(table);

    for (int n = 1; n <= kChannelCount; ++n) {
        Frequencies[n] = ChannelCarrier(table, n);
        // A channel without a carrier still gets a word (from the IF alone); nothing tunes it.
        Words[n] = TunerWord(Frequencies[n] + intermediate, BandByte(Frequencies[n], limits));
    }

    StandardCode = row.standardCode;
    // Needs StandardCode from the line before. The offset then goes into the finished words, so
    // code that takes a word from the table must not add it again.
    BandOffset = bandOffsets ? ModelFiveBandOffset(StandardCode) : 0;
    for (int32_t& w : Words) w += BandOffset;

    CountryName = row.name;
    // Not unique: countries 40 and 41 both give "Russia AIR", so this text cannot stand in for the
    // country index.
    TunerText = CountryName + (cable ? " CATV" : " AIR");
}
