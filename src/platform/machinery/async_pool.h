// The async runtime's workers and their queue (runtime.h's async_runtime::spawn), for the
// platform's parts that wait for it to be quiet.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::async_runtime {

struct Pool {
  std::mutex m;
  std::condition_variable cv;
  std::condition_variable idle_cv;
  std::deque<std::function<void()>> tasks;
  std::size_t running = 0;
  std::vector<std::thread> workers;

  Pool();
  void work();
  // Blocks until no task is queued or running; false when the timeout passed first.
  bool wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m);
    return idle_cv.wait_for(lock, timeout, [&] { return tasks.empty() && running == 0; });
  }
};

// The one pool, made at the first task.
Pool& pool();

}  // namespace platform::async_runtime
