#include "platform/modules/resource_path.h"

#include "platform/modules/module.h"

namespace platform::modules {

namespace {
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last part of "dir/"
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}
}  // namespace

Result<std::filesystem::path> confined_resource_path(const std::filesystem::path& resource_dir,
                                                     const std::string& path) {
  auto refuse = [&](const std::string& why) {
    return Error{ErrorKind::InvalidArgument, "path " + backticked(path) + " refused: " + why};
  };
  if (resource_dir.empty()) return refuse("the application has no resource directory");
  if (path.empty()) return refuse("the path is empty");
  if (path.find('\0') != std::string::npos) return refuse("the path holds a NUL character");
  std::filesystem::path given(path);
  for (const auto& part : given)
    if (part == "..") return refuse("\"..\" is not allowed");

  std::error_code ec;
  auto root = std::filesystem::canonical(resource_dir, ec);
  if (ec) return refuse("the resource directory cannot be read: " + ec.message());
  // An absolute path must name the resource directory as given or as it really is.
  std::filesystem::path candidate;
  if (given.is_absolute()) {
    auto lexical_root = std::filesystem::absolute(resource_dir, ec).lexically_normal();
    auto normal = given.lexically_normal();
    if (!ec && within(normal, lexical_root)) candidate = normal;
    else if (within(normal, root)) candidate = normal;
    else return refuse("it lies outside the application's resources");
  } else {
    candidate = root / given;
  }
  auto real = std::filesystem::canonical(candidate, ec);
  if (ec) return refuse("no such file among the application's resources");
  if (!within(real, root)) return refuse("it leads outside the application's resources");
  return real;
}

}  // namespace platform::modules
