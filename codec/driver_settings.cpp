/*
 * Turns the driver's text settings into values the coder and the stream files can use directly:
 * directory texts, a bounded file name, and a quality with its field mode. The two Read functions
 * are the one route to the profile layer, and the other functions build on them.
 */
#include "codec/driver_settings.h"

#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"

namespace vistrel::capdriver {

namespace {
constexpr size_t kMaxPath = 260;

std::string DirectoryKey(std::string_view key) {
    std::string dir = ReadDriverString(key, "c:\\");
    if (dir.size() > kMaxPath) dir.resize(kMaxPath);
    // An empty text becomes "\", so a file name appended to it still gives a rooted path.
    if (dir.empty()) dir = "\\";
    if (dir.size() < kMaxPath - 1) dir = prefix::WithTrailingSeparator(dir);
    return dir;
}
} // namespace

int ReadDriverInt(std::string_view key, int fallback) {
    return profile::GetInt(kProfileFile, kDriverSection, key, fallback);
}

std::string ReadDriverString(std::string_view key, std::string_view fallback) {
    return profile::GetString(kProfileFile, kDriverSection, key, fallback);
}

bool FieldModeSetting() {
    return ReadDriverInt("ZOV2i", 0) != 0;
}

codec::PresetChoice PresetFromSettings(int preset) {
    // Presets other than 10 pass zeros and read neither key.
    if (preset != 10) return codec::ChoosePreset(preset, 0, 0);
    return codec::ChoosePreset(10, ReadDriverInt("ZOV2Q", codec::kDefaultZov2Q),
                               ReadDriverInt("ZOV2FQ", codec::kDefaultZov2FQ));
}

std::string StreamDirectorySetting() {
    return DirectoryKey("ZOVX_OUT");
}

std::string StreamFileNameSetting() {
    std::string name = ReadDriverString("ZOVX_FNAME", "");
    if (name.size() > kMaxPath) name.resize(kMaxPath);
    return name;
}

std::string PlaybackDirectorySetting() {
    return DirectoryKey("ZOVX_PLAYBACK");
}

ResolvedQuality ResolveQualityWord(uint32_t word) {
    const codec::QualityWord w = codec::ParseQualityWord(word);
    switch (w.kind) {
    case codec::QualityWord::Concrete:
        return {w.quality, w.fieldMode};
    case codec::QualityWord::Preset:
        return {PresetFromSettings(w.preset).quality, FieldModeSetting()};
    case codec::QualityWord::Current:
        // Leaves the switch for the shared return below, which also gives the function a result
        // after the last case.
        break;
    }
    return {{0, 0}, FieldModeSetting()};
}

} // namespace vistrel::capdriver
