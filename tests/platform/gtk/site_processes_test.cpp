// The view made ahead for a site's next window, with a real engine: made at idle beside the
// site's view, in its process, and never handed out once that process has ended.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/gtk/gtk_web_context.h"

namespace platform::gtk {
namespace {

// Runs the main loop until `done` holds, for a bounded while; whether it did.
template <class F>
bool run_until(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10000);
  }
  return true;
}

// What is due now, idle sources included.
void run_what_is_due() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

class SiteViews : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  }
};

TEST_F(SiteViews, AViewMadeAheadGoesWithItsProcess) {
  const std::string origin = "http://127.0.0.1:9";
  GOwned<WebKitWebView> site(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())));
  struct Heard {
    bool loaded = false, ended = false;
  } heard;
  g_signal_connect(site.get(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<Heard*>(data)->loaded = true;
                   }),
                   &heard);
  g_signal_connect(site.get(), "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                     static_cast<Heard*>(data)->ended = true;
                   }),
                   &heard);
  webkit_web_view_load_html(site.get(), "<p>the site</p>", (origin + "/").c_str());
  ASSERT_TRUE(run_until([&] { return heard.loaded; })) << "the site's page loads";

  SiteProcesses sites;
  sites.join(origin, site.get());
  sites.make_ready(origin);
  run_what_is_due();
  EXPECT_TRUE(sites.take_ready(origin)) << "made while nothing waits";

  sites.make_ready(origin);
  run_what_is_due();
  webkit_web_view_terminate_web_process(site.get());
  ASSERT_TRUE(run_until([&] { return heard.ended; })) << "the site's process ends";
  run_what_is_due();
  EXPECT_FALSE(sites.take_ready(origin)) << "its page went with the process";
  sites.leave(site.get());
}

}  // namespace
}  // namespace platform::gtk
