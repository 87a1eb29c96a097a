// The decoder of the card inside the application: the on-screen display's picture values, the input
// and standard switches of the mode operations, and the remote-control byte of the card port, all
// through the decoder's I2C record chosen at start-up.
#include "app/part_calls.h"
#include "hardware/video_ic.h"

namespace vistrel::app {
namespace {

// The card port: its read gives the infrared receiver's key byte.
constexpr uint8_t kCardPort = 0x42;

} // namespace

void DecoderSelectInput(int connector) {
    if (!VideoIC) return;
    switch (connector) {
    case 0:
        VideoIC->SelectComposite();
        break;
    case 1:
        VideoIC->SelectSVideo();
        break;
    case 2:
        VideoIC->SelectTuner();
        break;
    default:
        break;
    }
}
void DecoderSetStandard(int standard) {
    if (VideoIC) VideoIC->SetStandard(standard);
}
void DecoderWritePicture(int item, uint8_t value) {
    if (VideoIC) VideoIC->SetPictureItem(item, value);
}
void DecoderOutputOn() {
    if (VideoIC) VideoIC->SetOutputOn();
}
int ReadRemotePortByte() {
    if (!VideoIC || !VideoIC->ReadI2C) return -1;
    return VideoIC->ReadI2C(kCardPort);
}

} // namespace vistrel::app
