// Headless windows: each action and query on a recorded view, with the failures tests inject.
#include "platform/headless/headless_internal.h"

namespace platform::headless {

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
  HeadlessWindow(HeadlessBackend::Impl* impl, std::string label, std::shared_ptr<WindowView> view)
      : impl_(impl), view_(std::move(view)), label_(std::move(label)), webview_(impl, view_, label_) {}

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
      // A page of a destroyed window makes no more calls.
      auto live = impl_->live.find(label_);
      if (live != impl_->live.end() && live->second.native == this) live->second.native = nullptr;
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
  std::shared_ptr<WindowView> view_;
  std::string label_;
  HeadlessWebview webview_;
};

}  // namespace

Result<std::unique_ptr<NativeWindow>> HeadlessBackend::create_window(const NewWindow& made) {
  {
    std::lock_guard lock(impl_->m);
    if (!impl_->build_failures.empty()) {
      auto e = impl_->build_failures.front();
      impl_->build_failures.pop_front();
      impl_->journal.push_back("build-failed " + made.label + " " + e.display());
      return e;
    }
  }
  auto view = std::make_shared<WindowView>();
  view->options = made.options;
  view->visible = made.options.flags.visible;
  view->focused = made.options.flags.visible && made.options.flags.focused;
  view->url = made.options.url;
  if (made.options.inner_size) view->size = *made.options.inner_size;
  if (made.options.position) view->position = *made.options.position;
  view->min_size = made.options.min_inner_size;
  view->max_size = made.options.max_inner_size;
  auto window = std::make_unique<HeadlessWindow>(impl_.get(), made.label, view);
  {
    std::lock_guard lock(impl_->m);
    impl_->views[made.label] = view;
    impl_->live[made.label] = Impl::Live{made.state, made.core, window.get()};
  }
  record("build " + made.label + " " + made.options.url);
  return std::unique_ptr<NativeWindow>(std::move(window));
}

Status HeadlessBackend::check_icon(const Image& image) {
  {
    std::lock_guard lock(impl_->m);
    if (impl_->icon_failure) return *impl_->icon_failure;
  }
  return check_icon_pixels(image);
}

void HeadlessBackend::window_build_begins(const std::string& label) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(impl_->m);
    ++impl_->builds_begun[label];
    hook.swap(impl_->before_build);
  }
  if (hook) hook(label);
}

std::size_t HeadlessBackend::builds_begun(const std::string& label) const {
  std::lock_guard lock(impl_->m);
  auto it = impl_->builds_begun.find(label);
  return it == impl_->builds_begun.end() ? 0 : it->second;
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
void HeadlessBackend::make_preference_raise(const std::string& key) {
  std::lock_guard lock(impl_->m);
  impl_->raising_preferences.insert(key);
}
std::optional<WindowView> HeadlessBackend::window(const std::string& label) const {
  std::lock_guard lock(impl_->m);
  auto it = impl_->views.find(label);
  if (it == impl_->views.end()) return std::nullopt;
  return *it->second;
}

}  // namespace platform::headless
