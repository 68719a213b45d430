/*
 * Runs queued tasks on threads that each sleep on their own condition variable. submit wakes the
 * most recently idle worker, or adds a thread when none is idle, and the queue, idle list and
 * flags are shared under m_.
 */
#include "lib/core/worker_pool.h"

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
    for (Waiting* w : idle_) {
      w->woken = true;
      w->cv.notify_one();
    }
    idle_.clear();
  }
  for (auto& t : workers_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  std::lock_guard<std::mutex> g(m_);
  queue_.push_back(std::move(task));
  if (!idle_.empty()) {
    // Taking the worker off the list here makes the next submit pick another one.
    Waiting* w = idle_.back();
    idle_.pop_back();
    w->woken = true;
    w->cv.notify_one();
  } else if (workers_.size() < kMaxThreads) {
    workers_.emplace_back([this] { run(); });
  }
}

void WorkerPool::run() {
  Waiting self;
  std::unique_lock<std::mutex> lk(m_);
  for (;;) {
    if (queue_.empty()) {
      // Checked only once the queue is empty, so queued tasks still run at shutdown.
      if (stopping_) return;
      // Woken for a task another worker took first: wait again.
      self.woken = false;
      idle_.push_back(&self);
      self.cv.wait(lk, [&] { return self.woken; });
      continue;
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked, so a task may block or call submit itself.
    lk.unlock();
    try {
      task();
    } catch (...) {
    }
    task = nullptr;  // release what the task held before waiting again
    lk.lock();
  }
}

}  // namespace morv
