#include "platform/gtk/gtk_loop.h"

#include <malloc.h>

#include <cstdlib>
#include <string>

#include <gtk/gtk.h>

#include "platform/gtk/gtk_backend_impl.h"
#include "platform/gtk/gtk_display.h"
#include "platform/gtk/gtk_processes.h"
#include "platform/gtk/gtk_services.h"

namespace platform::gtk {

bool TaskQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  tasks_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    // One idle source drains the queue, so tasks run in the order they were posted.
    g_idle_add_full(G_PRIORITY_DEFAULT, &TaskQueue::drain, this, nullptr);
  }
  return true;
}

gboolean TaskQueue::drain(gpointer data) {
  auto* self = static_cast<TaskQueue*>(data);
  if (g_modal_dialogs.load() > 0) {
    g_timeout_add(20, &TaskQueue::drain, self);
    return G_SOURCE_REMOVE;
  }
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->tasks_);
    self->scheduled_ = false;
  }
  while (!batch.empty()) {
    {
      std::lock_guard lock(self->mutex_);
      if (self->ended_) break;  // a task ended the loop: the rest are released unrun
    }
    auto task = std::move(batch.front());
    batch.pop_front();
    task();
  }
  return G_SOURCE_REMOVE;
}

void TaskQueue::end() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(tasks_);
  }
  dropped.clear();
}

HeapTrim::~HeapTrim() {
  if (pending_) g_source_remove(pending_);
}

void HeapTrim::when_idle() {
  g_idle_add_full(
      G_PRIORITY_LOW, [](gpointer) -> gboolean {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

void HeapTrim::after_quiet(guint ms) {
  if (pending_) g_source_remove(pending_);
  pending_ = g_timeout_add(ms, [](gpointer self) -> gboolean {
    static_cast<HeapTrim*>(self)->pending_ = 0;
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }, this);
}

bool GtkBackend::is_main_thread() { return std::this_thread::get_id() == main_id_.load(); }

bool GtkBackend::enqueue(std::function<void()> task) { return queue_.post(std::move(task)); }

namespace {
std::string no_display_text() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY"))
    return "no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  const char* name = gdk_get_display_arg_name();
  if (!name) name = std::getenv("DISPLAY");
  return std::string("no display is available (cannot open display \"") + (name ? name : "") + "\")";
}

struct Ready {
  TaskQueue* queue;
  std::function<Status()> on_ready;
  Status status;
};
}  // namespace

Status GtkBackend::run_loop(std::function<Status()> on_ready) {
  main_id_ = std::this_thread::get_id();
  reap_children_of_old_image();
  if (!gtk_init_check(nullptr, nullptr)) {
    queue_.end();
    return Error{ErrorKind::Runtime, no_display_text()};
  }
  tell_what_the_display_gives();
  (void)monitor_.read();
  monitor_.follow();
  Ready ready{&queue_, std::move(on_ready), {}};
  // Ahead of every task queued before the loop started.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Ready*>(data);
        r->status = r->on_ready();
        if (!r->status.ok()) {
          r->queue->end();
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        }
        // Start-up leaves freed heap behind (the built-in context is built and dropped): give it back.
        HeapTrim::when_idle();
        return G_SOURCE_REMOVE;
      },
      &ready, nullptr);
  gtk_main();
  queue_.end();
  return ready.status;
}

void GtkBackend::quit(int) {
  queue_.end();
  if (is_main_thread()) {
    if (gtk_main_level() > 0) gtk_main_quit();
    return;
  }
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

}  // namespace platform::gtk
