// The asynchronous runtime of the commands: worker threads running detached
// tasks. A task may block on the network for as long as its call lasts, so
// the pool grows (up to kMaxThreads) rather than let one slow task hold up
// the next. Nobody waits for a single task or cancels one. Of the waiting
// workers, the one that went idle last takes the next task: a run of calls
// made one after another (the slices of a large load) stays on one thread,
// and what its blocks took stays in that thread's heap arena instead of in
// every worker's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace morv {

class WorkerPool {
 public:
  static constexpr std::size_t kMaxThreads = 64;
  // Starts `threads` workers (at least one); more start when every worker is busy.
  explicit WorkerPool(std::size_t threads = 4);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Runs the tasks already queued to their end, then joins the workers.
  ~WorkerPool();

  // Queues a task. An exception escaping the task is swallowed (callers
  // catch their own); it never ends the worker.
  void submit(std::function<void()> task);

 private:
  // A waiting worker, woken on its own.
  struct Waiting {
    std::condition_variable cv;
    bool woken = false;
  };
  void run();

  std::mutex m_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<Waiting*> idle_;  // waiting workers not yet woken; the last to wait at the back
  std::vector<std::thread> workers_;
};

}  // namespace morv
