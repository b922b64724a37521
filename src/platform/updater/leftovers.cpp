#include "platform/updater/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fd.h"

namespace platform::updater {

namespace {

constexpr std::string_view kUnique = "XXXXXX";  // what mkdtemp replaces
// Deeper than any archive entry can reach (a ustar name is at most 255 bytes).
constexpr int kMaxDepth = 256;

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_dot_or_dot_dot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Empties and removes the folder `name` in `parent`, touching only what `owner` owns and
// following no link; false with errno set when something stayed.
bool remove_folder_at(int parent, const char* name, uid_t owner, int depth) {
  if (depth > kMaxDepth) {
    errno = ELOOP;
    return false;
  }
  Fd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return false;
  struct stat st{};
  if (::fstat(folder.get(), &st) != 0 || st.st_uid != owner) {
    errno = EPERM;
    return false;
  }
  // A folder left without its owner's write bit could not be emptied.
  ::fchmod(folder.get(), 0700);
  int first_error = 0;
  {
    const Dir dir = open_dir(std::move(folder));
    if (!dir) return false;
    const int fd = ::dirfd(dir.get());
    while (const dirent* e = ::readdir(dir.get())) {
      if (is_dot_or_dot_dot(e->d_name)) continue;
      struct stat entry{};
      bool gone = false;
      if (::fstatat(fd, e->d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        if (entry.st_uid != owner)
          errno = EPERM;
        else if (S_ISDIR(entry.st_mode))
          gone = remove_folder_at(fd, e->d_name, owner, depth + 1);
        else
          gone = ::unlinkat(fd, e->d_name, 0) == 0;  // a link goes, what it names stays
      }
      if (!gone && first_error == 0) first_error = errno ? errno : EIO;
    }
  }  // closed before the folder goes
  if (first_error != 0) {
    errno = first_error;
    return false;
  }
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

std::string FolderNaming::mkdtemp_template(const std::filesystem::path& in) const {
  return (in / (prefix + std::string(kUnique))).string();
}

bool FolderNaming::names(std::string_view name) const {
  if (name.substr(0, prefix.size()) != prefix) return false;
  name.remove_prefix(prefix.size());
  if (name.size() < kUnique.size()) return false;
  for (std::size_t i = 0; i < kUnique.size(); ++i)
    if (!is_alnum(name[i])) return false;
  name.remove_prefix(kUnique.size());
  return name.empty() || (!suffix.empty() && name == suffix);
}

Leftovers remove_leftovers(const std::vector<LeftoverPlace>& places) {
  Leftovers out;
  const uid_t me = ::geteuid();
  for (const auto& place : places) {
    // No folder, nothing left in it.
    const Dir dir = open_dir(Fd(::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
    if (!dir) continue;
    const int fd = ::dirfd(dir.get());
    std::vector<std::string> named;
    while (const dirent* e = ::readdir(dir.get()))
      if (place.naming.names(e->d_name)) named.emplace_back(e->d_name);
    for (const auto& name : named) {
      struct stat st{};
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me)
        continue;
      if (remove_folder_at(fd, name.c_str(), me, 0))
        out.removed.push_back(place.folder / name);
      else
        out.failures.push_back((place.folder / name).string() + ": " + std::strerror(errno));
    }
  }
  return out;
}

}  // namespace platform::updater
