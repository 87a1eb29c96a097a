#include "capdriver/zovacap_sync.h"

#include <map>
#include <vector>

namespace vistrel::zovacap {
namespace {

// Every event shares one lock and one condition variable: a wait for two events at once then needs no
// extra machinery, and the driver's events change a few hundred times a second at most.
std::mutex& EventLock() {
    static std::mutex m;
    return m;
}
std::condition_variable& EventSignal() {
    static std::condition_variable cv;
    return cv;
}

std::chrono::steady_clock::time_point Deadline(uint32_t ms) {
    if (ms == kInfinite) return std::chrono::steady_clock::time_point::max();
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

struct NameTable {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Event>> events;
    std::map<std::string, std::weak_ptr<Mutex>> mutexes;
    std::map<uint32_t, std::weak_ptr<Event>> handles;
    uint32_t nextHandle = 0x100;
};
NameTable& Names() {
    static NameTable t;
    return t;
}

} // namespace

bool Event::TakeLocked() {
    if (!state_) return false;
    if (!manual_) state_ = false;
    return true;
}

void Event::Set() {
    {
        std::lock_guard lock(EventLock());
        state_ = true;
    }
    EventSignal().notify_all();
}

void Event::Reset() {
    std::lock_guard lock(EventLock());
    state_ = false;
}

void Event::Pulse() {
    {
        std::lock_guard lock(EventLock());
        ++pulses_;
        state_ = false;
    }
    EventSignal().notify_all();
}

bool Event::IsSet() const {
    std::lock_guard lock(EventLock());
    return state_;
}

bool Event::Wait(uint32_t ms) {
    const auto deadline = Deadline(ms);
    std::unique_lock lock(EventLock());
    const uint64_t pulses = pulses_;
    for (;;) {
        if (TakeLocked()) return true;
        if (pulses_ != pulses) return true;
        if (ms == 0) return false;
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            EventSignal().wait(lock);
        } else if (EventSignal().wait_until(lock, deadline) == std::cv_status::timeout) {
            if (TakeLocked()) return true;
            return pulses_ != pulses;
        }
    }
}

bool Event::WaitAll(Event& a, Event& b, uint32_t ms) {
    const auto deadline = Deadline(ms);
    std::unique_lock lock(EventLock());
    for (;;) {
        if (a.state_ && b.state_) {
            a.TakeLocked();
            b.TakeLocked();
            return true;
        }
        if (ms == 0) return false;
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            EventSignal().wait(lock);
        } else if (EventSignal().wait_until(lock, deadline) == std::cv_status::timeout) {
            if (a.state_ && b.state_) {
                a.TakeLocked();
                b.TakeLocked();
                return true;
            }
            return false;
        }
    }
}

bool Mutex::Lock(uint32_t ms) {
    std::unique_lock l(lock_);
    if (ms == kInfinite) {
        released_.wait(l, [this] { return !held_; });
    } else if (!released_.wait_for(l, std::chrono::milliseconds(ms), [this] { return !held_; })) {
        return false;
    }
    held_ = true;
    return true;
}

void Mutex::Unlock() {
    {
        std::lock_guard l(lock_);
        held_ = false;
    }
    released_.notify_one();
}

std::shared_ptr<Event> CreateNamedEvent(const std::string& name, bool manualReset, bool initialState) {
    NameTable& t = Names();
    std::lock_guard lock(t.mutex);
    if (!name.empty()) {
        auto it = t.events.find(name);
        if (it != t.events.end()) {
            if (auto existing = it->second.lock()) return existing;
        }
    }
    auto event = std::make_shared<Event>(manualReset, initialState);
    if (!name.empty()) t.events[name] = event;
    t.handles[t.nextHandle++] = event;
    return event;
}

std::shared_ptr<Mutex> CreateNamedMutex(const std::string& name) {
    NameTable& t = Names();
    std::lock_guard lock(t.mutex);
    if (!name.empty()) {
        auto it = t.mutexes.find(name);
        if (it != t.mutexes.end()) {
            if (auto existing = it->second.lock()) return existing;
        }
    }
    auto m = std::make_shared<Mutex>();
    if (!name.empty()) t.mutexes[name] = m;
    return m;
}

uint32_t EventHandle(const std::shared_ptr<Event>& event) {
    if (!event) return 0;
    NameTable& t = Names();
    std::lock_guard lock(t.mutex);
    for (auto& [h, weak] : t.handles) {
        if (weak.lock() == event) return h;
    }
    return 0;
}

std::shared_ptr<Event> EventFromHandle(uint32_t handle) {
    NameTable& t = Names();
    std::lock_guard lock(t.mutex);
    auto it = t.handles.find(handle);
    return it == t.handles.end() ? nullptr : it->second.lock();
}

int OpenObjectCount() {
    NameTable& t = Names();
    std::lock_guard lock(t.mutex);
    int n = 0;
    // Drop dead entries while counting so the tables do not grow over a long run.
    for (auto it = t.events.begin(); it != t.events.end();) {
        if (it->second.expired()) {
            it = t.events.erase(it);
        } else {
            ++n;
            ++it;
        }
    }
    for (auto it = t.mutexes.begin(); it != t.mutexes.end();) {
        if (it->second.expired()) {
            it = t.mutexes.erase(it);
        } else {
            ++n;
            ++it;
        }
    }
    for (auto it = t.handles.begin(); it != t.handles.end();) {
        if (it->second.expired()) {
            it = t.handles.erase(it);
        } else {
            ++it;
        }
    }
    return n;
}

} // namespace vistrel::zovacap
