#include "lib/app.h"

#include "core/neighbours.h"
#include "core/startup.h"
#include "input/poll.h"
#include "lib/push_to_talk.h"
#include "macos_ptt/ptt.h"
#include "overlays/overlays.h"

namespace app {

namespace {
// Each room keeps its record's address, so the records live as long as the process.
const core::Neighbours& core_neighbours() {
  static const core::Neighbours record{
      .command_rows = {&overlays::overlay_commands(), &ptt_commands()},
      .hide_for_shutdown = overlays::hide_huds_for_shutdown,
      .start_push_to_talk = macos_ptt::spawn_event_tap,
      .spawn_preference_poll = input::spawn_ptt_localstorage_poll,
  };
  return record;
}
const macos_ptt::Neighbours& ptt_neighbours() {
  static const macos_ptt::Neighbours record{.page_events = dispatch_shell_ptt};
  return record;
}
}  // namespace

void wire_subsystems() {
  core::take_neighbours(core_neighbours());
  macos_ptt::take_neighbours(ptt_neighbours());
}

void main(int argc, char** argv) {
  wire_subsystems();
  core::run(argc, argv);
}

}  // namespace app
