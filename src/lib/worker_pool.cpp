/*
 * Worker threads share one locked queue: submit() adds a task and wakes a worker, and run() takes
 * tasks in order until the destructor stops the pool.
 */
#include "lib/worker_pool.h"

#include <algorithm>

namespace morv {

WorkerPool::WorkerPool(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> g(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> g(m_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lk(m_);
      cv_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here means stopping_ is set; until then, queued tasks still run.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with m_ released, so tasks can overlap and may call submit().
    try {
      task();
    } catch (...) {
    }
  }
}

}  // namespace morv
