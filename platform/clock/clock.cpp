/*
 * Keeps one process-wide pointer to the clock in force, which Current() loads and SetCurrent()
 * swaps; the acquire and release pair lets a thread that sees a new clock also see it fully built.
 */
#include "clock.h"

#include <thread>

namespace vistrel::clock {

namespace {
RealClock gReal;
std::atomic<Clock*> gCurrent{&gReal};
const auto gStart = std::chrono::steady_clock::now();
} // namespace

int64_t RealClock::Micros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - gStart)
        .count();
}
uint32_t RealClock::Ticks() {
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days.
    return static_cast<uint32_t>(Micros() / 1000);
}
uint32_t RealClock::MultimediaTime() {
    return Ticks();
}
void RealClock::Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
std::chrono::system_clock::time_point RealClock::Now() {
    return std::chrono::system_clock::now();
}

Clock& Current() {
    return *gCurrent.load(std::memory_order_acquire);
}
void SetCurrent(Clock* c) {
    gCurrent.store(c ? c : &gReal, std::memory_order_release);
}

std::tm LocalTime() {
    std::time_t t = std::chrono::system_clock::to_time_t(Current().Now());
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

} // namespace vistrel::clock
