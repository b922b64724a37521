// The folders the update service works in are named so that it knows them again: a process
// killed half-way leaves one behind, and the next start removes it. Only folders of these
// names that belong to this user are ever removed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::updater {

// A folder made with mkdtemp: the prefix, six letters or digits, and optionally a suffix.
struct FolderNaming {
  std::string prefix;
  std::string_view suffix;  // also accepted after the six characters; empty for none

  std::string mkdtemp_template(const std::filesystem::path& in) const;
  bool names(std::string_view name) const;
};

struct LeftoverPlace {
  std::filesystem::path folder;
  FolderNaming naming;
};

struct Leftovers {
  std::vector<std::filesystem::path> removed;
  std::vector<std::string> failures;  // what stayed, and why
};

// Removes, in each place, the folders its naming names that this user owns: never a link,
// a file or another user's folder, and no link inside them is followed.
Leftovers remove_leftovers(const std::vector<LeftoverPlace>& places);

}  // namespace platform::updater
