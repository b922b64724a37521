// Web-view queries. Each window holds one web view of the same label that fills it.
#include <algorithm>

#include "platform/modules/module.h"

namespace platform::modules {

namespace {

Result<Json> get_all_webviews(const CommandCall& call) {
  std::vector<std::string> labels;
  for (auto& [label, window] : call.window.app_handle().webview_windows()) labels.push_back(label);
  std::sort(labels.begin(), labels.end());
  Json out = Json::array();
  for (const auto& label : labels) out.push_back({{"label", label}, {"windowLabel", label}});
  return out;
}

Result<Json> webview_position(const CommandCall& call) {
  MODULES_TRY(webview, target_webview(call));
  MODULES_TRY(alive, native_query<bool>(webview, [](NativeWindow&) -> Result<bool> { return true; }));
  (void)alive;
  return position_json({0, 0});
}

Result<Json> webview_size(const CommandCall& call) {
  MODULES_TRY(webview, target_webview(call));
  MODULES_TRY(size, native_query<LogicalSize>(webview, [](NativeWindow& w) -> Result<LogicalSize> {
                      return w.inner_size();
                    }));
  return size_json(size);
}

}  // namespace

std::vector<CommandRow> webview_commands() {
  return {
      {"plugin:webview|get_all_webviews", Runs::Main, get_all_webviews},
      {"plugin:webview|webview_position", Runs::Main, webview_position},
      {"plugin:webview|webview_size", Runs::Main, webview_size},
  };
}

}  // namespace platform::modules
