// Application information.
#include "platform/modules/module.h"

namespace platform::modules {

namespace {

// The platform's own version, which pages read as the framework's.
constexpr const char* kPlatformVersion = "0.1.0";

#if defined(__APPLE__)
constexpr const char* kBundleType = "app";
#else
constexpr const char* kBundleType = "deb";
#endif

Body from_context(std::string AppContext::*field) {
  return [field](const CommandCall& call) -> Result<Json> {
    auto core = core_of(call.window);
    if (!core) return Error::failed_to_send();
    return Json(core->context().*field);
  };
}

Body constant(Json value) {
  return [value](const CommandCall&) -> Result<Json> { return value; };
}

}  // namespace

std::vector<CommandRow> app_commands() {
  return {
      {"plugin:app|bundle_type", Runs::Main, constant(kBundleType)},
      {"plugin:app|framework_version", Runs::Main, constant(kPlatformVersion)},
      {"plugin:app|identifier", Runs::Main, from_context(&AppContext::identifier)},
      {"plugin:app|name", Runs::Main, from_context(&AppContext::product_name)},
      {"plugin:app|supports_multiple_windows", Runs::Main, constant(true)},
      {"plugin:app|version", Runs::Main, from_context(&AppContext::version)},
  };
}

}  // namespace platform::modules
