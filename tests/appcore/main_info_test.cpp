/*
 * Checks how the settings object fills itself from the ini files, the probes and the registry, and
 * how it stores the channel data, driver values and timer log. The constructor reads the probes
 * and ini sections, so a test prepares those first and then builds the object; LoadSettings and
 * LoadChannelConfig are separate later steps. Picture values, tuner volume and capture paths are
 * globals shared with the object, and the channel data belongs to whichever channel owner is
 * registered. A round trip therefore has to overwrite these before loading, or stale values would
 * pass for loaded ones.
 */
#include "core/main_info.h"

#include "core/channel_block.h"
#include "core/error_dialog.h"
#include "core/inform_message.h"
#include "appcore_fixture.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/ui/modal_runner.h"

#include <QDate>
#include <QLocale>
#include <cstring>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using namespace vistrel;
using vistrel::test::AppCoreTest;

namespace {

// A tuner stand-in owning the channel data and noting what the settings object asks of it.
class RecordingChannelOwner final : public appcore::TChannelOwner {
public:
    // Registering in the constructor makes `data` the storage that loading and saving work on, so
    // an owner has to exist before the test calls LoadChannelConfig or SaveChannelConfig.
    RecordingChannelOwner() { appcore::SetChannelOwner(this); }
    // The owner is a local of the test, so the registration is withdrawn here; otherwise the
    // global would keep pointing at a destroyed object.
    ~RecordingChannelOwner() { appcore::SetChannelOwner(nullptr); }
    TChannelData& OwnedChannels() override { return data; }
    void ApplyCountry(int32_t c, uint8_t m) override {
        // to_string takes the uint8_t as an int, so mode 1 is noted as the digit in "SetCountry 12
        // 1" and not as a character with code 1.
        calls.push_back("SetCountry " + std::to_string(c) + " " + std::to_string(m));
    }
    void ResetChannels() override { calls.push_back("Reset"); }

    TChannelData data{};
    std::vector<std::string> calls;
};

// The result of the read is not passed on, so callers notice a failure only through the size or
// content they compare.
std::string ReadFile(const fs::path& p) {
    std::string s;
    prefix::ReadWholeFile(p, s);
    return s;
}

// Byte i gets (i * 7 + seed) modulo 256: with seed 3 the bytes run 3, 10, 17, and byte 37 wraps to
// 6. As 7 is odd, the 256 values all occur before the pattern repeats, so a shifted or swapped
// field shows up in a memcmp. The texts are terminated afterwards because loading terminates them
// too, and an unterminated pattern would not come back byte for byte.
void FillPattern(TChannelData& d, int seed) {
    auto* bytes = reinterpret_cast<unsigned char*>(&d);
    for (size_t i = 0; i < sizeof d; ++i) bytes[i] = static_cast<unsigned char>((i * 7 + seed) & 0xFF);
    appcore::TerminateChannelTexts(d.Block);
}

} // namespace

TEST_F(AppCoreTest, FirstRunOnACleanSystemGivesTheDefaults) {
    TMainInfo info;
    // The order matters: the registry default for CABLEMODE is 1 and the channel step then sets it
    // to 0, so the reverse order would end with 1.
    info.LoadSettings();
    info.LoadChannelConfig();

    EXPECT_EQ(info.AppDir, AppDirPath().string() + "/");
    // The file names are DataDir with the name appended directly, so DataDir has to end in a
    // separator.
    EXPECT_EQ(info.ConfigFile, info.DataDir + "VISTREL.cfg");
    EXPECT_EQ(info.LogFile, info.DataDir + "AutoRec.log");
    EXPECT_EQ(info.OSKind, 5);
    EXPECT_EQ(info.ModelCode, 2);
    EXPECT_EQ(info.ModelName, "");
    EXPECT_EQ(info.CountryCode, 0);
    EXPECT_EQ(info.VIDEOCONNECTOR, 0);
    EXPECT_EQ(info.VIDEOSTANDARD, 0);
    EXPECT_EQ(info.NATIONCODE, 55);
    EXPECT_EQ(info.CABLEMODE, 0); // the missing configuration file resets the registry default 1
    EXPECT_EQ(info.CHANNELINDEX, 1);
    EXPECT_EQ(PictureValues.Brightness, 128);
    EXPECT_EQ(PictureValues.Contrast, 144);
    EXPECT_EQ(PictureValues.Saturation, 128);
    EXPECT_EQ(PictureValues.Hue, 128);
    EXPECT_EQ(TunerVolume, 245);
    EXPECT_EQ(info.DISPLAYMETHOD, 0);
    EXPECT_EQ(info.SNAPSHOTCOLORBIT, 24);
    EXPECT_EQ(info.SANPSHOTFILENAME, "c:\\capture.bmp");
    EXPECT_EQ(info.CAPTUREFILENAME, "c:\\capture.avi");
    EXPECT_EQ(info.CAPTUREFRAME, 30000);
    EXPECT_EQ(info.CAPTUREMAXTIMEINTERVAL, 10);
    EXPECT_TRUE(info.SANPSHOTUSENUMBERED && info.CAPTUREUSENUMBERED && info.CAPTUREASK);
    EXPECT_TRUE(info.SHOWTIP && info.AUTOSTOPTIMESHIFTING && info.UseDriverCodec);
    EXPECT_FALSE(info.SHOWFPS || info.PLAYBACKUSEBOB || info.ALWAYSONTOP || info.ExtendedFormatOn);
    EXPECT_EQ(info.CodecQuality, 5);
    EXPECT_EQ(info.VideoWidth, 352);
    EXPECT_EQ(info.VideoHeight, 240);
    // Without a tuner bound the channel data still gets its defaults.
    const TChannelData& d = appcore::ChannelData();
    EXPECT_EQ(d.Block.ChannelSelected[130], 1);
    EXPECT_STREQ(d.Block.ChannelName[7], " ");
    EXPECT_EQ(d.ChannelMap[42], 42);
    EXPECT_EQ(d.Block.ChannelOrder[9], 9);
}

TEST_F(AppCoreTest, ConstructorReadsWinIniAndTheDriverSection) {
    ASSERT_TRUE(profile::WriteString("win.ini", "intl", "ICOUNTRY", "49"));
    ASSERT_TRUE(profile::WriteString("system.ini", "Zovacap.drv", "ZOV2QL", "8"));
    ASSERT_TRUE(profile::WriteString("system.ini", "Zovacap.drv", "ZOVX", "1"));
    TMainInfo info;
    EXPECT_EQ(info.CountryCode, 49);
    EXPECT_EQ(info.CodecQuality, 8);
    EXPECT_TRUE(info.ExtendedFormatOn);
    ASSERT_TRUE(profile::WriteString("system.ini", "Zovacap.drv", "ZOVX", "2"));
    // A new object is needed because the section is read during construction; `info` above would
    // still hold the value it read for "1".
    EXPECT_FALSE(TMainInfo().ExtendedFormatOn); // only exactly 1 switches it on
}

TEST_F(AppCoreTest, OsKindAndTheRegistryRootItChooses) {
    // Pairs of code and expected kind. The mapping is not the identity in the middle (1 gives 0, 2
    // gives 1, 7 gives 2), and the codes 0, 8 and -1 share the kind 7.
    const std::pair<int, int> table[] = {{0, 7}, {1, 0}, {2, 1}, {3, 3}, {4, 4},
                                         {5, 5}, {6, 6}, {7, 2}, {8, 7}, {-1, 7}};
    for (auto [code, kind] : table) EXPECT_EQ(appcore::OsKindFromCode(code), kind) << code;

    // The probe is replaced before the object is built and stays in place through the save. This
    // half has to come first: the save under code 5 creates the user key, after which its absence
    // could no longer be checked.
    probes_.GetWINDOWSOSCode = [] { return 1; }; // 9x family: the machine hive
    TMainInfo nine;
    nine.SaveSettings();
    EXPECT_TRUE(registry::KeyExists(registry::Root::Hklm, appcore::kSettingsKey));
    EXPECT_FALSE(registry::KeyExists(registry::Root::Hkcu, appcore::kSettingsKey));
    probes_.GetWINDOWSOSCode = [] { return 5; };
    TMainInfo nt;
    nt.SaveSettings();
    EXPECT_TRUE(registry::KeyExists(registry::Root::Hkcu, appcore::kSettingsKey));
}

TEST_F(AppCoreTest, CardModelIsTheFirstProbeThatAnswers) {
    // Probes are plain function pointers; each case switches on a set of "present" chips.
    static unsigned present = 0;
    // Entry i answers bit i of `present`, so 1u << 3 makes probe[3] alone return 1. Lambdas that
    // capture nothing convert to plain function pointers, and they can still read `present`
    // because it is static.
    static int (*const probe[12])() = {
        [] { return int(present >> 0 & 1); },  [] { return int(present >> 1 & 1); },
        [] { return int(present >> 2 & 1); },  [] { return int(present >> 3 & 1); },
        [] { return int(present >> 4 & 1); },  [] { return int(present >> 5 & 1); },
        [] { return int(present >> 6 & 1); },  [] { return int(present >> 7 & 1); },
        [] { return int(present >> 8 & 1); },  [] { return int(present >> 9 & 1); },
        [] { return int(present >> 10 & 1); }, [] { return int(present >> 11 & 1); },
    };
    std::copy(std::begin(probe), std::end(probe), probes_.Probe);
    struct Case {
        // A bit set of the answering probes. With none set the code is 2 and the name empty, while
        // bit 3 also gives code 2 but the name "K300U", so the code alone does not tell whether a
        // card was found.
        unsigned present;
        int code;
        const char* name;
    } cases[] = {
        {0, 2, ""},
        {1u << 0, 0, "K100"},
        {1u << 3, 2, "K300U"},
        {1u << 5, 3, "K300X"},
        {1u << 8, 5, "K600"},
        {1u << 10, 7, "K700U"},
        {1u << 11, 8, "K800"},
        {(1u << 2) | (1u << 9), 2, "K300"}, // two cards: the earlier probe decides
    };
    for (const auto& c : cases) {
        present = c.present;
        // Built inside the loop, after `present` is set: code and name are already checked before
        // LoadSettings, so construction is what runs the probes.
        TMainInfo info;
        EXPECT_EQ(info.ModelCode, c.code) << c.present;
        EXPECT_EQ(info.ModelName, c.name) << c.present;
        info.LoadSettings();
        EXPECT_EQ(info.DISPLAYMETHOD, c.code == 0 ? 1 : 0) << "weave is the default on model 0 only";
    }
}

TEST_F(AppCoreTest, SettingsRoundTripAndAWrongTypedValueFallsBackAlone) {
    {
        TMainInfo info;
        info.LoadSettings();
        info.VIDEOCONNECTOR = 2;
        info.NATIONCODE = 1003;
        info.CABLEMODE = 2;
        info.CHANNELINDEX = 77;
        info.CAPTUREFILENAME = "d:\\video\\news.avi";
        info.CAPTUREFRAME = 29970;
        info.SHOWTIP = false;
        info.PLAYBACKUSEBOB = true;
        info.SHOWFPS = true; // read only: never written
        // The order is brightness, contrast, saturation, hue. The contrast of 20 never comes back,
        // since its stored value is replaced by a string further down.
        PictureValues = {10, 20, 30, 40};
        TunerVolume = 200;
        info.SaveSettings();
    }
    registry::Key key = registry::Open(registry::Root::Hkcu, appcore::kSettingsKey, false);
    ASSERT_TRUE(key);
    EXPECT_FALSE(key.HasValue("SHOWFPS"));
    // A setting added to or dropped from SaveSettings changes this count. The front and back
    // checks also pin the order in which the values are written.
    EXPECT_EQ(key.ValueNames().size(), 34u);
    EXPECT_EQ(key.ValueNames().front(), "VIDEOCONNECTOR");
    EXPECT_EQ(key.ValueNames().back(), "SHOWTIP");
    ASSERT_TRUE(key.WriteString("CONTRAST", "high"));     // a string where an integer belongs
    ASSERT_TRUE(key.WriteDword("SANPSHOTFILENAME", 5));   // an integer where a string belongs
    // 0x0305 has the low byte 0x05, so the load has to give 5 and drop the 0x03 above it.
    ASSERT_TRUE(key.WriteDword("VIDEOSTANDARD", 0x0305)); // only the low byte is the standard
    ASSERT_TRUE(key.WriteDword("USEPREFILTER", 7));       // any non-zero value is true
    ASSERT_TRUE(key.Close());

    // Both are globals that outlive the first object. Without overwriting them the checks below
    // could pass on what the save left in memory.
    PictureValues = TPictureValues{};
    TunerVolume = 0;
    TMainInfo info;
    info.LoadSettings();
    EXPECT_EQ(PictureValues.Contrast, 144);
    EXPECT_EQ(info.SANPSHOTFILENAME, "c:\\capture.bmp");
    EXPECT_EQ(PictureValues.Brightness, 10);
    EXPECT_EQ(PictureValues.Saturation, 30);
    EXPECT_EQ(PictureValues.Hue, 40);
    EXPECT_EQ(TunerVolume, 200);
    EXPECT_EQ(info.VIDEOSTANDARD, 5);
    EXPECT_TRUE(info.USEPREFILTER);
    EXPECT_EQ(info.VIDEOCONNECTOR, 2);
    EXPECT_EQ(info.NATIONCODE, 1003);
    EXPECT_EQ(info.CABLEMODE, 2);
    EXPECT_EQ(info.CHANNELINDEX, 77);
    EXPECT_EQ(info.CAPTUREFILENAME, "d:\\video\\news.avi");
    EXPECT_EQ(info.CAPTUREFRAME, 29970);
    EXPECT_FALSE(info.SHOWTIP);
    EXPECT_TRUE(info.PLAYBACKUSEBOB);
    EXPECT_FALSE(info.SHOWFPS);
}

TEST_F(AppCoreTest, DriverKeysRoundOddPictureValuesUp) {
    struct Case {
        // Connector 0 is written as 1002, 1 as 1001 and 2 as 1003; 3 has no key value.
        int connector;
        const char* connectorKey; // nullptr: nothing written
        // An odd value goes up by one and an even one stays: 127 becomes 128, 0 stays 0. The top
        // value 255 becomes 256, so the written number is not held to a byte.
        TPictureValues picture;
        const char* expected[4];
    } cases[] = {
        {0, "1002", {127, 128, 255, 0}, {"128", "128", "256", "0"}},
        {1, "1001", {1, 2, 3, 254}, {"2", "2", "4", "254"}},
        {2, "1003", {128, 144, 128, 128}, {"128", "144", "128", "128"}},
        {3, nullptr, {5, 5, 5, 5}, {"6", "6", "6", "6"}},
    };
    for (const auto& c : cases) {
        // Connector 3 writes no VideoConnector, so without this delete the case would read the
        // 1003 left by the case before it.
        profile::DeleteKey("system.ini", "Zovacap.drv", "VideoConnector");
        TMainInfo info;
        info.VIDEOCONNECTOR = static_cast<uint8_t>(c.connector);
        info.VIDEOSTANDARD = 7;
        PictureValues = c.picture;
        info.WriteDriverSettings();
        EXPECT_EQ(profile::GetString("system.ini", "Zovacap.drv", "VideoConnector", "none"),
                  c.connectorKey ? c.connectorKey : "none");
        EXPECT_EQ(profile::GetString("system.ini", "Zovacap.drv", "VideoStandard", ""), "7");
        const char* keys[4] = {"Brightness", "Contrast", "Saturation", "Hue"};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(profile::GetString("system.ini", "Zovacap.drv", keys[k], ""), c.expected[k])
                << keys[k] << " connector " << c.connector;
    }
}

TEST_F(AppCoreTest, ChannelConfigurationRoundTripIsByteExact) {
    RecordingChannelOwner owner;
    TChannelData& tuner = owner.data;
    std::vector<std::string>& calls = owner.calls;

    FillPattern(tuner, 3);
    // Longer than the 255-byte record a path gets in the file, so the save has to cut it to 254
    // characters and a terminator.
    const std::string longPath(300, 'x');
    CapturePaths = {"d:\\capture", "e:\\", longPath};
    TMainInfo info;
    EXPECT_TRUE(info.SaveChannelConfig());
    const fs::path file = AppDirPath() / "VISTREL.cfg";
    const std::string first = ReadFile(file);
    // The layout is the channel block (10744 bytes), the channel map (524), a 4-byte path count
    // and three records of 255 bytes: 12037 in all. The count therefore starts at 11268 and the
    // first record at 11272.
    ASSERT_EQ(first.size(), 10744u + 524u + 4u + 3u * 255u);
    EXPECT_EQ(std::memcmp(first.data(), &tuner, sizeof tuner), 0);
    int32_t count = 0;
    std::memcpy(&count, first.data() + 11268, 4);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(first.data() + 11272, "d:\\capture");
    // The path is 10 characters long, so its terminator is byte 10 of the record.
    EXPECT_EQ(first[11272 + 10], '\0');
    EXPECT_EQ(first[11272 + 254], '\0'); // padding after the terminator is zero
    EXPECT_EQ(std::string(first.data() + 11272 + 2 * 255), std::string(254, 'x')); // cut to 254

    // Load into cleared data, save again: the same bytes.
    std::memset(&tuner, 0, sizeof tuner);
    CapturePaths = {"stale"};
    // These two values are the arguments the owner must receive, which is why the noted call reads
    // "SetCountry 12 1".
    info.NATIONCODE = 12;
    info.CABLEMODE = 1;
    info.LoadChannelConfig();
    EXPECT_EQ(CapturePaths.size(), 3u);
    EXPECT_EQ(CapturePaths[2], std::string(254, 'x'));
    EXPECT_TRUE(info.SaveChannelConfig());
    EXPECT_EQ(ReadFile(file), first);
    // With the file present the load applies the country once and does not reset the channels;
    // saving asks nothing of the owner.
    EXPECT_EQ(calls, (std::vector<std::string>{"SetCountry 12 1"}));

    // No file: the tuner's Reset runs after SetCountry.
    fs::remove(file);
    calls.clear();
    info.LoadChannelConfig();
    EXPECT_EQ(calls, (std::vector<std::string>{"SetCountry 12 1", "Reset"}));
}

TEST_F(AppCoreTest, ShortConfigurationFileKeepsWhatItDoesNotCover) {
    RecordingChannelOwner owner;
    TChannelData& tuner = owner.data;
    FillPattern(tuner, 1);
    const TChannelData before = tuner;
    CapturePaths = {"f:\\keep"};

    // A file that ends in the middle of the names: the covered bytes are taken, the rest stays.
    TChannelData other{};
    // Seeds 1 and 99 make the pattern bytes differ by 98 at each position, so apart from the
    // terminators no byte can match the wrong source by accident.
    FillPattern(other, 99);
    // 5000 lies inside the 10744-byte block, so the map, the count and the paths are missing from
    // the file altogether.
    const size_t cut = 5000;
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the load opens it.
    std::ofstream(AppDirPath() / "VISTREL.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(&other), cut);
    TMainInfo info;
    info.LoadChannelConfig();
    EXPECT_EQ(std::memcmp(&tuner, &other, cut), 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&tuner) + cut,
                          reinterpret_cast<const char*>(&before) + cut, sizeof tuner - cut),
              0);
    EXPECT_EQ(CapturePaths, std::vector<std::string>{"f:\\keep"});

    // Block and map complete, the path list cut inside its second record: the whole records count.
    std::string bytes(reinterpret_cast<const char*>(&other), sizeof other);
    // The count promises two paths, but one full record and 5 bytes of a second follow. The load
    // has to go by the bytes present and not by the count alone.
    const int32_t n = 2;
    bytes.append(reinterpret_cast<const char*>(&n), 4);
    std::string rec(255, '\0');
    rec.replace(0, 6, "g:\\one");
    bytes += rec + "h:\\tw";
    std::ofstream(AppDirPath() / "VISTREL.cfg", std::ios::binary | std::ios::trunc)
        .write(bytes.data(), bytes.size());
    info.LoadChannelConfig();
    EXPECT_EQ(CapturePaths, std::vector<std::string>{"g:\\one"});

    // A record with no terminator in its 255 bytes loads as the 254 a save keeps.
    bytes.resize(sizeof other + 4);
    // The count of 2 survives the resize, so again one whole record follows. Its 255th character
    // gives way to the terminator, leaving 254.
    bytes += std::string(255, 'p');
    std::ofstream(AppDirPath() / "VISTREL.cfg", std::ios::binary | std::ios::trunc)
        .write(bytes.data(), bytes.size());
    info.LoadChannelConfig();
    EXPECT_EQ(CapturePaths, std::vector<std::string>{std::string(254, 'p')});
}

TEST_F(AppCoreTest, ChannelTextsFromAFileAreAlwaysTerminated) {
    RecordingChannelOwner owner;
    TChannelData& tuner = owner.data;
    std::string bytes(sizeof(TChannelData), 'A'); // no terminator anywhere
    std::ofstream(AppDirPath() / "VISTREL.cfg", std::ios::binary).write(bytes.data(), bytes.size());
    TMainInfo info;
    info.LoadChannelConfig();
    // A text of 29 characters means the terminator was put at index 29, overwriting the 'A' read
    // from the file. The last channel name and the first password stand for both kinds of text.
    EXPECT_EQ(std::strlen(tuner.Block.ChannelName[130]), 29u);
    EXPECT_EQ(std::strlen(tuner.Block.ChannelPassword[0]), 29u);
}

TEST_F(AppCoreTest, FailedSaveShowsError37AndKeepsTheOldFile) {
    ui::ScopedModalResponder responder;
    responder.Answer("dlgShowErrorMessage", 1);
    // The application folder is a file: nothing can be created below it.
    const fs::path blocker = prefix_.path() / "blocker";
    std::ofstream(blocker) << "x";
    // Set before the object is built, so that the configuration path it forms lies below a regular
    // file and the save must fail.
    appcore::SetDataDirectory(blocker.string());
    TMainInfo info;
    EXPECT_FALSE(info.SaveChannelConfig());
    ASSERT_EQ(responder.CountShown("dlgShowErrorMessage"), 1);
    EXPECT_EQ(responder.Shown()[0].text, appcore::BuiltInErrorText(37));
    EXPECT_EQ(ReadFile(blocker), "x");
    // Closed by the system (a signal): the error is logged and the shutdown goes on without a dialog.
    appcore::SetUnattended(true);
    info.SaveChannelConfig();
    // Both settings are global to the process and are put back so that they do not reach later
    // tests.
    appcore::SetUnattended(false);
    appcore::SetDataDirectory("");
    // Still 1, the dialog of the first attempt: the unattended save added none.
    EXPECT_EQ(responder.CountShown("dlgShowErrorMessage"), 1);
}

// An installed program's folder belongs to root: everything the program writes goes to the user's
// prefix, and the program's own folder is left as it was.
TEST_F(AppCoreTest, AnInstalledProgramWritesOnlyBelowThePrefix) {
    // The folder lies inside the temporary prefix but apart from the data folder, so a write to
    // the wrong place shows up in the emptiness check.
    const fs::path installed = prefix_.path() / "usr/lib/vistrel";
    fs::create_directories(installed);
    appcore::SetApplicationDirectory(installed.string());
    appcore::SetDataDirectory("");
    {
        TMainInfo info;
        info.SaveChannelConfig();
        info.LogTimerEvent(101);
        EXPECT_EQ(info.AppDir, installed.string() + "/");
        EXPECT_EQ(info.DataDir, prefix::AppDataDir().string() + "/");
    }
    EXPECT_TRUE(fs::is_empty(installed));
    EXPECT_TRUE(fs::is_regular_file(prefix::AppDataDir() / "VISTREL.cfg"));
    EXPECT_TRUE(fs::is_regular_file(prefix::AppDataDir() / "AutoRec.log"));
}

TEST_F(AppCoreTest, OsdItemWrapsBothWays) {
    TMainInfo info;
    std::vector<int> seen;
    // The comma operator drops the call's result and pushes the item it left behind. Starting from
    // 0 the five items run 1, 2, 3, 4 and wrap to 0; the second loop goes on from 1, back through
    // 0 to 4.
    for (int i = 0; i < 6; ++i) seen.push_back((info.NextOsdItem(), info.OsdItem));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 0, 1}));
    seen.clear();
    for (int i = 0; i < 3; ++i) seen.push_back((info.PreviousOsdItem(), info.OsdItem));
    EXPECT_EQ(seen, (std::vector<int>{0, 4, 3}));
}

TEST_F(AppCoreTest, TimerLogAppendsDatedLinesWithTheirReason) {
    TInformMessage catalogue;
    catalogue.LoadFile("/nonexistent", 1);
    catalogue.LabelTexts = QStringList();
    // The label number differs from the event code: 101 takes label 67, 102 takes 68 and 62 takes
    // 96. The list therefore has to reach at least index 96.
    for (int i = 0; i < 98; ++i) catalogue.LabelTexts << QStringLiteral("label %1").arg(i);
    InformMessage = &catalogue;

    // 13:05:09 on 2 March 2001, local time.
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 101 and 2 mean March 2001; tm_isdst of -1
    // leaves daylight saving to mktime.
    t.tm_year = 101, t.tm_mon = 2, t.tm_mday = 2, t.tm_hour = 13, t.tm_min = 5, t.tm_sec = 9, t.tm_isdst = -1;
    // The clock stands at 13:05:08, yet the lines show second 09: an entry is stamped one second
    // past the clock. The fourth line shows 09 as well, so the second does not add up from call to
    // call.
    clock::ManualClock manual(std::chrono::system_clock::from_time_t(std::mktime(&t)) -
                              std::chrono::seconds(1));
    clock::ScopedClock scoped(&manual);
    TMainInfo info;
    info.LogTimerEvent(101);
    info.LogTimerEvent(62);
    catalogue.LabelTexts.clear(); // no catalogue text: the built-in reason
    info.LogTimerEvent(104);
    info.LogTimerEvent(999); // unknown code: date and time only
    // The catalogue was emptied for the built-in reason; the midnight entry below needs label 68
    // again.
    for (int i = 0; i < 98; ++i) catalogue.LabelTexts << QStringLiteral("label %1").arg(i);

    // Formatted with the system locale, as the log's date is, so the comparison does not depend on
    // the machine's language.
    const QString date = QLocale::system().toString(QDate(2001, 3, 2), QLocale::ShortFormat);
    const QStringList lines = QString::fromUtf8(ReadFile(AppDirPath() / "AutoRec.log")).split("\r\n");
    // The text ends with a line break, so the split yields an empty fifth part after the four
    // lines.
    ASSERT_EQ(lines.size(), 5) << "four CRLF-terminated lines";
    EXPECT_TRUE(lines[0].startsWith(date + " ")) << lines[0].toStdString();
    // The hour is left out of the check because a locale may write 13 as 1.
    EXPECT_TRUE(lines[0].contains("05:09")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("  label 67"));
    EXPECT_TRUE(lines[1].endsWith("  label 96"));
    EXPECT_TRUE(lines[2].endsWith("  Timer recording failed: capture mode could not be entered."));
    EXPECT_TRUE(lines[3].endsWith(":09  ")) << lines[3].toStdString();

    // Exactly midnight: the time is left out.
    std::tm m = t;
    m.tm_hour = m.tm_min = m.tm_sec = 0;
    // This is 23:59:59 on 1 March. The added second carries the entry into 2 March, so the date
    // expected below is the same as for the earlier lines.
    clock::ManualClock midnight(std::chrono::system_clock::from_time_t(std::mktime(&m)) -
                                std::chrono::seconds(1));
    clock::ScopedClock scoped2(&midnight);
    info.LogTimerEvent(102);
    const QStringList all = QString::fromUtf8(ReadFile(AppDirPath() / "AutoRec.log")).split("\r\n");
    // Index 4 is the entry just added: the log was appended to, and the four earlier lines are
    // still in front of it.
    EXPECT_EQ(all[4], date + "  label 68");
}
