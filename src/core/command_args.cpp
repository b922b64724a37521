#include "core/command_args.h"

namespace core {

namespace {

std::string_view expected_kind(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
    case ArgKind::OptionalText: return "a string";
    case ArgKind::Number:
    case ArgKind::OptionalNumber: return "a number";
    case ArgKind::OptionalBool: return "a boolean";
    case ArgKind::Activity: return "struct ActivityPayload";
  }
  return "a value";
}

std::string_view found_kind(const platform::Json& value) {
  switch (value.type()) {
    case platform::Json::value_t::null: return "null";
    case platform::Json::value_t::boolean: return "a boolean";
    case platform::Json::value_t::string: return "a string";
    case platform::Json::value_t::number_integer:
    case platform::Json::value_t::number_unsigned:
    case platform::Json::value_t::number_float: return "a number";
    case platform::Json::value_t::array: return "an array";
    case platform::Json::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}

bool optional_kind(ArgKind kind) {
  return kind == ArgKind::OptionalText || kind == ArgKind::OptionalNumber || kind == ArgKind::OptionalBool;
}

// A present, non-null value of the argument's kind, or the reason it is refused.
platform::Result<ArgValue> decode_value(ArgKind kind, const platform::Json& value) {
  auto wrong_kind = [&] {
    return platform::Error{platform::ErrorKind::InvalidArgument,
                           "invalid type: " + std::string(found_kind(value)) + ", expected " + std::string(expected_kind(kind))};
  };
  switch (kind) {
    case ArgKind::Text:
    case ArgKind::OptionalText:
      if (!value.is_string()) return wrong_kind();
      return ArgValue(value.get<std::string>());
    case ArgKind::Number:
    case ArgKind::OptionalNumber:
      if (!value.is_number()) return wrong_kind();
      return ArgValue(value.get<double>());
    case ArgKind::OptionalBool:
      if (!value.is_boolean()) return wrong_kind();
      return ArgValue(value.get<bool>());
    case ArgKind::Activity: {
      if (value.is_null()) return wrong_kind();
      auto payload = decode_activity_payload(value);
      if (!payload.ok()) return payload.error();
      return ArgValue(std::move(payload).value());
    }
  }
  return wrong_kind();
}

}  // namespace

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

platform::Result<ArgValues> decode_command_args(std::string_view command, const platform::CommandArgs& args,
                                                std::span<const ArgSpec> specs) {
  ArgValues values;
  values.reserve(specs.size());
  auto refuse = [&](const ArgSpec& spec, std::string_view reason) {
    return platform::Error{platform::ErrorKind::InvalidArgument, invalid_argument_text(command, spec.key, reason)};
  };
  for (const auto& spec : specs) {
    const auto* json = std::get_if<platform::Json>(&args);
    if (!json) return refuse(spec, "expected a JSON object of named arguments, found raw bytes");
    const platform::Json* value = nullptr;
    if (json->is_object()) {
      auto it = json->find(std::string(spec.key));
      if (it != json->end()) value = &*it;
    }
    if (!value) {
      if (!optional_kind(spec.kind)) return refuse(spec, "the key is missing");
      values.emplace_back(std::monostate{});
      continue;
    }
    if (value->is_null() && optional_kind(spec.kind)) {
      values.emplace_back(std::monostate{});
      continue;
    }
    auto decoded = decode_value(spec.kind, *value);
    if (!decoded.ok()) return refuse(spec, decoded.error().display());
    values.push_back(std::move(decoded).value());
  }
  return values;
}

const std::string& text_arg(const ArgValues& values, std::size_t i) { return std::get<std::string>(values.at(i)); }
double number_arg(const ArgValues& values, std::size_t i) { return std::get<double>(values.at(i)); }
std::optional<std::string> optional_text_arg(const ArgValues& values, std::size_t i) {
  if (const auto* s = std::get_if<std::string>(&values.at(i))) return *s;
  return std::nullopt;
}
std::optional<double> optional_number_arg(const ArgValues& values, std::size_t i) {
  if (const auto* d = std::get_if<double>(&values.at(i))) return *d;
  return std::nullopt;
}
std::optional<bool> optional_bool_arg(const ArgValues& values, std::size_t i) {
  if (const auto* b = std::get_if<bool>(&values.at(i))) return *b;
  return std::nullopt;
}
const ActivityPayload& activity_arg(const ArgValues& values, std::size_t i) {
  return std::get<ActivityPayload>(values.at(i));
}

}  // namespace core
