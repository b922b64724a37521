// The GTK backend's window: one top-level window, its geometry and its signals. It holds its
// parts, each a type of its own: the web view (gtk_web_view.h; evaluation and the bridge in
// gtk_page_bridge.cpp, its top-frame loads in gtk_navigation.h, the page's recovery in
// gtk_recovery.h) and the sign-ins (gtk_sign_in.h). An on-top window's stacking and
// keyboard are the set's of gtk_stacking.h.
#pragma once

#include <gtk/gtk.h>

#include <cmath>
#include <memory>

#include "platform/gtk/gtk_core_link.h"
#include "platform/gtk/gtk_owned.h"
#include "platform/gtk/gtk_sign_in.h"
#include "platform/gtk/gtk_stacking.h"
#include "platform/gtk/gtk_web_view.h"
#include "platform/gtk/gtk_window_host.h"

namespace platform::gtk {

inline int px(double logical) { return static_cast<int>(std::lround(logical)); }

class GtkWindowImpl : public NativeWindow {
 public:
  GtkWindowImpl(const WindowHost& host, const NewWindow& made);

  ~GtkWindowImpl() override { destroy(); }

  Status build(const WindowOptions& options);

  void show() override {
    if (!window_) return;
    if (topmost_) TopmostWindows::get().show(window_);
    else gtk_widget_show(window_);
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
    auto origin = host_.monitor.origin();
    gtk_window_move(GTK_WINDOW(window_), px(origin.x + position.x), px(origin.y + position.y));
  }
  void set_ignore_cursor_events(bool ignore) override {
    if (!window_) return;
    // An empty input shape lets every click through to whatever lies below.
    if (ignore) {
      RegionOwned empty(cairo_region_create());
      gtk_widget_input_shape_combine_region(window_, empty.get());
    } else {
      gtk_widget_input_shape_combine_region(window_, nullptr);
    }
  }
  void start_dragging() override;
  void load_url(const std::string& url) override {
    if (!web_ || !web_->widget()) return;
    web_->load(sign_ins_.engine_address(url));
  }
  Status eval(const std::string& script, std::function<void(const std::string&)> callback) override {
    if (!web_) return Error{ErrorKind::WindowNotFound, "window not found"};
    return web_->eval(script, std::move(callback));
  }
  NativeWebview& webview() override { return web_->preferences(); }
  void emit_to_page(const std::string& event, const Json& payload) override {
    if (web_) web_->emit_to_page(event, payload);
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
  Result<std::string> url() override { return web_ ? web_->address(options_.url) : options_.url; }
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
    auto origin = host_.monitor.origin();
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
    auto origin = host_.monitor.origin();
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
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
    GFreed name(theme_name);
    std::optional<std::string> out;
    if (prefer_dark) out = "dark";
    else if (name && *name) {
      GFreed lower(g_ascii_strdown(name.get(), -1));
      out = g_strrstr(lower.get(), "dark") ? "dark" : "light";
    }
    return out;
  }

 private:
  // A question about the window, which is gone once destroyed.
  template <class F>
  Result<bool> asked(F read) const {
    if (!window_) return Error{ErrorKind::WindowNotFound, "window not found"};
    return read();
  }
  // The steps of build() after the web view's, in this order; the window takes the icons.
  void build_window(const WindowOptions& options, ObjectList icons);
  void apply_flags(const WindowFlags& flags);
  void apply_size_limits();
  // The window goes: its parts hear nothing of it again.
  void let_go();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_active(GObject*, GParamSpec*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_realize(GtkWidget* widget, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);

  WindowHost host_;
  CoreLink link_;
  WindowOptions options_;
  std::string label_;

  GtkWidget* window_ = nullptr;  // destroyed with its web view
  SignIns sign_ins_;
  std::unique_ptr<WebView> web_;  // goes first: it asks the sign-ins

  LogicalSize size_{800, 600};
  std::optional<LogicalSize> min_size_, max_size_;
  bool minimized_ = false;
  bool fullscreen_ = false;
  // On top of every window, unmanaged (gtk_stacking.h). Such a window made without the focus
  // is a status display: a click gives it the keyboard only where it lands on a field that
  // takes typing, until the program has given it the keyboard once.
  bool topmost_ = false;
  bool keyboard_on_click_ = false;
};

}  // namespace platform::gtk
