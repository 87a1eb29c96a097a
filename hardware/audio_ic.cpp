/*
 * Drives the two audio chips through register writes and turns the decoder's status byte into a
 * small code; the chip pointers start null.
 */
#include "hardware/audio_ic.h"

TAudioIC_TDA8425 AudioIC_TDA8425;
TAudioIC_TDA9850 AudioIC_TDA9850;
TAudioProcessingIC* AudioProcessor = nullptr;
TAudioDecodingIC* AudioDecoder = nullptr;

void TAudioIC_TDA8425::SetVolume(int v) {
    Write(0x00, uint8_t(v));
    Write(0x01, uint8_t(v));
    SetBass((MinBass() + MaxBass()) / 2);
    SetTreble((MinTreble() + MaxTreble()) / 2);
    SetStereo();
}

void TAudioIC_TDA8425::SelectInput(int n) {
    // Writes the stereo setting for the input, so selecting one also ends a mute.
    Write(0x08, n == 0 ? 0xCE : 0xCF);
    Input = n;
}

int TAudioIC_TDA9850::ReadStatus() {
    if (!ReadI2CByte) return 0;
    const uint8_t s = ReadI2CByte(Address, 0x06);
    const bool sap = s & 0x40, stereo = s & 0x20;
    if (sap && stereo) return 3;
    if (sap) return 1;
    if (stereo) return 2;
    return 0;
}
