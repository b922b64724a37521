// The user's own folders by the XDG base-directory rules: a setting is used only when it
// is an absolute path, and the home folder is $HOME, else the user's entry in the password
// database.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace platform {

Result<std::filesystem::path> home_folder();
// $XDG_CACHE_HOME, else ~/.cache; not made here.
Result<std::filesystem::path> cache_home();

}  // namespace platform
