#include <gtest/gtest.h>

#include <array>

#include "core/command_args.h"

namespace {

using core::ArgKind;
using core::ArgSpec;
using core::ArgValue;
using platform::Json;

constexpr std::array<ArgSpec, 3> kScales{{{"mdtScale", ArgKind::Number},
                                          {"radioScale", ArgKind::Number},
                                          {"phoneScale", ArgKind::Number}}};
constexpr std::array<ArgSpec, 1> kLabel{{{"label", ArgKind::OptionalText}}};
constexpr std::array<ArgSpec, 1> kFocus{{{"focus", ArgKind::OptionalBool}}};
constexpr std::array<ArgSpec, 1> kHeight{{{"height", ArgKind::OptionalNumber}}};
constexpr std::array<ArgSpec, 3> kKeys{{{"mdtKey", ArgKind::Text}, {"radioKey", ArgKind::Text}, {"phoneKey", ArgKind::Text}}};
constexpr std::array<ArgSpec, 1> kPayload{{{"payload", ArgKind::Activity}}};

// Decoded values compared as JSON, "<not given>" standing for an optional left out.
Json as_json(const ArgValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return "<not given>";
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  return "<payload>";
}
Json as_json(const std::vector<ArgValue>& values) {
  Json out = Json::array();
  for (const auto& v : values) out.push_back(as_json(v));
  return out;
}

std::string refusal(std::string_view command, std::string_view key, std::string_view reason) {
  return core::invalid_argument_text(command, key, reason);
}

struct DecodeCase {
  const char* story;
  const char* command;
  std::span<const ArgSpec> specs;
  platform::CommandArgs args;
  std::vector<ArgValue> decoded;  // when accepted
  std::string refused;            // when refused: the whole text
};

TEST(CommandArgs, DecodesOrRefusesTheFirstFailingArgument) {
  const std::string big(1 << 20, 'k');
  const std::vector<DecodeCase> cases = {
      {"integers are taken as doubles", "sync_overlay_window_scales", kScales,
       Json{{"mdtScale", 1}, {"radioScale", 1.25}, {"phoneScale", -3}}, {1.0, 1.25, -3.0}, ""},
      {"keys a command does not read are ignored", "sync_overlay_window_scales", kScales,
       Json{{"phoneScale", 2}, {"extra", Json::array({1, 2})}, {"radioScale", 1}, {"mdtScale", 0.5}},
       {0.5, 1.0, 2.0}, ""},
      {"numeric text is no number", "sync_overlay_window_scales", kScales,
       Json{{"mdtScale", "1"}, {"radioScale", 1}, {"phoneScale", 1}}, {},
       refusal("sync_overlay_window_scales", "mdtScale", "invalid type: a string, expected a number")},
      {"the first failing argument is named, not a later missing one", "sync_overlay_window_scales", kScales,
       Json{{"mdtScale", "1"}}, {}, refusal("sync_overlay_window_scales", "mdtScale", "invalid type: a string, expected a number")},
      {"a missing key", "sync_overlay_window_scales", kScales, Json{{"mdtScale", 1}, {"phoneScale", 1}}, {},
       refusal("sync_overlay_window_scales", "radioScale", "the key is missing")},
      {"keys are case-sensitive", "sync_overlay_window_scales", kScales,
       Json{{"MdtScale", 1}, {"radioScale", 1}, {"phoneScale", 1}}, {},
       refusal("sync_overlay_window_scales", "mdtScale", "the key is missing")},
      {"booleans are no numbers", "sync_overlay_window_scales", kScales,
       Json{{"mdtScale", true}, {"radioScale", 1}, {"phoneScale", 1}}, {},
       refusal("sync_overlay_window_scales", "mdtScale", "invalid type: a boolean, expected a number")},
      {"null for a required text is the wrong kind", "sync_overlay_toggle_keys", kKeys,
       Json{{"mdtKey", "F1"}, {"radioKey", ""}, {"phoneKey", nullptr}}, {},
       refusal("sync_overlay_toggle_keys", "phoneKey", "invalid type: null, expected a string")},
      {"texts of any content, a huge one too", "sync_overlay_toggle_keys", kKeys,
       Json{{"mdtKey", big}, {"radioKey", ""}, {"phoneKey", "\xE2\x80\xA2"}},
       {big, std::string(), std::string("\xE2\x80\xA2")}, ""},
      {"a number is no text", "sync_overlay_toggle_keys", kKeys, Json{{"mdtKey", 5}}, {},
       refusal("sync_overlay_toggle_keys", "mdtKey", "invalid type: a number, expected a string")},
      {"optional null is not given", "ensure_macos_media_devices", kLabel, Json{{"label", nullptr}},
       {std::monostate{}}, ""},
      {"optional absent is not given", "ensure_macos_media_devices", kLabel, Json::object(), {std::monostate{}}, ""},
      {"optional given", "ensure_macos_media_devices", kLabel, Json{{"label", "radio-overlay"}},
       {std::string("radio-overlay")}, ""},
      {"optional of the wrong kind", "ensure_macos_media_devices", kLabel, Json{{"label", 5}}, {},
       refusal("ensure_macos_media_devices", "label", "invalid type: a number, expected a string")},
      {"optional boolean", "ensure_phone_overlay", kFocus, Json{{"focus", true}}, {true}, ""},
      {"text is no boolean", "ensure_phone_overlay", kFocus, Json{{"focus", "true"}}, {},
       refusal("ensure_phone_overlay", "focus", "invalid type: a string, expected a boolean")},
      {"optional number from an object is refused", "ensure_radio_presence_hud_overlay", kHeight,
       Json{{"height", Json::object()}}, {},
       refusal("ensure_radio_presence_hud_overlay", "height", "invalid type: an object, expected a number")},
      {"arguments that are no object: every key absent", "ensure_radio_presence_hud_overlay", kHeight,
       Json::array({280}), {std::monostate{}}, ""},
      {"arguments that are no object: a required key is missing", "sync_overlay_toggle_keys", kKeys, Json("mdtKey"),
       {}, refusal("sync_overlay_toggle_keys", "mdtKey", "the key is missing")},
      {"raw bytes refuse an optional argument too", "ensure_phone_overlay", kFocus, platform::RawBody{1, 2, 3}, {},
       refusal("ensure_phone_overlay", "focus", "expected a JSON object of named arguments, found raw bytes")},
      {"raw bytes refuse the first required argument", "sync_overlay_window_scales", kScales, platform::RawBody{},
       {}, refusal("sync_overlay_window_scales", "mdtScale", "expected a JSON object of named arguments, found raw bytes")},
      {"no named arguments: raw bytes do no harm", "is_roblox_foreground", {}, platform::RawBody{0xFF}, {}, ""},
      {"a null payload is the wrong kind", "set_discord_activity", kPayload, Json{{"payload", nullptr}}, {},
       refusal("set_discord_activity", "payload", "invalid type: null, expected struct ActivityPayload")},
      {"a missing payload", "set_discord_activity", kPayload, Json{{"Payload", Json::object()}}, {},
       refusal("set_discord_activity", "payload", "the key is missing")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.story);
    auto decoded = core::decode_command_args(c.command, c.args, c.specs);
    if (!c.refused.empty()) {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.error().display(), c.refused);
      continue;
    }
    ASSERT_TRUE(decoded.ok()) << decoded.error().display();
    EXPECT_EQ(as_json(*decoded), as_json(c.decoded));
  }
}

}  // namespace
