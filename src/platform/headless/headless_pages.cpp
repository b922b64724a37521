// Scripted pages: navigations, new windows, focus, closes and bridge calls as a page makes them.
#include "platform/headless/headless_internal.h"

namespace platform::headless {

void HeadlessBackend::set_eval_answer(const std::string& label, std::function<std::string(const std::string&)> answer) {
  std::lock_guard lock(impl_->m);
  impl_->eval_answers[label] = std::move(answer);
}
std::vector<std::string> HeadlessBackend::evaluations(const std::string& label) const {
  std::lock_guard lock(impl_->m);
  auto it = impl_->evaluations.find(label);
  return it == impl_->evaluations.end() ? std::vector<std::string>{} : it->second;
}

namespace {
// A window of the label that is made and not destroyed, with the core that made it (none
// once the application is gone).
struct LiveWindow {
  std::shared_ptr<WindowState> state;
  std::shared_ptr<CoreForBackends> core;
  NativeWindow* native = nullptr;
  explicit operator bool() const { return state != nullptr; }
};

LiveWindow live_window(HeadlessBackend::Impl* impl, const std::string& label) {
  std::lock_guard lock(impl->m);
  auto it = impl->live.find(label);
  if (it == impl->live.end() || !it->second.native) return {};
  LiveWindow out{it->second.state.lock(), it->second.core.lock(), it->second.native};
  if (!out.state || (out.core && out.core->window_closed(out.state))) return {};
  return out;
}
}  // namespace

bool HeadlessBackend::page_navigate(const std::string& label, const std::string& url) {
  auto w = live_window(impl_.get(), label);
  if (!w || !w.core) return false;
  bool allowed = w.core->decide_navigation(w.state, url);
  record(std::string(allowed ? "navigation-allowed " : "navigation-refused ") + label + " " + url);
  if (allowed) w.native->load_url(url);
  return allowed;
}

bool HeadlessBackend::page_open_window(const std::string& label, const std::string& url) {
  auto w = live_window(impl_.get(), label);
  if (!w || !w.core) return false;
  bool allowed = w.core->decide_new_window(w.state, url);
  record(std::string(allowed ? "new-window-allowed " : "new-window-refused ") + label + " " + url);
  return allowed;
}

std::shared_future<Answer> HeadlessBackend::page_call(const std::string& label, const std::string& frame_origin,
                                                      const std::string& key, CommandArgs args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  std::shared_future<Answer> future = promise->get_future().share();
  auto w = live_window(impl_.get(), label);
  if (!w || !w.core) {
    promise->set_value(Answer::reject("window not found"));
    return future;
  }
  Impl* impl = impl_.get();
  BridgeReply reply = [promise, impl, label](bool ok, const std::string& text) {
    Answer a = decode_bridge_answer(ok, text);
    impl->record("answer " + label + " " + (a.ok ? "ok " : "err ") + a.value.dump());
    promise->set_value(std::move(a));
  };
  // The page shows the calling frame's document; its call goes over the wire as text.
  ShownDocument shown{frame_origin, document_origin(frame_origin)};
  std::uint64_t page_call_id = ++impl->page_calls;
  if (const Json* named = std::get_if<Json>(&args)) {
    w.core->page_message(w.state, encode_bridge_message(frame_origin, page_call_id, key, *named), shown,
                         std::move(reply));
  } else {
    w.core->page_request(w.state, BridgeCall{page_call_id, key, std::move(args), frame_origin}, shown, std::move(reply));
  }
  return future;
}

std::optional<Answer> HeadlessBackend::page_call_wait(const std::string& label, const std::string& frame_origin,
                                                      const std::string& key, CommandArgs args,
                                                      std::chrono::milliseconds timeout) {
  auto f = page_call(label, frame_origin, key, std::move(args));
  bool done = pump_until([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout);
  if (!done) return std::nullopt;
  return f.get();
}

void HeadlessBackend::focus_event(const std::string& label, bool focused) {
  auto w = live_window(impl_.get(), label);
  if (!w) return;
  {
    std::lock_guard lock(impl_->m);
    impl_->views[label]->focused = focused;
  }
  if (w.core) w.core->native_focus_changed(w.state, focused);
}

void HeadlessBackend::user_close(const std::string& label) {
  auto w = live_window(impl_.get(), label);
  if (!w) return;
  record("close-requested " + label);
  if (w.core) w.core->native_close_requested(w.state);
}

}  // namespace platform::headless
