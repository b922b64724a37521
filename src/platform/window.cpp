// The handle of one web view window over the shared machinery.
#include "platform/window.h"

#include "platform/machinery/core.h"

namespace platform {

WebviewWindow::WebviewWindow(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}
const std::string& WebviewWindow::label() const { return state_->label; }

namespace {
std::shared_ptr<AppCore> core_of(const std::shared_ptr<WindowState>& s) { return s->core.lock(); }
}  // namespace

AppHandle WebviewWindow::app_handle() const { return AppHandle(core_of(state_)); }

#define WINDOW_ACTION(body)                                 \
  auto core = core_of(state_);                              \
  if (!core) return Error::failed_to_send();                \
  return core->window_action(state_, [=](NativeWindow& w) { body; })

Status WebviewWindow::show() const { WINDOW_ACTION(w.show()); }
Status WebviewWindow::hide() const { WINDOW_ACTION(w.hide()); }
Status WebviewWindow::unminimize() const { WINDOW_ACTION(w.unminimize()); }
Status WebviewWindow::set_focus() const { WINDOW_ACTION(w.focus()); }
Status WebviewWindow::set_size(LogicalSize size) const { WINDOW_ACTION(w.set_size(size)); }
Status WebviewWindow::set_min_size(std::optional<LogicalSize> size) const { WINDOW_ACTION(w.set_min_size(size)); }
Status WebviewWindow::set_max_size(std::optional<LogicalSize> size) const { WINDOW_ACTION(w.set_max_size(size)); }
Status WebviewWindow::set_position(LogicalPosition p) const { WINDOW_ACTION(w.set_position(p)); }
Status WebviewWindow::set_ignore_cursor_events(bool ignore) const { WINDOW_ACTION(w.set_ignore_cursor_events(ignore)); }
Status WebviewWindow::start_dragging() const { WINDOW_ACTION(w.start_dragging()); }
Status WebviewWindow::eval(const std::string& script) const { return eval_with_callback(script, nullptr); }
Status WebviewWindow::eval_with_callback(const std::string& script,
                                         std::function<void(const std::string&)> callback) const {
  auto core = core_of(state_);
  if (!core) return Error::failed_to_send();
  auto state = state_;
  if (core->backend().is_main_thread()) {
    if (!state->native || state->destroyed.load()) return {};
    return state->native->eval(script, std::move(callback));
  }
  return core->queue([state, script, callback = std::move(callback)]() mutable {
    if (state->native && !state->destroyed.load()) (void)state->native->eval(script, std::move(callback));
  });
}
Status WebviewWindow::with_webview(std::function<void(NativeWebview&)> closure) const {
  WINDOW_ACTION(closure(w.webview()));
}
#undef WINDOW_ACTION

Status WebviewWindow::navigate(const std::string& url) const {
  auto core = core_of(state_);
  if (!core) return Error::failed_to_send();
  return core->navigate(state_, url);
}
Status WebviewWindow::close() const {
  auto core = core_of(state_);
  if (!core) return Error::failed_to_send();
  return core->request_close(state_);
}
Status WebviewWindow::destroy() const {
  auto core = core_of(state_);
  if (!core) return Error::failed_to_send();
  return core->request_destroy(state_);
}

namespace {
template <class T>
Result<T> query(const std::shared_ptr<WindowState>& state, std::function<Result<T>(NativeWindow&)> fn) {
  auto core = core_of(state);
  if (!core) return Error::failed_to_send();
  return core->call_main<T>([state, fn]() -> Result<T> {
    if (!state->native || state->destroyed.load())
      return Error{ErrorKind::WindowNotFound, "window not found"};
    return fn(*state->native);
  });
}
}  // namespace

Result<bool> WebviewWindow::is_visible() const { return query<bool>(state_, [](NativeWindow& w) { return w.is_visible(); }); }
Result<bool> WebviewWindow::is_focused() const { return query<bool>(state_, [](NativeWindow& w) { return w.is_focused(); }); }
Result<bool> WebviewWindow::is_minimized() const { return query<bool>(state_, [](NativeWindow& w) { return w.is_minimized(); }); }
Result<std::string> WebviewWindow::url() const { return query<std::string>(state_, [](NativeWindow& w) { return w.url(); }); }
Result<LogicalSize> WebviewWindow::inner_size() const { return query<LogicalSize>(state_, [](NativeWindow& w) { return w.inner_size(); }); }
Result<LogicalPosition> WebviewWindow::outer_position() const {
  return query<LogicalPosition>(state_, [](NativeWindow& w) { return w.outer_position(); });
}
Result<double> WebviewWindow::scale_factor() const { return query<double>(state_, [](NativeWindow& w) { return w.scale_factor(); }); }
Result<std::string> WebviewWindow::title() const { return query<std::string>(state_, [](NativeWindow& w) { return w.title(); }); }

WeakWebviewWindow WebviewWindow::weak() const {
  WeakWebviewWindow weak;
  weak.state_ = state_;
  return weak;
}

std::optional<WebviewWindow> WeakWebviewWindow::lock() const {
  auto state = state_.lock();
  if (!state) return std::nullopt;
  return WebviewWindow(std::move(state));
}

void WebviewWindow::on_window_event(WindowEventHandler handler) const {
  std::lock_guard lock(state_->handlers_mutex);
  state_->handlers.push_back(std::move(handler));
}

}  // namespace platform
