#include "tuner/tuner_table.h"

#include <gtest/gtest.h>

#include <set>

using namespace vistrel::tuner;

namespace {

uint8_t Byte(int32_t word, int index) { // 0 = most significant
    return uint8_t(uint32_t(word) >> (24 - 8 * index));
}

int Divider(int32_t word) {
    return int(uint32_t(word) >> 16);
}

} // namespace

TEST(TunerTable, UsaAirChannelTwoWordBytes) {
    TTunerTable t(55, false, false, true);
    EXPECT_EQ(t.Frequencies[2], 5525);
    EXPECT_EQ(Divider(t.Words[2]), 1616);
    EXPECT_EQ(Byte(t.Words[2], 0), 0x06);
    EXPECT_EQ(Byte(t.Words[2], 1), 0x50);
    EXPECT_EQ(Byte(t.Words[2], 2), 0x8E);
    EXPECT_EQ(Byte(t.Words[2], 3), 0xA0);
    EXPECT_EQ(t.StandardCode, kNtscM);
    EXPECT_EQ(t.CountryName, "U.S.A.");
    EXPECT_EQ(t.TunerText, "U.S.A. AIR");
    EXPECT_EQ(TTunerTable(55, true, false, true).TunerText, "U.S.A. CATV");
}

// Which IF a row uses, including the rows whose air and cable IF differ.
TEST(TunerTable, LocalIntermediateFrequency) {
    struct Case {
        unsigned country;
        bool cable;
        int channel;
        int expectedStandardIF; // 10 kHz
        int expectedLocalIF;
    } cases[] = {
        {26, false, 1, 4575, 5875},                             // Japan
        {26, true, 1, 4575, 5875},  {0, false, 1, 3890, 3688},  // Australia: local IF on air only
        {0, true, 1, 3890, 3890},   {45, false, 1, 3890, 3890}, // South Africa: local IF on cable only
        {45, true, 2, 3890, 3950},  {15, false, 1, 3890, 3270}, // France
        {55, false, 2, 4575, 4575},                             // USA has no local IF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "country " << c.country << (c.cable ? " cable" : " air"));
        TTunerTable standard(c.country, c.cable, false, true);
        TTunerTable local(c.country, c.cable, false, false);
        const int f = standard.Frequencies[c.channel];
        ASSERT_NE(f, 0);
        EXPECT_EQ(Divider(standard.Words[c.channel]), (f + c.expectedStandardIF) * 16 / 100);
        EXPECT_EQ(Divider(local.Words[c.channel]), (f + c.expectedLocalIF) * 16 / 100);
        EXPECT_FALSE(local.StandardIF);
    }
    // The worked case: Japan channel 1 (91.25 MHz) on the local IF 58.75 MHz.
    EXPECT_EQ(Divider(TTunerTable(26, false, false, false).Words[1]), 2400);
}

TEST(TunerTable, ModelFiveBandOffsets) {
    // Germany (PAL B/G), air: channel 1 48.25 MHz, 4 175.25 MHz, 32 471.25 MHz.
    TTunerTable plain(16, false, false, true);
    TTunerTable k600(16, false, true, true);
    EXPECT_EQ(k600.BandOffset, 9);
    EXPECT_EQ(Byte(k600.Words[1], 3), 0xA9);
    EXPECT_EQ(Byte(k600.Words[4], 3), 0x99);
    EXPECT_EQ(Byte(k600.Words[32], 3), 0x39);
    for (int n = 0; n <= kChannelCount; ++n) EXPECT_EQ(k600.Words[n] - plain.Words[n], 9) << n;

    struct Case {
        unsigned country;
        int offset;
    } cases[] = {{54, 1}, {15, 11}, {13, 9}, {52, 9}, {8, 9}, {55, 0}, {4, 0}, {200, 0}};
    for (const Case& c : cases) EXPECT_EQ(TTunerTable(c.country, true, true, true).BandOffset, c.offset);
    EXPECT_EQ(TTunerTable(54, true, false, true).BandOffset, 0);
}

TEST(TunerTable, IndexesPastTheListUseTheNtscTables) {
    TTunerTable usaAir(55, false, false, true), usaCable(55, true, false, true);
    for (unsigned country : {59u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(country);
        TTunerTable air(country, false, false, false), cable(country, true, true, true);
        EXPECT_EQ(air.StandardCode, kNtscM);
        EXPECT_EQ(air.CountryName, "");
        EXPECT_EQ(air.TunerText, " AIR");
        EXPECT_EQ(cable.TunerText, " CATV");
        for (int n = 1; n <= kChannelCount; ++n) {
            EXPECT_EQ(air.Frequencies[n], usaAir.Frequencies[n]);
            EXPECT_EQ(air.Words[n], usaAir.Words[n]);
            EXPECT_EQ(cable.Words[n], usaCable.Words[n]);
        }
    }
}

TEST(TunerTable, BandLimitsAreExclusive) {
    const BandLimits pal = TableBandLimits(5), ntsc = TableBandLimits(1);
    EXPECT_EQ(BandByte(16999, pal), 0xA0);
    EXPECT_EQ(BandByte(17000, pal), 0x90); // a PAL channel at exactly 170.00 MHz
    EXPECT_EQ(BandByte(44999, pal), 0x90);
    EXPECT_EQ(BandByte(45000, pal), 0x30);
    EXPECT_EQ(BandByte(16000, ntsc), 0x90);
    EXPECT_EQ(BandByte(45399, ntsc), 0x90);
    EXPECT_EQ(BandByte(45400, ntsc), 0x30);
    // The same carrier falls in different bands under the two limit sets.
    EXPECT_EQ(TableBandLimits(4).low10kHz, 16000);
    EXPECT_EQ(TableBandLimits(23).low10kHz, 17000);
}

TEST(TunerTable, CarriersThatNeedIntegerUnits) {
    TTunerTable southAfrica(45, false, false, true), italy(25, false, false, true);
    EXPECT_EQ(southAfrica.Frequencies[13], 24743);
    EXPECT_EQ(Divider(southAfrica.Words[13]), (24743 + 3890) * 16 / 100); // 4581
    EXPECT_EQ(italy.Frequencies[1], 5375);
    EXPECT_EQ(Divider(italy.Words[1]), 1482); // (53.75 + 38.90) MHz / 62.5 kHz = 1482.4
    EXPECT_EQ(TTunerTable(32, false, false, true).Frequencies[91], 9125); // 3.50 MHz steps
    EXPECT_EQ(TTunerTable(32, false, false, true).Frequencies[92], 9475);
}

// A channel without a carrier keeps frequency 0 and a word made from the IF alone.
TEST(TunerTable, ChannelsWithoutCarrier) {
    TTunerTable t(55, false, false, true);
    EXPECT_EQ(t.Frequencies[0], 0);
    EXPECT_EQ(t.Frequencies[1], 0);
    EXPECT_EQ(t.Frequencies[84], 0);
    EXPECT_EQ(t.Words[1], TunerWord(4575, 0xA0));
    EXPECT_EQ(t.Words[0], 0);
}

// Channel count, highest channel and its carrier of every table, worked out by hand from the table rows:
// a slip in a start, step or range shows up here.
TEST(TunerTable, ShapeOfEveryTable) {
    struct Shape {
        int table, channels, highest, carrier;
    } shapes[] = {
        {1, 82, 83, 88525},  {2, 120, 120, 76925},  {3, 62, 62, 76525},  {4, 63, 63, 46325},
        {5, 61, 69, 85525},  {6, 58, 58, 9725},     {7, 71, 80, 85525},  {8, 60, 69, 85525},
        {9, 59, 69, 85525},  {10, 63, 69, 81425},   {11, 60, 69, 85525}, {12, 99, 100, 80725},
        {13, 88, 96, 10850}, {14, 129, 130, 15725}, {15, 63, 69, 85525}, {16, 44, 45, 46325},
        {17, 58, 69, 85525}, {18, 61, 69, 85525},   {19, 78, 91, 23925}, {20, 57, 57, 86325},
        {21, 68, 68, 95125}, {22, 59, 69, 85525},   {23, 25, 26, 29675},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << "T" << s.table);
        int channels = 0, highest = 0;
        std::set<int> carriers;
        for (int n = 1; n <= kChannelCount; ++n) {
            const int f = ChannelCarrier(s.table, n);
            if (f == 0) continue;
            ++channels;
            highest = n;
            EXPECT_GE(f, 4400) << n; // 44 .. 952 MHz: nothing outside the tuner's range
            EXPECT_LE(f, 95200) << n;
            EXPECT_TRUE(carriers.insert(f).second) << "carrier used twice, channel " << n;
        }
        EXPECT_EQ(channels, s.channels);
        EXPECT_EQ(highest, s.highest);
        EXPECT_EQ(ChannelCarrier(s.table, s.highest), s.carrier);
    }
    EXPECT_EQ(ChannelCarrier(0, 2), 0);
    EXPECT_EQ(ChannelCarrier(24, 2), 0);
}

// Every country builds its table with its own code, name and reception tables.
TEST(TunerTable, EveryCountryRow) {
    ASSERT_EQ(Countries().size(), 59u);
    for (const CountryRow& row : Countries()) {
        SCOPED_TRACE(row.listText);
        TTunerTable air(row.index, false, false, true), cable(row.index, true, false, true);
        EXPECT_EQ(air.StandardCode, row.standardCode);
        EXPECT_EQ(air.CountryName, row.name);
        EXPECT_EQ(air.TunerText, std::string(row.name) + " AIR");
        EXPECT_NE(air.CountryName, "");
        for (int n = 1; n <= kChannelCount; ++n) {
            EXPECT_EQ(air.Frequencies[n], ChannelCarrier(row.airTable, n));
            EXPECT_EQ(cable.Frequencies[n], ChannelCarrier(row.cableTable, n));
        }
    }
    EXPECT_STREQ(CountryOf(kDefaultCountry).listText, "USA (NTSC-M)");
    EXPECT_STREQ(CountryOf(45).listText, "South Africa (PAL I) ");
}
