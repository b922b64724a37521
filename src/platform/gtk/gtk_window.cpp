// One top-level GTK window holding one WebKit web view.
#include <unistd.h>

#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/diag.h"
#include "platform/gtk/gtk_icons.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_user_scripts.h"

namespace platform::gtk {

namespace {

int px(double logical) { return static_cast<int>(std::lround(logical)); }

// Refused addresses blocked for the top frame at once, and addresses allowed but not yet
// answered by the engine; the oldest go first.
constexpr std::size_t kMaxTopBlocks = 64;
constexpr std::size_t kMaxApproved = 64;
std::atomic<std::uint64_t> g_next_rule_list{1};

class Preferences : public NativeWebview {
 public:
  explicit Preferences(WebKitSettings* settings) : settings_(settings) {}
  Status set_preference(const std::string& key, bool value) override {
    return set_webkit_preference(settings_, key, value);
  }

 private:
  WebKitSettings* settings_;
};

struct EvalRequest {
  std::function<void(const std::string&)> callback;
};

// The options a window consults after it is made; the icon, scripts and handlers stay with
// the window's state.
WindowOptions settings_of(const WindowOptions& options) {
  WindowOptions copy;
  copy.url = split_sign_in(options.url).url;
  copy.title = options.title;
  copy.flags = options.flags;
  return copy;
}

class GtkWindowImpl : public NativeWindow {
 public:
  GtkWindowImpl(GtkBackend& backend, const std::shared_ptr<WindowState>& state)
      : backend_(backend), state_(state), core_(state->core), options_(settings_of(state->options)), label_(state->label) {}

  ~GtkWindowImpl() override {
    destroy();
    alive_.reset();
    for (auto& [url, block] : top_blocks_) {
      for (auto* decision : block.waiting) {
        webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
      }
      if (block.filter) webkit_user_content_filter_unref(block.filter);
    }
    if (ucm_) g_object_unref(ucm_);
    if (settings_) g_object_unref(settings_);
  }

  Status build();

  void show() override {
    if (!window_) return;
    gtk_widget_show(window_);
  }
  void hide() override {
    if (window_) gtk_widget_hide(window_);
  }
  void unminimize() override {
    if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
  }
  void focus() override {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
  }
  void set_size(LogicalSize size) override {
    if (!window_) return;
    size_ = size;
    if (!options_.flags.resizable) apply_size_limits();
    gtk_window_resize(GTK_WINDOW(window_), std::max(1, px(size.width)), std::max(1, px(size.height)));
  }
  void set_min_size(std::optional<LogicalSize> size) override {
    min_size_ = size;
    apply_size_limits();
  }
  void set_max_size(std::optional<LogicalSize> size) override {
    max_size_ = size;
    apply_size_limits();
  }
  void set_position(LogicalPosition position) override {
    if (!window_) return;
    auto origin = backend_.primary_origin();
    gtk_window_move(GTK_WINDOW(window_), px(origin.x + position.x), px(origin.y + position.y));
  }
  void set_ignore_cursor_events(bool ignore) override {
    if (!window_) return;
    // An empty input shape lets every click through to whatever lies below.
    if (ignore) {
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(window_, empty);
      cairo_region_destroy(empty);
    } else {
      gtk_widget_input_shape_combine_region(window_, nullptr);
    }
  }
  void start_dragging() override;
  void load_url(const std::string& url) override {
    if (!view_) return;
    approved_url_ = engine_address(url);
    webkit_web_view_load_uri(view_, approved_url_.c_str());
  }
  Status eval(const std::string& script, std::function<void(const std::string&)> callback) override;
  NativeWebview& webview() override { return *preferences_; }
  void emit_to_page(const std::string& event, const Json& payload) override {
    // The access check saw this origin; a document that replaces it before the script runs
    // hears nothing.
    if (committed_origin_.empty()) return;
    (void)eval("if(location.origin===" + Json(committed_origin_).dump(-1, ' ', true) + "){" +
                   page_event_script(event, payload) + "}",
               nullptr);
  }
  Result<bool> is_visible() override {
    if (!window_) return Error{ErrorKind::WindowNotFound, "window not found"};
    return bool(gtk_widget_get_visible(window_)) && !minimized_;
  }
  Result<bool> is_focused() override {
    if (!window_) return Error{ErrorKind::WindowNotFound, "window not found"};
    return bool(gtk_window_is_active(GTK_WINDOW(window_)));
  }
  Result<bool> is_minimized() override {
    if (!window_) return Error{ErrorKind::WindowNotFound, "window not found"};
    return minimized_;
  }
  Result<std::string> url() override {
    if (!committed_uri_.empty()) return committed_uri_;
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return std::string(uri ? uri : options_.url.c_str());
  }
  LogicalSize inner_size() override {
    if (!window_) return size_;
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return {double(w), double(h)};
  }
  LogicalPosition outer_position() override {
    if (!window_) return {};
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    auto origin = backend_.primary_origin();
    return {x - origin.x, y - origin.y};
  }
  double scale_factor() override { return window_ ? gtk_widget_get_scale_factor(window_) : 1.0; }
  std::string title() override {
    const char* t = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
    return t ? t : options_.title;
  }
  void destroy() override;

  LogicalPosition inner_position() override {
    GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gdk) return outer_position();
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    auto origin = backend_.primary_origin();
    return {x - origin.x, y - origin.y};
  }
  LogicalSize outer_size() override {
    GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gdk) return inner_size();
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return {double(frame.width), double(frame.height)};
  }
  Result<bool> is_maximized() override {
    if (!window_) return Error{ErrorKind::WindowNotFound, "window not found"};
    return bool(gtk_window_is_maximized(GTK_WINDOW(window_)));
  }
  Result<bool> is_fullscreen() override {
    if (!window_) return Error{ErrorKind::WindowNotFound, "window not found"};
    return fullscreen_;
  }
  void toggle_maximize() override {
    if (!window_) return;
    if (gtk_window_is_maximized(GTK_WINDOW(window_)))
      gtk_window_unmaximize(GTK_WINDOW(window_));
    else
      gtk_window_maximize(GTK_WINDOW(window_));
  }
  std::optional<std::string> theme() override {
    GtkSettings* settings = window_ ? gtk_widget_get_settings(window_) : gtk_settings_get_default();
    if (!settings) return std::nullopt;
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    std::optional<std::string> out;
    if (prefer_dark) out = "dark";
    else if (name && *name) {
      gchar* lower = g_ascii_strdown(name, -1);
      out = g_strrstr(lower, "dark") ? "dark" : "light";
      g_free(lower);
    }
    g_free(name);
    return out;
  }

 private:
  // Runs fn with the core and the window's state while both live.
  template <class F>
  void with_core(F fn) {
    auto state = state_.lock();
    auto core = core_.lock();
    if (state && core && !state->destroyed.load()) fn(*core, state);
  }
  // The steps of build(), in this order; the window takes the icons.
  void build_web_view(AppCore& core, const WindowOptions& options);
  void build_window(const WindowOptions& options, GList* icons);
  void apply_flags(const WindowFlags& flags);
  void apply_size_limits();
  void ask_new_window(const char* uri);
  bool may_capture_media() const;
  std::string engine_address(const std::string& url);
  bool ask_navigation(const std::string& target);
  gboolean decide_navigation_action(WebKitPolicyDecision* decision, const std::string& target, bool redirect);
  void block_top_frame(const std::string& target, WebKitPolicyDecision* decision);
  void top_frame_blocked(const std::string& key, WebKitUserContentFilter* filter, const std::string& error);
  void remember_approved(const std::string& target);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_active(GObject*, GParamSpec*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_realize(GtkWidget* widget, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static void on_uri(GObject*, GParamSpec*, gpointer self);
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  void tell_access();

  GtkBackend& backend_;
  std::weak_ptr<WindowState> state_;
  std::weak_ptr<AppCore> core_;
  WindowOptions options_;
  std::string label_;

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  std::unique_ptr<Preferences> preferences_;

  LogicalSize size_{800, 600};
  std::optional<LogicalSize> min_size_, max_size_;
  bool minimized_ = false;
  bool fullscreen_ = false;

  bool committed_once_ = false;
  std::vector<std::string> before_first_commit_;  // scripts without a callback, in order
  std::string committed_uri_;     // the document the top frame shows
  std::string committed_origin_;  // and its origin
  bool committed_granted_ = false;  // whether the access table may grant that document anything
  bool provisional_ = false;   // a new document is on its way
  std::string approved_url_;   // asked already, by the core before load_url
  std::set<std::string> approved_;  // allowed addresses (without fragment) not yet answered
  std::deque<std::string> approved_order_;

  // The engine names a navigation's frame only once the response is in, after the request
  // has left. So a refused address is blocked for the top frame by a content rule, which the
  // web process applies before it sends anything; sub-frames go on loading it.
  struct TopBlock {
    WebKitUserContentFilter* filter = nullptr;    // null while it is compiled
    std::vector<WebKitPolicyDecision*> waiting;  // answered once the rule is in place
  };
  std::map<std::string, TopBlock> top_blocks_;  // by address without fragment
  std::deque<std::string> block_order_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::vector<SignIn> sign_ins_;  // credentials taken out of the addresses given to the engine
};

Status GtkWindowImpl::build() {
  auto core = core_.lock();
  auto state = state_.lock();
  if (!core || !state) return Error::failed_to_send();
  const WindowOptions& options = state->options;

  // A bad icon is refused before anything is made.
  auto made = window_icons(core, options.icon);
  if (!made.ok()) return made.error();
  GList* icons = *made;

  build_web_view(*core, options);
  build_window(options, icons);
  webkit_web_view_load_uri(view_, engine_address(options.url).c_str());
  apply_flags(options.flags);
  return {};
}

void GtkWindowImpl::build_web_view(AppCore& core, const WindowOptions& options) {
  settings_ = webkit_settings_new();
  // Every request of a page for a window reaches the new-window handler, not only clicked ones.
  webkit_settings_set_javascript_can_open_windows_automatically(settings_, TRUE);
  if (options.browser_argument && !apply_browser_argument(settings_, *options.browser_argument))
    diag::eprintln("[platform] window `" + label_ + "`: browser argument not supported by this engine: " +
                   *options.browser_argument);
  preferences_ = std::make_unique<Preferences>(settings_);

  ucm_ = webkit_user_content_manager_new();
  add_start_scripts(ucm_, options.initialization_script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                       backend_.web_context(core.context()), "user-content-manager", ucm_,
                                       "settings", settings_, nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission), this);
  g_signal_connect(view_, "authenticate", G_CALLBACK(on_authenticate), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(on_uri), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_message), this);
}

void GtkWindowImpl::build_window(const WindowOptions& options, GList* icons) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, options.title.c_str());
  if (icons) {
    gtk_window_set_icon_list(w, icons);
    g_list_free_full(icons, g_object_unref);
  }
  if (options.inner_size) size_ = *options.inner_size;
  gtk_window_set_default_size(w, std::max(1, px(size_.width)), std::max(1, px(size_.height)));
  // GTK sizes a window it may not resize by its page's natural width, which can keep it
  // from shrinking: fixed windows stay resizable for GTK and are held by their limits, and the
  // window manager is not offered a resize (on_realize).
  gtk_window_set_resizable(w, TRUE);
  min_size_ = options.min_inner_size;
  max_size_ = options.max_inner_size;
  apply_size_limits();
  if (options.position) {
    set_position(*options.position);
  } else if (options.flags.center) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(w, options.flags.decorations);
  gtk_window_set_deletable(w, options.flags.closable);
  if (options.flags.transparent) {
    // An RGBA visual where the screen has one; the page shows through where it is clear.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
      gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
}

void GtkWindowImpl::apply_flags(const WindowFlags& flags) {
  GtkWindow* w = GTK_WINDOW(window_);
  // Shadows are the window manager's to draw, and hidden pages are throttled as the engine
  // sees fit: neither option has a setting here.
  gtk_window_set_keep_above(w, flags.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, flags.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, flags.skip_taskbar);
  gtk_window_set_accept_focus(w, flags.focusable);
  gtk_window_set_focus_on_map(w, flags.focusable && flags.focused);
  if (flags.visible) {
    gtk_widget_show(window_);
    if (flags.focused && flags.focusable) gtk_window_present(w);
  }
}

void GtkWindowImpl::apply_size_limits() {
  if (!window_) return;
  GdkGeometry geometry{};
  int hints = 0;
  // A window the user may not resize is held at its size by limits equal to it.
  std::optional<LogicalSize> min = options_.flags.resizable ? min_size_ : std::optional<LogicalSize>(size_);
  std::optional<LogicalSize> max = options_.flags.resizable ? max_size_ : std::optional<LogicalSize>(size_);
  if (min) {
    geometry.min_width = std::max(1, px(min->width));
    geometry.min_height = std::max(1, px(min->height));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (max) {
    geometry.max_width = std::max(1, px(max->width));
    geometry.max_height = std::max(1, px(max->height));
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GdkWindowHints(hints));
}

void GtkWindowImpl::start_dragging() {
  if (!window_) return;
  int button = 1, x = 0, y = 0;
  guint32 time = GDK_CURRENT_TIME;
  // The press that asked for the drag happened in the page, so no GTK event carries it.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
    gdk_device_get_position(pointer, nullptr, &x, &y);
  if (GdkEvent* event = gtk_get_current_event()) {
    guint b = 0;
    double rx = 0, ry = 0;
    if (gdk_event_get_button(event, &b)) button = int(b);
    if (gdk_event_get_root_coords(event, &rx, &ry)) {
      x = int(rx);
      y = int(ry);
    }
    time = gdk_event_get_time(event);
    gdk_event_free(event);
  }
  gtk_window_begin_move_drag(GTK_WINDOW(window_), button, x, y, time);
}

Status GtkWindowImpl::eval(const std::string& script, std::function<void(const std::string&)> callback) {
  if (!view_) return Error{ErrorKind::WindowNotFound, "window not found"};
  if (!callback) {
    // Before the first document commits there is no page to run in: held until it does.
    if (!committed_once_) {
      before_first_commit_.push_back(script);
      return {};
    }
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return {};
  }
  // The value comes back as JSON text from the web extension (JSON.stringify's, so an object
  // JSON cannot clone whole reads as what it writes): this process runs no script engine of
  // its own for it.
  auto* request = new EvalRequest{std::move(callback)};
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new(wire::kEvalMessage, g_variant_new_string(script.c_str())), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<EvalRequest> req(static_cast<EvalRequest*>(data));
        GError* error = nullptr;
        WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::string json;
        // The extension bounds the value; what comes larger all the same is none.
        if (GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr)
          if (g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) &&
              g_variant_get_size(params) <= wire::kMaxEvalResultBytes + 1) {
            gsize length = 0;
            const char* text = g_variant_get_string(params, &length);
            json.assign(text, length);
          }
        if (reply) g_object_unref(reply);
        if (error) g_error_free(error);
        req->callback(json);
      },
      request);
  return {};
}

void GtkWindowImpl::destroy() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(ucm_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  GtkWidget* window = window_;
  window_ = nullptr;
  view_ = nullptr;
  gtk_widget_destroy(window);
}

void GtkWindowImpl::ask_new_window(const char* uri) {
  std::string target = uri ? uri : "";
  with_core([&](AppCore& core, const std::shared_ptr<WindowState>& state) {
    if (core.decide_new_window(state, target))
      diag::eprintln("[platform] window `" + label_ + "`: a new window for " + target +
                     " was allowed, but this backend opens none");
  });
}

// The address without its user-info; the credentials answer that origin's challenges.
std::string GtkWindowImpl::engine_address(const std::string& url) {
  SignIn sign_in = split_sign_in(url);
  if (sign_in.user.empty() && sign_in.password.empty()) return url;
  std::string out = sign_in.url;
  for (auto& known : sign_ins_)
    if (known.origin == sign_in.origin) {
      known = std::move(sign_in);
      return out;
    }
  sign_ins_.push_back(std::move(sign_in));
  return out;
}

// Media capture only for pages of the window's own site: same scheme, host and port as the
// address the window was opened on.
bool GtkWindowImpl::may_capture_media() const {
  return !committed_uri_.empty() && same_origin(committed_uri_, options_.url);
}

// ---- window signals ----

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // The core decides: it destroys the window unless a handler keeps it.
  self->with_core([](AppCore& core, const std::shared_ptr<WindowState>& state) { core.native_close_requested(state); });
  return TRUE;
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // Destroyed from outside: the core forgets the window, which frees this object.
  g_signal_handlers_disconnect_by_data(self->ucm_, self);
  g_signal_handlers_disconnect_by_data(self->view_, self);
  g_signal_handlers_disconnect_by_data(self->window_, self);
  self->window_ = nullptr;
  self->view_ = nullptr;
  auto state = self->state_.lock();
  auto core = self->core_.lock();
  if (state && core) core->native_destroyed(state);
}

void GtkWindowImpl::on_active(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  bool active = self->window_ && gtk_window_is_active(GTK_WINDOW(self->window_));
  self->with_core(
      [active](AppCore& core, const std::shared_ptr<WindowState>& state) { core.native_focus_changed(state, active); });
}

gboolean GtkWindowImpl::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  self->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

void GtkWindowImpl::on_realize(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  const auto& o = self->options_.flags;
  if (o.minimizable && o.maximizable && o.closable && o.resizable) return;
  // With GDK_FUNC_ALL set, the other bits name what the window manager must not offer.
  int functions = GDK_FUNC_ALL;
  if (!o.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (!o.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (!o.closable) functions |= GDK_FUNC_CLOSE;
  if (!o.resizable) functions |= GDK_FUNC_RESIZE;
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_set_functions(gdk, GdkWMFunction(functions));
}

// ---- web view signals ----

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      self->ask_new_window(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      return self->decide_navigation_action(decision, uri ? uri : "", webkit_navigation_action_is_redirect(action));
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // A second look at the top frame's document, for what no content rule stops (addresses
      // of schemes without requests). What was allowed before it left is not asked again.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
      std::string target = uri ? uri : "";
      if (self->approved_.erase(without_fragment(target))) return FALSE;
      if (self->ask_navigation(target)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

bool GtkWindowImpl::ask_navigation(const std::string& target) {
  bool allowed = true;
  with_core([&](AppCore& core, const std::shared_ptr<WindowState>& state) { allowed = core.decide_navigation(state, target); });
  return allowed;
}

// Asked with the address as the page asked for it, before any request leaves, for every
// frame: a refusal binds the top frame only.
gboolean GtkWindowImpl::decide_navigation_action(WebKitPolicyDecision* decision, const std::string& target,
                                                 bool redirect) {
  bool allowed = false;
  if (!approved_url_.empty() && approved_url_ == target) {
    approved_url_.clear();  // the core asked before load_url
    allowed = true;
  } else {
    allowed = ask_navigation(target);
  }
  if (allowed) {
    remember_approved(target);
    // An address refused before and allowed now is no longer blocked.
    auto block = top_blocks_.find(without_fragment(target));
    if (block != top_blocks_.end() && block->second.filter) {
      webkit_user_content_manager_remove_filter(ucm_, block->second.filter);
      webkit_user_content_filter_unref(block->second.filter);
      top_blocks_.erase(block);
    }
    return FALSE;
  }
  if (redirect) {
    // The top frame is redirected only while its load is provisional, and the redirected
    // request waits for this answer. Any other redirect is a sub-frame's.
    if (!provisional_) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  block_top_frame(target, decision);
  return TRUE;
}

void GtkWindowImpl::remember_approved(const std::string& target) {
  auto key = without_fragment(target);
  if (!approved_.insert(key).second) return;
  approved_order_.push_back(key);
  while (approved_order_.size() > kMaxApproved) {
    approved_.erase(approved_order_.front());
    approved_order_.pop_front();
  }
}

namespace {
struct RuleJob {
  std::weak_ptr<bool> alive;
  void* window;
  std::string key;
  std::string id;
  GtkBackend::RuleStore rules;
};
}  // namespace

void GtkWindowImpl::block_top_frame(const std::string& target, WebKitPolicyDecision* decision) {
  auto key = without_fragment(target);
  auto& block = top_blocks_[key];
  if (block.filter) {
    webkit_policy_decision_use(decision);
    return;
  }
  block.waiting.push_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
  if (block.waiting.size() > 1) return;  // its rule is on its way

  auto core = core_.lock();
  std::string identifier = core ? core->context().identifier : std::string();
  auto* job = new RuleJob{alive_, this, key, "top-frame-" + std::to_string(g_next_rule_list.fetch_add(1)),
                          backend_.begin_rule(identifier)};
  std::string rules = top_frame_block_rules(key);
  GBytes* bytes = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(
      job->rules.store, job->id.c_str(), bytes, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<RuleJob> done(static_cast<RuleJob*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
        std::string why = error ? error->message : "";
        if (error) g_error_free(error);
        // The compiled file names the address: it goes as soon as the rule is loaded. The
        // folder stays while other windows' rules are compiling into it.
        auto* held = new std::shared_ptr<RuleFolder>(done->rules.folder);
        webkit_user_content_filter_store_remove(
            done->rules.store, done->id.c_str(), nullptr,
            [](GObject* store, GAsyncResult* removed, gpointer shared) {
              std::unique_ptr<std::shared_ptr<RuleFolder>> folder(static_cast<std::shared_ptr<RuleFolder>*>(shared));
              (void)webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), removed,
                                                                   nullptr);
              (*folder)->end();
            },
            held);
        if (!done->alive.lock()) {
          if (filter) webkit_user_content_filter_unref(filter);
          return;
        }
        static_cast<GtkWindowImpl*>(done->window)->top_frame_blocked(done->key, filter, why);
      },
      job);
  g_bytes_unref(bytes);
}

void GtkWindowImpl::top_frame_blocked(const std::string& key, WebKitUserContentFilter* filter,
                                      const std::string& error) {
  auto it = top_blocks_.find(key);
  if (it == top_blocks_.end() || !ucm_) {
    if (filter) webkit_user_content_filter_unref(filter);
    return;
  }
  auto waiting = std::move(it->second.waiting);
  it->second.waiting.clear();
  if (!filter) {
    // Without the rule no frame may go there: the top frame must not.
    diag::eprintln("[platform] window `" + label_ + "`: a refused address could not be blocked for the top frame " +
                   "alone, so no frame loads it: " + error);
    top_blocks_.erase(it);
    for (auto* decision : waiting) {
      webkit_policy_decision_ignore(decision);
      g_object_unref(decision);
    }
    return;
  }
  webkit_user_content_manager_add_filter(ucm_, filter);
  it->second.filter = filter;
  block_order_.push_back(key);
  while (block_order_.size() > kMaxTopBlocks) {
    auto old = top_blocks_.find(block_order_.front());
    block_order_.pop_front();
    if (old == top_blocks_.end() || !old->second.filter || !old->second.waiting.empty()) continue;
    webkit_user_content_manager_remove_filter(ucm_, old->second.filter);
    webkit_user_content_filter_unref(old->second.filter);
    top_blocks_.erase(old);
  }
  // The rule reaches the web process ahead of these answers.
  for (auto* decision : waiting) {
    webkit_policy_decision_use(decision);
    g_object_unref(decision);
  }
}

GtkWidget* GtkWindowImpl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->ask_new_window(
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

gboolean GtkWindowImpl::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && !WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
    return FALSE;  // every other kind keeps the engine's answer: refused
  if (self->may_capture_media())
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

void GtkWindowImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->provisional_ = true;
      break;
    case WEBKIT_LOAD_COMMITTED: {
      const char* uri = webkit_web_view_get_uri(view);
      self->committed_uri_ = uri ? uri : "";
      self->committed_origin_ = origin_of(self->committed_uri_);
      self->provisional_ = false;
      self->tell_access();
      if (!self->committed_once_) {
        self->committed_once_ = true;
        for (const auto& script : std::exchange(self->before_first_commit_, {}))
          webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                              nullptr, nullptr);
      }
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      self->provisional_ = false;
      break;
    default:
      break;
  }
}

gboolean GtkWindowImpl::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  self->provisional_ = false;
  // A refused top-frame load leaves the page as it was, without the engine's error page.
  return uri && self->top_blocks_.count(without_fragment(uri)) ? TRUE : FALSE;
}

gboolean GtkWindowImpl::on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // A second challenge means the credentials were refused: the engine asks the user.
  if (webkit_authentication_request_is_for_proxy(request) || webkit_authentication_request_is_retry(request))
    return FALSE;
  WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
  gchar* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
  std::string challenger = text ? text : "";
  g_free(text);
  if (origin) webkit_security_origin_unref(origin);
  for (const auto& sign_in : self->sign_ins_) {
    if (challenger.empty() || !same_origin(challenger + "/", sign_in.origin + "/")) continue;
    // Kept for this run only, in memory.
    WebKitCredential* credential = webkit_credential_new(sign_in.user.c_str(), sign_in.password.c_str(),
                                                         WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return TRUE;
  }
  return FALSE;
}

void GtkWindowImpl::on_uri(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // While a load is provisional the address is the one asked for, not the one shown.
  if (self->provisional_ || !self->view_) return;
  const char* uri = webkit_web_view_get_uri(self->view_);
  if (!uri) return;
  // Moves within a document (history state, fragments) never change its origin.
  if (self->committed_uri_.empty()) {
    self->committed_uri_ = uri;
    self->committed_origin_ = origin_of(uri);
  } else if (same_origin(uri, self->committed_uri_)) {
    self->committed_uri_ = uri;
  }
}

void GtkWindowImpl::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED              ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it ran out of memory"
                                                                       : "it was ended";
  diag::eprintln("[platform] window `" + self->label_ + "`: the page's web process stopped (" + why + ")");
}

// The extension keeps a page's calls until it hears whether their origin may be granted
// anything, and refuses them itself when not.
void GtkWindowImpl::tell_access() {
  auto core = core_.lock();
  auto state = state_.lock();
  committed_granted_ = core && state && core->page_granted_anything(state, committed_uri_);
  if (committed_origin_.empty() || !view_) return;
  GVariant* verdict = g_variant_new("(sb)", committed_origin_.c_str(), gboolean(committed_granted_));
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(wire::kAccessMessage, verdict), nullptr, nullptr,
                                       nullptr);
}

gboolean GtkWindowImpl::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), wire::kBridgeMessage) != 0) return FALSE;
  auto* self = static_cast<GtkWindowImpl*>(data);
  GVariant* params = webkit_user_message_get_parameters(message);
  // The extension sends neither of these; a web process that does anyway is answered before
  // anything of the message is copied or read.
  if (!self->committed_granted_) {
    webkit_user_message_send_reply(message, webkit_user_message_new(wire::kBridgeRefused, nullptr));
    return TRUE;
  }
  if (params && g_variant_get_size(params) > wire::kMaxBridgeMessageBytes + 1) {
    webkit_user_message_send_reply(
        message, webkit_user_message_new(wire::kBridgeError, g_variant_new_string(wire::kOversizedCall)));
    return TRUE;
  }
  // The reply goes back on the message, which is held until it is answered.
  auto held = std::shared_ptr<WebKitUserMessage>(WEBKIT_USER_MESSAGE(g_object_ref(message)), g_object_unref);
  BridgeReply reply = [held](bool ok, const std::string& text) {
    webkit_user_message_send_reply(held.get(), webkit_user_message_new(ok ? wire::kBridgeMessage : wire::kBridgeError,
                                                                       g_variant_new_string(text.c_str())));
  };
  auto state = self->state_.lock();
  auto core = self->core_.lock();
  if (!state || !core || !self->window_) {
    reply(false, "the window was closed");
    return TRUE;
  }
  std::string text;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
    gsize length = 0;
    const char* chars = g_variant_get_string(params, &length);
    text.assign(chars, length);
  }
  core->page_message(state, text, {self->committed_uri_, self->committed_origin_}, std::move(reply));
  return TRUE;
}

}  // namespace

Result<std::unique_ptr<NativeWindow>> create_gtk_window(GtkBackend& backend, const std::shared_ptr<WindowState>& state) {
  auto window = std::make_unique<GtkWindowImpl>(backend, state);
  auto built = window->build();
  if (!built.ok()) return built.error();
  return std::unique_ptr<NativeWindow>(std::move(window));
}

}  // namespace platform::gtk
