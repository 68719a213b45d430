// The asynchronous runtime of the commands: a fixed set of worker threads
// running detached tasks. Nobody waits for a single task or cancels one.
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
  // Starts `threads` workers (at least one).
  explicit WorkerPool(std::size_t threads = 4);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Runs the tasks already queued to their end, then joins the workers.
  ~WorkerPool();

  // Queues a task. An exception escaping the task is swallowed (callers
  // catch their own); it never ends the worker.
  void submit(std::function<void()> task);

 private:
  void run();

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace morv
