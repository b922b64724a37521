// Deep links and second launches.
#pragma once

#include <string>
#include <vector>

#include "platform/app.h"
#include "url/url.h"

namespace core {

void maybe_handle_deep_link(const platform::AppHandle& app, const std::string& link);
void navigate_main_webview(const platform::AppHandle& app, const url::Url& target);
void handle_deep_link_event(const platform::AppHandle& app, const std::string& payload);
// Hands the deep-link service's events to handle_deep_link_event for the life of the app.
void listen_for_deep_links(const platform::AppHandle& app);
void handle_second_launch(const platform::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace core
