// A window's page that comes back by itself: after its web process ended, and after a
// top-frame load that failed for the network or found the site down, unless that load sent a
// form. The rules are plain functions and a small budget; PageRecovery applies them to the
// window's view, whichever it shows.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/gtk/gtk_recovery_list.h"

namespace platform::gtk {

using RecoveryClock = std::chrono::steady_clock;

class TopFrameLoads;

// Why a top-frame load failed, as far as trying it again goes.
enum class LoadFailure {
  Network,      // no route, no name, refused, reset, timed out, the engine's internal error
                // at the load's start: tried again, but not a form
  NetworkProcessEnded,  // the engine's network process ended under it, whatever the engine said:
                        // tried again, also once its document committed, but not a form
  SiteDown,     // the window's own site answered 502, 503 or 504: tried again, but not a form
  Certificate,  // the site's TLS certificate was not accepted
  Stopped,      // the page, or a newer load, stopped it
  Refused,      // a policy decision said no
  Other,
};
LoadFailure classify_load_failure(const GError& error);

// A top-frame load that failed, as the window's loads report it.
struct LoadFault {
  std::string uri;
  LoadFailure kind = LoadFailure::Other;
  bool form = false;      // it sent a form (a method other than GET or HEAD)
  bool at_start = true;   // before its document committed
  std::string why;        // the engine's message, or the site's status
  std::optional<std::chrono::seconds> retry_after;  // the wait the site asked for
};

// The wait before the next try after `failures` failed tries in a row: 1 s, doubling, at most
// 30 s; the wait the site asked for when that is longer, at most 30 s too.
std::chrono::milliseconds retry_delay(int failures, std::optional<std::chrono::seconds> asked = std::nullopt);
// The wait a Retry-After value asks for, in seconds or until an HTTP date (at `now`, in Unix
// seconds); none for text of neither form.
std::optional<std::chrono::seconds> retry_after(const std::string& value, std::int64_t now);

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
// does before it goes. What it knows of the shown document it asks the window's loads.
class PageRecovery {
 public:
  // `own` is the window's own page; `load` sends the view the window shows to an address, as
  // any load of the page's is asked; `open` says whether the window may still load anything.
  PageRecovery(RecoveryList& recoveries, const TopFrameLoads& loads, std::string label, std::string own,
               std::function<void(const std::string&)> load, std::function<bool()> open);
  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  void detach();

  // What the view reports.
  void process_ended(WebKitWebProcessTerminationReason reason, const std::string& shown);
  // A form's load is never sent again by itself: the server may have acted on it before the
  // connection dropped, or before it answered that it was down.
  void load_failed(const LoadFault& fault);
  // `error_page`: the document is the page of the failure last reported, which stands.
  void committed(bool error_page);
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
  const TopFrameLoads& loads_;
  std::string label_;
  std::string own_;
  std::function<void(const std::string&)> load_;
  std::function<bool()> open_;
  bool detached_ = false;

  ReloadBudget budget_;
  bool gone_ = false;          // the page's process ended and no reload has started since
  std::string reload_target_;
  guint reload_timer_ = 0;

  bool failing_ = false;       // a failed load is tried again until a load commits
  std::string retry_target_;
  int failures_ = 0;
  int waits_for_page_ = 0;  // for the failure's page, before this try
  guint retry_timer_ = 0;
};

}  // namespace platform::gtk
