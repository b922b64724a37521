// Push-to-talk and the page-preference poll, as start-up and the dispatcher reach them.
#pragma once

#include <string>

#include "platform/app.h"

namespace macos_ptt {

// Once per process: default key, accessibility check with one prompt, the event tap.
void spawn_event_tap(const platform::AppHandle& app);
// Starts the once-a-second poll of the main page's stored preferences.
void spawn_ptt_localstorage_poll(const platform::AppHandle& app);
// Native command body: the page's push-to-talk key, handed on unchanged.
void sync_radio_ptt_key(const platform::AppHandle& app, const std::string& key);

}  // namespace macos_ptt
