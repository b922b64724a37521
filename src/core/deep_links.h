// Deep links and second launches.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "url/url.h"

namespace core {

// What a link of ours asks for, read from its text alone: the site's address is made from it
// when it is acted on.
struct DeepLinkRequest {
  enum class Kind { SignIn, Navigate } kind;
  std::string value;  // the token, or the site path with its query
};
// None for text that is no link of ours or fails its checks.
std::optional<DeepLinkRequest> read_deep_link(const std::string& link);
void act_on_deep_link(const platform::AppHandle& app, const DeepLinkRequest& request);
void maybe_handle_deep_link(const platform::AppHandle& app, const std::string& link);
// Of one launch's arguments, the last link that asks for something: each takes the main
// window somewhere, so the later one undoes the earlier, and a launch of thousands would hold
// the main thread once for each.
std::optional<DeepLinkRequest> last_deep_link(const std::vector<std::string>& args);
void navigate_main_webview(const platform::AppHandle& app, const url::Url& target);
void handle_deep_link_event(const platform::AppHandle& app, const std::string& payload);
// Hands the deep-link service's events to handle_deep_link_event for the life of the app.
void listen_for_deep_links(const platform::AppHandle& app);
void handle_second_launch(const platform::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace core
