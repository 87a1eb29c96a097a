/*
 * Joins TunerProject to the chips of the card. InstallTuner publishes chipAudio, tunerLink and
 * TunerProject itself; BindDecoder then puts a decoder's record into decoderBus and points
 * TunerProject.I2CPort at it. Bus calls go through Bound to the record's function pointers, audio
 * calls to whatever AudioProcessor and AudioDecoder hold at that moment. UninstallTuner takes the
 * links back.
 */
#include "tuner/tuner_chips.h"

#include "core/main_info.h"
#include "hardware/audio_ic.h"
#include "hardware/video_ic.h"
#include "hardware/video_signal.h"
#include "tuner/tuner_project.h"

namespace vistrel::tuner {
namespace {

DecoderTunerBus decoderBus;
ChipTunerAudio chipAudio;

// The tuner object as the decoder code drives it, on the decoder's bus.
class ProjectTunerLink final : public hardware::TTunerLink {
public:
    bool IsTunerPresent() override { return TunerProject.IsTunerPresent(); }
    void SelectInputPort(int connector) override { TunerProject.SelectInputPort(connector); }
    void BindDecoder(TI2C* record) override {
        // The record goes in before the port is set, so a newly set port already has its record
        // behind it.
        decoderBus.SetRecord(record);
        TunerProject.I2CPort = record ? &decoderBus : nullptr;
    }
    void SetAudioOn(bool on) override { TunerProject.SetAudioOn(on); }
    void TuneChannel(int n) override { TunerProject.TuneChannel(n); }
    void SetMute(bool mute) override { TunerProject.SetMute(mute); }
};
ProjectTunerLink tunerLink;

} // namespace

TI2C* DecoderTunerBus::Bound() const {
    // One load into a local keeps the test and the later call on the same pointer, even if another
    // thread stores a new record in between.
    TI2C* record = record_.load();
    return record && record->Loaded ? record : nullptr;
}

void DecoderTunerBus::WriteI2CByte(uint8_t address, uint8_t subaddress, uint8_t value) {
    if (TI2C* r = Bound(); r && r->WriteI2CByte) r->WriteI2CByte(address, subaddress, value);
}

uint8_t DecoderTunerBus::ReadI2C(uint8_t address) {
    TI2C* r = Bound();
    // With no usable record the read gives 0xFF, as an idle I2C bus with its lines pulled high
    // would.
    return r && r->ReadI2C ? r->ReadI2C(address) : 0xFF;
}

void DecoderTunerBus::WriteI2C(uint8_t address, uint8_t value) {
    if (TI2C* r = Bound(); r && r->WriteI2C) r->WriteI2C(address, value);
}

uint8_t DecoderTunerBus::DetectI2CDevice(uint8_t address) {
    TI2C* r = Bound();
    return r && r->DetectI2CDevice ? r->DetectI2CDevice(address) : 0;
}

bool ChipTunerAudio::HasProcessor() {
    return AudioProcessor != nullptr;
}

void ChipTunerAudio::SetVolume(int32_t volume) {
    if (AudioProcessor) AudioProcessor->SetVolume(volume);
}

void ChipTunerAudio::Mute() {
    if (AudioProcessor) AudioProcessor->Mute();
}

int ChipTunerAudio::MinVolume() {
    // Without a processor the base class range 235..255 applies, which leaves 20 steps.
    return AudioProcessor ? AudioProcessor->MinVolume() : TunerAudio::MinVolume();
}

int ChipTunerAudio::MaxVolume() {
    return AudioProcessor ? AudioProcessor->MaxVolume() : TunerAudio::MaxVolume();
}

bool ChipTunerAudio::HasStereoDecoder() {
    return AudioDecoder != nullptr;
}

void ChipTunerAudio::SetStereo() {
    if (AudioDecoder) AudioDecoder->SetStereo();
}

void ChipTunerAudio::SetSAP(bool withStereo) {
    if (AudioDecoder) AudioDecoder->SetSAP(withStereo);
}

int ChipTunerAudio::ReadStatus() {
    return AudioDecoder ? AudioDecoder->ReadStatus() : 0;
}

void InstallTuner() {
    SetAudio(&chipAudio);
    hardware::SetTunerLink(&tunerLink);
    // A decoder chosen before the tuner was installed.
    if (VideoIC && !decoderBus.Record()) tunerLink.BindDecoder(VideoIC);
    appcore::SetChannelOwner(&TunerProject);
}

void UninstallTuner() {
    // The link, the channel owner and the port are cleared only while they still hold what
    // InstallTuner set, so a replacement stays in force.
    if (hardware::TunerLink() == &tunerLink) hardware::SetTunerLink(nullptr);
    decoderBus.SetRecord(nullptr);
    if (appcore::ChannelOwner() == &TunerProject) appcore::SetChannelOwner(nullptr);
    SetAudio(nullptr);
    if (TunerProject.I2CPort == &decoderBus) TunerProject.I2CPort = nullptr;
}

} // namespace vistrel::tuner
