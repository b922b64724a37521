// Commands that answer fixed values on this platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/json.h"

namespace core {

// A rich-presence update as a page sends it; read and discarded.
struct ActivityPayload {
  std::optional<std::string> details;
  std::optional<std::string> state;
  std::optional<std::int64_t> started_at_unix;
  std::optional<std::string> large_image_text;
  std::optional<std::string> large_image_key;
};
// Decodes the payload argument (an object by field names, or an array of the five
// fields in order); the error text is the reason the value was refused.
platform::Result<ActivityPayload> decode_activity_payload(const platform::Json& value);

void set_discord_activity(const platform::AppHandle& app, const ActivityPayload& payload);
void clear_discord_activity(const platform::AppHandle& app);
bool is_roblox_foreground(const platform::AppHandle& app);
// {"available":false,"detected":false,"confidence":0.0}, keys in that order.
platform::Json detect_vehicle_hud_ui(const platform::AppHandle& app);
void sync_overlay_toggle_keys(const platform::AppHandle& app, const std::string& mdt_key,
                              const std::string& radio_key, const std::string& phone_key);

}  // namespace core
