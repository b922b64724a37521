// The overlays' navigation guards and the MDT device overlay's focus class.
#include <string>

#include "core/navigation.h"
#include "overlays/guards.h"
#include "platform/diag.h"

namespace overlays {

namespace {

bool logged_decision(const char* tag, bool allowed, const url::Url& target) {
  platform::diag::eprintln(std::string(tag) + " nav " + platform::diag::loggable_address(target) + " -> allowed=" +
                           (allowed ? "true" : "false"));
  return allowed;
}

}  // namespace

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
