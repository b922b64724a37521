#include "macos_ptt/ptt.h"

// Placeholder bodies; push-to-talk comes with its own work.
namespace macos_ptt {
void spawn_event_tap(const platform::AppHandle&) {}
void spawn_ptt_localstorage_poll(const platform::AppHandle&) {}
void sync_radio_ptt_key(const platform::AppHandle&, const std::string&) {}
}  // namespace macos_ptt
