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
std::shared_ptr<WindowState> live_state(HeadlessBackend::Impl* impl, const std::string& label) {
  std::lock_guard lock(impl->m);
  auto it = impl->states.find(label);
  if (it == impl->states.end()) return nullptr;
  auto s = it->second.lock();
  if (!s || s->destroyed.load() || !s->native) return nullptr;
  return s;
}
}  // namespace

bool HeadlessBackend::page_navigate(const std::string& label, const std::string& url) {
  auto state = live_state(impl_.get(), label);
  if (!state) return false;
  auto core = state->core.lock();
  if (!core) return false;
  bool allowed = core->decide_navigation(state, url);
  record(std::string(allowed ? "navigation-allowed " : "navigation-refused ") + label + " " + url);
  if (allowed) state->native->load_url(url);
  return allowed;
}

bool HeadlessBackend::page_open_window(const std::string& label, const std::string& url) {
  auto state = live_state(impl_.get(), label);
  if (!state) return false;
  auto core = state->core.lock();
  if (!core) return false;
  bool allowed = core->decide_new_window(state, url);
  record(std::string(allowed ? "new-window-allowed " : "new-window-refused ") + label + " " + url);
  return allowed;
}

namespace {
// The page's side of the wire, which a real page's bridge script plays.
Answer answer_from_reply(bool ok, const std::string& text) {
  if (!ok) return Answer::reject(text);
  Json reply = parse_whole_json(text).value_or(Json());
  if (!reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean())
    return Answer::reject("the bridge answered what is no answer: " + text);
  return Answer{reply["ok"].get<bool>(), reply.value("value", Json())};
}

// "scheme://host[:port]" of an address, as an engine reports a document's origin.
std::string origin_of(const std::string& url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return {};
  return url.substr(0, url.find_first_of("/?#", scheme_end + 3));
}
}  // namespace

std::shared_future<Answer> HeadlessBackend::page_call(const std::string& label, const std::string& frame_origin,
                                                      const std::string& key, CommandArgs args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  std::shared_future<Answer> future = promise->get_future().share();
  auto state = live_state(impl_.get(), label);
  if (!state) {
    promise->set_value(Answer::reject("window not found"));
    return future;
  }
  auto core = state->core.lock();
  Impl* impl = impl_.get();
  BridgeReply reply = [promise, impl, label](bool ok, const std::string& text) {
    Answer a = answer_from_reply(ok, text);
    impl->record("answer " + label + " " + (a.ok ? "ok " : "err ") + a.value.dump());
    promise->set_value(std::move(a));
  };
  // The page shows the calling frame's document; its call goes over the wire as text.
  ShownDocument shown{frame_origin, origin_of(frame_origin)};
  std::uint64_t page_call_id = ++impl->page_calls;
  if (const Json* named = std::get_if<Json>(&args)) {
    Json message = {{"id", page_call_id}, {"key", key}, {"args", *named}};
    core->page_message(state, frame_origin + "\n" + message.dump(-1, ' ', false, Json::error_handler_t::replace),
                       shown, std::move(reply));
  } else {
    core->page_request(state, BridgeCall{page_call_id, key, std::move(args), frame_origin}, shown, std::move(reply));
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
  auto state = live_state(impl_.get(), label);
  if (!state) return;
  {
    std::lock_guard lock(impl_->m);
    impl_->views[label]->focused = focused;
  }
  if (auto core = state->core.lock()) core->native_focus_changed(state, focused);
}

void HeadlessBackend::user_close(const std::string& label) {
  auto state = live_state(impl_.get(), label);
  if (!state) return;
  record("close-requested " + label);
  if (auto core = state->core.lock()) core->native_close_requested(state);
}

}  // namespace platform::headless
