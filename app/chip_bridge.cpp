// The audio chips as the windows and the mode operations reach them.
#include "core/main_info.h"
#include "app/part_calls.h"
#include "hardware/audio_ic.h"

namespace vistrel::app {

bool AudioProcessorExists() {
    return AudioProcessor != nullptr;
}
// Switching to the tuner without a processor binds the chip object again and takes it as the processor
// whether or not it answers: the tuner's sound goes through it from now on.
bool TakeAudioProcessor() {
    if (!AudioIC_TDA8425.Load()) return false;
    AudioProcessor = &AudioIC_TDA8425;
    return true;
}
void AudioSelectInput(int input) {
    if (AudioProcessor) AudioProcessor->SelectInput(input);
}
void AudioSoundMode(int operation) {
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
}
bool AudioVolumeLimits(int& minimum, int& maximum) {
    if (!AudioProcessor) return false;
    minimum = AudioProcessor->MinVolume();
    maximum = AudioProcessor->MaxVolume();
    return true;
}
// One status read answers both questions, so a carrier change between two reads cannot show stereo and
// SAP at once.
bool StereoDecoderStatus(bool& stereo, bool& sap) {
    if (!AudioDecoder) return false;
    const int status = AudioDecoder->ReadStatus();
    stereo = status == 2;
    sap = status == 1;
    return true;
}

} // namespace vistrel::app
