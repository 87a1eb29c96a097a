/*
 * Drives registry keys and compares what they return with the hive files they leave under a
 * temporary prefix. Keys are opened by root and path, values pass through them, and Close reports
 * whether the changes were saved, so tests that inspect the hive text close the key first. Some
 * hives are planted by hand, foreign, damaged or unreadable, before the test first opens that
 * root, to see what loading and saving make of them.
 */
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vistrel;
using registry::ReadStatus;
using registry::Root;

namespace {

// The result of the read is dropped, so a failed read shows up only as text that does not match.
std::string ReadFile(const fs::path& p) {
    std::string s;
    prefix::ReadWholeFile(p, s);
    return s;
}

} // namespace

TEST(Registry, ValuesSurviveASaveWithTheirTypes) {
    test::TempPrefix tp;
    {
        auto key = registry::Open(Root::Hkcu, "\\SOFTWARE\\ZOVA\\Vistrel", true);
        ASSERT_TRUE(key);
        EXPECT_TRUE(key.WriteDword("CAPTUREFRAME", 29970));
        EXPECT_TRUE(key.WriteString("CAPTUREFILENAME", "c:\\my \"films\"\\a.avi"));
        EXPECT_TRUE(key.WriteString("Empty", ""));
        EXPECT_TRUE(key.Close());
    }
    const std::string text = ReadFile(tp.path() / "prefix/registry/HKCU.reg");
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // file begins with the header.
    EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\ZOVA\\Vistrel]"), std::string::npos);
    // Numbers are stored as eight hex digits: 29970 is 0x7512.
    EXPECT_NE(text.find("\"CAPTUREFRAME\"=dword:00007512"), std::string::npos);
    // In the file each backslash and each quote inside a string gets a backslash before it; the
    // raw literal shows the text exactly as stored.
    EXPECT_NE(text.find(R"("CAPTUREFILENAME"="c:\\my \"films\"\\a.avi")"), std::string::npos);
    EXPECT_FALSE(fs::exists(tp.path() / "prefix/registry/HKLM.reg")); // the other hive is untouched

    // Another hive copy (as a second process would see it), names in another case.
    fs::path copy = tp.path() / "prefix/registry/HKLM.reg";
    std::string asHklm = text;
    // The loop ends because the replacement does not contain the searched name; 17 is the length
    // of HKEY_CURRENT_USER.
    for (size_t at; (at = asHklm.find("HKEY_CURRENT_USER")) != std::string::npos;)
        asHklm.replace(at, 17, "HKEY_LOCAL_MACHINE");
    ASSERT_TRUE(prefix::AtomicWriteFile(copy, asHklm));
    for (Root root : {Root::Hkcu, Root::Hklm}) {
        // The path differs from the one written in case, in its forward slashes and in having no
        // leading separator, yet must name the same key.
        auto key = registry::Open(root, "software/zova/VISTREL", false);
        ASSERT_TRUE(key);
        EXPECT_EQ(key.ReadDword("captureframe").value, 29970u);
        EXPECT_EQ(key.ReadString("CaptureFileName").value, "c:\\my \"films\"\\a.avi");
        // An empty string is a present value, so its status is Ok and not Missing.
        auto empty = key.ReadString("EMPTY");
        EXPECT_TRUE(empty.Ok());
        EXPECT_EQ(empty.value, "");
    }
}

TEST(Registry, ReadsTellMissingFromWrongType) {
    test::TempPrefix tp;
    auto key = registry::Open(Root::Hkcu, "SOFTWARE\\ZOVA\\Vistrel", true);
    key.WriteString("BRIGHTNESS", "128");
    key.WriteDword("SANPSHOTFILENAME", 7);
    EXPECT_EQ(key.ReadDword("BRIGHTNESS").status, ReadStatus::WrongType);
    EXPECT_EQ(key.ReadString("SANPSHOTFILENAME").status, ReadStatus::WrongType);
    EXPECT_EQ(key.ReadDword("CONTRAST").status, ReadStatus::Missing);
    EXPECT_EQ(key.ReadDword("CONTRAST").ValueOr(144), 144u);
    EXPECT_EQ(key.ReadDword("BRIGHTNESS").ValueOr(128), 128u);

    // Rewriting with another type replaces the value; deleting makes it missing.
    key.WriteDword("BRIGHTNESS", 100);
    EXPECT_EQ(key.ReadDword("brightness").value, 100u);
    EXPECT_TRUE(key.DeleteValue("Brightness"));
    // The first delete removed the value, so a second one has nothing to delete and returns false.
    EXPECT_FALSE(key.DeleteValue("Brightness"));
    EXPECT_EQ(key.ReadDword("BRIGHTNESS").status, ReadStatus::Missing);
}

TEST(Registry, OpenWithoutCreateFindsOnlyExistingKeys) {
    test::TempPrefix tp;
    EXPECT_FALSE(registry::Open(Root::Hkcu, "\\SOFTWARE\\ZOVA\\Vistrel", false));
    EXPECT_FALSE(fs::exists(tp.path() / "prefix/registry/HKCU.reg")); // looking creates nothing
    // A key that was never opened refuses writes and reads as Missing, so callers may use it
    // without testing it first.
    registry::Key closed;
    EXPECT_FALSE(closed.WriteDword("x", 1));
    EXPECT_EQ(closed.ReadDword("x").status, ReadStatus::Missing);

    ASSERT_TRUE(registry::Open(Root::Hkcu, "\\SOFTWARE\\ZOVA\\Vistrel", true));
    EXPECT_TRUE(registry::Open(Root::Hkcu, "\\SOFTWARE\\ZOVA", false)); // parents exist too
    EXPECT_TRUE(registry::KeyExists(Root::Hkcu, "software"));
    // Paths match by whole components: zov is only the beginning of the existing name zova, so it
    // is not found.
    EXPECT_FALSE(registry::KeyExists(Root::Hkcu, "software\\zov"));
    EXPECT_FALSE(registry::KeyExists(Root::Hklm, "software\\zova"));
}

TEST(Registry, DamagedHiveKeepsWhatItHeld) {
    test::TempPrefix tp;
    const fs::path hive = tp.path() / "prefix/registry/HKCU.reg";
    // A hive cut short and scribbled over: no header, a broken line, a binary value, a value of another
    // root, an unterminated string at the end.
    const std::string damaged = "[HKEY_CURRENT_USER\\SOFTWARE\\ZOVA\\Vistrel]\n"
                                "\"BRIGHTNESS\"=dword:00000064\n"
                                "\x01\x02garbage\xff line\n"
                                "\"CONTRAST\"=dword:zz\n"
                                "\"Blob\"=hex:01,02,\\\n"
                                "  03,04\n"
                                "[HKEY_LOCAL_MACHINE\\Elsewhere]\n"
                                "\"Foreign\"=dword:00000001\n"
                                "[HKEY_CURRENT_USER\\SOFTWARE\\ZOVA\\Vistrel]\n"
                                "\"HUE\"=dword:00000050\n"
                                "\"CAPTUREFILENAME\"=\"c:\\\\cut";
    ASSERT_TRUE(prefix::AtomicWriteFile(hive, damaged));
    {
        auto key = registry::Open(Root::Hkcu, "\\SOFTWARE\\ZOVA\\Vistrel", false);
        ASSERT_TRUE(key);
        // 0x64 is 100. Loading goes on past the missing header and the broken line after this
        // value.
        EXPECT_EQ(key.ReadDword("BRIGHTNESS").value, 100u);
        // HUE (0x50, 80) stands under a second header for the same key, after a section of another
        // root, so both parts must merge into one key.
        EXPECT_EQ(key.ReadDword("HUE").value, 80u);
        // The digits zz are no hex number, so that value is dropped instead of being read as 0.
        EXPECT_EQ(key.ReadDword("CONTRAST").status, ReadStatus::Missing);
        EXPECT_EQ(key.ReadDword("Blob").status, ReadStatus::WrongType);
        // The string has no closing quote; what stands before the end of the file is kept, with
        // its doubled backslash read as one.
        EXPECT_EQ(key.ReadString("CAPTUREFILENAME").value, "c:\\cut");
        // Only reading never rewrites the file.
        EXPECT_TRUE(key.Close());
        EXPECT_EQ(ReadFile(hive), damaged);
    }
    {
        auto key = registry::Open(Root::Hkcu, "\\SOFTWARE\\ZOVA\\Vistrel", true);
        // This change is what makes Close rewrite the file, and the damaged bytes must be copied
        // aside before that.
        key.WriteDword("SATURATION", 3);
        EXPECT_TRUE(key.Close());
    }
    // The original is kept beside the new hive, byte for byte.
    int copies = 0;
    for (auto& e : fs::directory_iterator(hive.parent_path())) {
        if (e.path().filename().string().rfind("HKCU.reg.damaged-", 0) == 0) {
            ++copies;
            EXPECT_EQ(ReadFile(e.path()), damaged);
        }
    }
    EXPECT_EQ(copies, 1);
    const std::string saved = ReadFile(hive);
    // The binary value survives the save although no typed read can return it, and its continued
    // line is joined into one.
    EXPECT_NE(saved.find("\"Blob\"=hex:01,02,03,04"), std::string::npos);
    auto key = registry::Open(Root::Hkcu, "\\SOFTWARE\\ZOVA\\Vistrel", true);
    EXPECT_EQ(key.ReadDword("BRIGHTNESS").value, 100u);
    EXPECT_EQ(key.ReadDword("SATURATION").value, 3u);

    // A saved (now sound) hive is not copied again.
    key.WriteDword("SATURATION", 4);
    EXPECT_TRUE(key.Close());
    copies = 0;
    for (auto& e : fs::directory_iterator(hive.parent_path()))
        copies += e.path().filename().string().rfind("HKCU.reg.damaged-", 0) == 0;
    EXPECT_EQ(copies, 1);
}

TEST(Registry, UnreadableHiveIsNeverReplaced) {
    // File permissions do not stop root from reading, so the hive could not be made unreadable for
    // this test.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    test::TempPrefix tp;
    const fs::path hive = tp.path() / "prefix/registry/HKCU.reg";
    ASSERT_TRUE(prefix::AtomicWriteFile(hive, "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:00000001\n"));
    fs::permissions(hive, fs::perms::none);
    auto key = registry::Open(Root::Hkcu, "A", true);
    key.WriteDword("y", 2);
    // The old content could not be loaded, so saving would write a hive without x. Close has to
    // fail and leave the file as it was.
    EXPECT_FALSE(key.Close());
    // Access is given back so that the hive can be read for the check below.
    fs::permissions(hive, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(ReadFile(hive).find("\"x\"=dword:00000001"), std::string::npos);
}

TEST(Registry, KeysOfOneHiveMayBeUsedFromManyThreads) {
    test::TempPrefix tp;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                // Each thread has its own subkey, but all four share the HKCU hive and open and
                // close it 50 times. If one save overwrote another thread's change, names would be
                // lost.
                auto key = registry::Open(Root::Hkcu, "SOFTWARE\\T" + std::to_string(t), true);
                key.WriteDword("n" + std::to_string(i), static_cast<uint32_t>(i));
                key.Close();
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) {
        auto key = registry::Open(Root::Hkcu, "SOFTWARE\\T" + std::to_string(t), false);
        // All 50 names, n0 to n49, must be there in each subkey, which makes 200 writes in total
        // with none lost.
        EXPECT_EQ(key.ValueNames().size(), 50u);
        EXPECT_EQ(key.ReadDword("n49").value, 49u);
    }
}
