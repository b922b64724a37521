// Window queries and the window actions pages may take. Every command acts on the window
// named by "label", else on the calling one.
#include <algorithm>

#include "platform/modules/module.h"

namespace platform::modules {

namespace {

Json monitor_json(const Monitor& m) {
  return Json{
      {"name", m.name ? Json(*m.name) : Json(nullptr)},
      {"size", {{"width", m.size.width}, {"height", m.size.height}}},
      {"position", {{"x", m.position.x}, {"y", m.position.y}}},
      {"workArea",
       {{"size", {{"width", m.work_area_size.width}, {"height", m.work_area_size.height}}},
        {"position", {{"x", m.work_area_position.x}, {"y", m.work_area_position.y}}}}},
      {"scaleFactor", m.scale_factor},
  };
}

Result<std::optional<Monitor>> primary(const CommandCall& call) { return call.window.app_handle().primary_monitor(); }

Json optional_monitor(const std::optional<Monitor>& m) { return m ? monitor_json(*m) : Json(nullptr); }

// A query of the named window through the native window.
template <class T>
Body query(std::function<Result<T>(NativeWindow&)> fn, std::function<Json(const T&)> to_json) {
  return [fn, to_json](const CommandCall& call) -> Result<Json> {
    MODULES_TRY(window, target_window(call));
    MODULES_TRY(value, native_query<T>(window, fn));
    return to_json(value);
  };
}

Json as_json_bool(const bool& b) { return Json(b); }

Body bool_query(Result<bool> (NativeWindow::*fn)()) {
  return query<bool>([fn](NativeWindow& w) { return (w.*fn)(); }, as_json_bool);
}

// Settings the window was built with; no granted command changes them.
Body option_query(bool WindowFlags::*field) {
  return [field](const CommandCall& call) -> Result<Json> {
    MODULES_TRY(window, target_window(call));
    return Json(Internals::state(window)->options.flags.*field);
  };
}

Body size_query(LogicalSize (NativeWindow::*fn)()) {
  return query<LogicalSize>([fn](NativeWindow& w) -> Result<LogicalSize> { return (w.*fn)(); }, size_json);
}

Body position_query(LogicalPosition (NativeWindow::*fn)()) {
  return query<LogicalPosition>([fn](NativeWindow& w) -> Result<LogicalPosition> { return (w.*fn)(); },
                                position_json);
}

Body action(Status (WebviewWindow::*fn)() const) {
  return [fn](const CommandCall& call) -> Result<Json> {
    MODULES_TRY(window, target_window(call));
    MODULES_CHECK((window.*fn)());
    return Json(nullptr);
  };
}

Result<Json> set_ignore_cursor_events(const CommandCall& call) {
  MODULES_TRY(ignore, bool_arg(call, "ignore"));
  MODULES_TRY(window, target_window(call));
  MODULES_CHECK(window.set_ignore_cursor_events(ignore));
  return Json(nullptr);
}

// The drag regions' double click; a window that may not be maximized stays as it is.
Result<Json> internal_toggle_maximize(const CommandCall& call) {
  MODULES_TRY(window, target_window(call));
  const auto& flags = Internals::state(window)->options.flags;
  if (flags.maximizable && flags.resizable) MODULES_CHECK(native_action(window, [](NativeWindow& w) { w.toggle_maximize(); }));
  return Json(nullptr);
}

Result<Json> get_all_windows(const CommandCall& call) {
  std::vector<std::string> labels;
  for (auto& [label, window] : call.window.app_handle().webview_windows()) labels.push_back(label);
  std::sort(labels.begin(), labels.end());
  return Json(labels);
}

Result<Json> monitor_from_point(const CommandCall& call) {
  MODULES_TRY(x, number_arg(call, "x"));
  MODULES_TRY(y, number_arg(call, "y"));
  MODULES_TRY(monitor, primary(call));
  if (!monitor) return Json(nullptr);
  const auto& m = *monitor;
  bool inside = x >= m.position.x && y >= m.position.y && x < double(m.position.x) + m.size.width &&
                y < double(m.position.y) + m.size.height;
  return inside ? monitor_json(m) : Json(nullptr);
}

Result<Json> cursor_position(const CommandCall& call) {
  auto core = core_of(call.window);
  if (!core) return Error::failed_to_send();
  MODULES_TRY(p, core->call_main<PhysicalPosition>([core] { return core->backend().cursor_position(); }));
  return Json{{"x", p.x}, {"y", p.y}};
}

}  // namespace

std::vector<CommandRow> window_commands() {
  // The platform knows only the primary monitor, so it is every window's monitor too.
  Body available_monitors = [](const CommandCall& call) -> Result<Json> {
    MODULES_TRY(monitor, primary(call));
    return monitor ? Json::array({monitor_json(*monitor)}) : Json::array();
  };
  Body primary_monitor = [](const CommandCall& call) -> Result<Json> {
    MODULES_TRY(monitor, primary(call));
    return optional_monitor(monitor);
  };
  Body current_monitor = [primary_monitor](const CommandCall& call) -> Result<Json> {
    MODULES_TRY(window, target_window(call));
    (void)window;
    return primary_monitor(call);
  };
  return {
      {"plugin:window|available_monitors", Runs::Main, available_monitors},
      {"plugin:window|close", Runs::Main, action(&WebviewWindow::close)},
      {"plugin:window|current_monitor", Runs::Main, current_monitor},
      {"plugin:window|cursor_position", Runs::Main, cursor_position},
      {"plugin:window|get_all_windows", Runs::Main, get_all_windows},
      {"plugin:window|inner_position", Runs::Main, position_query(&NativeWindow::inner_position)},
      {"plugin:window|inner_size", Runs::Main, size_query(&NativeWindow::inner_size)},
      {"plugin:window|internal_toggle_maximize", Runs::Main, internal_toggle_maximize},
      {"plugin:window|is_always_on_top", Runs::Main, option_query(&WindowFlags::always_on_top)},
      {"plugin:window|is_closable", Runs::Main, option_query(&WindowFlags::closable)},
      {"plugin:window|is_decorated", Runs::Main, option_query(&WindowFlags::decorations)},
      // No granted command and no shell call disables a window.
      {"plugin:window|is_enabled", Runs::Main,
       [](const CommandCall& call) -> Result<Json> {
         MODULES_TRY(window, target_window(call));
         (void)window;
         return Json(true);
       }},
      {"plugin:window|is_focused", Runs::Main, bool_query(&NativeWindow::is_focused)},
      {"plugin:window|is_fullscreen", Runs::Main, bool_query(&NativeWindow::is_fullscreen)},
      {"plugin:window|is_maximizable", Runs::Main, option_query(&WindowFlags::maximizable)},
      {"plugin:window|is_maximized", Runs::Main, bool_query(&NativeWindow::is_maximized)},
      {"plugin:window|is_minimizable", Runs::Main, option_query(&WindowFlags::minimizable)},
      {"plugin:window|is_minimized", Runs::Main, bool_query(&NativeWindow::is_minimized)},
      {"plugin:window|is_resizable", Runs::Main, option_query(&WindowFlags::resizable)},
      {"plugin:window|is_visible", Runs::Main, bool_query(&NativeWindow::is_visible)},
      {"plugin:window|monitor_from_point", Runs::Main, monitor_from_point},
      {"plugin:window|outer_position", Runs::Main, position_query(&NativeWindow::outer_position)},
      {"plugin:window|outer_size", Runs::Main, size_query(&NativeWindow::outer_size)},
      {"plugin:window|primary_monitor", Runs::Main, primary_monitor},
      {"plugin:window|scale_factor", Runs::Main,
       query<double>([](NativeWindow& w) -> Result<double> { return w.scale_factor(); },
                     [](const double& f) { return Json(f); })},
      {"plugin:window|set_focus", Runs::Main, action(&WebviewWindow::set_focus)},
      {"plugin:window|set_ignore_cursor_events", Runs::Main, set_ignore_cursor_events},
      {"plugin:window|show", Runs::Main, action(&WebviewWindow::show)},
      {"plugin:window|start_dragging", Runs::Main, action(&WebviewWindow::start_dragging)},
      {"plugin:window|theme", Runs::Main,
       query<std::optional<std::string>>(
           [](NativeWindow& w) -> Result<std::optional<std::string>> { return w.theme(); },
           [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); })},
      {"plugin:window|title", Runs::Main,
       query<std::string>([](NativeWindow& w) -> Result<std::string> { return w.title(); },
                          [](const std::string& t) { return Json(t); })},
      {"plugin:window|unminimize", Runs::Main, action(&WebviewWindow::unminimize)},
  };
}

}  // namespace platform::modules
