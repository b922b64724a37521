// A headless shell for the links area: the site fixed once per process, the services
// registered as start-up registers them, and "main" either the real main window or a
// stand-in that records every navigation its handler is asked about.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/deep_links.h"
#include "core/dispatcher.h"
#include "core/main_window.h"
#include "core/site_origin.h"
#include "platform/app.h"
#include "platform/diag.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"

namespace links_test {

// A port, a query and a fragment, so that tests see which parts of the site stay.
inline constexpr const char* kSite = "https://mdt.example.test:8443/desktop-radio?from=env#pane";
inline constexpr const char* kSiteOrigin = "https://mdt.example.test:8443";
inline constexpr const char* kProgram = "/opt/corvelind/corvelind";

struct ProcessExit {
  int status;
};

inline platform::AppContext test_context() {
  platform::AppContext context;
  context.identifier = "app.corvelind.links-test";
  context.product_name = "Corvelind";
  context.version = "0.1.60";
  context.plugin_settings = platform::Json::parse(R"({"deep-link":{"desktop":{"schemes":["corvelind"]}}})");
  context.authority = [](const platform::AccessRequest&) { return platform::AccessDecision{true, 1}; };
  context.resource_dir = CORVELIND_SOURCE_DIR;
  return context;
}

// SITE_ORIGIN is set once per process, as the setup step does.
inline void prime_site(const platform::AppHandle& app) {
  static std::once_flag once;
  std::call_once(once, [&] {
    ::setenv("CORVELIND_RADIO_URL", kSite, 1);
    core::prime_site_origin_cache(app);
  });
}

class LinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = platform::headless::install();
    platform::diag::set_exit_hook([](int status) { throw ProcessExit{status}; });
  }
  void TearDown() override {
    backend->settle();
    platform::diag::set_exit_hook(nullptr);
    platform::set_clock(nullptr);
  }

  // The five services in start-up's order, the shell's dispatcher, and the deep-link
  // listener as the setup step subscribes it; this thread is the main thread.
  platform::AppHandle start(std::vector<std::string> args = {kProgram}, bool with_site = true) {
    auto built = platform::Builder()
                     .service(platform::single_instance::init(
                         [](const platform::AppHandle& app, std::vector<std::string> launch_args, std::string cwd) {
                           core::handle_second_launch(app, launch_args, cwd);
                         }))
                     .service(platform::global_shortcut::init())
                     .service(platform::updater::init())
                     .service(platform::opener::init())
                     .service(platform::deep_link::init())
                     .invoke_handler(core::handle_shell_command)
                     .args(std::move(args))
                     .build(test_context());
    EXPECT_TRUE(built.ok());
    app.emplace(std::move(built).value());
    EXPECT_TRUE(app->start_manual().ok());
    handle = app->handle();
    if (with_site) prime_site(handle);
    platform::WeakAppHandle weak = handle.weak();
    handle.listen(platform::kDeepLinkEvent, [weak](const platform::Event& event) {
      if (auto alive = weak.lock()) core::handle_deep_link_event(*alive, event.payload.dump());
    });
    return handle;
  }

  // A "main" that loads whatever its handler is asked about, and remembers each ask.
  platform::WebviewWindow stand_in_main() {
    platform::WindowOptions options;
    options.label = core::kMainWindowLabel;
    options.url = std::string(kSiteOrigin) + "/select-department?return=/mdt&shell=desktop";
    auto asked = navigations;
    options.on_navigation = [asked](const std::string& url) {
      asked->push_back(url);
      return true;
    };
    auto window = handle.build_window(options);
    EXPECT_TRUE(window.ok());
    return *window;
  }

  platform::WebviewWindow open_window(const std::string& label) {
    platform::WindowOptions options;
    options.label = label;
    options.url = std::string(kSiteOrigin) + "/mdt/" + label + "?shell=desktop";
    auto window = handle.build_window(options);
    EXPECT_TRUE(window.ok());
    return *window;
  }

  std::vector<std::string> stderr_lines() const { return backend->journal_with("stderr "); }

  std::shared_ptr<platform::headless::HeadlessBackend> backend;
  std::optional<platform::App> app;
  platform::AppHandle handle;
  std::shared_ptr<std::vector<std::string>> navigations = std::make_shared<std::vector<std::string>>();
};

namespace {
// Table cases print as their names in test output (the cases live in this namespace).
template <class Case>
  requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
}  // namespace

}  // namespace links_test
