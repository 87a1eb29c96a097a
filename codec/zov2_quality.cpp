/*
 * Picks a quality from a preset number or direct values, and packs or unpacks the 32-bit quality
 * word.
 */
#include "codec/zov2_quality.h"

#include "codec/zov2_tables.h"

namespace vistrel::codec {

PresetChoice ChoosePreset(int preset, int zov2q, int zov2fq) {
    if (preset >= 0 && preset < 10) return {kPresets[preset], preset};
    if (preset == 10 && DirectQualityValid(zov2q, zov2fq)) return {{zov2q, zov2fq}, 10};
    return {kPresets[kFallbackPreset], kFallbackPreset};
}

uint32_t ConcreteQualityWord(Quality q, bool fieldMode) {
    return uint32_t(EffectiveQ(q.q)) | uint32_t(EffectiveF(q.f)) << 8 |
           (fieldMode ? kQualityWordFieldBit : 0);
}

QualityWord ParseQualityWord(uint32_t word) {
    QualityWord w{QualityWord::Concrete,
                  0,
                  {EffectiveQ(int(word & 0xFF)), EffectiveF(int((word >> 8) & 0xFF))},
                  (word & kQualityWordFieldBit) != 0};
    // 0x9999 also matches the preset mask, so it is tested first; otherwise it would parse as
    // preset 153. A packed concrete word has F 40-64 in bits 8-15, never 0x99.
    if (word == kQualityWordCurrent) {
        w.kind = QualityWord::Current;
    } else if ((word & 0xFFFFFF00u) == kQualityWordPreset) {
        w.kind = QualityWord::Preset;
        w.preset = int(word & 0xFF);
    }
    return w;
}

} // namespace vistrel::codec
