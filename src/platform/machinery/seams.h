// Where the test support reaches into the machinery; its face is platform/testing/testing.h.
// The program sets none of these and no backend of its own implements them.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/services.h"

namespace platform::seams {

// The process clock from now on; nullptr restores the real one.
void set_clock(std::shared_ptr<Clock> clock);
// Standard error goes to capture instead; nullptr restores the stream.
void set_stderr_capture(std::function<void(std::string_view)> capture);
// exit_process calls the hook, which must not return (it throws or exits); nullptr restores the exit.
void set_exit_hook(std::function<void(int)> hook);
// Thread creations still to fail, each with the system's EAGAIN text.
std::atomic<int>& thread_spawn_failures();
// Blocks until the async runtime has no task queued or running, or the timeout passes.
bool async_runtime_idle(std::chrono::milliseconds timeout);

// The update service every application reaches in place of the real one; null for the real one.
std::shared_ptr<Updater> update_stand_in();
void set_update_stand_in(std::shared_ptr<Updater> updater);

// What a backend made for tests adds to Backend; the core looks for it on its backend.
class TestBackend {
 public:
  // Runs on_ready on the calling thread and leaves the loop open for pumping.
  virtual Status start_manual(std::function<Status()> on_ready) = 0;
  // Told of each build before its label is registered (tests place a rival window there).
  virtual void before_build(const std::string& label) = 0;

 protected:
  ~TestBackend() = default;
};

}  // namespace platform::seams
