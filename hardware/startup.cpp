/*
 * Carries out the hardware steps by setting the global chip, mixer and VBI pointers that later
 * steps work through. ChooseDecoder must run before BindDecoder, which fails on a null decoder.
 * The later decoder and audio steps test their pointer and do nothing when it is null.
 */
#include "hardware/startup.h"

#include "core/error_numbers.h"
#include "core/main_info.h"
#include "hardware/audio_ic.h"
#include "hardware/mixer.h"
#include "hardware/video_ic.h"
#include "hardware/video_signal.h"
#include "platform/i2cport/i2cport.h"
#include "simcard/card.h"
#include "simcard/pci.h"

#include <cstdlib>

namespace vistrel::hardware {

void PrepareHardware() {
    if (i2cport::BackendName() != "virtual") {
        SetMixer(OpenAlsaMixer());
        return;
    }
    simcard::Card& card = simcard::Card::Instance();
    const char* root = std::getenv("VISTREL_PCI_ROOT");
    // An empty variable counts as unset; a non-empty one is left alone and no device is installed.
    if (!root || !*root) {
        const auto dir = simcard::DefaultPciRoot();
        if (simcard::InstallPciDevice(dir, card.GetModel())) setenv("VISTREL_PCI_ROOT", dir.c_str(), 1);
    }
    SetMixer(OpenVirtualCardMixer(card));
}

int ChooseDecoder() {
    VideoIC = VideoICForModel(MainInfo ? MainInfo->ModelCode : 2);
    return VideoIC ? 0 : errors::kChipLibraryOrNoDecoder;
}

int BindDecoder() {
    if (!VideoIC || !VideoIC->Load()) return errors::kChipLibraryOrNoDecoder;
    return VideoIC->Detect() ? 0 : errors::kDecoderSilent;
}

int BindAudioProcessor() {
    AudioProcessor = nullptr;
    if (!AudioIC_TDA8425.Load()) return errors::kChipLibraryOrNoDecoder;
    // The pointer is set only after the chip has answered, so non-null means bound and detected.
    if (AudioIC_TDA8425.Detect()) AudioProcessor = &AudioIC_TDA8425;
    return 0;
}

int BindStereoDecoder() {
    AudioDecoder = nullptr;
    if (!AudioIC_TDA9850.Load()) return errors::kChipLibraryOrNoDecoder;
    if (AudioIC_TDA9850.Detect()) AudioDecoder = &AudioIC_TDA9850;
    return 0;
}

void InitializeDecoder() {
    if (VideoIC) VideoIC->Initialize();
}

void DetectAndApplyStandard() {
    ApplyVideoStandard();
}

void BuildSignalDescription() {
    BuildVideoSignal();
}

void ApplyPictureAndConnector() {
    ApplyPictureAndInput(false);
}

void CreateVbi(IVbiLineSource& source) {
    // Deleting first lets this be called again without leaking; the new object keeps a reference
    // to source, which must outlive it.
    delete VBI;
    VBI = new TVBI_SAA7133(source);
    VBI->Initialize();
}

void MuteAudioProcessor() {
    if (AudioProcessor) AudioProcessor->Mute();
}

void MuteMixerLines() {
    // Passing false switches the matched lines back on.
    MuteRecordSources(false);
}

void DecoderOutputOff() {
    if (VideoIC) VideoIC->SetOutputOff();
}

void DeleteVbi() {
    delete VBI;
    // Cleared so that a second call or a later CreateVbi does not delete the same object again.
    VBI = nullptr;
}

} // namespace vistrel::hardware
