#include "lib/core/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace morv {

// Tasks that block (a network wait with no client time-out) must not hold up
// the ones behind them: more tasks than starting workers all run at once.
TEST(WorkerPool, blocked_tasks_do_not_hold_up_later_ones) {
  constexpr int kTasks = 12;
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  bool all_met = true;
  {
    WorkerPool pool(2);
    for (int i = 0; i < kTasks; ++i) {
      pool.submit([&] {
        std::unique_lock<std::mutex> lk(m);
        ++started;
        cv.notify_all();
        // Each task waits until every task has started: with a fixed set of
        // two workers this could never happen.
        if (!cv.wait_for(lk, std::chrono::seconds(30), [&] { return started == kTasks; })) all_met = false;
      });
    }
  }  // the pool finishes its tasks before it goes
  EXPECT_EQ(started, kTasks);
  EXPECT_TRUE(all_met);
}

TEST(WorkerPool, a_throwing_task_does_not_end_the_worker) {
  std::mutex m;
  int ran = 0;
  {
    WorkerPool pool(1);
    pool.submit([] { throw std::runtime_error("boom"); });
    pool.submit([&] {
      std::lock_guard<std::mutex> g(m);
      ++ran;
    });
  }
  EXPECT_EQ(ran, 1);
}

}  // namespace morv
