#include "platform/machinery/seams.h"

#include <mutex>

namespace platform::seams {

std::atomic<int>& thread_spawn_failures() {
  static std::atomic<int> failures{0};
  return failures;
}

namespace {
std::mutex g_update_mutex;
std::shared_ptr<Updater> g_update_stand_in;
}  // namespace

std::shared_ptr<Updater> update_stand_in() {
  std::lock_guard lock(g_update_mutex);
  return g_update_stand_in;
}

void set_update_stand_in(std::shared_ptr<Updater> updater) {
  std::lock_guard lock(g_update_mutex);
  g_update_stand_in = std::move(updater);
}

}  // namespace platform::seams
