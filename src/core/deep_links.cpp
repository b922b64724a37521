#include "core/deep_links.h"

// Placeholder bodies; replaced as the deep-link work lands.
namespace core {
void maybe_handle_deep_link(const platform::AppHandle&, const std::string&) {}
void navigate_main_webview(const platform::AppHandle&, const url::Url&) {}
void handle_deep_link_event(const platform::AppHandle&, const std::string&) {}
void handle_second_launch(const platform::AppHandle&, const std::vector<std::string>&, const std::string&) {}
}  // namespace core
