// What tests reach of the platform beyond its public face: a clock they advance, thread
// creations that fail, standard error and the process's exits followed in-process, an
// application started by hand, and a stand-in for the update service. Built with the test
// support only; the program holds none of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/app.h"
#include "platform/runtime.h"
#include "platform/services.h"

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

// Runs the application's setup step now, on the calling thread, and leaves the loop to be
// pumped by hand; only a backend made for tests has such a loop.
Status start_manual(const App& app);

// Every application reaches this service in place of the update service; nullptr puts the
// real one back.
void stand_in_update_service(std::shared_ptr<Updater> updater);

}  // namespace platform::testing
