// Path texts with POSIX separators, in the shape of the usual path helpers of scripts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::modules::path_text {

// "." and ".." folded, repeated "/" collapsed, a trailing "/" kept; "" is ".".
std::string normalize(const std::string& path);
// The non-empty parts joined with "/" and normalized; none is ".".
std::string join(const std::vector<std::string>& paths);
// Right to left until a part is absolute, then against cwd; normalized, no trailing "/".
std::string resolve(const std::vector<std::string>& paths, const std::string& cwd);
std::string dirname(const std::string& path);
std::string basename(const std::string& path, const std::optional<std::string>& ext);
// From the last "." of the base name; "" when there is none or the name only starts with it.
std::string extname(const std::string& path);
bool is_absolute(const std::string& path);

}  // namespace platform::modules::path_text
