/*
 * Exercises ini reading and writing on files under a temporary prefix. Files are planted with
 * AtomicWriteFile or made by WriteString, then read back through GetInt and GetString or compared
 * as whole text. Each test builds its TempPrefix first, since the profile calls take bare names or
 * drive paths that must land inside it.
 */
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace vistrel;

TEST(Profile, ReadsWithDefaultsAndWithoutRegardToCase) {
    test::TempPrefix tp;
    ASSERT_TRUE(
        prefix::AtomicWriteFile(tp.path() / "prefix/windows/win.ini",
                                "; comment\r\n[intl]\r\n  iCountry = 49 \r\nsName=\"quoted text\"\r\n"
                                "[Zovacap.drv]\r\nZOV2QL=7x\r\nNeg=-3\r\nWord=abc\r\nBig=99999999999\r\n"));
    // The fallback is for absent keys, not bad numbers: Word=abc exists, so it gives 0 and not 9.
    // Digits are taken up to the first other character (7x gives 7), and 99999999999 is held at
    // the int maximum.
    struct Case {
        const char* section;
        const char* key;
        int fallback;
        int expected;
    } cases[] = {
        {"Intl", "iCountry", 0, 49},           {"INTL", "ICOUNTRY", 0, 49},
        {" Intl ", "icountry", 0, 49},         {"Intl", "iMissing", 5, 5},
        {"Nowhere", "iCountry", -1, -1},       {"zovacap.DRV", "zov2ql", 5, 7},
        {"Zovacap.drv", "Neg", 0, -3},         {"Zovacap.drv", "Word", 9, 0},
        {"Zovacap.drv", "Big", 0, 2147483647}, {"Zovacap.drv", "; comment", 4, 4},
    };
    for (auto& c : cases)
        EXPECT_EQ(profile::GetInt("win.ini", c.section, c.key, c.fallback), c.expected) << c.key;
    EXPECT_EQ(profile::GetString("win.ini", "intl", "sname", "x"), "quoted text");
    EXPECT_EQ(profile::GetString("win.ini", "intl", "nothing", "dflt"), "dflt");
    EXPECT_EQ(profile::GetString("missing.ini", "a", "b", "dflt"), "dflt");
    EXPECT_EQ(profile::GetInt("missing.ini", "a", "b", 55), 55);
}

TEST(Profile, WriteCreatesFileSectionAndKeyAndKeepsTheRest) {
    test::TempPrefix tp;
    const fs::path ini = tp.path() / "prefix/windows/system.ini";
    EXPECT_TRUE(profile::WriteString("system.ini", "Zovacap.drv", "Brightness", "128"));
    EXPECT_EQ(profile::GetInt("system.ini", "ZOVACAP.DRV", "brightness", 0), 128);

    // Replaces the whole file, so the Brightness entry written above is absent from the text
    // expected below.
    ASSERT_TRUE(
        prefix::AtomicWriteFile(ini, "[boot]\nshell=x\n; keep me\n[zovacap.DRV]\nHUE=1\n\n[386Enh]\na=b\n"));
    // An existing key changes in place and keeps its spelling, HUE. Contrast joins the end of its
    // section, ahead of the blank line, and the new section goes last after a blank line.
    EXPECT_TRUE(profile::WriteString("system.ini", "Zovacap.drv", "hue", "130"));
    EXPECT_TRUE(profile::WriteString("system.ini", "Zovacap.drv", "Contrast", "144"));
    EXPECT_TRUE(profile::WriteString("system.ini", "New", "k", "v"));
    std::string text;
    ASSERT_TRUE(prefix::ReadWholeFile(ini, text));
    EXPECT_EQ(
        text,
        "[boot]\nshell=x\n; keep me\n[zovacap.DRV]\nHUE=130\nContrast=144\n\n[386Enh]\na=b\n\n[New]\nk=v\n");

    // A value cannot smuggle in lines of its own.
    EXPECT_FALSE(profile::WriteString("system.ini", "New", "k", "v\n[boot]"));
    // The refused write left the earlier value in place.
    EXPECT_EQ(profile::GetString("system.ini", "New", "k", ""), "v");

    EXPECT_TRUE(profile::DeleteKey("system.ini", "NEW", "K"));
    EXPECT_EQ(profile::GetString("system.ini", "New", "k", "gone"), "gone");
}

TEST(Profile, FileArgumentsMapIntoThePrefix) {
    test::TempPrefix tp;
    EXPECT_EQ(profile::ResolveFile("system.ini"), tp.path() / "prefix/windows/system.ini");
    // A drive path maps under drive_c with its backslashes turned into separators, while a bare
    // name goes to the windows directory.
    EXPECT_EQ(profile::ResolveFile("c:\\zova\\a.ini"), tp.path() / "prefix/drive_c/zova/a.ini");
    EXPECT_TRUE(profile::WriteString("c:\\zova\\a.ini", "s", "k", "1"));
    EXPECT_TRUE(fs::exists(tp.path() / "prefix/drive_c/zova/a.ini"));
}
