// Decoding of a native command's named arguments.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/fixed_answers.h"
#include "platform/command.h"
#include "platform/result.h"

namespace core {

enum class ArgKind { Text, Number, OptionalText, OptionalNumber, OptionalBool, Activity };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

// One decoded argument; monostate is an optional argument that was not given.
using ArgValue = std::variant<std::monostate, std::string, double, bool, ActivityPayload>;
using ArgValues = std::vector<ArgValue>;

// Decodes the arguments in order; the first that fails gives the refusal text and
// later ones are not looked at.
platform::Result<ArgValues> decode_command_args(std::string_view command, const platform::CommandArgs& args,
                                                std::span<const ArgSpec> specs);

// The refusal of one argument: key, command, then the reason.
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason);

// Accessors over decoded values; each value has its ArgSpec's kind, so they cannot fail.
const std::string& text_arg(const ArgValues& values, std::size_t i);
double number_arg(const ArgValues& values, std::size_t i);
std::optional<std::string> optional_text_arg(const ArgValues& values, std::size_t i);
std::optional<double> optional_number_arg(const ArgValues& values, std::size_t i);
std::optional<bool> optional_bool_arg(const ArgValues& values, std::size_t i);
const ActivityPayload& activity_arg(const ArgValues& values, std::size_t i);

}  // namespace core
