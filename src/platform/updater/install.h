// The install tree and its replacement. An update is a gzip-compressed POSIX ustar archive
// of the whole tree (docs/updates.md); it is unpacked beside the tree, checked, and swapped
// in with one rename, so that the old tree stays whole until the new one is.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/result.h"
#include "platform/updater/leftovers.h"

namespace platform::updater {

// The program and the record that make a folder an install tree.
inline constexpr const char* kProgramName = "corvelind";
inline constexpr const char* kTreeRecord = "corvelind-install.json";

// The tree that holds the running program: the program's folder, when it holds the record.
Result<std::filesystem::path> install_root_of(const std::filesystem::path& executable);

// An error unless this user may replace the tree (its parent folder is writable).
Status check_writable(const std::filesystem::path& root);

// Where new trees are unpacked beside `root`, and what they are named.
LeftoverPlace staged_trees_of(const std::filesystem::path& root);

// Unpacks the archive into `into` (an empty folder): regular files and folders only, no
// absolute path or "..", within fixed bounds of entries and bytes. Whatever the umask,
// folders are 0755, files 0644 and files with a run bit in the archive 0755.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& into);

// The renames a swap is made of: 0, or -1 with errno, as the system calls answer. A test
// puts its own in to see a failure half-way undone.
struct Renames {
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> exchange;  // both names at once
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> move;
};
const Renames& system_renames();

// Replaces the tree at `root` by the archive's, whose record must name `version`.
Status install_archive(const std::filesystem::path& archive, const std::filesystem::path& root,
                       const std::string& version, const Renames& renames = system_renames());

}  // namespace platform::updater
