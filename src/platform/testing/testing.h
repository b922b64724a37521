// What tests reach of the process beyond the platform's public face: a clock they advance,
// thread creations that fail, standard error and the process's exits followed in-process.
// They steer the machinery's edge to the process (machinery/process_edge.h), which a test
// binary links from here in place of the system's; the program holds none of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/runtime.h"

namespace platform::testing {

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

// The process clock from now on; nullptr restores the real one.
void set_clock(std::shared_ptr<Clock> clock);

// Standard error goes to capture instead of the stream; nullptr restores the stream.
void set_stderr_capture(std::function<void(std::string_view)> capture);
// diag::exit_process calls the hook instead of ending the process, so that a path that ends
// the process can be followed in-process; the hook must not return (it throws or exits).
// nullptr restores the exit.
void set_exit_hook(std::function<void(int)> hook);

// The next n thread creations fail with the system's EAGAIN text.
void fail_next_thread_spawns(int n);

// Blocks until the async runtime has no task queued or running; false on timeout.
bool wait_async_idle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace platform::testing
