// The index readers on any bytes: the input is split into a recording, a .vdx and an .adx; every frame
// and a spread of audio ranges are read through the entries.
#include "platform/vfw/index_files.h"

#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace vistrel::vfw;

namespace {

int Fill(int& fd, const char* name, const uint8_t* data, size_t size) {
    if (fd < 0) fd = ::memfd_create(name, 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return -1;
    if (size && ::pwrite(fd, data, size, 0) != ssize_t(size)) return -1;
    return fd;
}

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    size_t vdxLen = std::min<size_t>(size - 4, data[0] | data[1] << 8);
    size_t adxLen = std::min<size_t>(size - 4 - vdxLen, data[2] | data[3] << 8);
    const uint8_t* vdx = data + 4;
    const uint8_t* adx = vdx + vdxLen;
    const uint8_t* rec = adx + adxLen;
    size_t recLen = size - 4 - vdxLen - adxLen;
    static int fr = -1, fv = -1, fa = -1;
    if (Fill(fr, "rec", rec, recLen) < 0 || Fill(fv, "vdx", vdx, vdxLen) < 0 ||
        Fill(fa, "adx", adx, adxLen) < 0)
        return 0;
    IndexedRecording r;
    if (!r.Open(FdPath(fr), FdPath(fv), FdPath(fa))) return 0;
    std::vector<uint8_t> frame;
    for (uint32_t n = 0; n <= r.FrameCount(); ++n) r.ReadFrame(n, frame);
    std::vector<uint8_t> audio(70000);
    const uint32_t block = r.AudioBlockSize();
    for (uint64_t p : {uint64_t(0), uint64_t(block) - 1, uint64_t(block) * 3 + 5})
        for (uint32_t len : {1u, 100u, 70000u}) r.ReadAudio(p, len, audio.data());
    return 0;
}
