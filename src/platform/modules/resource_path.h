// A file path from a page, confined to the application's resource directory.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace platform::modules {

// Relative paths are taken under resource_dir; absolute ones must lie in it. Any ".."
// part is refused, and so is a path whose real location (symbolic links followed) is
// not inside the real resource directory. The answer is that real, existing path.
Result<std::filesystem::path> confined_resource_path(const std::filesystem::path& resource_dir,
                                                     const std::string& path);

}  // namespace platform::modules
