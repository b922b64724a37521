#include "platform/headless/headless.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>

#include "platform/diag.h"
#include "platform/runtime.h"
#include "platform/updater/service.h"

namespace platform::headless {

namespace {
std::string kind_name(ServiceKind k) {
  switch (k) {
    case ServiceKind::SingleInstance: return "single-instance";
    case ServiceKind::GlobalShortcut: return "global-shortcut";
    case ServiceKind::Updater: return "updater";
    case ServiceKind::Opener: return "opener";
    case ServiceKind::DeepLink: return "deep-link";
  }
  return "?";
}
}  // namespace

struct HeadlessBackend::Impl {
  HeadlessBackend* self = nullptr;
  mutable std::mutex m;  // guards everything below but the task queue
  std::vector<std::string> journal;

  std::mutex qm;
  std::condition_variable qcv;
  std::deque<std::function<void()>> queue;
  bool ended = false;
  bool fail_posting = false;
  std::optional<int> quit_code;
  std::thread::id main_id = std::this_thread::get_id();

  std::deque<Error> build_failures;
  std::optional<Error> icon_failure;
  std::function<void(const std::string&)> before_build;
  std::map<std::string, Error> query_failures;
  std::map<std::string, Error> eval_failures;
  std::set<std::string> raising_preferences;
  std::map<ServiceKind, Error> service_failures;
  Result<std::optional<Monitor>> monitor = std::optional<Monitor>(Monitor{
      std::string("Headless"), {1920, 1080}, {0, 0}, {1920, 1040}, {0, 0}, 1.0});
  Result<std::filesystem::path> data_dir = Error{ErrorKind::Io, "unset"};
  bool data_dir_set = false;
  Result<std::filesystem::path> exe_path = Error{ErrorKind::Io, "unset"};
  bool exe_set = false;

  std::map<std::string, std::function<std::string(const std::string&)>> eval_answers;
  std::map<std::string, std::vector<std::string>> evaluations;
  std::map<std::string, std::weak_ptr<WindowState>> states;
  std::map<std::string, std::shared_ptr<WindowView>> views;  // latest window per label

  // services
  bool another_instance = false;
  SecondLaunchCallback second_launch_cb;
  std::weak_ptr<AppCore> app;  // weak: the app owns this backend
  std::optional<std::vector<std::string>> current_links;
  std::vector<std::string> opened;
  std::optional<Error> opener_failure;
  std::function<Result<std::shared_ptr<Update>>()> update_check;
  bool update_service = false;
  int restarts = 0;
  std::vector<std::string> restart_args;
  std::vector<ServiceKind> started;

  std::uint64_t page_calls = 0;  // the numbers a page gives its calls

  void record(std::string e) {
    std::lock_guard lock(m);
    journal.push_back(std::move(e));
  }
};

// ---- native window ----

namespace {
class HeadlessWebview : public NativeWebview {
 public:
  HeadlessWebview(HeadlessBackend::Impl* impl, std::shared_ptr<WindowView> view, std::string label)
      : impl_(impl), view_(std::move(view)), label_(std::move(label)) {}
  Status set_preference(const std::string& key, bool value) override {
    {
      std::lock_guard lock(impl_->m);
      if (impl_->raising_preferences.count(key))
        return Error{ErrorKind::Other, "NSUnknownKeyException: [<WKPreferences> setValue:forUndefinedKey:]: "
                                       "this class is not key value coding-compliant for the key " + key + "."};
      view_->preferences[key] = value;
    }
    impl_->record("pref " + label_ + " " + key + "=" + (value ? "true" : "false"));
    return {};
  }

 private:
  HeadlessBackend::Impl* impl_;
  std::shared_ptr<WindowView> view_;
  std::string label_;
};

class HeadlessWindow : public NativeWindow {
 public:
  HeadlessWindow(HeadlessBackend::Impl* impl, std::shared_ptr<WindowState> state, std::shared_ptr<WindowView> view)
      : impl_(impl), state_(state), view_(std::move(view)), label_(state->label), webview_(impl, view_, label_) {}

  void show() override { set([&] { view_->visible = true; }, "show"); }
  void hide() override { set([&] { view_->visible = false; }, "hide"); }
  void unminimize() override { set([&] { view_->minimized = false; }, "unminimize"); }
  void focus() override { set([&] { view_->focused = true; }, "focus"); }
  void set_size(LogicalSize s) override {
    set([&] { view_->size = s; }, "set_size " + num(s.width) + "x" + num(s.height));
  }
  void set_min_size(std::optional<LogicalSize> s) override {
    set([&] { view_->min_size = s; }, "set_min_size " + (s ? num(s->width) + "x" + num(s->height) : "none"));
  }
  void set_max_size(std::optional<LogicalSize> s) override {
    set([&] { view_->max_size = s; }, "set_max_size " + (s ? num(s->width) + "x" + num(s->height) : "none"));
  }
  void set_position(LogicalPosition p) override {
    set([&] { view_->position = p; }, "set_position " + num(p.x) + "," + num(p.y));
  }
  void set_ignore_cursor_events(bool on) override {
    set([&] { view_->ignore_cursor_events = on; }, std::string("set_ignore_cursor_events ") + (on ? "true" : "false"));
  }
  void start_dragging() override { impl_->record("start_dragging " + label_); }
  void toggle_maximize() override { set([&] { view_->maximized = !view_->maximized; }, "toggle_maximize"); }
  Result<bool> is_maximized() override { return q<bool>([&] { return view_->maximized; }); }
  void load_url(const std::string& url) override { set([&] { view_->url = url; }, "load " + url); }
  Status eval(const std::string& script, std::function<void(const std::string&)> callback) override {
    std::function<std::string(const std::string&)> answer;
    {
      std::lock_guard lock(impl_->m);
      auto f = impl_->eval_failures.find(label_);
      if (f != impl_->eval_failures.end()) return f->second;
      impl_->evaluations[label_].push_back(script);
      auto a = impl_->eval_answers.find(label_);
      if (a != impl_->eval_answers.end()) answer = a->second;
    }
    impl_->record("eval " + label_ + " " + script);
    if (callback) {
      std::string value = answer ? answer(script) : std::string();
      // Results come back later, on the loop, as an engine's would.
      impl_->self->enqueue([callback, value] { callback(value); });
    }
    return {};
  }
  NativeWebview& webview() override { return webview_; }
  void emit_to_page(const std::string& event, const Json& payload) override {
    std::lock_guard lock(impl_->m);
    view_->page_events.emplace_back(event, payload);
  }
  Result<bool> is_visible() override { return q<bool>([&] { return view_->visible; }); }
  Result<bool> is_focused() override { return q<bool>([&] { return view_->focused; }); }
  Result<bool> is_minimized() override { return q<bool>([&] { return view_->minimized; }); }
  Result<std::string> url() override { return q<std::string>([&] { return view_->url; }); }
  LogicalSize inner_size() override { return view_->size; }
  LogicalPosition outer_position() override { return view_->position; }
  double scale_factor() override { return 1.0; }
  std::string title() override { return view_->options.title; }
  void destroy() override {
    {
      std::lock_guard lock(impl_->m);
      view_->visible = false;
    }
    impl_->record("destroy " + label_);
  }

 private:
  static std::string num(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }
  template <class F>
  void set(F f, const std::string& what) {
    {
      std::lock_guard lock(impl_->m);
      f();
    }
    impl_->record(what + " " + label_);
  }
  template <class T, class F>
  Result<T> q(F f) {
    std::lock_guard lock(impl_->m);
    auto e = impl_->query_failures.find(label_);
    if (e != impl_->query_failures.end()) return e->second;
    return f();
  }

  HeadlessBackend::Impl* impl_;
  std::weak_ptr<WindowState> state_;
  std::shared_ptr<WindowView> view_;
  std::string label_;
  HeadlessWebview webview_;
};

class HeadlessOpener : public Opener {
 public:
  explicit HeadlessOpener(HeadlessBackend::Impl* impl) : impl_(impl) {}
  Status open_url(const std::string& url, const std::optional<std::string>& with) override {
    {
      std::lock_guard lock(impl_->m);
      if (impl_->opener_failure) return *impl_->opener_failure;
      impl_->opened.push_back(url);
    }
    impl_->record("open " + url + (with ? " with " + *with : ""));
    return {};
  }

 private:
  HeadlessBackend::Impl* impl_;
};

class HeadlessUpdater : public Updater {
 public:
  explicit HeadlessUpdater(HeadlessBackend::Impl* impl) : impl_(impl) {}
  Result<std::shared_ptr<Update>> check() override {
    std::function<Result<std::shared_ptr<Update>>()> check;
    {
      std::lock_guard lock(impl_->m);
      check = impl_->update_check;
    }
    impl_->record("update check");
    if (!check) return std::shared_ptr<Update>();
    return check();
  }

 private:
  HeadlessBackend::Impl* impl_;
};

class HeadlessDeepLink : public DeepLink {
 public:
  explicit HeadlessDeepLink(HeadlessBackend::Impl* impl) : impl_(impl) {}
  Result<std::optional<std::vector<std::string>>> get_current() override {
    std::lock_guard lock(impl_->m);
    return impl_->current_links;
  }

 private:
  HeadlessBackend::Impl* impl_;
};
}  // namespace

Status ScriptedUpdate::download_and_install(ChunkCallback on_chunk, FinishedCallback on_finished) {
  for (auto c : chunks) on_chunk(c, content_length);
  if (!result.ok()) return result;
  on_finished();
  return result;
}

Status ScriptedUpdate::download(ChunkCallback on_chunk, FinishedCallback on_finished) {
  for (auto c : chunks) on_chunk(c, content_length);
  if (!download_result.ok()) return download_result;
  on_finished();
  return {};
}

Status ScriptedUpdate::install() { return result; }

// ---- backend ----

std::shared_ptr<HeadlessBackend> install() {
  auto backend = std::make_shared<HeadlessBackend>();
  std::weak_ptr<HeadlessBackend> weak = backend;
  set_default_backend([backend] { return backend; });
  diag::set_stderr_capture([weak](std::string_view text) {
    if (auto b = weak.lock()) {
      std::string line(text);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      b->record("stderr " + line);
    }
    // Still shown, so that a failing test's output tells the story.
    (void)!::write(STDERR_FILENO, text.data(), text.size());
  });
  return backend;
}

HeadlessBackend::HeadlessBackend() : impl_(std::make_unique<Impl>()) { impl_->self = this; }
HeadlessBackend::~HeadlessBackend() = default;

bool HeadlessBackend::is_main_thread() {
  std::lock_guard lock(impl_->qm);
  return std::this_thread::get_id() == impl_->main_id;
}

bool HeadlessBackend::enqueue(std::function<void()> task) {
  {
    std::lock_guard lock(impl_->qm);
    if (impl_->ended || impl_->fail_posting) return false;
    impl_->queue.push_back(std::move(task));
  }
  impl_->qcv.notify_all();
  return true;
}

void HeadlessBackend::make_current_thread_main() {
  std::lock_guard lock(impl_->qm);
  impl_->main_id = std::this_thread::get_id();
}

Status HeadlessBackend::start_manual(std::function<Status()> on_ready) {
  make_current_thread_main();
  return on_ready();
}

Status HeadlessBackend::run_loop(std::function<Status()> on_ready) {
  make_current_thread_main();
  auto ready = on_ready();
  if (!ready.ok()) return ready;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(impl_->qm);
      impl_->qcv.wait(lock, [&] { return impl_->ended || !impl_->queue.empty(); });
      if (impl_->ended) break;
      task = std::move(impl_->queue.front());
      impl_->queue.pop_front();
    }
    task();
  }
  return {};
}

void HeadlessBackend::quit(int code) {
  record("exit " + std::to_string(code));
  {
    std::lock_guard lock(impl_->qm);
    impl_->quit_code = code;
  }
  end_loop();
}

void HeadlessBackend::end_loop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(impl_->qm);
    impl_->ended = true;
    dropped.swap(impl_->queue);
  }
  impl_->qcv.notify_all();
  dropped.clear();  // released unrun: waiting callers see a broken promise
}

bool HeadlessBackend::ended() const {
  std::lock_guard lock(impl_->qm);
  return impl_->ended;
}

std::size_t HeadlessBackend::queued() const {
  std::lock_guard lock(impl_->qm);
  return impl_->queue.size();
}

std::optional<int> HeadlessBackend::quit_code() const {
  std::lock_guard lock(impl_->qm);
  return impl_->quit_code;
}

std::size_t HeadlessBackend::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(impl_->qm);
      if (impl_->queue.empty() || impl_->ended) return ran;
      task = std::move(impl_->queue.front());
      impl_->queue.pop_front();
    }
    task();
    ++ran;
  }
}

bool HeadlessBackend::pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock lock(impl_->qm);
    impl_->qcv.wait_for(lock, std::chrono::milliseconds(2), [&] { return !impl_->queue.empty(); });
  }
}

void HeadlessBackend::settle() {
  for (int round = 0; round < 100; ++round) {
    async_runtime::wait_idle();
    if (pump() == 0 && async_runtime::wait_idle(std::chrono::milliseconds(1))) {
      std::lock_guard lock(impl_->qm);
      if (impl_->queue.empty()) return;
    }
  }
}

Result<std::unique_ptr<NativeWindow>> HeadlessBackend::create_window(const std::shared_ptr<WindowState>& state) {
  {
    std::lock_guard lock(impl_->m);
    if (!impl_->build_failures.empty()) {
      auto e = impl_->build_failures.front();
      impl_->build_failures.pop_front();
      impl_->journal.push_back("build-failed " + state->label + " " + e.display());
      return e;
    }
  }
  auto view = std::make_shared<WindowView>();
  view->options = state->options;
  view->visible = state->options.flags.visible;
  view->focused = state->options.flags.visible && state->options.flags.focused;
  view->url = state->options.url;
  if (state->options.inner_size) view->size = *state->options.inner_size;
  if (state->options.position) view->position = *state->options.position;
  view->min_size = state->options.min_inner_size;
  view->max_size = state->options.max_inner_size;
  {
    std::lock_guard lock(impl_->m);
    impl_->views[state->label] = view;
    impl_->states[state->label] = state;
  }
  record("build " + state->label + " " + state->options.url);
  return std::unique_ptr<NativeWindow>(new HeadlessWindow(impl_.get(), state, view));
}

Status HeadlessBackend::check_icon(const Image& image) {
  {
    std::lock_guard lock(impl_->m);
    if (impl_->icon_failure) return *impl_->icon_failure;
  }
  return check_icon_pixels(image);
}

void HeadlessBackend::before_build(const std::string& label) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(impl_->m);
    hook.swap(impl_->before_build);
  }
  if (hook) hook(label);
}

Result<std::optional<Monitor>> HeadlessBackend::primary_monitor() {
  std::lock_guard lock(impl_->m);
  return impl_->monitor;
}

Result<std::filesystem::path> HeadlessBackend::local_data_dir(const std::string& identifier) {
  std::lock_guard lock(impl_->m);
  if (impl_->data_dir_set) return impl_->data_dir;
  // A fresh folder per backend, so tests never share files.
  auto dir = std::filesystem::temp_directory_path() /
             ("corvelind-headless-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))) /
             identifier;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  impl_->data_dir = dir;
  impl_->data_dir_set = true;
  return dir;
}

Result<std::filesystem::path> HeadlessBackend::executable_path() {
  std::lock_guard lock(impl_->m);
  if (impl_->exe_set) return impl_->exe_path;
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{ErrorKind::Io, ec.message()};
  return p;
}

Status HeadlessBackend::start_service(const ServiceSpec& spec, const AppHandle& app) {
  {
    std::lock_guard lock(impl_->m);
    auto f = impl_->service_failures.find(spec.kind);
    if (f != impl_->service_failures.end()) return f->second;
    impl_->started.push_back(spec.kind);
    impl_->app = Internals::core(app);
    if (spec.kind == ServiceKind::SingleInstance) impl_->second_launch_cb = spec.on_second_launch;
  }
  record("service " + kind_name(spec.kind));
  if (spec.kind == ServiceKind::SingleInstance) {
    bool other = false;
    {
      std::lock_guard lock(impl_->m);
      other = impl_->another_instance;
    }
    if (other) {
      record("single-instance handoff");
      diag::exit_process(0);
    }
  }
  return {};
}

Result<std::shared_ptr<Updater>> HeadlessBackend::updater(const AppHandle& app) {
  bool real = false;
  {
    std::lock_guard lock(impl_->m);
    real = impl_->update_service;
  }
  if (real) return updater::update_service_for(app);
  return std::shared_ptr<Updater>(std::make_shared<HeadlessUpdater>(impl_.get()));
}
Result<std::shared_ptr<Opener>> HeadlessBackend::opener(const AppHandle&) {
  return std::shared_ptr<Opener>(std::make_shared<HeadlessOpener>(impl_.get()));
}
Result<std::shared_ptr<DeepLink>> HeadlessBackend::deep_link(const AppHandle&) {
  return std::shared_ptr<DeepLink>(std::make_shared<HeadlessDeepLink>(impl_.get()));
}

void HeadlessBackend::restart(const AppHandle& app) {
  auto args = deep_link::restart_arguments(app.args(), app.context().plugin_settings);
  {
    std::lock_guard lock(impl_->m);
    ++impl_->restarts;
    impl_->restart_args = std::move(args);
  }
  record("single-instance released");
  record("restart");
  end_loop();
}

// ---- journal ----

void HeadlessBackend::record(std::string entry) { impl_->record(std::move(entry)); }
std::vector<std::string> HeadlessBackend::journal() const {
  std::lock_guard lock(impl_->m);
  return impl_->journal;
}
std::vector<std::string> HeadlessBackend::journal_with(const std::string& prefix) const {
  std::lock_guard lock(impl_->m);
  std::vector<std::string> out;
  for (auto& e : impl_->journal)
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}
void HeadlessBackend::clear_journal() {
  std::lock_guard lock(impl_->m);
  impl_->journal.clear();
}

// ---- injection ----

void HeadlessBackend::fail_next_builds(Error error, int count) {
  std::lock_guard lock(impl_->m);
  for (int i = 0; i < count; ++i) impl_->build_failures.push_back(error);
}
void HeadlessBackend::fail_icons(std::optional<Error> error) {
  std::lock_guard lock(impl_->m);
  impl_->icon_failure = std::move(error);
}
void HeadlessBackend::before_next_build(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(impl_->m);
  impl_->before_build = std::move(hook);
}
void HeadlessBackend::fail_queries(const std::string& label, std::optional<Error> error) {
  std::lock_guard lock(impl_->m);
  if (error) impl_->query_failures[label] = *error; else impl_->query_failures.erase(label);
}
void HeadlessBackend::fail_eval(const std::string& label, std::optional<Error> error) {
  std::lock_guard lock(impl_->m);
  if (error) impl_->eval_failures[label] = *error; else impl_->eval_failures.erase(label);
}
void HeadlessBackend::fail_posting(bool fail) {
  std::lock_guard lock(impl_->qm);
  impl_->fail_posting = fail;
}
void HeadlessBackend::set_primary_monitor(Result<std::optional<Monitor>> monitor) {
  std::lock_guard lock(impl_->m);
  impl_->monitor = std::move(monitor);
}
void HeadlessBackend::set_local_data_dir(Result<std::filesystem::path> dir) {
  std::lock_guard lock(impl_->m);
  impl_->data_dir = std::move(dir);
  impl_->data_dir_set = true;
}
void HeadlessBackend::set_executable_path(Result<std::filesystem::path> path) {
  std::lock_guard lock(impl_->m);
  impl_->exe_path = std::move(path);
  impl_->exe_set = true;
}
void HeadlessBackend::make_preference_raise(const std::string& key) {
  std::lock_guard lock(impl_->m);
  impl_->raising_preferences.insert(key);
}
void HeadlessBackend::fail_service_start(ServiceKind kind, Error error) {
  std::lock_guard lock(impl_->m);
  impl_->service_failures[kind] = std::move(error);
}

// ---- pages ----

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
  Json reply = Json::parse(text, nullptr, false);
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

std::optional<WindowView> HeadlessBackend::window(const std::string& label) const {
  std::lock_guard lock(impl_->m);
  auto it = impl_->views.find(label);
  if (it == impl_->views.end()) return std::nullopt;
  return *it->second;
}

// ---- services ----

void HeadlessBackend::set_another_instance_running(bool running) {
  std::lock_guard lock(impl_->m);
  impl_->another_instance = running;
}

void HeadlessBackend::second_launch(std::vector<std::string> args, std::string cwd) {
  SecondLaunchCallback cb;
  AppHandle app;
  {
    std::lock_guard lock(impl_->m);
    cb = impl_->second_launch_cb;
    app = AppHandle(impl_->app.lock());
  }
  if (!cb || !app.valid()) return;
  // The service's listener task runs on the async runtime.
  async_runtime::spawn([cb, app, args = std::move(args), cwd = std::move(cwd)] { cb(app, args, cwd); });
}

void HeadlessBackend::deliver_deep_link(const std::vector<std::string>& urls) {
  AppHandle app;
  {
    std::lock_guard lock(impl_->m);
    impl_->current_links = urls;
    app = AppHandle(impl_->app.lock());
  }
  if (app.valid()) app.emit(kDeepLinkEvent, Json(urls));
}

void HeadlessBackend::set_current_deep_links(std::optional<std::vector<std::string>> urls) {
  std::lock_guard lock(impl_->m);
  impl_->current_links = std::move(urls);
}
std::vector<std::string> HeadlessBackend::opened_urls() const {
  std::lock_guard lock(impl_->m);
  return impl_->opened;
}
void HeadlessBackend::fail_opener(std::optional<Error> error) {
  std::lock_guard lock(impl_->m);
  impl_->opener_failure = std::move(error);
}
void HeadlessBackend::use_update_service() {
  std::lock_guard lock(impl_->m);
  impl_->update_service = true;
}

void HeadlessBackend::script_update_check(std::function<Result<std::shared_ptr<Update>>()> check) {
  std::lock_guard lock(impl_->m);
  impl_->update_check = std::move(check);
}
int HeadlessBackend::restart_count() const {
  std::lock_guard lock(impl_->m);
  return impl_->restarts;
}
std::vector<std::string> HeadlessBackend::restart_args() const {
  std::lock_guard lock(impl_->m);
  return impl_->restart_args;
}
std::vector<ServiceKind> HeadlessBackend::started_services() const {
  std::lock_guard lock(impl_->m);
  return impl_->started;
}

}  // namespace platform::headless
