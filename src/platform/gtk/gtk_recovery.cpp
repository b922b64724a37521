// Pages that come back by themselves: reloads after a web process ended, tries again after
// a load failed for the network or found the site down (a form's load is not tried again).
#include "platform/gtk/gtk_recovery.h"

#include <algorithm>
#include <cctype>

#include "platform/diag.h"
#include "platform/gtk/gtk_addresses.h"
#include "platform/gtk/gtk_navigation.h"
#include "platform/gtk/gtk_owned.h"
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
  // The engine's own error for a load whose network process ended under it.
  constexpr int kEngineInternal = 300;
  if (error.domain == g_quark_from_static_string("WebKitErrorDomain") && error.code == kEngineInternal)
    return LoadFailure::Network;
  return LoadFailure::Other;
}

std::chrono::milliseconds retry_delay(int failures, std::optional<std::chrono::seconds> asked) {
  constexpr std::chrono::milliseconds first{1000}, longest{30000};
  auto delay = first;
  for (int i = 1; i < failures && delay < longest; ++i) delay *= 2;
  delay = std::min(delay, longest);
  // Longer, never shorter: a site that asks for no wait would have every window of every user
  // ask once a second for the whole outage.
  if (asked) delay = std::clamp<std::chrono::milliseconds>(*asked, delay, longest);
  return delay;
}

std::optional<std::chrono::seconds> retry_after(const std::string& value, std::int64_t now) {
  std::string text = value;
  text.erase(0, text.find_first_not_of(" \t"));
  text.erase(text.find_last_not_of(" \t") + 1);
  if (text.empty()) return std::nullopt;
  if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // Past a day it is as good as never; the bounds take it from there.
    constexpr std::size_t kDigits = 6;
    return std::chrono::seconds(text.size() > kDigits ? 999999 : std::stoll(text));
  }
  const DateTimeOwned date(soup_date_time_new_from_http_string(text.c_str()));
  if (!date) return std::nullopt;
  const std::int64_t at = g_date_time_to_unix(date.get());
  return std::chrono::seconds(std::max<std::int64_t>(at - now, 0));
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
  // A blob's document went with the process that made it: asked for again it would be gone.
  const bool loads_again = !shown_form && shown.rfind("blob:", 0) != 0;
  return loads_again && of_origin(shown, document_origin(own)) ? shown : own;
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

PageRecovery::PageRecovery(RecoveryList& recoveries, const TopFrameLoads& loads, std::string label, std::string own,
                           std::function<void(const std::string&)> load, std::function<bool()> open)
    : recoveries_(recoveries),
      loads_(loads),
      label_(std::move(label)),
      own_(std::move(own)),
      load_(std::move(load)),
      open_(std::move(open)) {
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
  detached_ = true;
  remove(reload_timer_);
  remove(retry_timer_);
}

void PageRecovery::process_ended(WebKitWebProcessTerminationReason reason, const std::string& shown) {
  if (detached_) return;
  std::string line = "[platform] window `" + label_ + "`: the page's web process stopped (" +
                     why_it_ended(reason) + "): " + loggable_place(shown.empty() ? own_ : shown);
  // The engine ends a process on its own only when asked to through its API, which this
  // backend never does: such an end is no loss to recover from.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    diag::eprintln(line);
    return;
  }
  stop_retrying();
  gone_ = true;
  reload_target_ = reload_address(shown, own_, loads_.shown_form());
  if (!budget_.take(RecoveryClock::now())) {
    diag::eprintln(line + "; it ended too often to be loaded again before the next launch");
    return;
  }
  diag::eprintln(line);
  // Out of the engine's signal; the new process starts with the load.
  later<&PageRecovery::reload_timer_, &PageRecovery::reload>(0);
}

void PageRecovery::reload() {
  if (detached_ || !gone_ || !open_()) return;
  gone_ = false;
  diag::eprintln("[platform] window `" + label_ + "`: its page is loaded again: " + loggable_place(reload_target_));
  load_(reload_target_);
}

void PageRecovery::load_failed(const LoadFault& fault) {
  if (detached_) return;
  // The engine's page for a failure that is being tried again, or a try superseded by the
  // next one: neither ends the tries.
  if (fault.kind == LoadFailure::Stopped && failing_) return;
  // A load that failed after its document committed has shown its page, unless the end of
  // the engine's network process cut it short.
  const bool again = fault.kind == LoadFailure::SiteDown || fault.kind == LoadFailure::NetworkProcessEnded ||
                     (fault.kind == LoadFailure::Network && fault.at_start);
  if (!again) {
    stop_retrying();
    return;
  }
  // The engine's message may carry text of the network's (a name from an answer).
  const std::string cannot = "[platform] window `" + label_ + "`: " +
                             (fault.kind == LoadFailure::SiteDown ? "the site is down (" : "the page cannot be reached (") +
                             diag::escaped_for_log(fault.why) + "): " + loggable_place(fault.uri);
  if (fault.form) {
    stop_retrying();  // its page stays
    diag::eprintln(cannot + "; the form is not sent again by itself");
    return;
  }
  if (!failing_ || fault.uri != retry_target_) {
    diag::eprintln(cannot + "; it is tried again until it loads");
    failing_ = true;
    failures_ = 0;
    retry_target_ = fault.uri;
  }
  later<&PageRecovery::retry_timer_, &PageRecovery::retry>(guint(retry_delay(++failures_, fault.retry_after).count()));
}

void PageRecovery::retry() {
  if (detached_ || !failing_ || !open_()) return;
  remove(retry_timer_);
  // The engine's page for the failure, when late, would stop the try and then pass for its
  // page: the try waits for it, a while.
  constexpr int kWaitsForThePage = 20;
  constexpr guint kWaitMs = 250;
  if (loads_.awaiting_failure_page() && waits_for_page_ < kWaitsForThePage) {
    ++waits_for_page_;
    later<&PageRecovery::retry_timer_, &PageRecovery::retry>(kWaitMs);
    return;
  }
  waits_for_page_ = 0;
  load_(retry_target_);
}

void PageRecovery::committed(bool error_page) {
  if (!error_page) stop_retrying();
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
  waits_for_page_ = 0;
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
