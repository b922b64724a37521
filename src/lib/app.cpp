#include "lib/app.h"

#include "core/neighbours.h"
#include "core/startup.h"
#include "input/poll.h"
#include "lib/push_to_talk.h"
#include "macos_ptt/ptt.h"
#include "overlays/overlays.h"

namespace app {

namespace {
// The core keeps the record's address, so it lives as long as the process.
const core::Neighbours& neighbours() {
  static const core::Neighbours record{
      .command_rows = {&overlays::overlay_commands(), &ptt_commands()},
      .hide_for_shutdown = overlays::hide_huds_for_shutdown,
      .start_push_to_talk = macos_ptt::spawn_event_tap,
      .spawn_preference_poll = input::spawn_ptt_localstorage_poll,
  };
  return record;
}
}  // namespace

void wire_subsystems() {
  core::take_neighbours(neighbours());
  macos_ptt::take_page_events(dispatch_shell_ptt);
}

void main(int argc, char** argv) {
  wire_subsystems();
  core::run(argc, argv);
}

}  // namespace app
