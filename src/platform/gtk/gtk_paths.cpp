#include "platform/gtk/gtk_paths.h"

#include "platform/gtk/gtk_backend_impl.h"
#include "platform/machinery/user_folders.h"

namespace platform::gtk {

namespace {

Result<std::filesystem::path> resolve_local_data_dir(const std::string& identifier) {
  if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." || identifier == "..")
    return Error{ErrorKind::Io, "invalid application identifier: `" + identifier + "`"};
  auto data_home = xdg_folder("XDG_DATA_HOME", ".local/share");
  if (!data_home.ok()) return Error{ErrorKind::Io, "cannot resolve the home directory"};
  return *data_home / identifier;
}

}  // namespace

Result<std::filesystem::path> ProgramPaths::local_data_dir(const std::string& identifier) {
  std::lock_guard lock(mutex_);
  if (!data_dir_ || data_dir_->first != identifier) data_dir_.emplace(identifier, resolve_local_data_dir(identifier));
  return data_dir_->second;
}

Result<std::filesystem::path> ProgramPaths::executable() {
  static const Result<std::filesystem::path> path = []() -> Result<std::filesystem::path> {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Error{ErrorKind::Io, "cannot resolve the executable: " + ec.message()};
    return p;
  }();
  return path;
}

Result<std::filesystem::path> GtkBackend::local_data_dir(const std::string& identifier) {
  return paths_.local_data_dir(identifier);
}

Result<std::filesystem::path> GtkBackend::executable_path() { return ProgramPaths::executable(); }

}  // namespace platform::gtk
