// The AVI reader on any byte string: open, read every sample of every stream, decode every frame.
#include "platform/vfw/avi_file.h"

#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace vistrel::vfw;

// Puts each input into one memory file, kept for the life of the process, and opens it through its
// /proc/self/fd path. Streams are taken in turn: sample reads, a time conversion, then frame
// decoding if it is video.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = ::memfd_create("avi", 0);
    // Cutting to zero first keeps the tail of a longer earlier input out of this one.
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
    if (size && ::pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    AviFile avi;
    if (!avi.Open("/proc/self/fd/" + std::to_string(fd))) return 0;
    std::vector<uint8_t> buf(1 << 16);
    for (size_t s = 0; s < avi.StreamCount(); ++s) {
        uint32_t n = std::min<uint32_t>(avi.StreamInfo(s).length, 64);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t bytes = 0, samples = 0;
            avi.Read(s, i, 1000, buf.data(), buf.size(), &bytes, &samples);
        }
        avi.TimeToSample(s, avi.SampleToTime(s, 3));
        AviFrameReader fr;
        if (avi.StreamInfo(s).type == kStreamVideo && fr.Open(avi, s, nullptr))
            for (uint32_t i = 0; i < n; ++i) fr.GetFrame(i);
    }
    return 0;
}
