// Pages that come back by themselves: reloads after a web process ended, tries again after
// a load failed for the network (a form's load is not tried again).
#include "platform/gtk/gtk_recovery.h"

#include <algorithm>

#include "platform/diag.h"
#include "platform/gtk/gtk_addresses.h"
#include "platform/machinery/bridge.h"

namespace platform::gtk {

LoadFailure classify_load_failure(const GError& error) {
  if (error.domain == G_IO_ERROR) {
    switch (error.code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_CONNECTION_CLOSED:  // reset by the peer, or a broken pipe
      case G_IO_ERROR_NOT_CONNECTED:
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_HOST_NOT_FOUND:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return LoadFailure::Network;
      case G_IO_ERROR_CANCELLED:
        return LoadFailure::Stopped;
      default:
        return LoadFailure::Other;
    }
  }
  if (error.domain == G_RESOLVER_ERROR)
    return error.code == G_RESOLVER_ERROR_INTERNAL ? LoadFailure::Other : LoadFailure::Network;
  if (error.domain == G_TLS_ERROR) return LoadFailure::Certificate;
  if (error.domain == WEBKIT_POLICY_ERROR) return LoadFailure::Refused;
  if (error.domain == WEBKIT_NETWORK_ERROR) {
    if (error.code == WEBKIT_NETWORK_ERROR_CANCELLED) return LoadFailure::Stopped;
    if (error.code == WEBKIT_NETWORK_ERROR_TRANSPORT) return LoadFailure::Network;
  }
  return LoadFailure::Other;
}

std::chrono::milliseconds retry_delay(int failures) {
  constexpr std::chrono::milliseconds first{1000}, longest{30000};
  auto delay = first;
  for (int i = 1; i < failures && delay < longest; ++i) delay *= 2;
  return std::min(delay, longest);
}

bool ReloadBudget::take(RecoveryClock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= kPeriod) recent_.pop_front();
  if (recent_.size() >= kReloads) spent_ = true;
  if (spent_) return false;
  recent_.push_back(now);
  return true;
}

void ReloadBudget::renew() {
  recent_.clear();
  spent_ = false;
}

std::string reload_address(const std::string& shown, const std::string& own, bool shown_form) {
  return !shown_form && !shown.empty() && same_origin(shown, own) ? shown : own;
}

// ---- one window ----

namespace {

const char* why_it_ended(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it ran out of memory";
    default:
      return "it was ended";
  }
}

}  // namespace

PageRecovery::PageRecovery(RecoveryList& recoveries, WebKitWebView* view, std::string label, std::string own,
                           std::function<bool()> open)
    : recoveries_(recoveries), view_(view), label_(std::move(label)), own_(std::move(own)), open_(std::move(open)) {
  recoveries_.add(this);
}

PageRecovery::~PageRecovery() {
  detach();
  recoveries_.remove(this);
}

void PageRecovery::remove(guint& source) {
  if (source) g_source_remove(source);
  source = 0;
}

template <guint PageRecovery::*Source, void (PageRecovery::*Run)()>
void PageRecovery::later(guint delay_ms) {
  remove(this->*Source);
  auto fire = [](gpointer self) -> gboolean {
    auto* recovery = static_cast<PageRecovery*>(self);
    recovery->*Source = 0;
    (recovery->*Run)();
    return G_SOURCE_REMOVE;
  };
  this->*Source = delay_ms ? g_timeout_add(delay_ms, fire, this) : g_idle_add(fire, this);
}

void PageRecovery::detach() {
  view_ = nullptr;
  remove(reload_timer_);
  remove(retry_timer_);
}

void PageRecovery::process_ended(WebKitWebProcessTerminationReason reason, const std::string& shown) {
  if (!view_) return;
  std::string line = "[platform] window `" + label_ + "`: the page's web process stopped (" +
                     why_it_ended(reason) + "): " + loggable_address(shown.empty() ? own_ : shown);
  // The engine ends a process on its own only when asked to through its API, which this
  // backend never does: such an end is no loss to recover from.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    diag::eprintln(line);
    return;
  }
  stop_retrying();
  gone_ = true;
  reload_target_ = reload_address(shown, own_, shown_form_);
  if (!budget_.take(RecoveryClock::now())) {
    diag::eprintln(line + "; it ended too often to be loaded again before the next launch");
    return;
  }
  diag::eprintln(line);
  // Out of the engine's signal; the new process starts with the load.
  later<&PageRecovery::reload_timer_, &PageRecovery::reload>(0);
}

void PageRecovery::reload() {
  if (!view_ || !gone_ || !open_()) return;
  gone_ = false;
  diag::eprintln("[platform] window `" + label_ + "`: its page is loaded again: " + loggable_address(reload_target_));
  // Asked of the navigation handler as any load is.
  webkit_web_view_load_uri(view_, reload_target_.c_str());
}

void PageRecovery::load_failed(WebKitLoadEvent event, const std::string& uri, const GError& error, bool form) {
  if (!view_) return;
  LoadFailure kind = classify_load_failure(error);
  // The engine's page for a failure that is being tried again, or a try superseded by the
  // next one: neither ends the tries.
  if (kind == LoadFailure::Stopped && failing_) return;
  // A load that failed after its document committed has shown its page.
  if (kind != LoadFailure::Network || event != WEBKIT_LOAD_STARTED) {
    stop_retrying();
    return;
  }
  // The engine's message may carry text of the network's (a name from an answer).
  const std::string cannot = "[platform] window `" + label_ + "`: the page cannot be reached (" +
                             diag::escaped_for_log(error.message) + "): " + loggable_address(uri);
  if (form) {
    stop_retrying();  // the engine's page stays
    diag::eprintln(cannot + "; the form is not sent again by itself");
    return;
  }
  if (!failing_ || uri != retry_target_) {
    diag::eprintln(cannot + "; it is tried again until it loads");
    failing_ = true;
    failures_ = 0;
    retry_target_ = uri;
  }
  error_page_ = uri;
  later<&PageRecovery::retry_timer_, &PageRecovery::retry>(guint(retry_delay(++failures_).count()));
}

void PageRecovery::retry() {
  if (!view_ || !failing_ || !open_()) return;
  remove(retry_timer_);
  // The engine's page for the last failure is in already, or superseded by this load.
  error_page_.clear();
  webkit_web_view_load_uri(view_, retry_target_.c_str());
}

void PageRecovery::committed(const std::string& uri, bool form) {
  shown_form_ = form;
  if (!error_page_.empty() && without_fragment(uri) == without_fragment(error_page_)) {
    error_page_.clear();  // the engine's page that says why
    return;
  }
  stop_retrying();
}

void PageRecovery::load_asked() {
  stop_retrying();
  gone_ = false;
  remove(reload_timer_);
}

void PageRecovery::stop_retrying() {
  failing_ = false;
  failures_ = 0;
  retry_target_.clear();
  error_page_.clear();
  remove(retry_timer_);
}

void PageRecovery::user_launched() {
  budget_.renew();
  if (gone_) {
    remove(reload_timer_);
    reload();
  } else if (failing_) {
    // Also when a try is on its way: begun before the launch, it is not the one asked for,
    // and if it fails the next one is up to the longest wait away. The new load stops it.
    retry();
  }
}

void PageRecovery::network_back() {
  if (!failing_ || !retry_timer_) return;
  failures_ = 0;  // the back-off starts anew with the network
  retry();
}

}  // namespace platform::gtk
