// The card's chips as seen through the I2C library's entries.
#include "platform/i2cport/i2cport.h"
#include "simcard/card.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace vistrel::simcard {
namespace {

struct Bus : ::testing::Test {
    test::TempPrefix prefix;
    Card& card = Card::Instance();
    void SetUp() override { card.Reset(); }
    // Tunes the PLL as the tuner object does: divider bytes, then control and band bytes.
    void Tune(uint32_t word) {
        WriteI2CByteNT(0xC0, uint8_t(word >> 24), uint8_t(word >> 16));
        WriteI2CByteNT(0xC0, uint8_t(word >> 8), uint8_t(word));
    }
    static uint32_t WordFor(int oscillator10kHz) {
        return uint32_t(oscillator10kHz * 16 / 100) << 16 | 0x8EA0;
    }
    int LockBits() { return ReadI2CNT(0xC0) & 7; }
};

TEST_F(Bus, DevicesAnswerWhereTheModelPutsThem) {
    struct Case {
        Model model;
        bool at48, at40;
    } cases[] = {{Model::None, true, false},
                 {Model::K200, true, false},
                 {Model::K800, false, true},
                 {Model::K300X, false, false}};
    for (auto c : cases) {
        card.SetModel(c.model);
        EXPECT_EQ(DetectI2CDevice9X(0x48), c.at48) << InfoOf(c.model).name;
        EXPECT_EQ(DetectI2CDevice9X(0x40), c.at40) << InfoOf(c.model).name;
    }
    for (uint8_t a : {0xC0, 0xC2, 0x82, 0xB4, 0x42}) EXPECT_EQ(DetectI2CDeviceNT(a), 1) << int(a);
    EXPECT_EQ(DetectI2CDeviceNT(0x50), 0);
    EXPECT_EQ(ReadI2CByteNT(0x50, 0), 0xFF);
    card.SetChipPresent(Chip::AudioProcessor, false);
    EXPECT_EQ(DetectI2CDeviceNT(0x82), 0);
}

TEST_F(Bus, TunerLocksWithinOneMegahertzOfCarrierPlusIf) {
    // USA channel 2: 55.25 MHz + 45.75 MHz IF = 101.00 MHz oscillator (divider 1616).
    Tune(0x06508EA0);
    EXPECT_EQ(LockBits(), 2);
    EXPECT_EQ(card.Status().tunedStation, 0);
    for (int off : {-100, -50, 50, 100}) {
        Tune(WordFor(10100 + off));
        EXPECT_GE(LockBits(), 1) << off;
        EXPECT_LE(LockBits(), 3) << off;
    }
    for (int off : {-125, 125, 600}) {
        Tune(WordFor(10100 + off));
        EXPECT_EQ(LockBits(), 0) << off;
    }
    // A PAL station is received through the 38.90 MHz IF.
    Tune(WordFor(4825 + 3890));
    EXPECT_NE(LockBits(), 0);
    // A station switched off is gone.
    Tune(0x06508EA0);
    card.SetStationOn(0, false);
    EXPECT_EQ(LockBits(), 0);
}

TEST_F(Bus, StereoDecoderReportsTheTunedStation) {
    card.SetStations({{5525, 0, "A", true, false}, {6125, 0, "B", false, true}, {6725, 0, "C", true, true}});
    const uint8_t expected[] = {0x20, 0x40, 0x60};
    for (int i = 0; i < 3; ++i) {
        Tune(WordFor(5525 + 600 * i + 4575));
        EXPECT_EQ(ReadI2CByteNT(0xB4, 0x06) & 0x60, expected[i]) << i;
    }
    Tune(WordFor(9000));
    EXPECT_EQ(ReadI2CByteNT(0xB4, 0x06) & 0x60, 0);
}

TEST_F(Bus, CardPortCarriesTheInfraredKey) {
    EXPECT_TRUE(ReadI2CNT(0x42) & 0x04); // idle: no key
    card.PressKey(12);
    EXPECT_EQ(ReadI2CNT(0x42), 0x60);
    EXPECT_TRUE(ReadI2CNT(0x42) & 0x04); // one read per press
    card.HoldKey(3);
    EXPECT_EQ(ReadI2CNT(0x42) >> 3, 3);
    EXPECT_EQ(ReadI2CNT(0x42) >> 3, 3);
    card.ReleaseKey();
    EXPECT_TRUE(ReadI2CNT(0x42) & 0x04);
    WriteI2CNT(0x42, 0xFE);
    EXPECT_EQ(card.Status().portByte, 0xFE);
}

// Status register 0x1F: bit 0 set and bit 5 clear only while the selected input carries a signal the
// programmed standard can decode.
TEST_F(Bus, DecoderStatusFollowsInputAndStandard) {
    card.SetInputSource(Input::Composite, {true, 3}); // PAL-BGHI on composite only
    card.SetInputSource(Input::SVideo, {false, 0});
    auto probe = [&](uint8_t mode, uint8_t r08, uint8_t r0E) {
        WriteI2CByteNT(0x48, 0x02, mode);
        WriteI2CByteNT(0x48, 0x08, r08);
        WriteI2CByteNT(0x48, 0x0E, r0E);
        const uint8_t st = ReadI2CByteNT(0x48, 0x1F);
        return (st & 0x01) && !(st & 0x20);
    };
    EXPECT_FALSE(probe(0xE6, 0x38, 0x01)); // PAL on S-Video: nothing there
    EXPECT_FALSE(probe(0xE3, 0x78, 0x01)); // NTSC-M on composite: wrong line count
    EXPECT_FALSE(probe(0xE3, 0x38, 0x51)); // SECAM on composite: right lines, wrong colour family
    EXPECT_EQ(ReadI2CByteNT(0x48, 0x1F), 0x21);
    EXPECT_TRUE(probe(0xE3, 0x38, 0x01)); // PAL-BGHI on composite
    // The tuner input needs the card port to route the tuner and a station under the PLL.
    WriteI2CByteNT(0xC0, 0x06, 0x50);
    WriteI2CByteNT(0xC0, 0x8E, 0xA0);
    WriteI2CNT(0x42, 0xFC);
    EXPECT_FALSE(probe(0xE0, 0x78, 0x01));
    WriteI2CNT(0x42, 0xFE);
    EXPECT_TRUE(probe(0xE0, 0x78, 0x01));
    card.SetModel(Model::K600); // the K600 wires the tuner to mode 1
    WriteI2CByteNT(0xC0, 0x06, 0x50);
    WriteI2CNT(0x42, 0xFE);
    EXPECT_FALSE(probe(0xE0, 0x78, 0x01));
    EXPECT_TRUE(probe(0xE1, 0x78, 0x01));
}

TEST(Stations, ParseAndReject) {
    std::vector<Station> s;
    std::string err;
    ASSERT_TRUE(ParseStations("# test\n55.25 NTSC-M KAAA stereo sap\n62.25, PAL-BGHI, ERSTE off\n", s, &err));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].carrier10kHz, 5525);
    EXPECT_TRUE(s[0].stereo && s[0].sap && s[0].on);
    EXPECT_EQ(s[1].standard, 3);
    EXPECT_FALSE(s[1].on);
    for (const char* bad :
         {"55.25 NTSC-X A", "55.255 NTSC-M A", "55.25 NTSC-M", "abc 0 A", "55.25 0 A loud"}) {
        std::vector<Station> keep = s;
        EXPECT_FALSE(ParseStations(bad, keep, &err)) << bad;
        EXPECT_EQ(keep.size(), 2u) << "a bad list changes nothing";
        EXPECT_NE(err.find("line 1"), std::string::npos);
    }
}

} // namespace
} // namespace vistrel::simcard
