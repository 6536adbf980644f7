#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "pn/render/worker_pool.hpp"

namespace {

TEST(WorkerPool, JobsRunOnlyOnceStartedAndEveryOneIsWaitedFor) {
    worker_pool pool;
    std::atomic<int> done{0};
    for (int i = 0; i < 6; ++i)
        ASSERT_FALSE(pool.post([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            done.fetch_add(1);
        }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(done.load(), 0) << "a job ran before start";
    pool.start();
    pool.wait_all();
    EXPECT_EQ(done.load(), 6);
}

TEST(WorkerPool, ThreadsAreKeptForTheNextRoundWithTheirThreadLocalStorage) {
    worker_pool pool;
    std::mutex lock;
    std::set<std::thread::id> first_round, later_rounds;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i)
            ASSERT_FALSE(pool.post([&, round] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                std::lock_guard guard(lock);
                (round == 0 ? first_round : later_rounds).insert(std::this_thread::get_id());
            }));
        pool.wait_all();
    }
    EXPECT_EQ(pool.size(), 4u);
    EXPECT_EQ(first_round.size(), 4u);
    EXPECT_EQ(later_rounds, first_round);

    // One job at a time runs on the one idle thread, which still holds what the last job left.
    worker_pool one;
    thread_local int left = 0;
    ASSERT_FALSE(one.post([] { left = 42; }));
    one.wait_all();
    int seen = 0;
    ASSERT_FALSE(one.post([&] { seen = left; }));
    one.wait_all();
    EXPECT_EQ(seen, 42);
    EXPECT_EQ(one.size(), 1u);
}

TEST(WorkerPool, JobsHandedOutTogetherRunSideBySideWhereverTheyStandInLine) {
    worker_pool pool;
    // The pool's two threads exist and idle before the round.
    ASSERT_FALSE(pool.post([] {}));
    ASSERT_FALSE(pool.post([] {}));
    pool.wait_all();
    std::atomic<bool> walked{false};
    std::atomic<bool> behind_saw_walk{false};
    // The job behind waits for a flag that only the job put ahead of it sets: if the woken thread
    // did not pass the wake on before running its job, or both ran on one thread, this would never
    // end.
    ASSERT_FALSE(pool.post([&] {
        while (!walked.load())
            std::this_thread::yield();
        behind_saw_walk = true;
    }));
    ASSERT_FALSE(pool.post([&] { walked = true; }, true));
    pool.wait_all();
    EXPECT_TRUE(behind_saw_walk.load());
}

TEST(WorkerPool, TheEndRunsJobsStillWaitingToStart) {
    std::atomic<int> done{0};
    {
        worker_pool pool;
        for (int i = 0; i < 3; ++i)
            ASSERT_FALSE(pool.post([&] { done.fetch_add(1); }));
    }
    EXPECT_EQ(done.load(), 3);
}

} // namespace
