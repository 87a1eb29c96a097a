/*
 * Checks how a chip record binds its bus functions from a shared library and then looks for a
 * device. Load picks the entry by the OS kind in MainInfo, and Detect calls whatever entry is
 * bound, so the retry test can plug in its own functions without loading anything.
 */
#include "hardware/i2c.h"

#include "core/main_info.h"
#include "simcard/card.h"
#include "tests/support/test_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

struct I2cBinding : ::testing::Test {
    vistrel::test::TempPrefix prefix;
    void SetUp() override { vistrel::simcard::Card::Instance().Reset(); }
    // The library name is global, so the override is dropped here even when an assertion ended the
    // test early.
    void TearDown() override { vistrel::hardware::SetI2cLibraryNameForTesting(nullptr); }
};

TEST_F(I2cBinding, BindsTheEntriesOfTheOsFamily) {
    for (uint8_t kind : {0, 3, 6, 7}) {
        TMainInfo info;
        info.OSKind = kind;
        MainInfo = &info;
        TI2C chip;
        chip.Address = 0x48;
        ASSERT_TRUE(chip.Load());
        EXPECT_EQ(chip.Loaded, 1);
        // Kinds 3 and 6 are the two ends of the NT range; 0 and 7 lie just outside it.
        const bool nt = kind >= 3 && kind <= 6;
        EXPECT_EQ(reinterpret_cast<void*>(chip.DetectI2CDevice),
                  dlsym(chip.Module, nt ? "DetectI2CDeviceNT" : "DetectI2CDevice9X"));
        EXPECT_TRUE(chip.Detect());
        chip.Address = 0x40; // nothing there on the default card
        EXPECT_FALSE(chip.Detect());
        MainInfo = nullptr;
    }
}

TEST_F(I2cBinding, MissingLibraryOrEntryLeavesTheRecordUnbound) {
    TI2C chip;
    vistrel::hardware::SetI2cLibraryNameForTesting("libno-such-i2c-library.so");
    EXPECT_FALSE(chip.Load());
    EXPECT_EQ(chip.Loaded, 0);
    // A library that exists but lacks the entries.
    vistrel::hardware::SetI2cLibraryNameForTesting("libm.so.6");
    EXPECT_FALSE(chip.Load());
    EXPECT_EQ(chip.Loaded, 0);
    // With no entry bound, Detect has to answer false instead of calling through the pointer.
    EXPECT_FALSE(chip.Detect());
}

// Presence is decided by the first nonzero answer within five tries.
uint8_t flakyCalls = 0;
uint8_t FlakyDetect(uint8_t) {
    return ++flakyCalls == 5 ? 1 : 0;
}
uint8_t NeverDetect(uint8_t) {
    ++flakyCalls;
    return 0;
}

// An answer on the fifth try still counts, and without one there is no sixth.
TEST_F(I2cBinding, DetectTriesFiveTimes) {
    TI2C chip;
    chip.DetectI2CDevice = FlakyDetect;
    flakyCalls = 0;
    EXPECT_TRUE(chip.Detect());
    EXPECT_EQ(flakyCalls, 5);
    chip.DetectI2CDevice = NeverDetect;
    flakyCalls = 0;
    EXPECT_FALSE(chip.Detect());
    EXPECT_EQ(flakyCalls, 5);
}

} // namespace
