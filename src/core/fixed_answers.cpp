#include "core/fixed_answers.h"

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

namespace core {

namespace {

using platform::Json;

constexpr std::size_t kActivityFields = 5;
constexpr const char* kStruct = "struct ActivityPayload";

// The reader's own words for a value found where another was expected.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::string wrong_kind(const Json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

platform::Status read_text(const Json& v, std::optional<std::string>& field) {
  if (v.is_null()) return {};
  if (!v.is_string()) return platform::Error{platform::ErrorKind::InvalidArgument, wrong_kind(v, "a string")};
  field = v.get<std::string>();
  return {};
}

// Integers only: 1.0 and 1e3 are floats to the reader, even when whole.
platform::Status read_unix_time(const Json& v, std::optional<std::int64_t>& field) {
  if (v.is_null()) return {};
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    field = v.get<std::int64_t>();
    return {};
  }
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      field = static_cast<std::int64_t>(u);
      return {};
    }
    return platform::Error{platform::ErrorKind::InvalidArgument, "invalid value: integer `" + v.dump() + "`, expected i64"};
  }
  return platform::Error{platform::ErrorKind::InvalidArgument, wrong_kind(v, "i64")};
}

// The five fields in their order, which is also the order of the array form.
struct FieldReader {
  const char* name;
  platform::Status (*read)(const Json& v, ActivityPayload& out);
};
const std::array<FieldReader, kActivityFields> kFields = {{
    {"details", [](const Json& v, ActivityPayload& p) { return read_text(v, p.details); }},
    {"state", [](const Json& v, ActivityPayload& p) { return read_text(v, p.state); }},
    {"started_at_unix", [](const Json& v, ActivityPayload& p) { return read_unix_time(v, p.started_at_unix); }},
    {"large_image_text", [](const Json& v, ActivityPayload& p) { return read_text(v, p.large_image_text); }},
    {"large_image_key", [](const Json& v, ActivityPayload& p) { return read_text(v, p.large_image_key); }},
}};

platform::Error refusal(std::string reason) { return {platform::ErrorKind::InvalidArgument, std::move(reason)}; }

}  // namespace

platform::Result<ActivityPayload> decode_activity_payload(const Json& value) {
  ActivityPayload payload;
  if (value.is_object()) {
    // Keys are unique in a decoded object; unknown ones are skipped unread.
    for (auto it = value.begin(); it != value.end(); ++it)
      for (const auto& field : kFields)
        if (it.key() == field.name) {
          auto read = field.read(it.value(), payload);
          if (!read.ok()) return read.error();
        }
    return payload;
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < kActivityFields; ++i) {
      if (i >= value.size())
        return refusal("invalid length " + std::to_string(value.size()) + ", expected " + kStruct + " with 5 elements");
      auto read = kFields[i].read(value[i], payload);
      if (!read.ok()) return read.error();
    }
    if (value.size() > kActivityFields)
      return refusal("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    return payload;
  }
  return refusal(wrong_kind(value, kStruct));
}

// This shell has no rich-presence client: the payload was read only to check it.
void set_discord_activity(const platform::AppHandle&, const ActivityPayload&) {}
void clear_discord_activity(const platform::AppHandle&) {}

// No view of the game on this platform: the pages act as if it were in front.
bool is_roblox_foreground(const platform::AppHandle&) { return true; }

platform::Json detect_vehicle_hud_ui(const platform::AppHandle&) {
  Json detection = Json::object();
  detection["available"] = false;
  detection["detected"] = false;
  detection["confidence"] = static_cast<double>(0.0f);
  return detection;
}

// No shortcut is registered for the overlays on this platform.
void sync_overlay_toggle_keys(const platform::AppHandle&, const std::string&, const std::string&, const std::string&) {}

}  // namespace core
