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

std::vector<std::string> schemes(const Json& plugin_settings) {
  std::vector<std::string> out;
  auto add_from = [&](const Json& entry) {
    if (!entry.is_object() || !entry.contains("schemes") || !entry["schemes"].is_array()) return;
    for (const auto& s : entry["schemes"])
      if (s.is_string() && !s.get<std::string>().empty()) out.push_back(url::ascii_lowercase(s.get<std::string>()));
  };
  const Json& entry = plugin_settings.is_object() ? plugin_settings.value("deep-link", Json()) : Json();
  const Json& desktop = entry.is_object() ? entry.value("desktop", Json()) : Json();
  if (desktop.is_array()) {
    for (const auto& d : desktop) add_from(d);
  } else {
    add_from(desktop);
  }
  if (out.empty()) out.push_back("corvelind");
  return out;
}

std::vector<std::string> restart_arguments(const std::vector<std::string>& args, const Json& plugin_settings) {
  std::vector<std::string> prefixes;
  for (const auto& scheme : schemes(plugin_settings)) prefixes.push_back(scheme + ":");
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Anywhere in the text, so that no blank or case in front of it hides a link.
    const std::string lowered = url::ascii_lowercase(args[i]);
    bool link = false;
    for (const auto& s : prefixes) link = link || lowered.find(s) != std::string::npos;
    if (i == 0 || !link) kept.push_back(args[i]);
  }
  return kept;
}
}  // namespace deep_link
}  // namespace platform
