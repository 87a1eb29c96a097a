// The audio chips, the picture values, the mixer's record lines and the shutdown, reached by the windows
// and the mode operations through their slots.
#include "app/app_bridges.h"
#include "app/core/main_info.h"
#include "app/later_parts.h"
#include "app/startup.h"
#include "hardware/audio_ic.h"
#include "hardware/mixer.h"

namespace vistrel::app {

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
}

} // namespace vistrel::app
