// Quality of the ZOV2 coder: presets, and the quality word of the 48-byte video format.
//
// How the quality reaches a decoder
// ---------------------------------
// A ZOV2 payload carries no header; the decoder needs Q (and whether the picture was coded field by
// field). The only carrier is the quality word of the 48-byte video format, which the application sends
// to the driver and reads back from it, and which ends up in every recording's stream format. It has
// three forms:
//
//   0x9900 + p, p 0..10   preset p (what SetCodecQuality sends)
//   0x9999                "keep the driver's current quality" (what SetVideoFormat sends)
//   anything else         concrete: bits 0-7 Q (0 means 10), bits 8-15 F, bit 16 field mode
//                         (the form the driver's read-back code uses; 0x2808 is Q 8, F 40)
//
// The two request forms say nothing a decoder can rely on: the driver's quality may have been set since,
// preset 10 depends on keys of the driver section, and field mode on ZOV2i. So the driver never lets
// them out: whenever it reports its format (and so into every recording) the quality word is the
// concrete form of the quality it actually codes with (ConcreteQualityWord). A recording therefore
// always decodes with its own Q, whichever word the application sent.
//
// A decoder that still meets a request form (a format built by hand) resolves it like the driver would
// at that moment (ResolveQualityWord in driver_settings.h): a preset from the table (10 from ZOV2Q /
// ZOV2FQ), 0x9999 as the driver's start-up quality, field mode from ZOV2i.
#pragma once

#include <cstdint>

namespace vistrel::codec {

struct Quality {
    int q; // 4-32, 0 means 10
    int f; // 40-64 when used (clamped)
};

// Presets 0-9 (dispatcher code 7363).
inline constexpr Quality kPresets[10] = {
    {4, 40}, {5, 40}, {6, 40}, {8, 40}, {10, 40}, {10, 52}, {12, 52}, {16, 64}, {20, 64}, {24, 64},
};
constexpr int kFallbackPreset = 5;
constexpr int kDefaultZov2Q = 10, kDefaultZov2FQ = 52;

struct PresetChoice {
    Quality quality;
    int preset; // the preset reported back
};

// Preset 0-9 from the table; 10 from the ZOV2Q / ZOV2FQ values given (falling back to preset 5 when Q
// is outside 4-32 or F outside 24-64); anything above 10 (or negative) means preset 5.
PresetChoice ChoosePreset(int preset, int zov2q, int zov2fq);

// Dispatcher code 7362 accepts Q 4-32 and F 24-64.
constexpr bool DirectQualityValid(int q, int f) {
    return q >= 4 && q <= 32 && f >= 24 && f <= 64;
}

// The driver's read-back word (code 7361): Q + 256 x F as set.
constexpr uint32_t ReadBackWord(Quality q) {
    return uint32_t(q.q & 0xFF) | uint32_t(q.f & 0xFF) << 8;
}

constexpr uint32_t kQualityWordPreset = 0x9900;
constexpr uint32_t kQualityWordCurrent = 0x9999;
constexpr uint32_t kQualityWordFieldBit = 0x10000;

// The concrete word of a quality in force: effective Q and F, and the field-mode bit.
uint32_t ConcreteQualityWord(Quality q, bool fieldMode);

struct QualityWord {
    enum Kind { Concrete, Preset, Current } kind;
    int preset;      // Preset
    Quality quality; // Concrete (effective values)
    bool fieldMode;  // Concrete
};
QualityWord ParseQualityWord(uint32_t word);

} // namespace vistrel::codec
