// The ZOV2 decoder, the reference-record parser and the 48-byte format parser on arbitrary bytes.
// The fast path is checked against the reference decoder on the way.
// The first four bytes choose the picture (width, height, Q, field mode); the rest is the payload.
//   build/fuzz/zov2_decoder_fuzz -max_total_time=30
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/stream_file.h"
#include "codec/zov2_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vistrel;
    capdriver::ReferenceRecord ref;
    capdriver::ParseReferenceRecord(data, size, ref);
    vfw::Zov2Format format;
    vfw::ParseZov2Format(data, size, format);
    if (size < 4) return 0;
    // Widths 2..512 (even, 704 for field mode), heights 1..256: small enough to stay fast.
    const bool field = data[3] & 1;
    const int width = field ? 704 : 2 * (1 + data[0] % 256);
    const int height = 1 + data[1] % (field ? 96 : 256);
    vfw::Zov2Decoder decoder(data[2] % 33), reference(data[2] % 33);
    reference.SetPath(vfw::Zov2Decoder::Path::Reference);
    decoder.SetAvx2(!(data[3] & 2)); // both transforms of the fast path
    std::vector<uint8_t> picture(size_t(width) * height * 2), expected(picture.size());
    const bool ok = decoder.Decode(data + 4, size - 4, width, height, field, picture.data(), width * 2);
    // The fast path must agree with the plain decoder on every byte string, not only on what the coder
    // writes.
    if (reference.Decode(data + 4, size - 4, width, height, field, expected.data(), width * 2) != ok ||
        picture != expected)
        __builtin_trap();
    return 0;
}
