// Stream files (.zov) and the reference records that point into them, on any bytes: the first bytes
// are a reference record, the rest the stream file. A referenced payload is only handed out when the
// record it names checks out, and a walk over the file's records ends.
#include "codec/stream_file.h"
#include "fuzz/fuzz_support.h"

#include <vector>

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemFile file("stream.zov");
    const size_t refSize = size >= capdriver::kReferenceSize && (data[0] & 1) ? capdriver::kReferenceSize
                                                                              : capdriver::kRawReferenceSize;
    if (size < refSize) return 0;
    capdriver::ReferenceRecord ref;
    const bool haveRef = capdriver::ParseReferenceRecord(data, refSize, ref);
    if (!file.Fill(data + refSize, size - refSize)) return 0;
    capdriver::StreamFileReader reader;
    if (!reader.Open(file.Path())) return 0;
    std::vector<uint8_t> payload;
    if (haveRef && reader.ReadReferenced(ref, payload, 1 << 20)) {
        // What came out is the record's payload, as long as the reference said.
        if (payload.size() + capdriver::kFrameHeaderSize != ref.length) __builtin_trap();
        capdriver::StreamFileReader::RecordHeader h;
        if (!reader.ReadHeader(ref.offset, h) || h.tag != capdriver::FrameRecordTag() ||
            h.stream != ref.stream)
            __builtin_trap();
    }
    // Record by record from the start, as a tool walking the file does.
    uint64_t at = 0;
    capdriver::StreamFileReader::RecordHeader h;
    for (int n = 0; n < 64 && reader.ReadHeader(at, h); ++n) {
        if (h.tag != capdriver::FrameRecordTag()) break;
        capdriver::ReferenceRecord walk{h.stream, at, h.payloadSize + uint32_t(capdriver::kFrameHeaderSize)};
        if (h.payloadSize > (1u << 20) || !reader.ReadReferenced(walk, payload, 1 << 20)) break;
        at += capdriver::kFrameHeaderSize + h.payloadSize;
    }
    return 0;
}
