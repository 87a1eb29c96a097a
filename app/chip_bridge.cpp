// The audio chips, the picture values, the mixer's lines and the shutdown, reached by the windows
// and the mode operations through their slots.
#include "app/app_bridges.h"
#include "core/main_info.h"
#include "app/later_parts.h"
#include "app/startup.h"
#include "hardware/audio_ic.h"
#include "hardware/mixer.h"
#include "playback/capture_operation.h"

namespace vistrel::app {
namespace {

// The capture operation window's volume: the master line of the mixer the main window opened.
class MixerMasterLine final : public playback::TVolumeLine {
public:
    bool Read(uint32_t& left, uint32_t& right, bool& mute) override {
        const auto mixer = hardware::CurrentMixer();
        return mixer && mixer->MasterVolume(left, right, mute);
    }
    bool Write(uint32_t left, uint32_t right, bool mute) override {
        const auto mixer = hardware::CurrentMixer();
        return mixer && mixer->SetMasterVolume(left, right, mute);
    }
};

} // namespace

void InstallChipSlots() {
    TLaterParts& l = Later();
    l.AudioProcessorExists = [] { return AudioProcessor != nullptr; };
    // Switching to the tuner without a processor binds the chip object again and takes it as the processor
    // whether or not it answers: the tuner's sound goes through it from now on.
    l.BindAudioProcessor = [] {
        if (!AudioIC_TDA8425.Load()) return false;
        AudioProcessor = &AudioIC_TDA8425;
        return true;
    };
    l.AudioSelectInput = [](int input) {
        if (AudioProcessor) AudioProcessor->SelectInput(input);
    };
    l.AudioSoundMode = [](int operation) {
        if (!AudioProcessor) return;
        switch (operation) {
        case 14:
            AudioProcessor->SetSoundStereo();
            break;
        case 15:
            AudioProcessor->SetSoundA();
            break;
        case 16:
            AudioProcessor->SetSoundB();
            break;
        default:
            break;
        }
    };
    l.AudioVolumeLimits = [](int& minimum, int& maximum) {
        if (!AudioProcessor) return false;
        minimum = AudioProcessor->MinVolume();
        maximum = AudioProcessor->MaxVolume();
        return true;
    };
    // One status read answers both questions, so a carrier change between two reads cannot show stereo and
    // SAP at once.
    l.StereoDecoderStatus = [](bool& stereo, bool& sap) {
        if (!AudioDecoder) return false;
        const int status = AudioDecoder->ReadStatus();
        stereo = status == 2;
        sap = status == 1;
        return true;
    };
    l.PictureValues = [](int values[4]) {
        values[0] = ::PictureValues.Brightness;
        values[1] = ::PictureValues.Contrast;
        values[2] = ::PictureValues.Saturation;
        values[3] = ::PictureValues.Hue;
        return true;
    };
    // Playback silences the live sound the sound card routes from its record sources to the speakers.
    l.VideoMixerLines = [](bool on) { MuteRecordSources(on); };
    l.ExitApplication = [] { vistrel::app::ExitApplication(); };
    playback::OperationHooks().Volume = []() -> playback::TVolumeLine* {
        static MixerMasterLine line;
        return hardware::CurrentMixer() ? &line : nullptr;
    };
}

} // namespace vistrel::app
