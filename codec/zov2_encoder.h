// The ZOV2 coder: one UYVY picture in, one ZOV2 payload out.
//
//   Zov2Encoder enc;                      // Q 0 (= 10) and F 0 (= 40) until a quality is set
//   enc.SetQuality(24, 64);               // rebuilds the multiplier tables
//   std::vector<uint8_t> out(Zov2Encoder::MaxPayloadSize(w, h, field));
//   size_t n = enc.Encode(uyvy, w * 2, w, h, field, out.data(), out.size());
//
// The payload is a whole number of 32-bit words (N = 4 x words). Encode never writes past `capacity`:
// a buffer of MaxPayloadSize bytes always suffices; with a smaller one (the capture buffers hold W x H x 2
// bytes, less than the format's theoretical worst case) a picture that does not fit fails with 0 instead
// of overrunning the buffer.
//
// The scalar coder is the reference; the SSE2 and AVX2 variants produce the identical bit stream and are
// chosen once from the processor's features. An encoder object is not shared between threads while
// SetQuality runs; Encode itself only reads the object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/zov2_encoder_internal.h"

namespace vistrel::codec {

enum class Isa { Scalar, Sse2, Avx2 };
// The fastest variant this processor runs.
Isa BestIsa();
const char* IsaName(Isa isa);

class Zov2Encoder {
public:
    Zov2Encoder();

    // Q 4-32 (0 means 10; other values outside are clamped), F clamped to 40-64.
    void SetQuality(int q, int f);
    int Q() const { return q_; } // effective values
    int F() const { return f_; }
    int LastGroup() const { return lastGroup_; }

    // Chooses a variant; one the processor lacks falls back to the best it has. Returns the one in force.
    Isa SetIsa(Isa isa);
    Isa CurrentIsa() const { return isa_; }

    // Fast gathers the codes of a group and writes them at once and is the default; Reference writes them
    // one by one, kept so that the fast one can be checked against it bit for bit.
    enum class Path { Fast, Reference };
    void SetPath(Path path) { path_ = path; }
    Path CurrentPath() const { return path_; }

    // Bytes that always hold the payload of a width x height picture (0 for a size that cannot be coded).
    static size_t MaxPayloadSize(int width, int height, bool fieldMode);

    // Codes the picture (rows `stride` bytes apart, top row first). fieldMode asks for field coding,
    // which applies when the width is 704. Returns the payload length, or 0 when the size cannot be coded
    // or the payload does not fit in `capacity`.
    size_t Encode(const uint8_t* uyvy, ptrdiff_t stride, int width, int height, bool fieldMode, uint8_t* out,
                  size_t capacity) const;

private:
    int q_ = 0, f_ = 0, lastGroup_ = 0;
    Isa isa_ = Isa::Scalar;
    Path path_ = Path::Fast;
    MacroblockKernel kernel_ = nullptr;
    QuantTables tables_{};
};

} // namespace vistrel::codec
