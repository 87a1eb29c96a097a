/*
 * Checks that version records map to the right OS code, that the chip probes answer from a list of
 * PCI devices, and that the built shared library exports the expected names. The PCI tests build a
 * small directory tree in a temporary prefix and point VISTREL_PCI_ROOT at it, then call the
 * twelve probes in a fixed order and compare their answers as one string of digits. Environment
 * variables are the shared state here: the probes and the OS code read them on each call, so each
 * test sets its own and the variables are unset afterwards.
 */
#include "hwprobe/hwprobe.h"
#include "hwprobe/probe_core.h"
#include "tests/support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace fs = std::filesystem;
using namespace vistrel;
using hwprobe::VersionRecord;

TEST(HwProbe, OsCodeFromVersionRecord) {
    // A record with the extended fields filled in, where the numeric product type tells
    // workstation from server.
    auto ext = [](uint32_t platform, uint32_t major, uint32_t minor, uint8_t type) {
        VersionRecord v;
        v.queried = v.extended = true;
        v.platformId = platform, v.major = major, v.minor = minor, v.productType = type;
        return v;
    };
    // Leaves extended false, so for NT the code has to come from the product text; nullopt stands
    // for text that could not be read.
    auto plain = [](uint32_t platform, uint32_t major, uint32_t minor, std::optional<std::string> text) {
        VersionRecord v;
        v.queried = true;
        v.platformId = platform, v.major = major, v.minor = minor, v.productTypeText = std::move(text);
        return v;
    };
    // Codes 1 to 6 pair a system family with its kind, and 0 covers what is not recognised. For
    // example, platform 2, version 5.2, type 3 gives 6, while type 2 with version 5.0 gives 0. The
    // lower-case "servernt" row shows that the text is matched without regard to case.
    struct Case {
        const char* what;
        VersionRecord v;
        int code;
    } cases[] = {
        {"query failed", VersionRecord{}, 0},
        {"Win32s", plain(0, 3, 10, std::nullopt), 0},
        {"unknown platform", ext(3, 5, 0, 1), 0},
        {"9x 4.0", plain(1, 4, 0, std::nullopt), 1},
        {"9x 4.10", plain(1, 4, 10, std::nullopt), 2},
        {"9x 5.0", plain(1, 5, 0, std::nullopt), 2},
        {"NT4 workstation, extended", ext(2, 4, 0, 1), 3},
        {"NT4 workstation, plain", plain(2, 4, 0, "WinNT"), 3},
        {"NT4 server, extended", ext(2, 4, 0, 3), 4},
        {"NT4 server, plain", plain(2, 4, 0, "SERVERNT"), 4},
        {"NT 5.1 workstation", ext(2, 5, 1, 1), 5},
        {"NT 5.2 server", ext(2, 5, 2, 3), 6},
        {"NT 5.0 server, plain", plain(2, 5, 0, "servernt"), 6},
        {"NT 6.0 workstation", ext(2, 6, 0, 1), 0},
        {"NT 5 domain controller", ext(2, 5, 0, 2), 0},
        {"NT plain, other text", plain(2, 5, 0, "LanmanNT"), 0},
        {"NT plain, text unreadable", plain(2, 4, 0, std::nullopt), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(hwprobe::OsCodeFromVersion(c.v), c.code) << c.what;
}

TEST(HwProbe, OsCodeOnLinuxAndItsOverride) {
    ::unsetenv("VISTREL_OS_CODE");
    EXPECT_EQ(GetWINDOWSOSCode(), 5);
    ::setenv("VISTREL_OS_CODE", "2", 1);
    EXPECT_EQ(GetWINDOWSOSCode(), 2);
    ::setenv("VISTREL_OS_CODE", "two", 1);
    // Text that is not a number is ignored, so the answer falls back to the default 5.
    EXPECT_EQ(GetWINDOWSOSCode(), 5);
    ::unsetenv("VISTREL_OS_CODE");
}

namespace {

// A PCI list laid out as sysfs does, pointed at by $VISTREL_PCI_ROOT for the fixture's lifetime.
class FakePci {
public:
    FakePci() : root_(prefix_.path() / "pci") {
        fs::create_directories(root_);
        ::setenv("VISTREL_PCI_ROOT", root_.c_str(), 1);
    }
    ~FakePci() { ::unsetenv("VISTREL_PCI_ROOT"); }
    // A null vendor or device leaves that file out, which makes an incomplete entry.
    void Add(const std::string& slot, const char* vendor, const char* device) {
        fs::create_directories(root_ / slot);
        if (vendor) std::ofstream(root_ / slot / "vendor") << vendor;
        if (device) std::ofstream(root_ / slot / "device") << device;
    }

private:
    // Must stay declared before root_, whose initialiser uses its path.
    test::TempPrefix prefix_;
    fs::path root_;
};

using ProbeFn = int (*)();
// The order must match hwprobe::kChipProbes, because the tests use one index for both.
constexpr ProbeFn kProbeFns[] = {IsK100, IsK200, IsK300, IsK300Ultra, IsK300M,     IsK300X,
                                 IsK400, IsK500, IsK600, IsK700,      IsK700Ultra, IsK800};

std::string Answers() {
    std::string s;
    for (ProbeFn f : kProbeFns) s += static_cast<char>('0' + f());
    return s;
}

} // namespace

TEST(HwProbe, ProbesAnswerForTheirOwnChipOnly) {
    FakePci pci;
    pci.Add("0000:00:00.0", "0x8086\n", "0x1237\n"); // a host bridge
    EXPECT_EQ(Answers(), "000000000000");
    // Each chip alone lights exactly its own probe, in the order the settings object asks.
    for (size_t i = 0; i < std::size(hwprobe::kChipProbes); ++i) {
        FakePci one;
        char vendor[16], device[16];
        std::snprintf(vendor, sizeof vendor, "0x%04x\n", hwprobe::kChipProbes[i].vendor);
        std::snprintf(device, sizeof device, "0x%04x\n", hwprobe::kChipProbes[i].device);
        one.Add("0000:01:00.0", vendor, device);
        std::string expected(12, '0');
        expected[i] = '1';
        EXPECT_EQ(Answers(), expected) << hwprobe::kChipProbes[i].function;
    }
}

TEST(HwProbe, TwoChipsBothAnswerAndBrokenEntriesAreSkipped) {
    FakePci pci;
    pci.Add("0000:01:00.0", "0x10DE", "0x0150");        // K700, upper-case digits, no line end
    pci.Add("0000:02:00.0", "0x10de\n", "0x0028\n");    // K300
    pci.Add("0000:03:00.0", "0x10de\n", nullptr);       // no device file
    pci.Add("0000:04:00.0", "garbage", "0x0200\n");     // unreadable vendor
    pci.Add("0000:05:00.0", "0x10de 0x0100", "0x0100"); // trailing junk
    pci.Add("0000:06:00.0", "0x12d2\n", "0x0019\n");    // K100's vendor, another device
    // Positions count from 0 in kProbeFns: 2 is IsK300 and 9 is IsK700.
    EXPECT_EQ(Answers(), "001000000100");

    ::setenv("VISTREL_PCI_ROOT", "/nonexistent/vistrel/pci", 1);
    // A root directory that does not exist counts as no devices, not as an error.
    EXPECT_EQ(Answers(), "000000000000");
}

TEST(HwProbe, LibraryExportsExactlyTheThirteenFunctions) {
    const fs::path lib = test::AppDir() / "libhwprobe.so";
    void* h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << ::dlerror();
    const std::set<std::string> expected = {
        "GetWINDOWSOSCode", "IsK100", "IsK200", "IsK300", "IsK300Ultra", "IsK300M", "IsK300X",
        "IsK400",           "IsK500", "IsK600", "IsK700", "IsK700Ultra", "IsK800"};
    for (const auto& name : expected) EXPECT_NE(::dlsym(h, name.c_str()), nullptr) << name;
    EXPECT_EQ(::dlsym(h, "_ZN7vistrel7hwprobe17PciDevicePresentEtt"), nullptr);
    ::dlclose(h);

    // The dynamic symbol table, as a loader that imports by name sees it.
    std::string cmd = "nm -D --defined-only '" + lib.string() + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) GTEST_SKIP() << "nm not available";
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char type = 0;
        char name[400] = {};
        // The address is skipped and not counted, so two fields mean a full line; the width 399
        // leaves room for the terminator. T and W are global and weak code symbols.
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'W'))
            exported.insert(name);
    }
    ::pclose(p);
    // popen starts a shell, so it succeeds even when nm is missing; empty output is what shows
    // that.
    if (exported.empty()) GTEST_SKIP() << "nm gave no output";
    // Comparing whole sets also catches extra exports, which the lookups by name above cannot.
    EXPECT_EQ(exported, expected);
}
