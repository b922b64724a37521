// Threads, clocks and the async task runtime. Clocks and sleeps are replaceable so
// that tests run the shell's long waits without waiting (platform/testing/testing.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point system_now() = 0;
  virtual std::chrono::steady_clock::time_point steady_now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The process clock; the real one unless a test installed another.
Clock& clock();
std::shared_ptr<Clock> clock_ptr();  // held by sleepers, so a swap never frees a clock in use

inline void sleep_for(std::chrono::nanoseconds d) { clock_ptr()->sleep_for(d); }
inline std::chrono::system_clock::time_point system_now() { return clock_ptr()->system_now(); }
inline std::chrono::steady_clock::time_point steady_now() { return clock_ptr()->steady_now(); }

struct ThreadSpec {
  std::optional<std::string> name;          // unnamed when absent
  std::optional<std::size_t> stack_size;    // default stack when absent
};

// A thread that can be joined; join() tells whether the body ended normally.
class JoinHandle {
 public:
  JoinHandle() = default;
  JoinHandle(JoinHandle&&) noexcept;
  JoinHandle& operator=(JoinHandle&&) noexcept;
  ~JoinHandle();
  // Normal end, or the text of what ended the body abnormally.
  Status join();

  struct Impl;
  explicit JoinHandle(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

Result<JoinHandle> spawn_joinable(const ThreadSpec& spec, std::function<void()> body);
Status spawn_detached(const ThreadSpec& spec, std::function<void()> body);

// The async task runtime: a small worker pool shared by every backend.
namespace async_runtime {
void spawn(std::function<void()> task);
}  // namespace async_runtime

}  // namespace platform
