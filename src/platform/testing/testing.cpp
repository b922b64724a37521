#include "platform/testing/testing.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/diag.h"
#include "platform/machinery/async_pool.h"
#include "platform/machinery/process_edge.h"

namespace platform::testing {

struct FakeClock::State {
  mutable std::mutex m;
  std::condition_variable cv;
  std::chrono::nanoseconds elapsed{0};
  std::chrono::system_clock::time_point system_base{std::chrono::seconds(1'700'000'000)};
  std::chrono::steady_clock::time_point steady_base{std::chrono::hours(1000)};
  std::size_t sleepers = 0;
};

FakeClock::FakeClock() : s_(std::make_unique<State>()) {}
FakeClock::~FakeClock() = default;

std::chrono::system_clock::time_point FakeClock::system_now() {
  std::lock_guard lock(s_->m);
  return s_->system_base + std::chrono::duration_cast<std::chrono::system_clock::duration>(s_->elapsed);
}
std::chrono::steady_clock::time_point FakeClock::steady_now() {
  std::lock_guard lock(s_->m);
  return s_->steady_base + std::chrono::duration_cast<std::chrono::steady_clock::duration>(s_->elapsed);
}
void FakeClock::sleep_for(std::chrono::nanoseconds d) {
  std::unique_lock lock(s_->m);
  auto until = s_->elapsed + d;
  ++s_->sleepers;
  s_->cv.notify_all();
  s_->cv.wait(lock, [&] { return s_->elapsed >= until; });
  --s_->sleepers;
  s_->cv.notify_all();
}
void FakeClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(s_->m);
  s_->elapsed += d;
  s_->cv.notify_all();
}
void FakeClock::set_system(std::chrono::system_clock::time_point t) {
  std::lock_guard lock(s_->m);
  s_->system_base = t - std::chrono::duration_cast<std::chrono::system_clock::duration>(s_->elapsed);
}
bool FakeClock::wait_for_sleepers(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(s_->m);
  return s_->cv.wait_for(lock, timeout, [&] { return s_->sleepers >= n; });
}
std::size_t FakeClock::sleepers() const {
  std::lock_guard lock(s_->m);
  return s_->sleepers;
}

// ---- the process edge that the tests steer ----

namespace {
// Each part under its own lock, so that a capture that waits for a lock of its own never
// waits for a reader of the clock.
struct Steering {
  std::mutex clock_m;
  std::shared_ptr<Clock> clock = std::make_shared<process_edge::SystemClock>();
  std::mutex stderr_m;
  std::function<void(std::string_view)> capture;
  std::mutex m;
  std::function<void(int)> exit_hook;
  int failing_spawns = 0;
};
// Never destroyed: threads that live as long as the process sleep and print while it exits.
Steering& steering() {
  static auto* s = new Steering();
  return *s;
}
std::function<void(int)> exit_hook() {
  std::lock_guard lock(steering().m);
  return steering().exit_hook;
}
}  // namespace

void set_clock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(steering().clock_m);
  steering().clock = clock ? std::move(clock) : std::make_shared<process_edge::SystemClock>();
}
void set_stderr_capture(std::function<void(std::string_view)> capture) {
  std::lock_guard lock(steering().stderr_m);
  steering().capture = std::move(capture);
}
void set_exit_hook(std::function<void(int)> hook) {
  std::lock_guard lock(steering().m);
  steering().exit_hook = std::move(hook);
}
void fail_next_thread_spawns(int n) {
  std::lock_guard lock(steering().m);
  steering().failing_spawns = n;
}
bool wait_async_idle(std::chrono::milliseconds timeout) { return async_runtime::pool().wait_idle(timeout); }

}  // namespace platform::testing

namespace platform::process_edge {

using testing::steering;

std::shared_ptr<Clock> clock() {
  std::lock_guard lock(steering().clock_m);
  return steering().clock;
}

int create_thread(pthread_t* thread, const pthread_attr_t* attr, void* (*entry)(void*), void* arg) {
  {
    std::lock_guard lock(steering().m);
    if (steering().failing_spawns > 0) {
      --steering().failing_spawns;
      return EAGAIN;
    }
  }
  return ::pthread_create(thread, attr, entry, arg);
}

void write_stderr(std::string_view text) {
  // Under the lock, so that a capture put back waits for the line it is given.
  std::lock_guard lock(steering().stderr_m);
  if (steering().capture)
    steering().capture(text);
  else
    (void)diag::write_all(STDERR_FILENO, text);
}

void exit(int status) {
  if (auto hook = testing::exit_hook()) hook(status);
  std::_Exit(status);
}

void abort() {
  if (auto hook = testing::exit_hook()) hook(-6);  // tests see the abort as status -6 (SIGABRT)
  std::abort();
}

}  // namespace platform::process_edge
