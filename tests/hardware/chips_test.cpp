// Bus traffic of the chip operations, against the register tables, on a recording bus.
#include "core/main_info.h"
#include "hardware/audio_ic.h"
#include "hardware/video_ic.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

namespace {

// One bus write as the chip code issued it. The defaulted comparison lets whole logs be compared,
// so a missing, extra or reordered write fails a test.
struct Write {
    uint8_t address, sub, value;
    bool operator==(const Write&) const = default;
};
// Used by the test library to print mismatches. The casts to int matter, because a uint8_t would
// be printed as a character.
std::ostream& operator<<(std::ostream& o, const Write& w) {
    return o << std::hex << "(" << int(w.address) << "," << int(w.sub) << "," << int(w.value) << ")";
}

// The chip records take plain function pointers, which carry no object with them, so the recorders
// have to share their log and register values at file scope.
std::vector<Write> traffic;
std::map<std::pair<uint8_t, uint8_t>, uint8_t> registers; // what reads return

// Logs the write and answers 1, the nonzero reply under which Initialize is expected to return
// true.
uint8_t RecWriteByte(uint8_t a, uint8_t s, uint8_t v) {
    traffic.push_back({a, s, v});
    return 1;
}
// A register that no test has set reads as 0xFF. The count check comes first because operator[]
// alone would insert a zero entry and return that instead.
uint8_t RecReadByte(uint8_t a, uint8_t s) {
    return registers.count({a, s}) ? registers[{a, s}] : 0xFF;
}

// Puts the recorders in place of the chip's bus entries and empties both shared containers. Call
// it before the operations under test, and fill registers only afterwards, since values set
// earlier are wiped. The chip objects are global, so the recorders stay installed once a test has
// ended.
void Record(TI2C& chip) {
    chip.WriteI2CByte = RecWriteByte;
    chip.ReadI2CByte = RecReadByte;
    traffic.clear();
    registers.clear();
}

// Turns rows of subaddress and value into writes to one device, in the given order: Pairs(0x48,
// {{0x02, 0xE0}}) gives the single write {0x48, 0x02, 0xE0}. The rows are int so that plain
// literals fit, and are narrowed to bytes here.
std::vector<Write> Pairs(uint8_t address, std::initializer_list<std::pair<int, int>> rows) {
    std::vector<Write> w;
    for (auto [s, v] : rows) w.push_back({address, uint8_t(s), uint8_t(v)});
    return w;
}

// The chip code reads its settings through the global MainInfo. It points at this fixture's own
// record during a test and is cleared afterwards, because the record is destroyed with the
// fixture.
struct Chips : ::testing::Test {
    vistrel::test::TempPrefix prefix;
    TMainInfo info;
    void SetUp() override { MainInfo = &info; }
    void TearDown() override { MainInfo = nullptr; }
};

// The two shorter sets are compared write by write, order included: 17 writes for the 7113A and 16
// for the 7111A, both skipping subaddresses 0x06 and 0x07.
TEST_F(Chips, StartUpRegisterSets) {
    Record(VideoIC_7113A);
    EXPECT_TRUE(VideoIC_7113A.Initialize());
    EXPECT_EQ(traffic, Pairs(0x48, {{0x01, 0x08},
                                    {0x02, 0xE3},
                                    {0x03, 0x23},
                                    {0x04, 0x00},
                                    {0x05, 0x00},
                                    {0x08, 0x78},
                                    {0x09, 0x50},
                                    {0x0A, 0x80},
                                    {0x0B, 0x47},
                                    {0x0C, 0x40},
                                    {0x0D, 0x00},
                                    {0x0E, 0x01},
                                    {0x0F, 0x00},
                                    {0x10, 0x08},
                                    {0x11, 0x0C},
                                    {0x12, 0x20},
                                    {0x13, 0x10}}));
    Record(VideoIC_7111A);
    VideoIC_7111A.Initialize();
    EXPECT_EQ(traffic, Pairs(0x48, {{0x01, 0x00},
                                    {0x02, 0xD3},
                                    {0x03, 0x23},
                                    {0x04, 0x00},
                                    {0x05, 0x00},
                                    {0x08, 0x48},
                                    {0x09, 0x50},
                                    {0x0A, 0x80},
                                    {0x0B, 0x47},
                                    {0x0C, 0x40},
                                    {0x0D, 0x00},
                                    {0x0E, 0x01},
                                    {0x0F, 0x00},
                                    {0x10, 0xC8},
                                    {0x11, 0x0C},
                                    {0x12, 0x80}}));
    Record(VideoIC_7108);
    VideoIC_7108.Initialize();
    // This set is too long to list, so its length, both ends and two block boundaries are pinned.
    // Indexes 46 to 61 hold the 16 writes between those boundaries, and one write added or dropped
    // earlier would shift them.
    ASSERT_EQ(traffic.size(), 158u);
    EXPECT_EQ(traffic.front(), (Write{0x40, 0x11, 0x80}));
    EXPECT_EQ(traffic[46], (Write{0x40, 0x80, 0x30})); // the expansion port block follows the two task sets
    EXPECT_EQ(traffic[62], (Write{0x40, 0x90, 0x00})); // task A again
    EXPECT_EQ(traffic.back(), (Write{0x40, 0xEF, 0x00}));
}

// On the 7113A and 7111A a standard is three writes, on the 7108 nine. Taken as low and high byte,
// the 7108 pairs 0xCA/0xCB and 0xCE/0xCF give 0x00F2 = 242 for standard 0 and 0x0120 = 288 for
// standards 6 and 7.
TEST_F(Chips, ColourStandards) {
    struct Case {
        TVideoIC* chip;
        int standard;
        std::vector<Write> expected;
    } cases[] = {
        {&VideoIC_7113A, 3, Pairs(0x48, {{0x08, 0x38}, {0x09, 0x40}, {0x0E, 0x01}})},
        {&VideoIC_7113A, 7, Pairs(0x48, {{0x08, 0x38}, {0x09, 0x40}, {0x0E, 0x51}})},
        {&VideoIC_7113A, 8, Pairs(0x48, {{0x08, 0x78}, {0x09, 0x50}, {0x0E, 0x01}})}, // out of range: NTSC-M
        {&VideoIC_7111A, 1, Pairs(0x48, {{0x08, 0x88}, {0x09, 0x50}, {0x0E, 0x31}})},
        {&VideoIC_7111A, 6, Pairs(0x48, {{0x08, 0x48}, {0x09, 0x40}, {0x0E, 0x11}})},
        {&VideoIC_7108, 0,
         Pairs(0x40, {{0xC4, 0x04},
                      {0xC8, 0x11},
                      {0xCA, 0xF2},
                      {0xCB, 0x00},
                      {0xCE, 0xF2},
                      {0xCF, 0x00},
                      {0x08, 0x78},
                      {0x09, 0x10},
                      {0x0E, 0x01}})},
        {&VideoIC_7108, 6,
         Pairs(0x40, {{0xC4, 0x08},
                      {0xC8, 0x16},
                      {0xCA, 0x20},
                      {0xCB, 0x01},
                      {0xCE, 0x20},
                      {0xCF, 0x01},
                      {0x08, 0x78},
                      {0x09, 0x00},
                      {0x0E, 0x11}})},
        {&VideoIC_7108, 7,
         Pairs(0x40, {{0xC4, 0x04},
                      {0xC8, 0x16},
                      {0xCA, 0x20},
                      {0xCB, 0x01},
                      {0xCE, 0x20},
                      {0xCF, 0x01},
                      {0x08, 0x38},
                      {0x09, 0x1B},
                      {0x0E, 0xD0}})},
    };
    for (auto& c : cases) {
        // Starting a new log for each case keeps the writes of the previous standard out of the
        // comparison.
        Record(*c.chip);
        c.chip->SetStandard(c.standard);
        EXPECT_EQ(traffic, c.expected) << "standard " << c.standard;
    }
}

TEST_F(Chips, InputsOutputsAndPicture) {
    // The tuner input value depends on the model code, which must be set before SelectTuner runs.
    // Of these four models only 5 gets 0xE1.
    for (auto [model, value] : {std::pair{2, 0xE0}, {4, 0xE0}, {5, 0xE1}, {6, 0xE0}}) {
        info.ModelCode = uint8_t(model);
        Record(VideoIC_7113A);
        VideoIC_7113A.SelectTuner();
        EXPECT_EQ(traffic, Pairs(0x48, {{0x02, value}})) << "model " << model;
    }
    Record(VideoIC_7111A);
    VideoIC_7111A.SelectComposite();
    VideoIC_7111A.SelectSVideo();
    VideoIC_7111A.SelectTuner();
    VideoIC_7111A.SetOutputOff();
    VideoIC_7111A.SetOutputOn();
    VideoIC_7111A.SetHue(0x7F);
    // One log covers all six calls, so it also proves that each made exactly one write. Switching
    // the output on restores 0x0C, the start-up value of 0x11, and the hue byte goes out
    // unchanged.
    EXPECT_EQ(
        traffic,
        Pairs(0x48, {{0x02, 0xD3}, {0x02, 0xD4}, {0x02, 0xD0}, {0x11, 0x84}, {0x11, 0x0C}, {0x0D, 0x7F}}));
    Record(VideoIC_7108);
    VideoIC_7108.SetOutputOn();
    VideoIC_7108.SetOutputOff();
    // On the 7108 both output calls are accepted but put nothing on the bus.
    EXPECT_TRUE(traffic.empty());
}

TEST_F(Chips, DecoderChoiceByModel) {
    // Indexed by model code. Codes 3 and 7 have no decoder, and 9, one past the table, must give
    // null as well.
    TVideoIC* expected[] = {&VideoIC_7111A, &VideoIC_7111A, &VideoIC_7113A, nullptr,      &VideoIC_7113A,
                            &VideoIC_7113A, &VideoIC_7113A, nullptr,        &VideoIC_7108};
    for (int m = 0; m <= 8; ++m) EXPECT_EQ(VideoICForModel(m), expected[m]) << m;
    EXPECT_EQ(VideoICForModel(9), nullptr);
}

TEST_F(Chips, AudioProcessor) {
    Record(AudioIC_TDA8425);
    AudioIC_TDA8425.SelectInput(1);
    // The writes of SelectInput are dropped from the log, but the choice still matters: bit 0 of
    // the later 0x08 values is set after input 1 (0xCF) and clear after input 0 (0xEE, 0xCA,
    // 0xCC).
    traffic.clear();
    AudioIC_TDA8425.SetVolume(245);
    EXPECT_EQ(traffic, Pairs(0x82, {{0x00, 0xF5}, {0x01, 0xF5}, {0x02, 0xF6}, {0x03, 0xF6}, {0x08, 0xCF}}));
    AudioIC_TDA8425.SelectInput(0);
    traffic.clear();
    AudioIC_TDA8425.Mute();
    AudioIC_TDA8425.SetSoundA();
    AudioIC_TDA8425.SetSoundB();
    EXPECT_EQ(traffic, Pairs(0x82, {{0x08, 0xEE}, {0x08, 0xCA}, {0x08, 0xCC}}));
}

// Status bit 0x20 contributes 2 to the result and bit 0x40 contributes 1, so 0x60 gives 3. At 3
// none of the three queries is true: mono means result 0, not merely the absence of the other two.
// 0x9F sets every other bit and still counts as 0.
TEST_F(Chips, StereoDecoderStatusAndModes) {
    Record(AudioIC_TDA9850);
    struct Case {
        uint8_t status;
        int result;
        bool stereo, sap, mono;
    } cases[] = {{0x00, 0, false, false, true},
                 {0x20, 2, true, false, false},
                 {0x40, 1, false, true, false},
                 {0x60, 3, false, false, false},
                 {0x9F, 0, false, false, true}};
    for (auto c : cases) {
        registers[{0xB4, 0x06}] = c.status;
        EXPECT_EQ(AudioIC_TDA9850.ReadStatus(), c.result) << int(c.status);
        EXPECT_EQ(AudioIC_TDA9850.IsStereo(), c.stereo);
        EXPECT_EQ(AudioIC_TDA9850.IsSAP(), c.sap);
        EXPECT_EQ(AudioIC_TDA9850.IsMono(), c.mono);
    }
    AudioIC_TDA9850.SetStereo();
    AudioIC_TDA9850.SetSAP(true);
    AudioIC_TDA9850.SetSAP(false);
    AudioIC_TDA9850.SetMono();
    // The log was not cleared after the status loop, so this also shows that reading the status
    // writes nothing. Turning SAP off leaves 0x80, which differs from the 0x00 of mono.
    EXPECT_EQ(traffic, Pairs(0xB4, {{0x06, 0x40}, {0x06, 0xC0}, {0x06, 0x80}, {0x06, 0x00}}));
}

} // namespace
