#include "core/fixed_answers.h"

// Placeholder bodies; replaced as the fixed-answer work lands.
namespace core {
platform::Result<ActivityPayload> decode_activity_payload(const platform::Json& value) { return ActivityPayload{value}; }
void set_discord_activity(const platform::AppHandle&, const ActivityPayload&) {}
void clear_discord_activity(const platform::AppHandle&) {}
bool is_roblox_foreground(const platform::AppHandle&) { return true; }
platform::Json detect_vehicle_hud_ui(const platform::AppHandle&) { return platform::Json::object(); }
void sync_overlay_toggle_keys(const platform::AppHandle&, const std::string&, const std::string&, const std::string&) {}
}  // namespace core
