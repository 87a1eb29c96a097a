// The driver's section "Zovacap.drv" of system.ini: the keys the coder and the stream files read.
// Every read goes to the file at the moment of the call (the application may have changed it since);
// names compare without regard to case (the profile layer does that).
#pragma once

#include <string>
#include <string_view>

#include "codec/zov2_quality.h"

namespace vistrel::capdriver {

inline constexpr std::string_view kProfileFile = "system.ini";
inline constexpr std::string_view kDriverSection = "Zovacap.drv";

int ReadDriverInt(std::string_view key, int fallback);
std::string ReadDriverString(std::string_view key, std::string_view fallback);

// ZOV2i: non-zero codes 704-pixel-wide pictures field by field.
bool FieldModeSetting();

// Quality preset 0-10 with ZOV2Q / ZOV2FQ read for preset 10.
codec::PresetChoice PresetFromSettings(int preset);

// ZOVX_OUT as the driver uses it: default "c:\", at most 260 characters, a separator appended when the
// text is shorter than 259 characters and does not end with one ("/" to a POSIX folder, else "\").
std::string StreamDirectorySetting();
// ZOVX_FNAME (up to 260 characters), empty when absent.
std::string StreamFileNameSetting();
// ZOVX_PLAYBACK: the directory searched for stream files at playback, a separator appended like ZOVX_OUT.
std::string PlaybackDirectorySetting();

// The quality a quality word stands for, resolved the way the driver resolves a request form at this
// moment (see zov2_quality.h): a concrete word as it is, a preset through the table (10 through ZOV2Q /
// ZOV2FQ), 0x9999 as the driver's start-up quality (Q 0, F 0); field mode of request forms from ZOV2i.
struct ResolvedQuality {
    codec::Quality quality;
    bool fieldMode;
};
ResolvedQuality ResolveQualityWord(uint32_t word);

} // namespace vistrel::capdriver
