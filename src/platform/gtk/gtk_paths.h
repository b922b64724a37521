// The program's own paths: its data folder and its executable.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/result.h"

namespace platform::gtk {

class ProgramPaths {
 public:
  // Resolved once: commands ask for it on every call, and what it is made of (the
  // environment, the user's home) stays as it was at start.
  Result<std::filesystem::path> local_data_dir(const std::string& identifier);
  // Read once: after an update has been swapped in, /proc/self/exe names the old program's
  // removed file, while the path it was started from names the new one.
  static Result<std::filesystem::path> executable();

 private:
  std::mutex mutex_;
  std::optional<std::pair<std::string, Result<std::filesystem::path>>> data_dir_;  // by identifier
};

}  // namespace platform::gtk
