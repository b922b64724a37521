#include "platform/testing/testing.h"

#include <condition_variable>
#include <mutex>

#include "platform/machinery/core.h"
#include "platform/machinery/seams.h"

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

void set_clock(std::shared_ptr<Clock> clock) { seams::set_clock(std::move(clock)); }
void set_stderr_capture(std::function<void(std::string_view)> capture) {
  seams::set_stderr_capture(std::move(capture));
}
void set_exit_hook(std::function<void(int)> hook) { seams::set_exit_hook(std::move(hook)); }
void fail_next_thread_spawns(int n) { seams::thread_spawn_failures() = n; }
bool wait_async_idle(std::chrono::milliseconds timeout) { return seams::async_runtime_idle(timeout); }

Status start_manual(const App& app) {
  auto core = Internals::core(app.handle());
  auto* manual = dynamic_cast<seams::TestBackend*>(&core->backend());
  if (!manual) return Error{ErrorKind::Unsupported, "this backend has no manual loop"};
  return manual->start_manual([core] { return core->setup_step(); });
}

void stand_in_update_service(std::shared_ptr<Updater> updater) { seams::set_update_stand_in(std::move(updater)); }

}  // namespace platform::testing
