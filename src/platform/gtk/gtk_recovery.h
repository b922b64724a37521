// A window's page that comes back by itself: after its web process ended, and after a
// top-frame load that failed for the network, unless that load sent a form. The rules are
// plain functions and a small budget; PageRecovery applies them to one web view.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "platform/gtk/gtk_recovery_list.h"

namespace platform::gtk {

using RecoveryClock = std::chrono::steady_clock;

// Why a top-frame load failed, as far as trying it again goes.
enum class LoadFailure {
  Network,      // no route, no name, refused, reset, timed out: tried again, but not a form
  Certificate,  // the site's TLS certificate was not accepted
  Stopped,      // the page, or a newer load, stopped it
  Refused,      // a policy decision said no
  Other,
};
LoadFailure classify_load_failure(const GError& error);

// The wait before the next try after `failures` failed tries in a row: 1 s, doubling, at most 30 s.
std::chrono::milliseconds retry_delay(int failures);

// Reloads of a page whose web process keeps ending: at most kReloads within kPeriod, and
// once past that none until the user launches the shell again.
class ReloadBudget {
 public:
  static constexpr std::size_t kReloads = 3;
  static constexpr std::chrono::seconds kPeriod{60};
  // Whether the page is loaded again now; a yes is counted.
  bool take(RecoveryClock::time_point now);
  // The user launched the shell again: the count starts anew.
  void renew();

 private:
  std::deque<RecoveryClock::time_point> recent_;
  bool spent_ = false;
};

// What a window loads after its web process ended: the address it showed if that is of its
// own page's origin and no form's answer, else its own page.
std::string reload_address(const std::string& shown, const std::string& own, bool shown_form);

// One window's recovery. Main thread only; it loads nothing once detached, which the window
// does before it goes.
class PageRecovery {
 public:
  // `own` is the window's own page; `open` says whether the window may still load anything.
  PageRecovery(RecoveryList& recoveries, WebKitWebView* view, std::string label, std::string own,
               std::function<bool()> open);
  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  void detach();
  // The window's page moved to a new view, with a web process of its own.
  void moved_to(WebKitWebView* view) { view_ = view; }

  // What the view reports.
  void process_ended(WebKitWebProcessTerminationReason reason, const std::string& shown);
  // `form`: the load sent a form (a method other than GET or HEAD), which is never sent again
  // by itself: the server may have acted on it before the connection dropped.
  void load_failed(WebKitLoadEvent event, const std::string& uri, const GError& error, bool form);
  // `form`: the document is a form's answer, which a reload would ask for as a GET.
  void committed(const std::string& uri, bool form);
  // The shell sent the window to an address of its own: what was pending is dropped.
  void load_asked();

  // What the backend reports: a second launch, and the system's network coming back.
  void user_launched();
  void network_back();

 private:
  void reload();
  void retry();
  void stop_retrying();
  static void remove(guint& source);
  // Runs `Run` once from the main loop, after delay_ms or when idle, in place of what `Source` held.
  template <guint PageRecovery::*Source, void (PageRecovery::*Run)()>
  void later(guint delay_ms);

  RecoveryList& recoveries_;
  WebKitWebView* view_;
  std::string label_;
  std::string own_;
  std::function<bool()> open_;

  ReloadBudget budget_;
  bool gone_ = false;          // the page's process ended and no reload has started since
  std::string reload_target_;
  bool shown_form_ = false;    // the committed document is a form's answer
  guint reload_timer_ = 0;

  bool failing_ = false;       // a failed load is tried again until a load commits
  std::string retry_target_;
  std::string error_page_;     // the failed address, whose engine page has yet to commit
  int failures_ = 0;
  guint retry_timer_ = 0;
};

}  // namespace platform::gtk
