// Named synchronisation objects of the capture driver: events (manual or automatic reset) and mutexes,
// each a real object with timed waits. Creating an object whose name exists already opens the same object,
// so the capture threads, the dispatcher and the capture device all meet on "ZCap1" … "ZovaCapEvent".
// An object lives as long as one handle (shared_ptr) to it does; the name table only keeps weak references,
// so OpenObjectCount() tells whether anything is still open.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vistrel::zovacap {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Event {
public:
    Event(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Releases the threads waiting on the event now and leaves it reset.
    void Pulse();
    // True when signalled within ms milliseconds; an automatic event is reset by the wait that takes it.
    bool Wait(uint32_t ms);
    bool IsSet() const;

    // Waits until both events are signalled at the same moment (a wait for all of them).
    static bool WaitAll(Event& a, Event& b, uint32_t ms);

    struct Waiter; // a thread waiting on one or two events
    class Listing;

private:
    bool TakeLocked();
    // Sets the state (and counts a pulse), then wakes the threads whose wait this may end.
    void Change(bool state, bool pulse);
    const bool manual_;
    bool state_;
    uint64_t pulses_ = 0;
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

class Mutex {
public:
    // False when the mutex could not be taken within ms milliseconds.
    bool Lock(uint32_t ms);
    void Unlock();

private:
    // A flag under a plain mutex rather than std::timed_mutex, whose timed lock the thread checker does
    // not see.
    std::mutex lock_;
    std::condition_variable released_;
    bool held_ = false;
};

// Holds a Mutex for a scope when the timed lock succeeded.
class MutexHold {
public:
    MutexHold(Mutex& m, uint32_t ms) : mutex_(m), held_(m.Lock(ms)) {}
    ~MutexHold() {
        if (held_) mutex_.Unlock();
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;
    bool Held() const { return held_; }

private:
    Mutex& mutex_;
    bool held_;
};

// Create or open by name (an empty name makes an unnamed object).
std::shared_ptr<Event> CreateNamedEvent(const std::string& name, bool manualReset, bool initialState);
std::shared_ptr<Mutex> CreateNamedMutex(const std::string& name);
// A handle number for an event, as handed to the capture device and the host (0 for none).
uint32_t EventHandle(const std::shared_ptr<Event>& event);
// The event of a handle number while it is open.
std::shared_ptr<Event> EventFromHandle(uint32_t handle);
// Named objects that still have an open handle.
int OpenObjectCount();

} // namespace vistrel::zovacap
