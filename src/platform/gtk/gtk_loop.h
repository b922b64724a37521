// The GTK main loop's queue: tasks posted from any thread run on the main thread in the order
// they were posted, until the loop ends.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace platform::gtk {

class TaskQueue {
 public:
  TaskQueue() = default;
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // False once the queue has ended.
  bool post(std::function<void()> task);
  // Ends the queue: what waits is released unrun, and callers waiting on it see a broken promise.
  void end();

 private:
  static gboolean drain(gpointer self);

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool ended_ = false;
};

// Gives freed heap back to the system.
class HeapTrim {
 public:
  HeapTrim() = default;
  HeapTrim(const HeapTrim&) = delete;
  HeapTrim& operator=(const HeapTrim&) = delete;
  ~HeapTrim();

  // Once the loop has nothing more urgent to do.
  static void when_idle();
  // `ms` after the last of a run of calls.
  void after_quiet(guint ms);

 private:
  guint pending_ = 0;  // main thread only
};

}  // namespace platform::gtk
