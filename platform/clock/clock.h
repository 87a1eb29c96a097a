// Every tick count, multimedia time, sleep and local time of the system goes through here, so that a
// test can swap the real clock for a ManualClock on which a 130-channel scan with its 100 ms waits
// runs in milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace vistrel::clock {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32 (the system's tick count).
    virtual uint32_t Ticks() = 0;
    // Milliseconds of the multimedia timer (same base as Ticks on the real clock).
    virtual uint32_t MultimediaTime() = 0;
    // Microseconds on a monotonic base, for pacing loops that need more than milliseconds.
    virtual int64_t Micros() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    // Wall-clock time.
    virtual std::chrono::system_clock::time_point Now() = 0;
};

class RealClock final : public Clock {
public:
    uint32_t Ticks() override;
    uint32_t MultimediaTime() override;
    int64_t Micros() override;
    void Sleep(uint32_t ms) override;
    std::chrono::system_clock::time_point Now() override;
};

// A clock that moves only when told to. Sleep() advances it at once. Thread-safe.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::now())
        : start_(start) {}
    uint32_t Ticks() override { return static_cast<uint32_t>(micros_.load() / 1000); }
    uint32_t MultimediaTime() override { return Ticks(); }
    int64_t Micros() override { return micros_.load(); }
    void Sleep(uint32_t ms) override {
        sleeps_.fetch_add(1);
        Advance(ms);
    }
    std::chrono::system_clock::time_point Now() override {
        return start_ + std::chrono::microseconds(micros_.load());
    }
    void Advance(uint32_t ms) { micros_.fetch_add(int64_t(ms) * 1000); }
    void AdvanceMicros(int64_t us) { micros_.fetch_add(us); }
    int SleepCount() const { return sleeps_.load(); }

private:
    std::chrono::system_clock::time_point start_;
    std::atomic<int64_t> micros_{1000000};
    std::atomic<int> sleeps_{0};
};

// The clock in force (the real one unless a test installed another).
Clock& Current();
// Installs a clock; nullptr restores the real clock. The caller keeps ownership.
void SetCurrent(Clock* clock);

// Shorthands over Current().
inline uint32_t Ticks() {
    return Current().Ticks();
}
inline uint32_t MultimediaTime() {
    return Current().MultimediaTime();
}
inline void Sleep(uint32_t ms) {
    Current().Sleep(ms);
}
// Local broken-down time of Current().Now().
std::tm LocalTime();

// RAII installation for tests.
class ScopedClock {
public:
    explicit ScopedClock(Clock* c) { SetCurrent(c); }
    ~ScopedClock() { SetCurrent(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

} // namespace vistrel::clock
