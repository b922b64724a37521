// The links area over the shared headless fixture: the site fixed once per process, the
// shell's own services with the deep-link listener the setup step subscribes, and "main"
// either the real main window or a stand-in that records every navigation it is asked about.
#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/deep_links.h"
#include "core/main_window.h"
#include "core/site_origin.h"
#include "support/headless_fixture.h"

namespace links_test {

using test_support::ProcessExit;

// A port, a query and a fragment, so that tests see which parts of the site stay.
inline constexpr const char* kSite = "https://mdt.example.test:8443/desktop-radio?from=env#pane";
inline constexpr const char* kSiteOrigin = "https://mdt.example.test:8443";
inline constexpr const char* kProgram = "/opt/corvelind/corvelind";

inline platform::AppContext test_context() {
  auto context = test_support::admit_all_context("app.corvelind.links-test");
  context.plugin_settings = platform::Json::parse(R"({"deep-link":{"desktop":{"schemes":["corvelind"]}}})");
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

class LinksTest : public test_support::HeadlessFixture {
 protected:
  // The shell's builder on this thread as the main thread, and the deep-link listener.
  platform::AppHandle start(std::vector<std::string> args = {kProgram}, bool with_site = true) {
    start_shell(std::move(args), test_context());
    if (with_site) prime_site(handle);
    core::listen_for_deep_links(handle);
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
    return HeadlessFixture::open_window(std::move(options));
  }

  platform::WebviewWindow open_window(const std::string& label) {
    return HeadlessFixture::open_window(label, std::string(kSiteOrigin) + "/mdt/" + label + "?shell=desktop");
  }

  std::shared_ptr<std::vector<std::string>> navigations = std::make_shared<std::vector<std::string>>();
};

namespace {
using test_support::PrintTo;
}  // namespace

}  // namespace links_test
