// Path texts (POSIX separators) and the well-known directories.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/machinery/user_folders.h"
#include "platform/modules/module.h"
#include "platform/modules/path_text.h"

namespace platform::modules {

namespace path_text {

std::string normalize(const std::string& path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.push_back("..");
    } else {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
  if (out.empty()) out = ".";
  if (trailing && out != "/") out += "/";
  return out;
}

std::string join(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    joined += joined.empty() ? p : "/" + p;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& paths, const std::string& cwd) {
  std::string resolved;
  for (auto it = paths.rbegin(); it != paths.rend() && (resolved.empty() || resolved.front() != '/'); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
  }
  if (resolved.empty() || resolved.front() != '/') resolved = cwd + (resolved.empty() ? "" : "/" + resolved);
  std::string out = normalize(resolved);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

namespace {
std::string without_trailing_slashes(const std::string& path) {
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? path : "/";
  return path.substr(0, end + 1);
}
}  // namespace

std::string dirname(const std::string& path) {
  if (path.empty()) return ".";
  std::string p = without_trailing_slashes(path);
  if (p == "/") return "/";
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  std::string parent = without_trailing_slashes(p.substr(0, slash));
  return parent.empty() ? "/" : parent;
}

std::string basename(const std::string& path, const std::optional<std::string>& ext) {
  std::string p = without_trailing_slashes(path);
  if (p == "/") return "";
  auto slash = p.rfind('/');
  std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
  if (ext && !ext->empty() && base.size() > ext->size() && base.ends_with(*ext))
    base.resize(base.size() - ext->size());
  return base;
}

std::string extname(const std::string& path) {
  std::string base = basename(path, std::nullopt);
  auto dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  return base.substr(dot);
}

bool is_absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

}  // namespace path_text

namespace {

Result<std::string> home_dir() {
  MODULES_TRY(home, home_folder());
  return home.string();
}

// An XDG base directory, or its fallback under the home directory.
Result<std::string> base_dir(const char* xdg, const char* under_home) {
  MODULES_TRY(dir, xdg_folder(xdg, under_home));
  return dir.string();
}

Result<std::string> local_data(const CommandCall& call) {
  MODULES_TRY(dir, call.window.app_handle().local_data_dir());
  return dir.string();
}

std::string identifier(const CommandCall& call) { return call.window.app_handle().context().identifier; }

Result<std::string> under_identifier(Result<std::string> base, const CommandCall& call) {
  if (!base.ok()) return base.error();
  return base.value() + "/" + identifier(call);
}

#if defined(__APPLE__)
Result<std::string> cache_base() { MODULES_TRY(h, home_dir()); return h + "/Library/Caches"; }
Result<std::string> config_base() { MODULES_TRY(h, home_dir()); return h + "/Library/Application Support"; }
Result<std::string> log_dir(const CommandCall& call) {
  MODULES_TRY(h, home_dir());
  return h + "/Library/Logs/" + identifier(call);
}
#else
Result<std::string> cache_base() { return base_dir("XDG_CACHE_HOME", ".cache"); }
Result<std::string> config_base() { return base_dir("XDG_CONFIG_HOME", ".config"); }
Result<std::string> log_dir(const CommandCall& call) {
  MODULES_TRY(dir, local_data(call));
  return dir + "/logs";
}
#endif

struct Directory {
  const char* name;
  Result<std::string> (*resolve)(const CommandCall&);
};

const Directory kDirectories[] = {
    {"appCache", [](const CommandCall& c) { return under_identifier(cache_base(), c); }},
    {"appConfig", [](const CommandCall& c) { return under_identifier(config_base(), c); }},
    {"appData", local_data},
    {"appLocalData", local_data},
    {"appLog", log_dir},
    {"cache", [](const CommandCall&) { return cache_base(); }},
    {"config", [](const CommandCall&) { return config_base(); }},
    // The application's data folder is the data directory's entry named by its identifier.
    {"data", [](const CommandCall& c) -> Result<std::string> {
       MODULES_TRY(dir, local_data(c));
       return std::filesystem::path(dir).parent_path().string();
     }},
    {"home", [](const CommandCall&) { return home_dir(); }},
    {"localData", [](const CommandCall& c) -> Result<std::string> {
       MODULES_TRY(dir, local_data(c));
       return std::filesystem::path(dir).parent_path().string();
     }},
    {"resource", [](const CommandCall& c) -> Result<std::string> {
       const auto& dir = c.window.app_handle().context().resource_dir;
       if (dir.empty()) return Error{ErrorKind::Io, "the application has no resource directory"};
       return std::filesystem::absolute(dir).lexically_normal().string();
     }},
    {"temp", [](const CommandCall&) -> Result<std::string> {
       std::error_code ec;
       auto dir = std::filesystem::temp_directory_path(ec);
       if (ec) return Error{ErrorKind::Io, "the temporary directory is unknown: " + ec.message()};
       return dir.string();
     }},
};

Result<Json> resolve_directory(const CommandCall& call) {
  MODULES_TRY(name, text_arg(call, "directory"));
  MODULES_TRY(path, optional_text_arg(call, "path"));
  const Directory* dir = nullptr;
  for (const auto& d : kDirectories)
    if (name == d.name) dir = &d;
  if (!dir) {
    std::string known;
    for (const auto& d : kDirectories) known += (known.empty() ? "" : ", ") + std::string(d.name);
    return Error{ErrorKind::InvalidArgument, "unknown directory " + backticked(name) + " (known: " + known + ")"};
  }
  MODULES_TRY(base, dir->resolve(call));
  return system_text(path ? path_text::join({base, *path}) : path_text::normalize(base));
}

Result<Json> resolve(const CommandCall& call) {
  MODULES_TRY(paths, text_list_arg(call, "paths"));
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return Error{ErrorKind::Io, "the working directory is unknown: " + ec.message()};
  return system_text(path_text::resolve(paths, cwd.string()));
}

Body on_text(std::string (*op)(const std::string&)) {
  return [op](const CommandCall& call) -> Result<Json> {
    MODULES_TRY(path, text_arg(call, "path"));
    return Json(op(path));
  };
}

}  // namespace

std::vector<CommandRow> path_commands() {
  return {
      {"plugin:path|basename", Runs::Main,
       [](const CommandCall& call) -> Result<Json> {
         MODULES_TRY(path, text_arg(call, "path"));
         MODULES_TRY(ext, optional_text_arg(call, "ext"));
         return Json(path_text::basename(path, ext));
       }},
      {"plugin:path|dirname", Runs::Main, on_text(path_text::dirname)},
      {"plugin:path|extname", Runs::Main, on_text(path_text::extname)},
      {"plugin:path|is_absolute", Runs::Main,
       [](const CommandCall& call) -> Result<Json> {
         MODULES_TRY(path, text_arg(call, "path"));
         return Json(path_text::is_absolute(path));
       }},
      {"plugin:path|join", Runs::Main,
       [](const CommandCall& call) -> Result<Json> {
         MODULES_TRY(paths, text_list_arg(call, "paths"));
         return Json(path_text::join(paths));
       }},
      {"plugin:path|normalize", Runs::Main, on_text(path_text::normalize)},
      {"plugin:path|resolve", Runs::Main, resolve},
      {"plugin:path|resolve_directory", Runs::Main, resolve_directory},
  };
}

}  // namespace platform::modules
