// The package's semantic version: the same rules the update service compares by.
#pragma once

#include "platform/updater/version.h"

namespace config {

using platform::updater::parse_semantic_version;
using platform::updater::SemanticVersion;

}  // namespace config
