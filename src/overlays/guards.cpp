// The overlays' navigation guards and the MDT device overlay's focus class.
#include <string>
#include <variant>

#include "core/navigation.h"
#include "overlays/guards.h"
#include "platform/diag.h"

namespace overlays {

namespace {

// Each item of a query or fragment keeps its name; sign-in codes and tokens travel in the values.
std::string masked_items(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('&', start);
    std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!item.empty()) {
      std::size_t eq = item.find('=');
      if (eq == std::string::npos) out += "***";
      else out += item.substr(0, eq + 1) + (eq + 1 < item.size() ? "***" : "");
    }
    if (end == std::string::npos) break;
    out += '&';
    start = end + 1;
  }
  return out;
}

bool logged_decision(const char* tag, bool allowed, const url::Url& target) {
  platform::diag::eprintln(std::string(tag) + " nav " + log_safe_url(target) + " -> allowed=" +
                           (allowed ? "true" : "false"));
  return allowed;
}

}  // namespace

std::string log_safe_url(const url::Url& address) {
  std::string out = address.protocol();
  if (!std::holds_alternative<url::HostNone>(address.host())) {
    out += "//";
    if (address.has_credentials()) {
      if (!address.username().empty()) out += "***";
      if (!address.password().empty()) out += ":***";
      out += "@";
    }
    out += address.host_port();
  } else if (address.pathname().rfind("//", 0) == 0) {
    // As the parser writes it: without the "/." a path would read as a host.
    out += "/.";
  }
  out += address.pathname();
  if (address.query()) out += "?" + masked_items(*address.query());
  if (address.fragment()) out += "#" + masked_items(*address.fragment());
  return out;
}

bool guard_overlay_navigation(const platform::AppHandle&, const url::Url& site_origin, const url::Url& target) {
  return core::desktop_navigation_allowed(target, site_origin);
}

bool guard_mini_mdt_overlay_navigation(const platform::AppHandle&, const url::Url& site_origin,
                                       const url::Url& target) {
  return logged_decision("[corvelind-overlay]", core::desktop_navigation_allowed(target, site_origin), target);
}

bool guard_mdt_device_overlay_navigation(const platform::AppHandle&, const url::Url& site_origin,
                                         const url::Url& target) {
  return logged_decision("[corvelind-mdt-device]", core::mdt_device_overlay_navigation_allowed(target, site_origin),
                         target);
}

std::string mdt_device_overlay_active_script(bool active) {
  return std::string("try{document.documentElement.classList.toggle(\"") + MDT_DEVICE_OVERLAY_ACTIVE_CLASS + "\", " +
         (active ? "true" : "false") + ");}catch(e){}";
}

void sync_mdt_device_overlay_active(const platform::WebviewWindow& window, bool active) {
  (void)window.eval(mdt_device_overlay_active_script(active));
}

void attach_mdt_device_overlay_idle(const platform::AppHandle& app, const platform::WebviewWindow& window) {
  // Weak: the handler lives inside the window it follows.
  platform::WeakWebviewWindow followed = window.weak();
  auto handler = [followed](const platform::WindowEvent& event) {
    if (event.kind != platform::WindowEventKind::Focused) return;
    if (auto alive = followed.lock()) sync_mdt_device_overlay_active(*alive, event.focused);
  };
  // Through the loop, so that no focus change overtakes the class set at creation.
  (void)app.run_on_main_thread([window, handler] { window.on_window_event(handler); });
}

}  // namespace overlays
