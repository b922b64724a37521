#include "platform/runtime.h"

#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/machinery/async_pool.h"
#include "platform/machinery/process_edge.h"

namespace platform {

// ---- clocks ----

// The clock lives as long as the process or the test that installed it.
Clock& clock() { return *process_edge::clock(); }
std::shared_ptr<Clock> clock_ptr() { return process_edge::clock(); }

// ---- threads ----

namespace {

struct ThreadStart {
  std::function<void()> body;
  std::optional<std::string> name;
  std::string failure;  // what ended the body abnormally
  bool failed = false;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  if (start->name) pthread_setname_np(pthread_self(), start->name->substr(0, 15).c_str());
  try {
    start->body();
  } catch (const std::exception& e) {
    start->failed = true;
    start->failure = e.what();
  } catch (...) {
    start->failed = true;
    start->failure = "unknown exception";
  }
  return nullptr;
}

void* detached_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  thread_main(start.get());
  return nullptr;
}

Result<pthread_t> create(const ThreadSpec& spec, ThreadStart* start, void* (*entry)(void*), bool detached) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (spec.stack_size) pthread_attr_setstacksize(&attr, *spec.stack_size);
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t tid;
  int rc = process_edge::create_thread(&tid, &attr, entry, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error{ErrorKind::Runtime, std::strerror(rc) + std::string(" (os error ") + std::to_string(rc) + ")"};
  return tid;
}
}  // namespace

struct JoinHandle::Impl {
  pthread_t tid{};
  std::unique_ptr<ThreadStart> start;
  bool joined = false;
};

JoinHandle::JoinHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JoinHandle::JoinHandle(JoinHandle&&) noexcept = default;
JoinHandle& JoinHandle::operator=(JoinHandle&&) noexcept = default;
JoinHandle::~JoinHandle() {
  if (impl_ && !impl_->joined) pthread_join(impl_->tid, nullptr);
}

Status JoinHandle::join() {
  if (!impl_ || impl_->joined) return Error::other("thread already joined");
  pthread_join(impl_->tid, nullptr);
  impl_->joined = true;
  if (impl_->start->failed) return Error{ErrorKind::Runtime, impl_->start->failure};
  return {};
}

Result<JoinHandle> spawn_joinable(const ThreadSpec& spec, std::function<void()> body) {
  auto impl = std::make_unique<JoinHandle::Impl>();
  impl->start = std::make_unique<ThreadStart>();
  impl->start->body = std::move(body);
  impl->start->name = spec.name;
  auto tid = create(spec, impl->start.get(), thread_main, false);
  if (!tid.ok()) return tid.error();
  impl->tid = *tid;
  return JoinHandle(std::move(impl));
}

Status spawn_detached(const ThreadSpec& spec, std::function<void()> body) {
  auto start = std::make_unique<ThreadStart>();
  start->body = std::move(body);
  start->name = spec.name;
  auto tid = create(spec, start.get(), detached_main, true);
  if (!tid.ok()) return tid.error();
  start.release();
  return {};
}

// ---- async runtime ----

namespace async_runtime {

Pool::Pool() {
  unsigned n = std::max(4u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) {
    workers.emplace_back([this] { work(); });
    pthread_setname_np(workers.back().native_handle(), "async-worker");
    workers.back().detach();
  }
}

void Pool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return !tasks.empty(); });
      task = std::move(tasks.front());
      tasks.pop_front();
      ++running;
    }
    try {
      task();
    } catch (...) {
      // A task's failure is its own; the worker goes on.
    }
    {
      std::lock_guard lock(m);
      --running;
    }
    idle_cv.notify_all();
  }
}

Pool& pool() {
  // Never destroyed: detached workers outlive static destruction.
  static Pool* p = new Pool();
  return *p;
}

void spawn(std::function<void()> task) {
  auto& p = pool();
  {
    std::lock_guard lock(p.m);
    p.tasks.push_back(std::move(task));
  }
  p.cv.notify_one();
}

}  // namespace async_runtime

}  // namespace platform
