// Coding on a few threads with results handed back in order: pictures are coded out of order, as threads
// come free, and each result reaches the caller in the order its work was submitted, on the caller's
// thread, so a writer behind it sees exactly the sequence one thread would have produced.
//
// Who touches what: Submit, Drain, DeliverUntil, DeliverNext, Pending and the destructor belong to one
// thread (the caller), which is also the only one that runs `deliver`; Interrupt may come from any
// thread. Work runs on the pool's threads; `worker` (0 .. threads - 1) names the thread, so each can keep
// state of its own (a coder per thread) without locks. Everything shared lives under mu_. Work that
// throws hands its exception to the caller: it comes out of the call that would have delivered its
// result, in its turn, and the results after it stay pending.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vistrel::codec {

// How many threads code where coding is spread over the machine: its cores, at most four (the work is
// memory-bound beyond that), at least one.
inline int MachineCodingThreads() {
    return std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
}

template <class Result>
class OrderedPool {
public:
    using Work = std::function<Result(int worker)>;
    using Deliver = std::function<void(Result&)>;

    // `threads` 0 runs the work in Submit itself. At most `window` results are pending (being worked on or
    // waiting to be delivered) at once; 0 means twice the threads.
    explicit OrderedPool(int threads, int window = 0)
        : window_(window > 0 ? window : std::max(1, 2 * threads)) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this, i] { Run(i); });
    }

    // Waits for the work in flight; results not yet delivered are dropped.
    ~OrderedPool() {
        {
            std::lock_guard g(mu_);
            quit_ = true;
            jobs_.clear();
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    int Threads() const { return int(threads_.size()); }

    // Queues `work`, delivers whatever is ready in order, and waits while the window is full.
    void Submit(Work work, const Deliver& deliver) {
        if (threads_.empty()) {
            Result r = work(0);
            deliver(r);
            return;
        }
        {
            std::lock_guard g(mu_);
            jobs_.push_back({next_++, std::move(work)});
        }
        wake_.notify_one();
        DeliverReady(deliver, uint64_t(window_));
    }

    // With nothing pending (no thread working, no result waiting) runs `work` on the caller as worker 0
    // and delivers its result at once, in its turn as ever; false, doing nothing, otherwise. A caller
    // whose work comes slower than it is done saves the hand-over to a thread and back.
    bool RunHereWhenIdle(const Work& work, const Deliver& deliver) {
        if (Pending() != 0) return false; // only the caller submits: it stays so meanwhile
        Result r = work(0);
        deliver(r);
        return true;
    }

    // Delivers every result still pending, in order.
    void Drain(const Deliver& deliver) { DeliverReady(deliver, 1); }

    // Delivers the ready results, waiting for the next one while more than `mostPending` are pending.
    void DeliverUntil(const Deliver& deliver, uint64_t mostPending) {
        DeliverReady(deliver, mostPending + 1);
    }

    // Delivers the ready results; when there were none, waits for the next one, or until Interrupt.
    void DeliverNext(const Deliver& deliver) { DeliverReady(deliver, Pending(), true); }

    // Makes DeliverNext return now (or the next one at once, when none waits): the caller has other
    // work than waiting for results.
    void Interrupt() {
        {
            std::lock_guard g(mu_);
            interrupted_ = true;
        }
        finished_.notify_all();
    }

    // Submitted and not yet delivered.
    uint64_t Pending() {
        std::lock_guard g(mu_);
        return next_ - delivered_;
    }

private:
    struct Job {
        uint64_t number;
        Work work;
    };
    struct Done {
        std::optional<Result> result;
        std::exception_ptr error; // set when the work threw
    };

    // Delivers ready results in order; waits for the next one while `limit` or more are pending (and, when
    // interruptible, no Interrupt came).
    void DeliverReady(const Deliver& deliver, uint64_t limit, bool interruptible = false) {
        for (;;) {
            Done r;
            {
                std::unique_lock l(mu_);
                auto ready = [&] { return done_.count(delivered_) != 0; };
                if (!ready()) {
                    if (next_ - delivered_ < limit) return;
                    finished_.wait(l, [&] { return ready() || (interruptible && interrupted_); });
                    if (!ready()) {
                        interrupted_ = false;
                        return;
                    }
                }
                auto it = done_.find(delivered_);
                r = std::move(it->second);
                done_.erase(it);
                ++delivered_;
            }
            if (r.error) std::rethrow_exception(r.error);
            deliver(*r.result);
        }
    }

    void Run(int worker) {
        std::unique_lock l(mu_);
        for (;;) {
            wake_.wait(l, [this] { return quit_ || !jobs_.empty(); });
            if (quit_) return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            l.unlock();
            Done r;
            try {
                r.result.emplace(job.work(worker));
            } catch (...) {
                r.error = std::current_exception();
            }
            l.lock();
            done_.emplace(job.number, std::move(r));
            if (job.number == delivered_) finished_.notify_one();
        }
    }

    const int window_;
    std::vector<std::thread> threads_;
    std::mutex mu_;
    std::condition_variable wake_, finished_;
    std::deque<Job> jobs_;              // under mu_
    std::map<uint64_t, Done> done_;     // under mu_: finished, not yet delivered
    uint64_t next_ = 0, delivered_ = 0; // under mu_
    bool quit_ = false;                 // under mu_
    bool interrupted_ = false;          // under mu_
};

} // namespace vistrel::codec
