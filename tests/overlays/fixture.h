// The overlay tests over the shared headless fixture: the dispatcher installed, the site
// origin set, a stand-in main window, and helpers that read the journal window by window.
#pragma once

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
#include "overlays/families.h"
#include "overlays/guards.h"
#include "overlays/overlays.h"
#include "overlays/windows.h"
#include "support/headless_fixture.h"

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

using Create = platform::Result<bool> (*)(const platform::AppHandle&);

// The command that builds each window of the table, by the window's label.
struct Creator {
  const char* label;
  Create create;
};

inline const Creator kCreators[] = {
    {overlays::labels::GPS_HUD.text, overlays::ensure_gps_hud_overlay},
    {overlays::labels::SIGNAL_HUD.text, overlays::ensure_signal_hud_overlay},
    {overlays::labels::BODYCAM_HUD.text, overlays::ensure_bodycam_hud_overlay},
    {overlays::labels::DISPATCH_HUD.text, overlays::ensure_dispatch_hud_overlay},
    {overlays::labels::LOCATION_HUD.text, overlays::ensure_location_hud_overlay},
    {overlays::labels::RADIO_PRESENCE_HUD.text,
     [](const platform::AppHandle& a) { return overlays::ensure_radio_presence_hud_overlay(a, {}); }},
    {overlays::labels::RADIO_OVERLAY.text, overlays::toggle_radio_overlay},
    {overlays::labels::PHONE_OVERLAY.text, overlays::toggle_phone_overlay},
    {overlays::labels::MDT_DEVICE_OVERLAY.text, overlays::toggle_mdt_device_overlay},
    {overlays::labels::MINI_MDT_OVERLAY.text, overlays::toggle_mini_mdt_overlay},
    {overlays::labels::TESSOR_LENS_OVERLAY.text, overlays::toggle_tessor_lens_overlay},
};

// The creator of a label of the table; null for a label outside it.
inline Create creator_of(const std::string& label) {
  for (const auto& k : kCreators)
    if (label == k.label) return k.create;
  return nullptr;
}

class OverlayTest : public test_support::HeadlessFixture {
 protected:
  void SetUp() override {
    HeadlessFixture::SetUp();
    ASSERT_TRUE(start(platform::Builder().invoke_handler(core::handle_shell_command),
                      test_support::admit_all_context("app.corvelind.overlay-tests"))
                    .valid());
    if (prime_site()) {
      ::setenv(core::kSiteOriginEnvVar, test_site().c_str(), 1);
      core::prime_site_origin_cache(handle);
      ::unsetenv(core::kSiteOriginEnvVar);
    }
    // A stand-in for the main window, the page that calls the commands.
    ASSERT_TRUE(open_window("main", site_page("/select-department")).valid());
    monitor(1920, 1080, 1);
    backend->clear_journal();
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
  bool exists(const std::string& label) const {
    return overlays::find_labeled_webview_window(handle, label).has_value();
  }
  std::size_t windows_labelled(const std::string& label) const {
    auto all = handle.webview_windows();
    return std::size_t(std::count_if(all.begin(), all.end(), [&](auto& e) { return e.second.label() == label; }));
  }
  platform::WebviewWindow open_plain(const std::string& label) { return open_window(label, site_page("/mdt")); }
  // A call through the bridge from the main page, answered from its task.
  std::optional<platform::Answer> page_call(const std::string& command, platform::Json args = platform::Json::object()) {
    return backend->page_call_wait("main", site_origin_text(), command, std::move(args));
  }
};

}  // namespace overlays_test
