#include "hardware/video_ic.h"

#include "core/main_info.h"
#include "platform/video/video_facts.h"

TVideoIC_7111A VideoIC_7111A;
TVideoIC_7113A VideoIC_7113A;
TVideoIC_7108 VideoIC_7108;
TVideoIC* VideoIC = nullptr;

namespace {

struct RegVal {
    uint8_t sub, value;
};

// Start-up register sets, written in this order.
constexpr RegVal kInit7111A[] = {
    {0x01, 0x00}, {0x02, 0xD3},                                           // composite input
    {0x03, 0x23}, {0x04, 0x00}, {0x05, 0x00}, {0x08, 0x48}, {0x09, 0x50}, // 60 Hz, NTSC-M
    {0x0A, 0x80}, {0x0B, 0x47}, {0x0C, 0x40}, {0x0D, 0x00}, // brightness, contrast, saturation, hue
    {0x0E, 0x01}, {0x0F, 0x00}, {0x10, 0xC8}, {0x11, 0x0C}, // outputs on
    {0x12, 0x80},
};
constexpr RegVal kInit7113A[] = {
    {0x01, 0x08}, {0x02, 0xE3},                                           // composite input
    {0x03, 0x23}, {0x04, 0x00}, {0x05, 0x00}, {0x08, 0x78}, {0x09, 0x50}, // 60 Hz, NTSC-M
    {0x0A, 0x80}, {0x0B, 0x47}, {0x0C, 0x40}, {0x0D, 0x00}, // brightness, contrast, saturation, hue
    {0x0E, 0x01}, {0x0F, 0x00}, {0x10, 0x08}, {0x11, 0x0C}, // outputs on
    {0x12, 0x20}, {0x13, 0x10},
};
// SAA7108: its start-up set is shared with the capture driver.
constexpr const auto& kInit7108 = vistrel::video::kSaa7108Startup;

// Colour standards of the SAA711x: register 0x08 (per chip), 0x09, 0x0E, in standard index order.
struct Std711x {
    uint8_t r08_7111A, r08_7113A, r09, r0E;
};
constexpr Std711x kStd711x[8] = {
    {0x48, 0x78, 0x50, 0x01}, // NTSC-M
    {0x88, 0xB8, 0x50, 0x31}, // NTSC-N
    {0x88, 0xB8, 0x50, 0x21}, // NTSC-4.43
    {0x08, 0x38, 0x40, 0x01}, // PAL-BGHI
    {0x48, 0x78, 0x40, 0x31}, // PAL-M
    {0x88, 0xB8, 0x40, 0x21}, // PAL-N
    {0x48, 0x78, 0x40, 0x11}, // PAL-4.43
    {0x08, 0x38, 0x40, 0x51}, // SECAM
};

// SAA7108: C4, the scaler window set, then 08, 09, 0E.
struct Std7108 {
    uint8_t c4;
    char window;
    uint8_t r08, r09, r0E;
};
constexpr Std7108 kStd7108[8] = {
    {0x04, 'A', 0x78, 0x10, 0x01}, // NTSC-M
    {0x04, 'A', 0xB8, 0x10, 0x31}, // NTSC-N
    {0x04, 'A', 0xB8, 0x10, 0x21}, // NTSC-4.43
    {0x04, 'B', 0x38, 0x00, 0x01}, // PAL-BGHI
    {0x04, 'A', 0x78, 0x00, 0x31}, // PAL-M
    {0x04, 'B', 0xB8, 0x00, 0x21}, // PAL-N
    {0x08, 'B', 0x78, 0x00, 0x11}, // PAL-4.43
    {0x04, 'B', 0x38, 0x1B, 0xD0}, // SECAM
};
// Window sets: C8, CA, CB, CE, CF (A for 480-line, B for 576-line pictures).
constexpr RegVal kWindowA[] = {{0xC8, 0x11}, {0xCA, 0xF2}, {0xCB, 0x00}, {0xCE, 0xF2}, {0xCF, 0x00}};
constexpr RegVal kWindowB[] = {{0xC8, 0x16}, {0xCA, 0x20}, {0xCB, 0x01}, {0xCE, 0x20}, {0xCF, 0x01}};

} // namespace

void TVideoIC::SetStandard(int index) {
    switch (index) {
    case 1:
        SetNTSC_N();
        break;
    case 2:
        SetNTSC443();
        break;
    case 3:
        SetPAL_BGHI();
        break;
    case 4:
        SetPAL_M();
        break;
    case 5:
        SetPAL_N();
        break;
    case 6:
        SetPAL443();
        break;
    case 7:
        SetSECAM();
        break;
    default:
        SetNTSC_M();
        break;
    }
}

void TVideoIC_711x::Standard(int s) {
    Write(0x08, Reg08(s));
    Write(0x09, kStd711x[s].r09);
    Write(0x0E, kStd711x[s].r0E);
}

uint8_t TVideoIC_7111A::Reg08(int s) const {
    return kStd711x[s].r08_7111A;
}

uint8_t TVideoIC_7113A::Reg08(int s) const {
    return kStd711x[s].r08_7113A;
}

bool TVideoIC_7111A::Initialize() {
    for (auto& rv : kInit7111A) Write(rv.sub, rv.value);
    return true;
}

bool TVideoIC_7113A::Initialize() {
    for (auto& rv : kInit7113A) Write(rv.sub, rv.value);
    return true;
}

void TVideoIC_7113A::SelectTuner() {
    Write(0x02, MainInfo && MainInfo->ModelCode == 5 ? 0xE1 : 0xE0);
}

bool TVideoIC_7108::Initialize() {
    for (auto& rv : kInit7108) Write(rv.reg, rv.value);
    return true;
}

void TVideoIC_7108::Standard(int s) {
    const Std7108& row = kStd7108[s];
    const auto& window = row.window == 'A' ? kWindowA : kWindowB;
    // Order on the bus: C4, C8, CA, CB, CE, CF, 08, 09, 0E.
    Write(0xC4, row.c4);
    for (auto& rv : window) Write(rv.sub, rv.value);
    Write(0x08, row.r08);
    Write(0x09, row.r09);
    Write(0x0E, row.r0E);
}

TVideoIC* VideoICForModel(int modelCode) {
    switch (modelCode) {
    case 0:
    case 1:
        return &VideoIC_7111A;
    case 2:
    case 4:
    case 5:
    case 6:
        return &VideoIC_7113A;
    case 8:
        return &VideoIC_7108;
    default:
        return nullptr;
    }
}
