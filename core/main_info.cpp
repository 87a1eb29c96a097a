/*
 * Holds the application's settings and state and moves them between memory and three stores:
 * registry values described by one table, a binary channel file, and the capture driver's section
 * of system.ini. It also appends to the recording log. The constructor must run first, since it
 * sets the paths, the system kind that picks the registry root, and the card model that one
 * default depends on. LoadSettings belongs before LoadChannelConfig, which passes the nation code
 * and cable mode to the channel owner. Channel data lives with the bound owner, or in a local
 * store while there is none, and both load and save reach it through ChannelData().
 */
#include "core/main_info.h"
#include "core/error_numbers.h"

#include "core/error_dialog.h"
#include "core/inform_message.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <unistd.h>

// Shared by the whole program rather than held per TMainInfo. Until LoadSettings runs they have
// their initializers: Contrast, for example, starts at 128 and becomes 144 when the registry has
// no value for it.
TPictureValues PictureValues;
int32_t TunerVolume = 245;
std::vector<std::string> CapturePaths;
std::vector<std::string> PendingDeletes;
TMainInfo* MainInfo = nullptr;

namespace vistrel::appcore {

namespace {

// A function-local static is built on the first call, so the override can be set even while other
// files' globals are still being initialised.
std::string& AppDirOverride() {
    static std::string dir;
    return dir;
}

std::string& DataDirOverride() {
    static std::string dir;
    return dir;
}

std::string WithSeparator(std::string dir) {
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir;
}

// Starts zeroed, not with the channel defaults; those arrive through SetChannelDefaults or a
// loaded file. Its contents are not handed over when an owner is bound later.
TChannelData& OwnChannelData() {
    static TChannelData data{};
    return data;
}

TChannelOwner*& BoundOwner() {
    static TChannelOwner* owner = nullptr;
    return owner;
}

} // namespace

// Stores the bare pointer and takes no ownership, so an owner has to be unbound before it is
// destroyed. Binding does not load anything.
void SetChannelOwner(TChannelOwner* owner) {
    BoundOwner() = owner;
}

TChannelOwner* ChannelOwner() {
    return BoundOwner();
}

// The reference belongs to whichever store is current. Do not keep it across a SetChannelOwner
// call, or reads and writes go to the previous store.
TChannelData& ChannelData() {
    TChannelOwner* owner = BoundOwner();
    return owner ? owner->OwnedChannels() : OwnChannelData();
}

void SetApplicationDirectory(const std::string& dir) {
    AppDirOverride() = dir;
}

// Tries the override, then Qt, then the link to the running executable, because
// applicationDirPath() needs an application object. An executable at /opt/tv/bin/app gives
// "/opt/tv/bin/". If none of them yields a path the result stays empty, without a separator, so it
// does not turn into the root directory.
std::string ApplicationDirectory() {
    std::string dir = AppDirOverride();
    if (dir.empty()) {
        if (QCoreApplication::instance()) {
            dir = QCoreApplication::applicationDirPath().toStdString();
        } else {
            char buf[4096];
            const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
            // readlink does not terminate the buffer, so the string is built from the returned
            // length; a failure returns -1 and leaves dir empty.
            if (n > 0) dir = std::filesystem::path(std::string(buf, size_t(n))).parent_path().string();
        }
    }
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir;
}

void SetDataDirectory(const std::string& dir) {
    DataDirOverride() = dir;
}

std::string DataDirectory() {
    const std::string& dir = DataDirOverride();
    return WithSeparator(dir.empty() ? prefix::AppDataDir().string() : dir);
}

// Renumbers the probe's codes so that SettingsRoot can test a range: 1, 2 and 7 become 0, 1 and 2,
// while 3 to 6 keep their number. Anything else, including the 0 used when there is no probe
// function, becomes 7.
uint8_t OsKindFromCode(int osCode) {
    switch (osCode) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
    case 4:
    case 5:
    case 6:
        return static_cast<uint8_t>(osCode);
    case 7:
        return 2;
    default:
        return 7;
    }
}

// Row i of the table names the card that Probe[i] detects, so both must keep the same order and
// length. A null probe counts as not found, and probes after the first hit are not called. Without
// a hit the code is 2, the same as for K300, and the empty name tells the two apart.
TCardModel DetectCardModel(const THardwareProbes& probes) {
    struct Row {
        const char* name;
        uint8_t code;
    };
    // In the order the probes are asked; the first card found decides.
    static constexpr Row kModels[12] = {
        {"K100", 0}, {"K200", 1}, {"K300", 2}, {"K300U", 2}, {"K300M", 2}, {"K300X", 3},
        {"K400", 4}, {"K500", 4}, {"K600", 5}, {"K700", 6},  {"K700U", 7}, {"K800", 8},
    };
    for (int i = 0; i < 12; ++i)
        if (probes.Probe[i] && probes.Probe[i]() != 0) return {kModels[i].code, kModels[i].name};
    return {2, ""};
}

// 127 gives "128", while 128 stays "128".
std::string DriverPictureValue(int32_t v) {
    return std::to_string(v + v % 2);
}

// Marks each entry as selected, with a single space as name and password and no fine tuning. Order
// and map start as the identity, so entry 5 refers to 5. The memset clears the rest of the text,
// which matters because the block is saved as raw bytes.
void SetChannelDefaults(TChannelData& data) {
    TChannelBlock& b = data.Block;
    for (int n = 0; n < kChannelEntries; ++n) {
        b.ChannelSelected[n] = 1;
        b.ChannelFlag[n] = 0;
        std::memset(b.ChannelName[n], 0, kChannelTextSize);
        std::memset(b.ChannelPassword[n], 0, kChannelTextSize);
        b.ChannelName[n][0] = ' ';
        b.ChannelPassword[n][0] = ' ';
        b.ChannelFineTune[n] = 0;
        b.ChannelOrder[n] = n;
        b.ChannelSpare[n] = 0;
        data.ChannelMap[n] = n;
    }
    // The padding goes into the file with the rest of the block, so it gets a fixed value too.
    b.Padding[0] = b.Padding[1] = 0;
}

// Text read from a file may fill its field to the last byte. Ending it here keeps later string
// reads inside the field, at the cost of that last byte.
void TerminateChannelTexts(TChannelBlock& block) {
    for (int n = 0; n < kChannelEntries; ++n) {
        block.ChannelName[n][kChannelTextSize - 1] = '\0';
        block.ChannelPassword[n][kChannelTextSize - 1] = '\0';
    }
}

} // namespace vistrel::appcore

using namespace vistrel;
using namespace vistrel::appcore;

namespace {

// Kinds 0 to 2 keep their settings in the machine-wide root, the others in the user's. Load and
// save both ask here, so OSKind must not change between them or they would use different keys.
registry::Root SettingsRoot(uint8_t osKind) {
    return osKind <= 2 ? registry::Root::Hklm : registry::Root::Hkcu;
}

// One row per registry value, in the order they are read and written. The accessors give the stored
// value as it goes to the registry and take it back; `def` is the value used when the value is
// missing or of another type.
enum class Kind { Integer, Boolean, String };
// Integer and Boolean rows use the three functions and leave text null; String rows do the
// reverse. Check kind before using either side. The functions are plain pointers, so the lambdas
// in the table cannot capture anything.
struct SettingRow {
    const char* name;
    Kind kind;
    bool saved; // SHOWFPS is read only
    int32_t (*get)(const TMainInfo&);
    void (*set)(TMainInfo&, int32_t);
    // Takes the object because the default of DISPLAYMETHOD depends on the card: 1 for ModelCode
    // 0, otherwise 0.
    int32_t (*def)(const TMainInfo&);
    std::string TMainInfo::*text; // String rows
    const char* textDefault;
};

#define VT_INT(NAME, FIELD, TYPE, DEF)                                                                       \
    {                                                                                                        \
        NAME, Kind::Integer, true, [](const TMainInfo& m) { return int32_t(m.FIELD); },                      \
            [](TMainInfo& m, int32_t v) { m.FIELD = static_cast<TYPE>(v); },                                 \
            [](const TMainInfo&) { return int32_t(DEF); }, nullptr, nullptr                                  \
    }
// Stored as 0 or 1, but any non-zero value reads back as true.
#define VT_BOOL(NAME, FIELD, DEF, SAVED)                                                                     \
    {                                                                                                        \
        NAME, Kind::Boolean, SAVED, [](const TMainInfo& m) { return int32_t(m.FIELD ? 1 : 0); },             \
            [](TMainInfo& m, int32_t v) { m.FIELD = v != 0; },                                               \
            [](const TMainInfo&) { return int32_t(DEF); }, nullptr, nullptr                                  \
    }
// The object argument is ignored: the value sits in a global, so loading one TMainInfo changes it
// for the whole program.
#define VT_GLOBAL(NAME, GLOBAL, DEF)                                                                         \
    {                                                                                                        \
        NAME, Kind::Integer, true, [](const TMainInfo&) { return int32_t(GLOBAL); },                         \
            [](TMainInfo&, int32_t v) { GLOBAL = v; }, [](const TMainInfo&) { return int32_t(DEF); },        \
            nullptr, nullptr                                                                                 \
    }
#define VT_STR(NAME, FIELD, DEF)                                                                             \
    { NAME, Kind::String, true, nullptr, nullptr, nullptr, &TMainInfo::FIELD, DEF }

// The low byte of a stored integer goes into the byte fields (static_cast to uint8_t).
const SettingRow kSettings[] = {
    VT_INT("VIDEOCONNECTOR", VIDEOCONNECTOR, uint8_t, 0),
    VT_INT("VIDEOSTANDARD", VIDEOSTANDARD, uint8_t, 0),
    VT_INT("NATIONCODE", NATIONCODE, int32_t, 55),
    VT_INT("CABLEMODE", CABLEMODE, uint8_t, 1),
    VT_INT("CHANNELINDEX", CHANNELINDEX, int32_t, 1),
    VT_BOOL("USELOCALIF", USELOCALIF, false, true),
    VT_GLOBAL("BRIGHTNESS", PictureValues.Brightness, 128),
    VT_GLOBAL("SATURATION", PictureValues.Saturation, 128),
    VT_GLOBAL("CONTRAST", PictureValues.Contrast, 144),
    VT_GLOBAL("HUE", PictureValues.Hue, 128),
    {"DISPLAYMETHOD", Kind::Integer, true, [](const TMainInfo& m) { return int32_t(m.DISPLAYMETHOD); },
     [](TMainInfo& m, int32_t v) { m.DISPLAYMETHOD = static_cast<uint8_t>(v); },
     [](const TMainInfo& m) { return int32_t(m.ModelCode == 0 ? 1 : 0); }, nullptr, nullptr},
    VT_INT("FIELDSCANMETHOD", FIELDSCANMETHOD, uint8_t, 0),
    VT_BOOL("USEPREFILTER", USEPREFILTER, false, true),
    VT_BOOL("SANPSHOTUSENUMBERED", SANPSHOTUSENUMBERED, true, true),
    VT_INT("SNAPSHOTCOLORBIT", SNAPSHOTCOLORBIT, int32_t, 24),
    VT_STR("SANPSHOTFILENAME", SANPSHOTFILENAME, "c:\\capture.bmp"),
    VT_BOOL("CAPTUREUSENUMBERED", CAPTUREUSENUMBERED, true, true),
    VT_INT("CAPTUREIMAGESIZEINDEX", CAPTUREIMAGESIZEINDEX, int32_t, 0),
    VT_INT("CAPTUREIMAGEFORMATINDEX", CAPTUREIMAGEFORMATINDEX, int32_t, 0),
    VT_INT("CAPTUREFRAME", CAPTUREFRAME, int32_t, 30000),
    VT_BOOL("CAPTUREAUDIO", CAPTUREAUDIO, false, true),
    VT_INT("CAPTUREAUDIOINDEX", CAPTUREAUDIOINDEX, int32_t, 0),
    VT_BOOL("CAPTUREUSETIMEINTERVAL", CAPTUREUSETIMEINTERVAL, false, true),
    VT_INT("CAPTUREMAXTIMEINTERVAL", CAPTUREMAXTIMEINTERVAL, int32_t, 10),
    VT_BOOL("CAPTUREASK", CAPTUREASK, true, true),
    VT_STR("CAPTUREFILENAME", CAPTUREFILENAME, "c:\\capture.avi"),
    VT_BOOL("PLAYINTTHESAMEWINDOW", PLAYINTTHESAMEWINDOW, false, true),
    VT_BOOL("PLAYBACKUSEOVERLAY", PLAYBACKUSEOVERLAY, false, true),
    VT_BOOL("PLAYBACKUSEBOB", PLAYBACKUSEBOB, false, true),
    VT_BOOL("AUTOSTOPTIMESHIFTING", AUTOSTOPTIMESHIFTING, true, true),
    VT_BOOL("PLAYUSEYV12", PLAYUSEYV12, false, true),
    VT_BOOL("ALWAYSONTOP", ALWAYSONTOP, false, true),
    VT_GLOBAL("TUNERVOLUME", TunerVolume, 245),
    VT_BOOL("SHOWTIP", SHOWTIP, true, true),
    VT_BOOL("SHOWFPS", SHOWFPS, false, false),
};
// Adding or removing a row stops the build until this number is changed as well.
static_assert(std::size(kSettings) == 35);

#undef VT_INT
#undef VT_BOOL
#undef VT_GLOBAL
#undef VT_STR

void ApplyDefault(TMainInfo& m, const SettingRow& row) {
    if (row.kind == Kind::String)
        m.*row.text = row.textDefault;
    else
        row.set(m, row.def(m));
}

// Profile calls for the two files of the Windows folder.
constexpr const char* kSystemIni = "system.ini";
constexpr const char* kWinIni = "win.ini";

// Minimal stand-in for the tuner's Reset while no tuner is bound: the settings part and the
// table-independent channel defaults.
void ResetWithoutTuner(TMainInfo& m) {
    // Replaces what LoadSettings may have read from the registry. The change is in memory until
    // SaveSettings writes it.
    m.VIDEOSTANDARD = 0;
    m.NATIONCODE = 55;
    m.CABLEMODE = 0;
    m.CHANNELINDEX = 1;
    SetChannelDefaults(ChannelData());
}

} // namespace

// Prepares the object without reading the saved settings: fields not set here, such as NATIONCODE,
// keep their declared value until LoadSettings. The directories are taken once, so an override
// must be installed before the object is created.
TMainInfo::TMainInfo() {
    AppDir = ApplicationDirectory();
    DataDir = DataDirectory();
    ConfigFile = DataDir + "VISTREL.cfg";
    LogFile = DataDir + "AutoRec.log";
    const THardwareProbes& probes = HardwareProbes();
    OSKind = OsKindFromCode(probes.GetWINDOWSOSCode ? probes.GetWINDOWSOSCode() : 0);
    const TCardModel card = DetectCardModel(probes);
    ModelCode = card.code;
    ModelName = card.name;
    CountryCode = profile::GetInt(kWinIni, "Intl", "iCountry", 0);
    VideoWidth = 352;
    VideoHeight = 240;
    Mode = 0;
    CABLEMODE = 1;
    CHANNELINDEX = 1;
    AutoRecordStart = false;
    ALWAYSONTOP = false;
    SHOWTIP = true;
    VbiOn = false;
    // Needs ModelCode from the card detection above, and follows the same rule as the table's
    // default for this value.
    DISPLAYMETHOD = ModelCode == 0 ? 1 : 0;
    FIELDSCANMETHOD = 0;
    USEPREFILTER = false;
    UseDriverCodec = true;
    RecordingKind = 0;
    TimeShiftPlaying = false;
    AUTOSTOPTIMESHIFTING = true;
    PLAYINTTHESAMEWINDOW = false;
    PLAYBACKUSEOVERLAY = false;
    PLAYUSEYV12 = false;
    PLAYBACKUSEBOB = false;
    AudioChannels = 1;
    AudioSamplesPerSec = 11025;
    AudioBitsPerSample = 8;
    DriverVersion.clear();
    CaptureCounter = 0;
    SnapshotCounter = 0;
    OsdVisible = false;
    OsdItem = 0;
    SHOWFPS = false;
    CurrentCaptureFile.clear();
    CodecQuality = profile::GetInt(kSystemIni, kDriverSection, "ZOV2QL", 5);
    // Just the value 1 switches it on; a missing key counts as 0.
    ExtendedFormatOn = profile::GetInt(kSystemIni, kDriverSection, "ZOVX", 0) == 1;
}

// Leaves no table field untouched: without the key each row gets its default, and with it a value
// that cannot be read falls back on its own, so one bad entry does not affect the others.
// ModelCode must be set already, as a default depends on it.
void TMainInfo::LoadSettings() {
    registry::Key key = registry::Open(SettingsRoot(OSKind), kSettingsKey, false);
    if (!key) {
        for (const auto& row : kSettings) ApplyDefault(*this, row);
        return;
    }
    for (const auto& row : kSettings) {
        if (row.kind == Kind::String) {
            auto r = key.ReadString(row.name);
            if (r.Ok())
                this->*row.text = r.value;
            else
                ApplyDefault(*this, row);
        } else {
            auto r = key.ReadDword(row.name);
            if (r.Ok())
                row.set(*this, static_cast<int32_t>(r.value));
            else
                ApplyDefault(*this, row);
        }
    }
    key.Close();
}

// Walks the same table as LoadSettings, so a new row is both loaded and saved. If the key cannot
// be opened, nothing is written.
void TMainInfo::SaveSettings() {
    registry::Key key = registry::Open(SettingsRoot(OSKind), kSettingsKey, true);
    if (!key) return;
    for (const auto& row : kSettings) {
        if (!row.saved) continue;
        // Numbers pass through an unsigned cast here and the reverse cast on loading, so -1 is
        // stored as 0xFFFFFFFF and comes back as -1.
        if (row.kind == Kind::String)
            key.WriteString(row.name, this->*row.text);
        else
            key.WriteDword(row.name, static_cast<uint32_t>(row.get(*this)));
    }
    key.Close();
}

// Reads the layout SaveChannelConfig writes: channel block, channel map, a 32-bit count, then that
// many 255-byte path records. A missing file resets the channels instead.
void TMainInfo::LoadChannelConfig() {
    TChannelOwner* owner = ChannelOwner();
    // Comes before the reading, so values from the file replace those the country table supplied.
    if (owner) owner->ApplyCountry(NATIONCODE, CABLEMODE);

    std::ifstream in(prefix::MapPath(ConfigFile), std::ios::binary);
    if (!in.is_open()) {
        if (owner)
            owner->ResetChannels();
        else
            ResetWithoutTuner(*this);
        return;
    }
    // A file that ends early leaves what it does not cover as it was: each read fills only the bytes
    // the file still has. A read error (not the end of the file) is reported and ends the load.
    auto readInto = [&in](void* dst, std::streamsize size) -> std::streamsize {
        // A short read sets the stream's eof and fail bits but not bad, so in.bad() below singles
        // out real read errors, and gcount() tells how much arrived.
        in.read(static_cast<char*>(dst), size);
        return in.gcount();
    };
    TChannelData& data = ChannelData();
    bool failed = false;
    std::streamsize got = readInto(&data.Block, sizeof data.Block);
    // Runs even after a short or failed read, because part of the block may already have been
    // overwritten.
    TerminateChannelTexts(data.Block);
    if (in.bad()) failed = true;
    if (!failed && got == std::streamsize(sizeof data.Block)) {
        got = readInto(data.ChannelMap, sizeof data.ChannelMap);
        if (in.bad()) failed = true;
    }
    if (failed) {
        ShowError(vistrel::errors::kChannelFileUnreadable);
        return;
    }
    if (!in.good()) return; // ended before the list of capture paths: the list keeps what it had

    int32_t count = 0;
    got = readInto(&count, sizeof count);
    if (in.bad()) {
        ShowError(vistrel::errors::kChannelFileUnreadable);
        return;
    }
    // A file ending exactly after the map gets this far, since end of file shows only when a read
    // goes past it. Here that read returns fewer than 4 bytes, and the path list stays as it was.
    if (got != std::streamsize(sizeof count)) return;

    // Cleared only once a complete count has been read. A count of zero or less leaves the list
    // empty.
    CapturePaths.clear();
    char record[255];
    for (int32_t i = 0; i < count; ++i) {
        // An incomplete last record is dropped, and a count larger than the file's contents ends
        // here too.
        if (readInto(record, sizeof record) != std::streamsize(sizeof record)) break;
        // A record is a terminated string: its last byte is the terminator even where a file has
        // something else there, so a path loads as it would be saved again.
        CapturePaths.emplace_back(record, strnlen(record, sizeof record - 1));
    }
}

bool TMainInfo::SaveChannelConfig() {
    // The whole file is built first and replaces the old one in one rename: a failed or interrupted
    // save leaves the previous configuration intact instead of a half-written file.
    const TChannelData& data = ChannelData();
    std::string out;
    out.reserve(sizeof data + 4 + CapturePaths.size() * 255);
    // Written as one piece, whereas loading reads Block and then ChannelMap. The two must
    // therefore stay next to each other in that order, with nothing between or after them.
    out.append(reinterpret_cast<const char*>(&data), sizeof data);
    const int32_t count = static_cast<int32_t>(CapturePaths.size());
    out.append(reinterpret_cast<const char*>(&count), sizeof count);
    for (const std::string& path : CapturePaths) {
        // Zero-filled, so a shorter path is padded and terminated. A longer one is cut to 254
        // bytes, leaving the last byte as terminator. Two paths take 2 * 255 = 510 bytes after the
        // count.
        char record[255] = {};
        std::memcpy(record, path.data(), std::min<size_t>(path.size(), 254));
        out.append(record, sizeof record);
    }
    // The channel block holds the channel passwords: readable by the user only.
    if (!prefix::AtomicWriteFile(prefix::MapPath(ConfigFile), out, nullptr, 0600)) {
        ShowError(vistrel::errors::kChannelFileUnwritable);
        return false;
    }
    return true;
}

// Passes the current input, standard and picture values to the capture driver through its
// system.ini section. They come from memory, so the settings must have been loaded first.
void TMainInfo::WriteDriverSettings() {
    const char* connector = nullptr;
    // The driver's numbers do not follow the order of the setting, hence the explicit mapping. For
    // a value above 2 connector stays null and the existing key is left alone.
    switch (VIDEOCONNECTOR) {
    case 0:
        connector = "1002";
        break;
    case 1:
        connector = "1001";
        break;
    case 2:
        connector = "1003";
        break;
    default:
        break;
    }
    if (connector) profile::WriteString(kSystemIni, kDriverSection, "VideoConnector", connector);
    profile::WriteString(kSystemIni, kDriverSection, "VideoStandard", std::to_string(VIDEOSTANDARD));
    profile::WriteString(kSystemIni, kDriverSection, "Brightness",
                         DriverPictureValue(PictureValues.Brightness));
    profile::WriteString(kSystemIni, kDriverSection, "Contrast", DriverPictureValue(PictureValues.Contrast));
    profile::WriteString(kSystemIni, kDriverSection, "Saturation",
                         DriverPictureValue(PictureValues.Saturation));
    profile::WriteString(kSystemIni, kDriverSection, "Hue", DriverPictureValue(PictureValues.Hue));
}

// Steps through the items 0 to 4 in a ring: 3 goes to 4, and 4 goes to 0. A value beyond 4 also
// returns to 0.
void TMainInfo::NextOsdItem() {
    OsdItem = OsdItem >= 4 ? 0 : OsdItem + 1;
}

// The reverse ring: 1 goes to 0, and 0 goes to 4. A value beyond 4 is brought back to 4.
void TMainInfo::PreviousOsdItem() {
    OsdItem = OsdItem == 0 || OsdItem > 4 ? 4 : OsdItem - 1;
}

void TMainInfo::LogTimerEvent(int code) {
    // Label texts of the catalogue for the entries, with an English text when the catalogue has none
    // (so a log line never goes without its reason).
    struct Entry {
        int code;
        int label;
        const char* english;
    };
    static constexpr Entry kEntries[] = {
        {101, 67, "Timer recording finished."},
        {102, 68, "Timer recording failed: the timer-recording file could not be read."},
        {104, 69, "Timer recording failed: capture mode could not be entered."},
        {62, 96, "Timer recording skipped: another capture was already running."},
        {63, 97, "Timer recording failed: the video input of the recording could not be selected."},
    };
    QString text;
    for (const auto& e : kEntries) {
        if (e.code != code) continue;
        // The label is an index into the catalogue's label list, not the event code: code 62 asks
        // for label 96. With no catalogue, or an empty text there, the English sentence is used.
        if (InformMessage) text = InformMessage->LabelText(e.label);
        if (text.isEmpty()) text = QString::fromLatin1(e.english);
    }
    LogLine(text);
}

void TMainInfo::LogLine(const QString& text) {
    const std::tm t = clock::LocalTime();
    // std::tm counts years from 1900 and months from 0, while QDate expects the calendar numbers:
    // 124 and 0 mean January 2024.
    const QDate date(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    const QTime time(t.tm_hour, t.tm_min, t.tm_sec);
    const QLocale locale = QLocale::system();
    QString stamp = locale.toString(date, QLocale::ShortFormat);
    // At exactly 00:00:00 the stamp consists of the date alone.
    if (time != QTime(0, 0, 0)) {
        // The long time format without the time zone: the log is read on the machine that wrote it.
        QString format = locale.timeFormat(QLocale::LongFormat);
        // "HH:mm:ss t" becomes "HH:mm:ss"; the second removal catches further zone letters, as in
        // "tttt". A format that starts with the zone is left with a leading space, which trimmed()
        // takes off below.
        format.remove(QLatin1String(" t")).remove(QLatin1Char('t'));
        stamp += QLatin1Char(' ') + locale.toString(time, format.trimmed());
    }
    const QByteArray line = (stamp + QStringLiteral("  ") + text + QStringLiteral("\r\n")).toUtf8();
    // Opened for each entry and closed on return, so a line does not wait in the stream's buffer
    // for the next one. Binary mode keeps the "\r\n" as written.
    std::ofstream out(prefix::MapPath(LogFile), std::ios::binary | std::ios::app);
    if (!out.is_open()) return; // not writable: the entry is lost, as documented
    out.write(line.constData(), line.size());
}
