// A headless shell for the overlay tests: the dispatcher installed, every page call admitted,
// the site origin set, and helpers that read the headless journal window by window.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/build_settings.h"
#include "config/context.h"
#include "core/dispatcher.h"
#include "core/site_origin.h"
#include "core/window_recipe.h"
#include "overlays/overlays.h"
#include "overlays/windows.h"
#include "platform/app.h"
#include "platform/diag.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"

namespace overlays_test {

// Credentials, a query and a fragment, so that each address shows what it keeps and what
// it replaces, and each log line what it masks.
inline std::string test_site() {
  return std::string("https://pilot:s3cret@") + config::build::kProductionDomain + "/desktop-radio?from=test#top";
}
inline std::string site_page(const std::string& path) {
  return std::string("https://pilot:s3cret@") + config::build::kProductionDomain + path + "?shell=desktop#top";
}
inline std::string site_origin_text() { return std::string("https://") + config::build::kProductionDomain; }

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = platform::headless::install();
    platform::AppContext context;
    context.identifier = "app.corvelind.overlay-tests";
    context.product_name = "Corvelind";
    context.authority = [](const platform::AccessRequest&) { return platform::AccessDecision{true, 1}; };
    context.resource_dir = config::resource_dir();
    auto built = platform::Builder().invoke_handler(core::handle_shell_command).build(std::move(context));
    ASSERT_TRUE(built.ok()) << built.error().display();
    app.emplace(std::move(built).value());
    ASSERT_TRUE(app->start_manual().ok());
    handle = app->handle();
    if (prime_site()) {
      ::setenv(core::kSiteOriginEnvVar, test_site().c_str(), 1);
      core::prime_site_origin_cache(handle);
      ::unsetenv(core::kSiteOriginEnvVar);
    }
    // A stand-in for the main window, the page that calls the commands.
    platform::WindowOptions main;
    main.label = "main";
    main.url = site_page("/select-department");
    ASSERT_TRUE(handle.build_window(main).ok());
    monitor(1920, 1080, 1);
    backend->clear_journal();
  }
  void TearDown() override {
    if (backend) backend->settle();
  }
  virtual bool prime_site() const { return true; }

  void monitor(std::uint32_t width, std::uint32_t height, double scale) {
    backend->set_primary_monitor(std::optional<platform::Monitor>(
        platform::Monitor{std::string("Test"), {width, height}, {0, 0}, {width, height}, {0, 0}, scale}));
  }
  void no_monitor() { backend->set_primary_monitor(std::optional<platform::Monitor>()); }

  // Window actions and page work of one window, in order, without the label.
  std::vector<std::string> actions(const std::string& label) const {
    std::vector<std::string> out;
    const std::string suffix = " " + label;
    for (const auto& entry : backend->journal()) {
      if (entry.rfind("pref " + label + " ", 0) == 0) {
        if (out.empty() || out.back() != "prefs") out.push_back("prefs");
      } else if (entry.rfind("build " + label + " ", 0) == 0) {
        out.push_back("build");
      } else if (entry.rfind("eval " + label + " ", 0) == 0) {
        out.push_back("eval " + entry.substr(6 + label.size()));
      } else if (entry.size() > suffix.size() && entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                 entry.rfind("stderr ", 0) != 0) {
        out.push_back(entry.substr(0, entry.size() - suffix.size()));
      }
    }
    return out;
  }
  std::vector<std::string> stderr_lines() const {
    std::vector<std::string> out;
    for (auto& e : backend->journal_with("stderr ")) out.push_back(e.substr(7));
    return out;
  }
  bool exists(const std::string& label) const {
    return overlays::find_labeled_webview_window(handle, label).has_value();
  }
  std::size_t windows_labelled(const std::string& label) const {
    auto all = handle.webview_windows();
    return std::size_t(std::count_if(all.begin(), all.end(), [&](auto& e) { return e.second.label() == label; }));
  }
  platform::WebviewWindow open_plain(const std::string& label) {
    platform::WindowOptions options;
    options.label = label;
    options.url = site_page("/mdt");
    auto window = handle.build_window(options);
    EXPECT_TRUE(window.ok());
    return *window;
  }
  // A call through the bridge from the main page, answered from its task.
  std::optional<platform::Answer> page_call(const std::string& command, platform::Json args = platform::Json::object()) {
    return backend->page_call_wait("main", site_origin_text(), command, std::move(args));
  }

  std::shared_ptr<platform::headless::HeadlessBackend> backend;
  std::optional<platform::App> app;
  platform::AppHandle handle;
};

}  // namespace overlays_test
