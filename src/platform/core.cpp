#include "platform/core.h"

#include <cmath>
#include <stdexcept>

#include "platform/diag.h"
#include "platform/modules/modules.h"
#include "platform/runtime.h"

namespace platform {

namespace {
std::mutex g_factory_mutex;
BackendFactory g_factory;
}  // namespace

void set_default_backend(BackendFactory factory) {
  std::lock_guard lock(g_factory_mutex);
  g_factory = std::move(factory);
}

AppCore::AppCore(std::shared_ptr<Backend> backend, AppContext context, CommandHandler handler,
                 SetupStep setup, std::vector<std::string> args)
    : backend_(std::move(backend)),
      context_(std::move(context)),
      handler_(std::move(handler)),
      setup_(std::move(setup)),
      args_(std::move(args)) {}

Status AppCore::run_on_main(std::function<void()> task) {
  if (backend_->is_main_thread()) {
    task();
    return {};
  }
  return queue(std::move(task));
}

Status AppCore::queue(std::function<void()> task) {
  if (loop_ended_.load() || !backend_->enqueue(std::move(task))) return Error::failed_to_send();
  return {};
}

// ---- windows ----

Status check_icon_pixels(const Image& image) {
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096 ||
      image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return Error{ErrorKind::Image, "invalid icon: its pixels do not match its size"};
  return {};
}

Result<WebviewWindow> AppCore::build_window(WindowOptions options) {
  backend_->before_build(options.label);
  auto state = std::make_shared<WindowState>();
  state->label = options.label;
  state->options = std::move(options);
  state->core = weak_from_this();
  {
    // Registered before build returns, so racing builds of one label give one window.
    std::lock_guard lock(windows_mutex_);
    if (windows_.count(state->label)) return Error::label_taken(state->label);
    windows_[state->label] = state;
  }
  auto unregister = [this, state] {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(state->label);
    if (it != windows_.end() && it->second == state) windows_.erase(it);
  };
  auto make = [this, state, unregister]() -> Status {
    if (state->destroyed.load()) return {};
    auto native = backend_->create_window(state);
    if (!native.ok()) {
      unregister();
      state->destroyed = true;
      return native.error();
    }
    state->native = std::move(native).value();
    // The backend has handed the icon to the window; its pixels (a megabyte at 512 px) are
    // not read again.
    state->options.icon.reset();
    return {};
  };
  if (backend_->is_main_thread()) {
    auto made = make();
    if (!made.ok()) return made.error();
    return WebviewWindow(state);
  }
  // From another thread the window is registered now and made on the loop, ahead of
  // everything posted after it.
  auto posted = queue([make] {
    auto made = make();
    if (!made.ok()) diag::eprintln("[platform] window creation failed: " + made.error().display());
  });
  if (!posted.ok()) {
    unregister();
    return posted.error();
  }
  return WebviewWindow(state);
}

std::optional<WebviewWindow> AppCore::find_window(const std::string& label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return WebviewWindow(it->second);
}

std::vector<std::pair<std::string, WebviewWindow>> AppCore::windows() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::pair<std::string, WebviewWindow>> out;
  out.reserve(windows_.size());
  for (auto& [label, state] : windows_) out.emplace_back(label, WebviewWindow(state));
  return out;
}

Status AppCore::window_action(const std::shared_ptr<WindowState>& w, std::function<void(NativeWindow&)> action) {
  // An action whose window is gone when the loop reaches it does nothing.
  return run_on_main([w, action = std::move(action)] {
    if (w->native && !w->destroyed.load()) action(*w->native);
  });
}

void AppCore::emit_window_event(const std::shared_ptr<WindowState>& w, const WindowEvent& e) {
  std::vector<WindowEventHandler> handlers;
  {
    std::lock_guard lock(w->handlers_mutex);
    handlers = w->handlers;
  }
  for (auto& h : handlers) h(e);
}

bool AppCore::retire(const std::shared_ptr<WindowState>& w) {
  if (w->destroyed.exchange(true)) return false;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(w->label);
    if (it != windows_.end() && it->second == w) windows_.erase(it);
  }
  w->calls.fail_all("the window was closed");
  return true;
}

void AppCore::destroy_now(const std::shared_ptr<WindowState>& w) {
  if (!retire(w)) return;
  if (w->native) {
    w->native->destroy();
    w->native.reset();
  }
  emit_window_event(w, WindowEvent(WindowEventKind::Destroyed, false, nullptr));
}

Status AppCore::request_close(const std::shared_ptr<WindowState>& w) {
  auto self = shared_from_this();
  return queue([self, w] { self->native_close_requested(w); });
}

Status AppCore::request_destroy(const std::shared_ptr<WindowState>& w) {
  auto self = shared_from_this();
  return queue([self, w] { self->destroy_now(w); });
}

Status AppCore::navigate(const std::shared_ptr<WindowState>& w, const std::string& url) {
  auto self = shared_from_this();
  return window_action(w, [self, w, url](NativeWindow& native) {
    if (self->decide_navigation(w, url)) native.load_url(url);
  });
}

void AppCore::native_close_requested(const std::shared_ptr<WindowState>& w) {
  if (w->destroyed.load()) return;
  bool prevented = false;
  emit_window_event(w, WindowEvent(WindowEventKind::CloseRequested, false, &prevented));
  if (!prevented) destroy_now(w);
}

void AppCore::native_focus_changed(const std::shared_ptr<WindowState>& w, bool focused) {
  emit_window_event(w, WindowEvent(WindowEventKind::Focused, focused, nullptr));
}

void AppCore::native_destroyed(const std::shared_ptr<WindowState>& w) {
  if (!retire(w)) return;
  w->native.reset();
  emit_window_event(w, WindowEvent(WindowEventKind::Destroyed, false, nullptr));
}

bool AppCore::decide_navigation(const std::shared_ptr<WindowState>& w, const std::string& url) {
  if (!w->options.on_navigation) return true;
  return w->options.on_navigation(url);
}

bool AppCore::decide_new_window(const std::shared_ptr<WindowState>& w, const std::string& url) {
  if (!w->options.on_new_window) return false;
  return w->options.on_new_window(url);
}

// ---- the bridge ----

void AppCore::page_message(const std::shared_ptr<WindowState>& w, const std::string& text,
                           const ShownDocument& shown, BridgeReply reply) {
  auto call = parse_bridge_message(text);
  if (!call.ok()) {
    reply(false, call.error().display());
    return;
  }
  page_request(w, std::move(call).value(), shown, std::move(reply));
}

void AppCore::page_request(const std::shared_ptr<WindowState>& w, BridgeCall call, const ShownDocument& shown,
                           BridgeReply reply) {
  if (!backend_->is_main_thread()) {
    reply(false, "a bridge call is taken on the main thread only");
    return;
  }
  if (w->destroyed.load()) {
    reply(false, "the window was closed");
    return;
  }
  std::uint64_t id = w->calls.add(call.id, std::move(reply));
  std::weak_ptr<WindowState> weak_window = w;
  std::weak_ptr<AppCore> weak_core = weak_from_this();
  // The answer comes from whichever thread the command ends on; the reply is the main thread's.
  Responder::Deliver deliver = [weak_window, weak_core, id](Answer answer) {
    auto core = weak_core.lock();
    if (!core) return;
    (void)core->run_on_main([weak_window, weak_core, id, answer = std::move(answer)] {
      auto window = weak_window.lock();
      auto owner = weak_core.lock();
      // A window closed since has failed its calls already.
      if (window && owner) (void)owner->answer_page_call(window, id, answer);
    });
  };
  // The caller is the document the top frame shows, never what the message says of itself;
  // a call from a document that is no longer shown is refused.
  if (shown.url.empty() || !in_origin(call.href, shown.origin)) {
    deliver(Answer::reject(not_allowed_text(call.key)));
    return;
  }
  page_invoke(w, shown.url, call.key, std::move(call.args), std::move(deliver));
}

Status AppCore::answer_page_call(const std::shared_ptr<WindowState>& w, std::uint64_t id, const Answer& answer) {
  if (!backend_->is_main_thread())
    return Error{ErrorKind::Other, "a bridge answer is sent from the main thread only"};
  return w->calls.answer(id, answer);
}

void AppCore::page_invoke(const std::shared_ptr<WindowState>& w, const std::string& frame_origin,
                          const std::string& key, CommandArgs args, Responder::Deliver deliver) {
  Responder responder(std::move(deliver));
  AccessRequest request{key, w->label, w->label, frame_origin, is_app_served_url(frame_origin)};
  AccessDecision decision;
  if (context_.authority) decision = context_.authority(request);
  if (!decision.allowed) {
    responder.reject(not_allowed_text(key));
    return;
  }
  CommandCall call{key, WebviewWindow(w), frame_origin, std::move(args), responder, decision.matching_grants};
  if (key.rfind("plugin:", 0) == 0) {
    if (!has_plugin_command(key)) {
      responder.reject(not_found_text(key));
      return;
    }
    invoke_plugin_command(call);
    return;
  }
  if (!handler_ || !handler_(std::move(call))) responder.reject(not_found_text(key));
}

// ---- events ----

ListenerId AppCore::listen(const std::string& event, EventHandler handler, bool page_events_too) {
  std::lock_guard lock(listeners_mutex_);
  ListenerId id = next_listener_++;
  listeners_[id] = Listener{event, std::move(handler), page_events_too};
  return id;
}

void AppCore::unlisten(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

void AppCore::emit(const std::string& event, const Json& payload, bool from_page,
                   std::optional<std::string> target_label, std::optional<std::string> source_label) {
  std::vector<std::pair<ListenerId, EventHandler>> hits;
  {
    std::lock_guard lock(listeners_mutex_);
    for (auto& [id, l] : listeners_) {
      if (l.event != event) continue;
      if (from_page && !l.page_events_too) continue;
      hits.emplace_back(id, l.handler);
    }
  }
  for (auto& [id, h] : hits) {
    Event e{event, payload, id, from_page, source_label};
    h(e);
  }
  // A page hears events only where its window and origin may listen, delivered on the main thread.
  auto self = shared_from_this();
  (void)run_on_main([self, event, payload, target_label] {
    for (auto& [label, window] : self->windows()) {
      if (target_label && *target_label != label) continue;
      auto& state = Internals::state(window);
      if (!state->native || state->destroyed.load() || !self->page_may_listen(state)) continue;
      state->native->emit_to_page(event, payload);
    }
  });
}

bool AppCore::page_may_listen(const std::shared_ptr<WindowState>& w) {
  auto page = w->native->url();
  if (!page.ok() || !context_.authority) return false;
  AccessRequest request{kEventListenKey, w->label, w->label, *page, is_app_served_url(*page)};
  return context_.authority(request).allowed;
}

bool AppCore::page_granted_anything(const std::shared_ptr<WindowState>& w, const std::string& url) {
  if (!context_.authority || url.empty()) return false;
  if (!context_.grants_any_command) return true;
  return context_.grants_any_command(AccessRequest{{}, w->label, w->label, url, is_app_served_url(url)});
}

// ---- lifecycle ----

Result<int> AppCore::run() {
  auto self = shared_from_this();
  auto status = backend_->run_loop([self]() -> Status {
    if (self->setup_) return self->setup_(self->handle());
    return {};
  });
  return finish(status);
}

Status AppCore::start_manual() {
  auto self = shared_from_this();
  return backend_->start_manual([self]() -> Status {
    if (self->setup_) return self->setup_(self->handle());
    return {};
  });
}

Result<int> AppCore::finish(const Status& status) {
  loop_ended_ = true;
  backend_->shutdown_services();
  if (!status.ok()) return status.error();
  return exit_code_.load();
}

void AppCore::request_exit(int code) {
  auto self = shared_from_this();
  auto queued = queue([self, code] {
    self->exit_code_ = code;
    self->backend_->quit(code);
  });
  // With no loop left to carry it out, the exit happens at once.
  if (!queued.ok()) {
    backend_->shutdown_services();
    diag::exit_process(code);
  }
}

// ---- handles ----

const AppContext& AppHandle::context() const { return core_->context(); }
Status AppHandle::run_on_main_thread(std::function<void()> task) const { return core_->run_on_main(std::move(task)); }
bool AppHandle::on_main_thread() const { return core_->backend().is_main_thread(); }
std::optional<WebviewWindow> AppHandle::get_webview_window(const std::string& label) const { return core_->find_window(label); }
std::vector<std::pair<std::string, WebviewWindow>> AppHandle::webview_windows() const { return core_->windows(); }
Result<WebviewWindow> AppHandle::build_window(WindowOptions options) const { return core_->build_window(std::move(options)); }
Status AppHandle::check_window_icon(const Image& icon) const { return core_->backend().check_icon(icon); }
Result<std::optional<Monitor>> AppHandle::primary_monitor() const {
  auto monitor = core_->backend().primary_monitor();
  // Placements divide by the scale factor: a record never carries one that is not a
  // finite number above 0.
  if (monitor.ok() && monitor->has_value() && !((*monitor)->scale_factor > 0 && std::isfinite((*monitor)->scale_factor)))
    (*monitor)->scale_factor = 1.0;
  return monitor;
}
WeakAppHandle AppHandle::weak() const {
  WeakAppHandle weak;
  weak.core_ = core_;
  return weak;
}
std::optional<AppHandle> WeakAppHandle::lock() const {
  auto core = core_.lock();
  if (!core) return std::nullopt;
  return AppHandle(std::move(core));
}
ListenerId AppHandle::listen(const std::string& event, EventHandler handler, bool page_events_too) const {
  return core_->listen(event, std::move(handler), page_events_too);
}
void AppHandle::unlisten(ListenerId id) const { core_->unlisten(id); }
void AppHandle::emit(const std::string& event, const Json& payload) const {
  core_->emit(event, payload, false, std::nullopt, std::nullopt);
}
void AppHandle::emit_to(const std::string& label, const std::string& event, const Json& payload) const {
  core_->emit(event, payload, false, label, std::nullopt);
}
void AppHandle::exit(int code) const { core_->request_exit(code); }
void AppHandle::restart() const { core_->backend().restart(*this); }
Result<std::filesystem::path> AppHandle::local_data_dir() const {
  return core_->backend().local_data_dir(core_->context().identifier);
}
Result<std::filesystem::path> AppHandle::executable_path() const { return core_->backend().executable_path(); }
const std::vector<std::string>& AppHandle::args() const { return core_->args(); }
Result<std::shared_ptr<Updater>> AppHandle::updater() const { return core_->backend().updater(*this); }
Result<std::shared_ptr<Opener>> AppHandle::opener() const { return core_->backend().opener(*this); }
Result<std::shared_ptr<DeepLink>> AppHandle::deep_link() const { return core_->backend().deep_link(*this); }

Result<int> App::run() { return core_->run(); }
Status App::start_manual() { return core_->start_manual(); }

Builder::Builder() = default;
Builder& Builder::service(ServiceSpec spec) { services_.push_back(std::move(spec)); return *this; }
Builder& Builder::invoke_handler(CommandHandler handler) { handler_ = std::move(handler); return *this; }
Builder& Builder::setup(SetupStep step) { setup_ = std::move(step); return *this; }
Builder& Builder::args(std::vector<std::string> a) { args_ = std::move(a); return *this; }
Builder& Builder::backend(std::shared_ptr<Backend> b) { backend_ = std::move(b); return *this; }

Result<App> Builder::build(AppContext context) {
  modules::register_all();
  auto backend = backend_;
  if (!backend) {
    std::lock_guard lock(g_factory_mutex);
    if (g_factory) backend = g_factory();
  }
  if (!backend) return Error{ErrorKind::Runtime, "no platform backend is available"};
  auto core = std::make_shared<AppCore>(backend, std::move(context), handler_, setup_, args_);
  auto handle = core->handle();
  for (const auto& spec : services_) {
    auto started = backend->start_service(spec, handle);
    if (!started.ok()) return started.error();
  }
  if (core->context().assets.setup) core->context().assets.setup(handle);
  return App(core);
}

Status Builder::run(AppContext context) {
  auto app = build(std::move(context));
  if (!app.ok()) return app.error();
  auto code = app->run();
  if (!code.ok()) return code.error();
  diag::exit_process(*code);
}

// ---- windows ----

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
