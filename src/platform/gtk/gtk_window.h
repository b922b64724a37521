// The GTK backend's window: one top-level window holding one web view. Its parts live in
// files of their own: the window (gtk_window.cpp), the web view (gtk_web_view.cpp), the
// top-frame navigation guard (gtk_navigation.cpp), sign-in (gtk_sign_in.cpp), evaluation
// with the bridge (gtk_page_bridge.cpp) and the page's recovery (gtk_recovery.cpp); an
// on-top window's stacking and keyboard are the set's of gtk_stacking.cpp.
#pragma once

#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_recovery.h"
#include "platform/gtk/gtk_stacking.h"

namespace platform::gtk {

inline int px(double logical) { return static_cast<int>(std::lround(logical)); }

class Preferences : public NativeWebview {
 public:
  explicit Preferences(WebKitSettings* settings) : settings_(settings) {}
  Status set_preference(const std::string& key, bool value) override {
    return set_webkit_preference(settings_, key, value);
  }

 private:
  WebKitSettings* settings_;
};

class GtkWindowImpl : public NativeWindow {
 public:
  GtkWindowImpl(GtkBackend& backend, const NewWindow& made);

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

  Status build(const WindowOptions& options);

  void show() override {
    if (!window_) return;
    gtk_widget_show(window_);
  }
  void hide() override {
    if (!window_) return;
    if (topmost_) TopmostWindows::get().give_back_keyboard(window_);
    gtk_widget_hide(window_);
  }
  void unminimize() override {
    if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
  }
  void focus() override;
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
    if (recovery_) recovery_->load_asked();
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
    return asked([this] { return bool(gtk_widget_get_visible(window_)) && !minimized_; });
  }
  Result<bool> is_focused() override {
    return asked([this] { return bool(gtk_window_is_active(GTK_WINDOW(window_))); });
  }
  Result<bool> is_minimized() override {
    return asked([this] { return minimized_; });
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
    return asked([this] { return bool(gtk_window_is_maximized(GTK_WINDOW(window_))); });
  }
  Result<bool> is_fullscreen() override {
    return asked([this] { return fullscreen_; });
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
  // A question about the window, which is gone once destroyed.
  template <class F>
  Result<bool> asked(F read) const {
    if (!window_) return Error{ErrorKind::WindowNotFound, "window not found"};
    return read();
  }
  // Runs fn with the core and the window's state while both live.
  template <class F>
  void with_core(F fn) {
    auto state = state_.lock();
    auto core = core_.lock();
    if (state && core && !core->window_closed(state)) fn(*core, state);
  }
  // The steps of build(), in this order; the window takes the icons.
  void build_web_view(CoreForBackends& core, const WindowOptions& options);
  // A view with the window's scripts, settings and handlers, in the web process of `related`
  // (one of its own when null).
  WebKitWebView* make_view(WebKitWebView* related);
  bool must_leave_site(const std::string& target) const;
  void leave_site(const std::string& target);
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
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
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
  std::weak_ptr<CoreForBackends> core_;
  WindowOptions options_;
  std::string label_;

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::string site_;      // the origin the window was opened on
  bool in_site_ = false;  // whether its view is in the site's shared web process
  std::unique_ptr<Preferences> preferences_;

  LogicalSize size_{800, 600};
  std::optional<LogicalSize> min_size_, max_size_;
  bool minimized_ = false;
  bool fullscreen_ = false;
  // On top of every window, unmanaged (gtk_stacking.h). Such a window made without the focus
  // is a status display: a click does not give it the keyboard until the program has given
  // it once.
  bool topmost_ = false;
  bool keyboard_on_click_ = false;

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

  std::unique_ptr<PageRecovery> recovery_;  // the page back after its process ended or its load failed
};

}  // namespace platform::gtk
