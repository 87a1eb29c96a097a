// The hardware steps of the start-up and shutdown sequences, in the form the entry point calls them.
// A start-up step returns 0 to go on, or the number of the error text to fail with.
#pragma once

class IVbiLineSource;

namespace vistrel::hardware {

// Before the settings object is made: on the virtual card (the I2C library's default backend), lists the
// card's PCI device where the probe library looks ($VISTREL_PCI_ROOT, set here when unset) and opens the
// virtual card's mixer; on real hardware, opens the ALSA mixer.
void PrepareHardware();

int ChooseDecoder();             // step 8: the decoder for ModelCode; 44 when the model has none
int BindDecoder();               // step 9: 44 when the I2C library cannot be bound, 1 when the chip is silent
int BindAudioProcessor();        // step 10: 44 on a bind failure; a silent chip leaves AudioProcessor empty
int BindStereoDecoder();         // step 11: the same for AudioDecoder
void InitializeDecoder();        // step 13
void DetectAndApplyStandard();   // step 15
void BuildSignalDescription();   // step 17
void ApplyPictureAndConnector(); // step 20
void CreateVbi(IVbiLineSource& source); // step 22: the VBI object reads its lines from source

void MuteAudioProcessor(); // shutdown step 3
void MuteMixerLines();     // shutdown step 4
void DecoderOutputOff();   // shutdown step 8, and when start-up fails after the decoder was initialised
void DeleteVbi();          // part of shutdown step 10

} // namespace vistrel::hardware
