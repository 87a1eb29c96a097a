/*
 * Describes the decoder's output, searches for a live signal and applies the stored picture and
 * input settings through the current decoder. Detection writes the standard and connector it finds
 * into MainInfo, and ApplyPictureAndInput later reads the connector from there. Tuner work goes
 * through the hooks when they are set, with direct bus access as the fallback for presence and
 * port selection.
 */
#include "hardware/video_signal.h"

#include "core/main_info.h"
#include "hardware/video_ic.h"

#include <cstring>

TVideoSignal VideoSignal;
TVBI* VBI = nullptr;

namespace vistrel::hardware {

THardwareHooks& Hooks() {
    // Built on first use, so the hooks can be set at any point of start-up.
    static THardwareHooks hooks;
    return hooks;
}

bool BusTunerPresent() {
    if (!VideoIC || !VideoIC->DetectI2CDevice) return false;
    // Only an answer of exactly 1 counts; 0xC0 is tried when 0xC2 does not give it.
    return VideoIC->DetectI2CDevice(0xC2) == 1 || VideoIC->DetectI2CDevice(0xC0) == 1;
}

void BusSelectInputPort(int connector) {
    if (VideoIC && VideoIC->WriteI2C) VideoIC->WriteI2C(0x42, connector == 2 ? 0xFE : 0xFC);
}

namespace {

bool TunerPresent() {
    auto& h = Hooks();
    return h.IsTunerPresent ? h.IsTunerPresent() : BusTunerPresent();
}

void SelectInputPort(int connector) {
    auto& h = Hooks();
    if (h.SelectInputPort)
        h.SelectInputPort(connector);
    else
        BusSelectInputPort(connector);
}

bool Is525(int standard) {
    return standard == 0 || standard == 1 || standard == 2 || standard == 4;
}

} // namespace
} // namespace vistrel::hardware

using namespace vistrel::hardware;

void BuildVideoSignal() {
    const int model = MainInfo ? MainInfo->ModelCode : 2;
    VideoSignal.FieldHeight525 = (model == 0 || model == 1) ? 251 : 242;
    VideoSignal.FieldHeight625 = 288;
    VideoSignal.FieldWidth = 720;
    VideoSignal.MicrosecondsPerField = 1;
    VideoSignal.MaxPixelsPerSecond = 1;
    VideoSignal.VrefLines = 0;
    VideoSignal.PortWidth = 8;
    VideoSignal.ConnectionType = kCcir656Connection;
    VideoSignal.ConnectionFlags = 0x21; // interlaced, delivers InputFourCC
    std::memcpy(VideoSignal.InputFourCC, "UYVY", 4);
    // Must come after the two heights are set, since it copies one of them: model 0 with standard
    // 4 gets 251, model 2 with standard 3 gets 288.
    UpdateFieldHeight();
}

void UpdateFieldHeight() {
    if (!MainInfo) return;
    const int s = MainInfo->VIDEOSTANDARD;
    if (Is525(s))
        VideoSignal.FieldHeight = VideoSignal.FieldHeight525;
    else if (s == 3 || s == 5 || s == 6 || s == 7)
        VideoSignal.FieldHeight = VideoSignal.FieldHeight625;
}

bool DetectVideoSignal() {
    if (!VideoIC || !VideoIC->ReadI2CByte) return false;
    // One probe: standard and input on the decoder, then up to `reads` looks at its status. The status is
    // read at 0x48 whatever the decoder's own address is.
    auto probe = [](int standard, int connector, int reads) {
        VideoIC->SetStandard(standard);
        if (connector == 1)
            VideoIC->SelectSVideo();
        else
            VideoIC->SelectComposite();
        for (int i = 0; i < reads; ++i) {
            const uint8_t status = VideoIC->ReadI2CByte(0x48, 0x1F);
            // Bit 0 must be set and bit 5 clear: 0x01 is accepted, 0x21 is not.
            if ((status & 0x01) && !(status & 0x20)) {
                if (MainInfo) {
                    MainInfo->VIDEOSTANDARD = uint8_t(standard);
                    MainInfo->VIDEOCONNECTOR = uint8_t(connector);
                }
                return true;
            }
        }
        return false;
    };
    // Standard 0 gets up to five reads per input and the others one, so a pass without a signal
    // makes 5 + 5 + 6 = 16 reads.
    if (probe(0, 1, 5)) return true;
    if (TunerPresent()) SelectInputPort(1);
    if (probe(0, 0, 5)) return true;
    if (probe(3, 1, 1)) return true;
    if (probe(3, 0, 1)) return true;
    if (probe(6, 1, 1)) return true;
    if (probe(6, 0, 1)) return true;
    if (probe(7, 1, 1)) return true;
    return probe(7, 0, 1);
}

void ApplyVideoStandard() {
    // The second pass runs only when the first finds nothing.
    if (DetectVideoSignal() || DetectVideoSignal()) return;
    if (!MainInfo || !VideoIC) return;
    if (MainInfo->VIDEOSTANDARD > 7) MainInfo->VIDEOSTANDARD = 0;
    // Needed because the failed passes left the decoder on standard 7.
    VideoIC->SetStandard(MainInfo->VIDEOSTANDARD);
}

void ApplyPictureAndInput(bool pictureOnly) {
    if (!VideoIC) return;
    VideoIC->SetBrightness(uint8_t(PictureValues.Brightness));
    // Halving maps 0..255 to 0..127.
    VideoIC->SetContrast(uint8_t(PictureValues.Contrast / 2));
    VideoIC->SetSaturation(uint8_t(PictureValues.Saturation / 2));
    // Moves the stored midpoint to zero with wraparound: 128 gives 0, 0 gives 128 and 255 gives
    // 127.
    VideoIC->SetHue(uint8_t((PictureValues.Hue + 128) % 256));
    auto& h = Hooks();
    // Done before the early return, so a picture-only call also hands over the decoder.
    if (h.SetI2CPort) h.SetI2CPort(VideoIC);
    if (pictureOnly || !MainInfo) return;
    const bool tuner = TunerPresent();
    switch (MainInfo->VIDEOCONNECTOR) {
    case 0:
        VideoIC->SelectComposite();
        break;
    case 1:
        if (tuner) SelectInputPort(1);
        VideoIC->SelectSVideo();
        break;
    case 2:
        if (tuner) {
            SelectInputPort(2);
            VideoIC->SelectTuner();
            if (h.SetAudioOn) h.SetAudioOn(true);
            if (h.TuneChannel) h.TuneChannel(MainInfo->CHANNELINDEX);
            // Unmuting comes last, after the channel has been tuned.
            if (h.SetMute) h.SetMute(false);
            break;
        }
        [[fallthrough]];
    default:
        // Reached for an unknown connector and for connector 2 without a tuner; the stored setting
        // is changed to match the composite input selected here.
        MainInfo->VIDEOCONNECTOR = 0;
        VideoIC->SelectComposite();
        break;
    }
}

namespace {
// Static storage shared by every TVBI_SAA7133, so Buffer must not be freed and a new object reuses
// the same bytes.
uint8_t vbiArea[TVBI_SAA7133::kBufferSize];
}

TVBI_SAA7133::TVBI_SAA7133(IVbiLineSource& source) : source_(source) {
    Buffer = vbiArea;
}

void TVBI_SAA7133::Initialize() {
    std::memset(Buffer, 0, kBufferSize);
}

void TVBI_SAA7133::Capture() {
    // The result is dropped, so callers cannot learn from Capture whether any lines were
    // delivered.
    source_.ReadVbiLines(Buffer, kBufferSize);
}
