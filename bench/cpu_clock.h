// CPU time for benches that set it beside wall time: of the whole process (all its threads), or of the
// calling thread alone.
#pragma once

#include <ctime>

namespace vistrel::bench {

inline double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
inline double ProcessCpu() {
    return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}
inline double ThreadCpu() {
    return CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

} // namespace vistrel::bench
