/*
 * Checks how stored paths with drive letters and backslashes turn into real ones below a temporary
 * prefix, how the text helpers cut such paths, and how files are replaced whole. The last test
 * swaps in a manual clock, so that sleeping moves the tick count.
 */
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace vistrel;

TEST(Prefix, MapsStoredPathsIntoThePrefix) {
    test::TempPrefix tp;
    const fs::path root = tp.path() / "prefix";
    struct Case {
        const char* stored;
        // A leading backslash without a drive means drive c, while absolute Unix paths and
        // relative ones stay outside the prefix.
        fs::path expected;
    } cases[] = {
        {"c:\\capture.avi", root / "drive_c/capture.avi"},
        {"D:/movies\\a b.avi", root / "drive_d/movies/a b.avi"},
        {"c:", root / "drive_c"},
        {"\\FreqMap.cfg", root / "drive_c/FreqMap.cfg"},
        {"/home/user/x.avi", "/home/user/x.avi"},
        {"sub\\x.bmp", "sub/x.bmp"},
        {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(prefix::MapPath(c.stored), c.expected) << c.stored;
}

TEST(Prefix, DosdevicesEntryOverridesADrive) {
    test::TempPrefix tp;
    fs::path target = tp.path() / "elsewhere";
    fs::create_directories(target);
    fs::create_directories(tp.path() / "prefix/dosdevices");
    fs::create_directory_symlink(target, tp.path() / "prefix/dosdevices/e:");
    // The result goes through the link's own name, with the drive letter in lower case, and is not
    // resolved to the target.
    EXPECT_EQ(prefix::MapPath("E:\\v.avi"), tp.path() / "prefix/dosdevices/e:/v.avi");
}

TEST(Prefix, StoredTextOperations) {
    EXPECT_EQ(prefix::ExtractFileDir("c:\\a\\b.avi"), "c:\\a");
    EXPECT_EQ(prefix::ExtractFileDir("c:\\b.avi"), "c:\\");
    EXPECT_EQ(prefix::ExtractFilePath("c:\\a\\b.avi"), "c:\\a\\");
    EXPECT_EQ(prefix::ExtractFileName("c:\\a\\b.avi"), "b.avi");
    EXPECT_EQ(prefix::ExtractFileName("c:b.avi"), "b.avi");
    // The dot belongs to the folder, so there is no extension to return, and ChangeFileExt below
    // appends instead of replacing.
    EXPECT_EQ(prefix::ExtractFileExt("c:\\a.d\\b"), "");
    EXPECT_EQ(prefix::ExtractFileExt("/x/y.tar.AVI"), ".AVI");
    EXPECT_EQ(prefix::ChangeFileExt("c:\\a.d\\b", ".vdx"), "c:\\a.d\\b.vdx");
    EXPECT_EQ(prefix::ChangeFileExt("c:\\m.avi", ".adx"), "c:\\m.adx");
}

TEST(Prefix, AtomicWriteReplacesWholeFileOrNothing) {
    test::TempPrefix tp;
    fs::path f = tp.path() / "prefix/sub/file.txt";
    ASSERT_TRUE(prefix::AtomicWriteFile(f, "first"));
    ASSERT_TRUE(prefix::AtomicWriteFile(f, "second"));
    std::string got;
    ASSERT_TRUE(prefix::ReadWholeFile(f, got));
    EXPECT_EQ(got, "second");
    // A target whose folder cannot be created fails and leaves nothing behind.
    std::string err;
    // f is a regular file, so no folder of that name can be made.
    EXPECT_FALSE(prefix::AtomicWriteFile(f / "below-a-file", "x", &err));
    EXPECT_FALSE(err.empty());
    ASSERT_TRUE(prefix::ReadWholeFile(f, got));
    EXPECT_EQ(got, "second");
}

TEST(Clock, ManualClockAdvancesOnSleep) {
    clock::ManualClock mc;
    // Declared after mc, so it is destroyed while the clock it points to still exists.
    clock::ScopedClock scoped(&mc);
    uint32_t t0 = clock::Ticks();
    for (int i = 0; i < 130; ++i) clock::Sleep(100);
    // 130 sleeps of 100 make 13000; the unsigned difference stays right even if the counter wraps.
    EXPECT_EQ(clock::Ticks() - t0, 13000u);
    EXPECT_EQ(mc.SleepCount(), 130);
}
