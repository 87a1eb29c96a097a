#include "capdriver/zovacap_sync.h"

#include <algorithm>
#include <map>
#include <vector>

namespace vistrel::zovacap {
namespace {

// Every event shares one lock, so a wait for two events at once needs no extra machinery. Each waiting
// thread sleeps on its own condition variable, listed with the events it waits for: setting an event wakes
// only its own waiters (the frame event, set every field, does not wake the worker waiting on the ring).
std::mutex& EventLock() {
    static std::mutex m;
    return m;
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

struct Event::Waiter {
    std::condition_variable wake;
    std::vector<Event*> events;
    // With the lock held: whether a change of its events may end the wait. A wait for one event ends on
    // any change (a set, a pulse); a wait for all of them only once all are set.
    bool MayEnd() const {
        return events.size() == 1 ||
               std::all_of(events.begin(), events.end(), [](Event* e) { return e->state_; });
    }
    // Sleeps until woken or the deadline; false at the deadline.
    bool Sleep(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline) {
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            wake.wait(lock);
            return true;
        }
        return wake.wait_until(lock, deadline) != std::cv_status::timeout;
    }
};

// A waiter listed with its events for the life of a wait (with the lock held throughout). It is shared, so
// a setter may wake it after letting go of the lock, when the wait may have ended already.
class Event::Listing {
public:
    explicit Listing(std::initializer_list<Event*> events) : waiter_(std::make_shared<Waiter>()) {
        waiter_->events = events;
        for (Event* e : waiter_->events) e->waiters_.push_back(waiter_);
    }
    ~Listing() {
        for (Event* e : waiter_->events) std::erase(e->waiters_, waiter_);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    Waiter& operator*() const { return *waiter_; }
    Waiter* operator->() const { return waiter_.get(); }

private:
    std::shared_ptr<Waiter> waiter_;
};

void Event::Change(bool state, bool pulse) {
    // Woken once the lock is let go, so a woken thread does not at once wait for it again.
    std::vector<std::shared_ptr<Waiter>> wake;
    {
        std::lock_guard lock(EventLock());
        state_ = state;
        if (pulse) ++pulses_;
        for (const auto& w : waiters_)
            if (w->MayEnd()) wake.push_back(w);
    }
    for (const auto& w : wake) w->wake.notify_one();
}

bool Event::TakeLocked() {
    if (!state_) return false;
    if (!manual_) state_ = false;
    return true;
}

void Event::Set() {
    Change(true, false);
}

void Event::Reset() {
    std::lock_guard lock(EventLock());
    state_ = false;
}

void Event::Pulse() {
    Change(false, true);
}

bool Event::IsSet() const {
    std::lock_guard lock(EventLock());
    return state_;
}

bool Event::Wait(uint32_t ms) {
    const auto deadline = Deadline(ms);
    std::unique_lock lock(EventLock());
    const uint64_t pulses = pulses_;
    if (TakeLocked()) return true;
    if (ms == 0) return false;
    Listing waiter{this};
    for (;;) {
        const bool woken = waiter->Sleep(lock, deadline);
        if (TakeLocked()) return true;
        if (pulses_ != pulses) return true;
        if (!woken) return false;
    }
}

bool Event::WaitAll(Event& a, Event& b, uint32_t ms) {
    const auto deadline = Deadline(ms);
    std::unique_lock lock(EventLock());
    auto take = [&] {
        if (!a.state_ || !b.state_) return false;
        a.TakeLocked();
        b.TakeLocked();
        return true;
    };
    if (take()) return true;
    if (ms == 0) return false;
    Listing waiter{&a, &b};
    for (;;) {
        const bool woken = waiter->Sleep(lock, deadline);
        if (take()) return true;
        if (!woken) return false;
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
