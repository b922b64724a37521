// Commands that answer fixed values on this platform.
#pragma once

#include <string>

#include "platform/app.h"
#include "platform/json.h"

namespace core {

// Decoded activity record; its content is read and discarded.
struct ActivityPayload {
  platform::Json value;
};
// Decodes the payload argument; an error text names what is wrong.
platform::Result<ActivityPayload> decode_activity_payload(const platform::Json& value);

void set_discord_activity(const platform::AppHandle& app, const ActivityPayload& payload);
void clear_discord_activity(const platform::AppHandle& app);
bool is_roblox_foreground(const platform::AppHandle& app);
platform::Json detect_vehicle_hud_ui(const platform::AppHandle& app);
void sync_overlay_toggle_keys(const platform::AppHandle& app, const std::string& mdt_key,
                              const std::string& radio_key, const std::string& phone_key);

}  // namespace core
