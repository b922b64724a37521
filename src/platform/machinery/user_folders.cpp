#include "platform/machinery/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

const char* absolute_setting(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : nullptr;
}

}  // namespace

Result<std::filesystem::path> home_folder() {
  if (const char* home = absolute_setting("HOME")) return std::filesystem::path(home);
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && entry.pw_dir &&
      entry.pw_dir[0] == '/')
    return std::filesystem::path(entry.pw_dir);
  return Error{ErrorKind::Io, "the home folder is unknown"};
}

bool private_folder(const std::filesystem::path& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::filesystem::path temp_folder() {
  const char* folder = absolute_setting("TMPDIR");
  return folder ? folder : "/tmp";
}

Result<std::filesystem::path> xdg_folder(const char* setting, const char* under_home) {
  if (const char* folder = absolute_setting(setting)) return std::filesystem::path(folder);
  auto home = home_folder();
  if (!home.ok()) return home.error();
  return *home / under_home;
}

}  // namespace platform
