#pragma once

#include <nlohmann/json.hpp>

namespace platform {
// Ordered, since key order is visible in answers that pages receive.
using Json = nlohmann::ordered_json;
}  // namespace platform
