/*
 * OrderedPool runs submitted jobs on its threads, or on the caller when it has none, and hands the
 * results to a callback in the order of submission. The tests force awkward timings with promises
 * instead of sleeps: a job waits on a shared future until the test lets it go, so an out-of-order
 * finish or an empty queue is certain and not a matter of luck. Results are collected in plain
 * vectors without a lock, which relies on delivery taking place inside the caller's own calls. A
 * wrong order of waiting and releasing would show up as a hang, not as a failed check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codec/ordered_pool.h"
#include "codec/zov2_encoder.h"
#include "simcard/sample_pictures.h"

using vistrel::codec::OrderedPool;

TEST(OrderedPool, ResultsComeInSubmissionOrderWhateverOrderTheyFinishIn) {
    // Job 0 cannot finish before job 1 has: the results still come 0, 1, 2, ...
    for (int threads : {0, 2, 3}) {
        std::promise<void> oneDone;
        std::shared_future<void> oneFinished = oneDone.get_future().share();
        std::vector<int> order;
        std::atomic<int> pending{0}, mostPending{0};
        {
            OrderedPool<int> pool(threads, 3);
            for (int i = 0; i < 10; ++i) {
                // Counted before Submit, so the new job is included. The bound of 3 therefore
                // holds only if the previous Submit left no more than two results undelivered.
                mostPending = std::max(mostPending.load(), ++pending);
                pool.Submit(
                    [&, i](int) {
                        // Without threads job 0 runs inside its own Submit, before job 1 exists,
                        // so waiting there would never end.
                        if (i == 0 && threads > 0) oneFinished.wait();
                        if (i == 1) oneDone.set_value();
                        return i;
                    },
                    [&](int& r) {
                        order.push_back(r);
                        --pending;
                    });
            }
            // Takes whatever the submits have left. This callback does not lower the count, which
            // is no longer read for new jobs.
            pool.Drain([&](int& r) { order.push_back(r); });
        }
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << threads << " threads";
        EXPECT_LE(mostPending.load(), 3) << "the window bounds the results pending";
    }
}

TEST(OrderedPool, PicturesCodedOnSeveralThreadsMakeTheSameStream) {
    const int w = 176, h = 144, n = 12;
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < n; ++i) pictures.push_back(vistrel::test::NaturalPicture(w, h, uint32_t(i)));
    // The buffer is first made as large as the worst case and then cut to the size Encode returns,
    // so the streams hold no filler between pictures.
    auto code = [&](const vistrel::codec::Zov2Encoder& enc, int i) {
        std::vector<uint8_t> out(vistrel::codec::Zov2Encoder::MaxPayloadSize(w, h, false));
        out.resize(enc.Encode(pictures[size_t(i)].data(), w * 2, w, h, false, out.data(), out.size()));
        return out;
    };
    // The expected stream comes from one encoder that codes the pictures in turn. An encoder that
    // carried something over from one picture to the next would give a different stream when split
    // in two.
    vistrel::codec::Zov2Encoder one;
    std::vector<uint8_t> expected;
    for (int i = 0; i < n; ++i) {
        const auto p = code(one, i);
        expected.insert(expected.end(), p.begin(), p.end());
    }
    // The worker number passed to a job is used as the index, so two threads never share an
    // encoder. The size has to match the thread count given to the pool.
    std::vector<vistrel::codec::Zov2Encoder> coders(2); // one per thread
    std::vector<uint8_t> stream;
    auto write = [&](std::vector<uint8_t>& p) { stream.insert(stream.end(), p.begin(), p.end()); };
    OrderedPool<std::vector<uint8_t>> pool(2);
    for (int i = 0; i < n; ++i)
        pool.Submit([&, i](int worker) { return code(coders[size_t(worker)], i); }, write);
    pool.Drain(write);
    EXPECT_EQ(stream, expected);
}

TEST(OrderedPool, WorkThatThrowsReachesTheCallerInItsTurn) {
    // Job 3 throws on a pool thread: 0..2 are delivered first, the error comes out of the call that would
    // have delivered 3 (the Drain: job 0 waits until all are submitted), and the jobs after it are still
    // delivered by the next Drain. On no threads the Submit of job 3 throws.
    for (int threads : {0, 2}) {
        std::promise<void> submitted;
        std::shared_future<void> allSubmitted = submitted.get_future().share();
        std::vector<int> order;
        auto take = [&](int& r) { order.push_back(r); };
        // Eight places for six jobs: no Submit has to wait for a delivery. With fewer, one could
        // block on job 0, which is itself waiting for the last Submit.
        OrderedPool<int> pool(threads, 8);
        bool thrown = false;
        try {
            for (int i = 0; i < 6; ++i)
                pool.Submit(
                    [&, i](int) {
                        if (i == 0 && threads > 0) allSubmitted.wait();
                        if (i == 3) throw std::runtime_error("three");
                        return i;
                    },
                    take);
            // Reached only with threads. Without them the Submit of job 3 has already left the
            // loop, so jobs 4 and 5 are never submitted and the expected order ends at 2.
            submitted.set_value();
            pool.Drain(take);
        } catch (const std::runtime_error& e) {
            thrown = std::string(e.what()) == "three";
        }
        EXPECT_TRUE(thrown) << threads << " threads";
        // Outside the try block, so an error delivered a second time would fail the test.
        pool.Drain(take);
        EXPECT_EQ(order, (threads ? std::vector<int>{0, 1, 2, 4, 5} : std::vector<int>{0, 1, 2}))
            << threads << " threads";
        // The failed job must give up its place as well, although it never produced a result.
        EXPECT_EQ(pool.Pending(), 0u);
    }
}

TEST(OrderedPool, DeliverNextReturnsOnAnInterruptFromAnotherThread) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> order;
    auto take = [&](int& r) { order.push_back(r); };
    OrderedPool<int> pool(2);
    pool.Submit([&](int) { return released.wait(), 0; }, take);
    // The interrupt may arrive before DeliverNext has begun to wait. The pool has to remember it,
    // or the call below would hang.
    std::thread other([&] { pool.Interrupt(); });
    pool.DeliverNext(take); // nothing is ready: only the interrupt ends the wait
    other.join();
    EXPECT_TRUE(order.empty());
    release.set_value();
    // The earlier interrupt must have been used up by now; if it still counted, this call could
    // return without the result.
    pool.DeliverNext(take);
    EXPECT_EQ(order, std::vector<int>{0});
}

TEST(OrderedPool, DeliverUntilWaitsOnlyForWhatIsAboveTheLimit) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> order;
    auto take = [&](int& r) { order.push_back(r); };
    OrderedPool<int> pool(2, 4);
    pool.Submit([](int) { return 0; }, take);
    pool.Submit([&](int) { return released.wait(), 1; }, take);
    // With two results pending and a limit of one, a single delivery is enough. Waiting for job 1
    // here would hang, as it is released only afterwards.
    pool.DeliverUntil(take, 1); // 0 comes; 1 is held back and may stay pending
    EXPECT_EQ(order, std::vector<int>{0});
    EXPECT_EQ(pool.Pending(), 1u);
    release.set_value();
    // A limit of 0 leaves nothing pending, so this call does wait for job 1.
    pool.DeliverUntil(take, 0);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
}

TEST(OrderedPool, RunHereWhenIdleOnlyWithNothingPendingAndInItsTurn) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> order;
    auto take = [&](int& r) { order.push_back(r); };
    OrderedPool<int> pool(2);
    const std::thread::id caller = std::this_thread::get_id();
    // Idle: run on the caller as worker 0 and delivered before the call returns.
    EXPECT_TRUE(pool.RunHereWhenIdle(
        [&](int worker) { return worker == 0 && std::this_thread::get_id() == caller ? 0 : -1; }, take));
    EXPECT_EQ(order, std::vector<int>{0});
    // With a result pending it would overtake it: refused, and not run.
    pool.Submit([&](int) { return released.wait(), 1; }, take);
    bool ran = false;
    // The comma expression sets the flag before giving 2, so a job that was run but not delivered
    // would be noticed too.
    EXPECT_FALSE(pool.RunHereWhenIdle([&](int) { return ran = true, 2; }, take));
    EXPECT_FALSE(ran);
    release.set_value();
    pool.Drain(take);
    // Once the pool is drained it is idle again and takes the job. The final order has no 2, as
    // the refused job was dropped and not queued.
    EXPECT_TRUE(pool.RunHereWhenIdle([](int) { return 3; }, take));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
}
