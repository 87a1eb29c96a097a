// The settings-and-state object of the application and the globals persisted with it.
//
// One TMainInfo exists for the whole run, reached through the global pointer MainInfo: created by the
// start-up sequence before any window, deleted by ExitApplication. Every part of the application reads
// and writes its fields directly. Fields are in declaration order; a field persisted in the registry
// carries the value's name.
//
// The tuner's channel data and its country tables sit above this layer: the tuner hands itself to the
// settings object as its TChannelOwner.
#pragma once

#include "core/channel_block.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The picture values brightness, contrast, saturation and hue (0..255). They are the first four
// fields of the video-signal description of the hardware layer; that layer keeps them here, where the
// settings load and save them and the driver section is written from them.
struct TPictureValues {
    int32_t Brightness = 128;
    int32_t Contrast = 128;
    int32_t Saturation = 128;
    int32_t Hue = 128;
};
extern TPictureValues PictureValues;

// The tuner audio volume; the tuner object uses this as its Volume.
extern int32_t TunerVolume;

// Additional capture paths (filled only from the channel configuration file and written back
// unchanged) and time-shift files whose deletion failed (deleted again at exit).
extern std::vector<std::string> CapturePaths;
extern std::vector<std::string> PendingDeletes;

class TMainInfo {
public:
    TMainInfo();
    ~TMainInfo() = default;
    TMainInfo(const TMainInfo&) = delete;
    TMainInfo& operator=(const TMainInfo&) = delete;

    void LoadSettings();
    void SaveSettings();
    void LoadChannelConfig();
    // False when the file could not be written (error 37 shown).
    bool SaveChannelConfig();
    void WriteDriverSettings();
    void NextOsdItem();
    void PreviousOsdItem();
    // Appends one line to AutoRec.log: 101 recording stopped, 102 timer-recording file unreadable,
    // 104 capture mode could not be entered, 62 a capture was already running, 63 the input of the
    // recording could not be selected.
    void LogTimerEvent(int code);
    // Appends one line with the time stamp to AutoRec.log (what a signal's shutdown could not show).
    void LogLine(const QString& text);

    std::string AppDir;     // directory of the running program, with its trailing separator: its
                            // shipped files (catalogues, help, helper programs, pictures)
    std::string DataDir;    // the user's folder for what the program writes (DataDirectory())
    std::string ConfigFile; // DataDir + "VISTREL.cfg"
    std::string LogFile;    // DataDir + "AutoRec.log"
    int32_t CountryCode = 0;
    uint8_t OSKind = 7;
    uint8_t Mode = 0;
    uint8_t PreviousMode = 0;
    uint8_t VIDEOCONNECTOR = 0;
    uint8_t VIDEOSTANDARD = 0;
    int32_t NATIONCODE = 0;
    uint8_t CABLEMODE = 1;
    int32_t CHANNELINDEX = 1;
    bool USELOCALIF = false;
    bool AutoRecordStart = false;
    bool ALWAYSONTOP = false;
    bool SHOWTIP = true;
    bool VbiOn = false;
    uint8_t DISPLAYMETHOD = 0;
    uint8_t FIELDSCANMETHOD = 0;
    bool USEPREFILTER = false;
    bool SANPSHOTUSENUMBERED = false;
    bool CAPTUREUSENUMBERED = false;
    bool UseDriverCodec = true;
    bool ExtendedFormatSupported = false;
    bool ExtendedFormatOn = false;
    bool CAPTUREASK = false;
    uint8_t RecordingKind = 0;
    bool TimeShiftPlaying = false;
    bool AUTOSTOPTIMESHIFTING = true;
    bool PLAYINTTHESAMEWINDOW = false;
    bool PLAYBACKUSEOVERLAY = false;
    bool PLAYUSEYV12 = false;
    bool PLAYBACKUSEBOB = false;
    bool MixerPresent = false;
    int32_t AudioChannels = 1;
    int32_t AudioSamplesPerSec = 11025;
    int32_t AudioBitsPerSample = 8;
    uint8_t ModelCode = 2;
    std::string ModelName;
    std::string DriverVersion;
    int32_t CaptureCounter = 0;
    int32_t SnapshotCounter = 0;
    bool OsdVisible = false;
    uint8_t OsdItem = 0;
    bool SHOWFPS = false;
    int32_t VideoWidth = 352;
    int32_t VideoHeight = 240;
    int32_t SavedWidth = 0;
    int32_t SavedHeight = 0;
    int32_t SNAPSHOTCOLORBIT = 0;
    std::string SANPSHOTFILENAME;
    int32_t CAPTUREIMAGESIZEINDEX = 0;
    int32_t CAPTUREIMAGEFORMATINDEX = 0;
    int32_t CAPTUREFRAME = 0;
    bool CAPTUREAUDIO = false;
    int32_t CodecQuality = 5;
    int32_t CAPTUREAUDIOINDEX = 0;
    bool CAPTUREUSETIMEINTERVAL = false;
    int32_t CAPTUREMAXTIMEINTERVAL = 0;
    std::string CurrentCaptureFile;
    std::string CAPTUREFILENAME;
};

extern TMainInfo* MainInfo;

namespace vistrel::appcore {

// The registry key of the settings, below the root OSKind chooses.
inline constexpr const char* kSettingsKey = "\\SOFTWARE\\ZOVA\\Vistrel";
// system.ini section shared with the capture driver.
inline constexpr const char* kDriverSection = "Zovacap.drv";

// The owner of the channel data the configuration file holds: the tuner object.
class TChannelOwner {
public:
    virtual TChannelData& OwnedChannels() = 0;
    // Fill words and frequencies from the country table (nation code, cable mode).
    virtual void ApplyCountry(int32_t country, uint8_t cableMode) = 0;
    // Settings and channel data back to the defaults (missing configuration file).
    virtual void ResetChannels() = 0;

protected:
    ~TChannelOwner() = default;
};

// Binds the owner (nullptr unbinds). With no owner bound the settings object keeps the channel data in
// a store of its own, so the file still round-trips, and a missing file applies the table-independent
// defaults.
void SetChannelOwner(TChannelOwner* owner);
TChannelOwner* ChannelOwner();

// The channel data the settings object reads and writes: the owner's when one is bound.
TChannelData& ChannelData();

// The application directory used by new TMainInfo objects. Default: the running program's directory.
// Tests point it elsewhere; an empty text restores the default.
void SetApplicationDirectory(const std::string& dir);
std::string ApplicationDirectory();

// The folder, with its trailing separator, for the files the program writes where it would once have
// kept them beside itself: the prefix's AppDataDir(). Tests point it elsewhere; an empty text restores
// the default.
void SetDataDirectory(const std::string& dir);
std::string DataDirectory();

// OSKind from the operating-system code of the probe library.
uint8_t OsKindFromCode(int osCode);

// The probe library's thirteen functions. Tests install their own table.
struct THardwareProbes {
    int (*GetWINDOWSOSCode)() = nullptr;
    // In detection order: K100, K200, K300, K300Ultra, K300M, K300X, K400, K500, K600, K700,
    // K700Ultra, K800.
    int (*Probe[12])() = {};
};
const THardwareProbes& HardwareProbes();
// nullptr restores the probe library's functions.
void SetHardwareProbes(const THardwareProbes* probes);

// Card model by the first probe that answers non-zero; none: code 2 and an empty name.
struct TCardModel {
    uint8_t code;
    const char* name;
};
TCardModel DetectCardModel(const THardwareProbes& probes);

// The text a driver-section picture key gets: an odd value is raised by one.
std::string DriverPictureValue(int32_t v);

} // namespace vistrel::appcore
