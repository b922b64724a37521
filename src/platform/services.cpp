#include "platform/services.h"

#include "url/text.h"

namespace platform {
namespace single_instance {
ServiceSpec init(SecondLaunchCallback callback) { return {ServiceKind::SingleInstance, std::move(callback)}; }
}  // namespace single_instance
namespace global_shortcut {
ServiceSpec init() { return {ServiceKind::GlobalShortcut, nullptr}; }
}  // namespace global_shortcut
namespace updater {
ServiceSpec init() { return {ServiceKind::Updater, nullptr}; }
}  // namespace updater
namespace opener {
ServiceSpec init() { return {ServiceKind::Opener, nullptr}; }
}  // namespace opener
namespace deep_link {
ServiceSpec init() { return {ServiceKind::DeepLink, nullptr}; }

std::vector<std::string> restart_arguments(const std::vector<std::string>& args, const Json& plugin_settings) {
  std::vector<std::string> schemes;
  auto entry = plugin_settings.find("deep-link");
  if (entry != plugin_settings.end() && entry->is_object()) {
    auto desktop = entry->find("desktop");
    if (desktop != entry->end() && desktop->is_object()) {
      auto list = desktop->find("schemes");
      if (list != desktop->end() && list->is_array())
        for (const auto& scheme : *list)
          if (scheme.is_string()) schemes.push_back(url::ascii_lowercase(scheme.get<std::string>()) + ":");
    }
  }
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Anywhere in the text, so that no blank or case in front of it hides a link.
    const std::string lowered = url::ascii_lowercase(args[i]);
    bool link = false;
    for (const auto& s : schemes) link = link || lowered.find(s) != std::string::npos;
    if (i == 0 || !link) kept.push_back(args[i]);
  }
  return kept;
}
}  // namespace deep_link
}  // namespace platform
