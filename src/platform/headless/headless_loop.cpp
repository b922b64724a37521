// The headless loop: a queue the test pumps on its main thread, and the journal.
#include "platform/headless/headless_internal.h"

#include <unistd.h>

#include "platform/diag.h"
#include "platform/machinery/core.h"
#include "platform/runtime.h"
#include "platform/testing/testing.h"

namespace platform::headless {

std::shared_ptr<HeadlessBackend> install() {
  auto backend = std::make_shared<HeadlessBackend>();
  std::weak_ptr<HeadlessBackend> weak = backend;
  set_default_backend([backend] { return backend; });
  testing::set_stderr_capture([weak](std::string_view text) {
    if (auto b = weak.lock()) {
      std::string line(text);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      b->record("stderr " + line);
    }
    // Still shown, so that a failing test's output tells the story.
    (void)!::write(STDERR_FILENO, text.data(), text.size());
  });
  return backend;
}

HeadlessBackend::HeadlessBackend() : impl_(std::make_unique<Impl>()) { impl_->self = this; }
HeadlessBackend::~HeadlessBackend() {
  if (!impl_->made_dir.empty()) remove_made_folder(impl_->made_dir);
}

bool HeadlessBackend::is_main_thread() {
  std::lock_guard lock(impl_->qm);
  return std::this_thread::get_id() == impl_->main_id;
}

bool HeadlessBackend::enqueue(std::function<void()> task) {
  {
    std::lock_guard lock(impl_->qm);
    if (impl_->ended || impl_->fail_posting) return false;
    impl_->queue.push_back(std::move(task));
  }
  impl_->qcv.notify_all();
  return true;
}

void HeadlessBackend::make_current_thread_main() {
  std::lock_guard lock(impl_->qm);
  impl_->main_id = std::this_thread::get_id();
}

Status start_manual(const App& app) {
  const auto& core = Internals::core(app.handle());
  auto* backend = dynamic_cast<HeadlessBackend*>(&core->backend());
  if (!backend) return Error{ErrorKind::Unsupported, "this backend has no manual loop"};
  backend->make_current_thread_main();
  return core->setup_step();
}

Status HeadlessBackend::run_loop(std::function<Status()> on_ready) {
  make_current_thread_main();
  auto ready = on_ready();
  if (!ready.ok()) return ready;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(impl_->qm);
      impl_->qcv.wait(lock, [&] { return impl_->ended || !impl_->queue.empty(); });
      if (impl_->ended) break;
      task = std::move(impl_->queue.front());
      impl_->queue.pop_front();
    }
    task();
  }
  return {};
}

void HeadlessBackend::quit(int code) {
  record("exit " + std::to_string(code));
  {
    std::lock_guard lock(impl_->qm);
    impl_->quit_code = code;
  }
  end_loop();
}

void HeadlessBackend::end_loop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(impl_->qm);
    impl_->ended = true;
    dropped.swap(impl_->queue);
  }
  impl_->qcv.notify_all();
  dropped.clear();  // released unrun: waiting callers see a broken promise
}

bool HeadlessBackend::ended() const {
  std::lock_guard lock(impl_->qm);
  return impl_->ended;
}

std::size_t HeadlessBackend::queued() const {
  std::lock_guard lock(impl_->qm);
  return impl_->queue.size();
}

std::optional<int> HeadlessBackend::quit_code() const {
  std::lock_guard lock(impl_->qm);
  return impl_->quit_code;
}

std::size_t HeadlessBackend::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(impl_->qm);
      if (impl_->queue.empty() || impl_->ended) return ran;
      task = std::move(impl_->queue.front());
      impl_->queue.pop_front();
    }
    task();
    ++ran;
  }
}

bool HeadlessBackend::pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock lock(impl_->qm);
    impl_->qcv.wait_for(lock, std::chrono::milliseconds(2), [&] { return !impl_->queue.empty(); });
  }
}

void HeadlessBackend::settle() {
  for (int round = 0; round < 100; ++round) {
    testing::wait_async_idle();
    if (pump() == 0 && testing::wait_async_idle(std::chrono::milliseconds(1))) {
      std::lock_guard lock(impl_->qm);
      if (impl_->queue.empty()) return;
    }
  }
}


void HeadlessBackend::fail_posting(bool fail) {
  std::lock_guard lock(impl_->qm);
  impl_->fail_posting = fail;
}

// ---- journal ----

void HeadlessBackend::record(std::string entry) { impl_->record(std::move(entry)); }
std::vector<std::string> HeadlessBackend::journal() const {
  std::lock_guard lock(impl_->m);
  return impl_->journal;
}
std::vector<std::string> HeadlessBackend::journal_with(const std::string& prefix) const {
  std::lock_guard lock(impl_->m);
  std::vector<std::string> out;
  for (auto& e : impl_->journal)
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}
void HeadlessBackend::clear_journal() {
  std::lock_guard lock(impl_->m);
  impl_->journal.clear();
}

}  // namespace platform::headless
