/*
 * Computes quantiser multipliers and macroblock counts from the header's tables and limits.
 */
#include "codec/zov2_tables.h"

namespace vistrel::codec {

double AanScale(int k) {
    if (k == 0) return 1.0;
    return std::sqrt(2.0) * std::cos(k * M_PI / 16.0);
}

int QuantMultiplier(int q, int u, int v) {
    if (u == 0 && v == 0) return 512; // trunc(0.5 + 32768 / 8 / 8): the block mean, independent of Q
    if (u >= 6 && v >= 4) return 0;   // groups 13 and 15
    const double scale = EffectiveQ(q) / 8.0 / (8.0 * AanScale(u) * AanScale(v));
    // For Q 10, u 1, v 0: 1.25 / (8 x 1.387) x 32768 / 16 + 0.5 = 231.2, stored as 231.
    return static_cast<int>(0.5 + 32768.0 * scale / kIntraMatrix[v][u]);
}

int MacroblockCount(int width, int height, bool fieldMode) {
    if (!ValidPictureSize(width, height)) return 0;
    // Counts whole bands only, as ForEachMacroblock does: 704 x 240 gives 7 x 2 x 44 = 616.
    if (UsesFieldMode(width, fieldMode)) return (height / 32) * 2 * (width / 16);
    return ((width + 15) / 16) * ((height + 15) / 16);
}

} // namespace vistrel::codec
