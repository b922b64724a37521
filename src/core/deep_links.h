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
void handle_second_launch(const platform::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace core
