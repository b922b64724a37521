// The once-a-second poll of the main page's stored preferences: the push-to-talk key and
// the three overlay scales.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"

namespace input {

// Starts the poll thread, which keeps the handle for the life of the process. A cycle asks
// the main window only while it shows a document of the site's origin.
void spawn_ptt_localstorage_poll(platform::AppHandle app);
// The script evaluated in the main window; its value is the poll result's JSON text.
std::string hotkey_poll_script();
// The result callback, on the main thread: a result counts only while the main window
// shows a page of the site itself.
void hotkey_poll_callback(const platform::AppHandle& app, const std::string& result_text);
// What one poll result says: the key text for set_spec (none when the result has no string
// key) and the three scales, clamped, in the order MDT device, radio, phone.
struct PollPreferences {
  std::optional<std::string> ptt;
  double mdt_scale = 1.0;
  double radio_scale = 1.0;
  double phone_scale = 1.0;
  bool operator==(const PollPreferences&) const = default;
};
// None when the text leads to no object.
std::optional<PollPreferences> read_poll_result(std::string_view result_text);

// Reads one poll result and applies its key through set_spec and its scales through the
// overlays; a text that leads to no object changes nothing.
void apply_desktop_hotkeys_from_poll(const platform::AppHandle& app, std::string_view result_text);

}  // namespace input
