// Threads, clocks and the async task runtime. Clocks and sleeps are replaceable so
// that tests run the shell's long waits without waiting.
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
void set_clock(std::shared_ptr<Clock> clock);  // nullptr restores the real clock

inline void sleep_for(std::chrono::nanoseconds d) { clock_ptr()->sleep_for(d); }
inline std::chrono::system_clock::time_point system_now() { return clock_ptr()->system_now(); }
inline std::chrono::steady_clock::time_point steady_now() { return clock_ptr()->steady_now(); }

// A clock that stands still until a test advances it; sleepers wake when their time comes.
class FakeClock : public Clock {
 public:
  FakeClock();
  ~FakeClock() override;
  std::chrono::system_clock::time_point system_now() override;
  std::chrono::steady_clock::time_point steady_now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;

  void advance(std::chrono::nanoseconds duration);
  void set_system(std::chrono::system_clock::time_point t);
  // Blocks until at least n threads sleep on this clock (or the timeout passes).
  bool wait_for_sleepers(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::size_t sleepers() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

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

namespace testing {
// The next n thread creations fail with the system's EAGAIN text.
void fail_next_thread_spawns(int n);
}  // namespace testing

// The async task runtime: a small worker pool shared by every backend.
namespace async_runtime {
void spawn(std::function<void()> task);
// Blocks until no task is queued or running; for tests.
bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(10));
}  // namespace async_runtime

}  // namespace platform
