// What the core takes in from the rooms above it: their command rows, the hides of shutdown
// and two steps of the setup. The entry (src/lib) hands them in; the core never names those
// rooms, so it builds and runs on its own with none.
#pragma once

#include <vector>

#include "core/command_row.h"
#include "platform/app.h"

namespace core {

struct Neighbours {
  // Looked up after the shell's own rows, in this order.
  std::vector<const std::vector<ShellCommand>*> command_rows;
  // Shutdown's first step, before any window goes.
  void (*hide_for_shutdown)(const platform::AppHandle& app) = nullptr;
  // The setup's push-to-talk start, after the main window's media preferences.
  void (*start_push_to_talk)(platform::AppHandle app) = nullptr;
  // The setup's page-preference poll, right before the update check.
  void (*spawn_preference_poll)(platform::AppHandle app) = nullptr;
};

// Takes the record by address: it must outlive every thread of the process. Handed in
// before the application is built; a later hand-in replaces it for later readers.
void take_neighbours(const Neighbours& neighbours);
// What was handed in, or an empty record.
const Neighbours& neighbours();

}  // namespace core
