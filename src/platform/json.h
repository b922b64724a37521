#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {
// Ordered, since key order is visible in answers that pages receive.
using Json = nlohmann::ordered_json;

// One JSON text from outside, read whole: white space may stand around the value, nothing
// else may follow it. The parser takes a NUL byte for the end of its input, so a text
// holding one is refused here: no JSON text has a NUL byte anywhere.
inline std::optional<Json> parse_whole_json(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}
}  // namespace platform
