// The user's own folders by the XDG base-directory rules: a setting is used only when it
// is an absolute path, and the home folder is $HOME, else the user's entry in the password
// database.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace platform {

Result<std::filesystem::path> home_folder();
// A base folder: the setting (say "XDG_CONFIG_HOME"), else `under_home` in the home folder
// (".config"); not made here.
Result<std::filesystem::path> xdg_folder(const char* setting, const char* under_home);
// $XDG_CACHE_HOME, else ~/.cache.
inline Result<std::filesystem::path> cache_home() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }
// The temporary folder: $TMPDIR when it is an absolute path, else /tmp.
std::filesystem::path temp_folder();
// A folder of this user, not a link, that nobody else may write to or list.
bool private_folder(const std::filesystem::path& dir);

}  // namespace platform
