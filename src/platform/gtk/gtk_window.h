// The GTK backend's window: one top-level window, its geometry and its signals. It holds its
// parts, each a type of its own: the web view (gtk_web_view.h; evaluation and the bridge in
// gtk_page_bridge.cpp, its top-frame loads in gtk_navigation.h, the page's recovery in
// gtk_recovery.h) and the sign-ins (gtk_sign_in.h). An on-top window's stacking and
// keyboard are the set's of gtk_stacking.h.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "platform/gtk/gtk_core_link.h"
#include "platform/gtk/gtk_owned.h"
#include "platform/gtk/gtk_sign_in.h"
#include "platform/gtk/gtk_stacking.h"
#include "platform/gtk/gtk_web_view.h"
#include "platform/gtk/gtk_window_host.h"

namespace platform::gtk {

class GtkWindowImpl : public NativeWindow {
 public:
  GtkWindowImpl(const WindowHost& host, const NewWindow& made);
  ~GtkWindowImpl() override;
  Status build(const WindowOptions& options);

  void show() override;
  void hide() override;
  void unminimize() override;
  void focus() override;
  void set_size(LogicalSize size) override;
  void set_min_size(std::optional<LogicalSize> size) override;
  void set_max_size(std::optional<LogicalSize> size) override;
  void set_position(LogicalPosition position) override;
  void set_ignore_cursor_events(bool ignore) override;
  void start_dragging() override;
  void load_url(const std::string& url) override;
  Status eval(const std::string& script, std::function<void(const std::string&)> callback) override;
  NativeWebview& webview() override;
  void emit_to_page(const std::string& event, const Json& payload) override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<bool> is_minimized() override;
  Result<std::string> url() override;
  LogicalSize inner_size() override;
  LogicalPosition outer_position() override;
  double scale_factor() override;
  std::string title() override;
  void destroy() override;

  LogicalPosition inner_position() override;
  LogicalSize outer_size() override;
  Result<bool> is_maximized() override;
  Result<bool> is_fullscreen() override;
  void toggle_maximize() override;
  std::optional<std::string> theme() override;

 private:
  // A question about the window, which is gone once destroyed.
  template <class F>
  Result<bool> asked(F read) const;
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
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);

  WindowHost host_;
  CoreLink link_;
  WindowOptions options_;
  std::string label_;

  GtkWidget* window_ = nullptr;  // destroyed with its web view
  // Given to the window once it is on screen, after what the loop has waiting.
  ObjectList icons_;
  guint icon_source_ = 0;
  SignIns sign_ins_;
  std::unique_ptr<WebView> web_;  // goes first: it asks the sign-ins

  LogicalSize size_{800, 600};
  std::optional<LogicalSize> min_size_, max_size_;
  bool minimized_ = false;
  bool fullscreen_ = false;
  // On top of every window, unmanaged, as its kind has it (gtk_stacking.h).
  std::optional<OnTopWindow> on_top_;
};

}  // namespace platform::gtk
