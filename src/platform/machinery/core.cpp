#include "platform/machinery/core.h"

#include "platform/diag.h"
#include "platform/runtime.h"

namespace platform {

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
  backend_->window_build_begins(options.label);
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
    auto native = backend_->create_window(NewWindow{state->label, state->options, state, weak_from_this()});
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
  if (shown.url.empty() || !of_origin(call.href, shown.origin)) {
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
  CommandCall call{std::move(request.key), WebviewWindow(w), std::move(request.origin), std::move(args), responder,
                   decision.matching_grants};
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
  return finish(backend_->run_loop([self] { return self->setup_step(); }));
}

Status AppCore::setup_step() {
  if (setup_) return setup_(handle());
  return {};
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

}  // namespace platform
