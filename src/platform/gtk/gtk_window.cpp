// The window: its making, geometry and signals.
#include <unistd.h>

#include <cmath>

#include "platform/gtk/gtk_addresses.h"
#include "platform/gtk/gtk_icons.h"
#include "platform/gtk/gtk_window.h"

namespace platform::gtk {

namespace {

int px(double logical) { return static_cast<int>(std::lround(logical)); }

// A window that the user may resize opens no larger than the work area of the monitor it opens
// on, where its minimum size fits there: a window manager would fit it so, and without one it
// would run off the screen. Fixed sizes stay as they are asked for.
LogicalSize fitted(LogicalSize size, std::optional<LogicalSize> min, const std::optional<WorkArea>& area) {
  if (!area) return size;
  const LogicalSize least = min.value_or(LogicalSize{0, 0});
  if (least.width > area->width || least.height > area->height) return size;
  return {std::min(size.width, double(area->width)), std::min(size.height, double(area->height))};
}

// The options a window consults after it is made; the icon, scripts and handlers stay with
// the window's state.
WindowOptions settings_of(const WindowOptions& options) {
  WindowOptions copy;
  copy.url = split_sign_in(options.url).url;
  copy.title = options.title;
  copy.flags = options.flags;
  return copy;
}

}  // namespace

GtkWindowImpl::GtkWindowImpl(const WindowHost& host, const NewWindow& made)
    : host_(host),
      link_{made.state, made.core},
      options_(settings_of(made.options)),
      label_(made.label) {}

GtkWindowImpl::~GtkWindowImpl() { destroy(); }

Status GtkWindowImpl::build(const WindowOptions& options) {
  auto core = link_.core.lock();
  if (!core || link_.state.expired()) return Error::failed_to_send();

  // A bad icon is refused before anything is made.
  if (auto checked = check_window_icons(core, options.icon); !checked.ok()) return checked.error();

  // The load starts first: the page's web process takes far longer to start than the icons take
  // to scale and the window to make, and they overlap.
  auto ready = host_.sites.take_ready(document_origin(options_.url));
  auto ucm = window_content(options.initialization_script, ready ? std::move(ready->ucm) : nullptr);
  web_ = std::make_unique<WebView>(host_, link_, label_, options_.url, options_.flags.transparent, ucm.get(),
                                   sign_ins_);
  web_->build(*core, options, ready ? std::move(ready->view) : nullptr);
  web_->start(sign_ins_.engine_address(options.url));
  auto made = window_icons(core, options.icon);
  if (!made.ok()) {
    web_->discard();
    return made.error();
  }
  build_window(options, ObjectList(*made));
  apply_flags(options.flags);
  return {};
}

void GtkWindowImpl::build_window(const WindowOptions& options, ObjectList icons) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, options.title.c_str());
  // The icon is nothing the page sees, and giving it to the window costs the loop some
  // milliseconds (every size goes to the X server as a property): it waits until the window
  // is on screen and the loop has nothing more urgent, such as the page's first requests.
  icons_ = std::move(icons);
  if (options.inner_size) size_ = *options.inner_size;
  if (options_.flags.resizable) {
    std::optional<LogicalPosition> at;
    if (options.position) {
      auto origin = host_.monitor.origin();
      at = LogicalPosition{origin.x + options.position->x, origin.y + options.position->y};
    }
    size_ = fitted(size_, options.min_inner_size, work_area_at(at));
  }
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
  if (options.flags.always_on_top) {
    on_top_.emplace(options.flags);
    TopmostWindows::get().keep(window_, *on_top_);
  }
  gtk_window_set_decorated(w, options.flags.decorations);
  gtk_window_set_deletable(w, options.flags.closable);
  if (options.flags.transparent) {
    // An RGBA visual where the screen has one; the page shows through where it is clear.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
      gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  web_->put_in(window_);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
  if (icons_) g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  if (on_top_) web_->on_press(G_CALLBACK(on_press), this);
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
    if (flags.focused && flags.focusable) focus();
  }
}

template <class F>
Result<bool> GtkWindowImpl::asked(F read) const {
  if (!window_) return Error{ErrorKind::WindowNotFound, "window not found"};
  return read();
}

void GtkWindowImpl::show() {
  if (!window_) return;
  if (!on_top_) {
    gtk_widget_show(window_);
    return;
  }
  // Mapped without the focus, it leaves the game the keyboard.
  if (!gtk_widget_get_visible(window_)) TopmostWindows::get().set_type(window_, *on_top_, false);
  TopmostWindows::get().show(window_);
}

void GtkWindowImpl::hide() {
  if (!window_) return;
  if (on_top_) TopmostWindows::get().give_back_keyboard(window_);
  gtk_widget_hide(window_);
}

void GtkWindowImpl::unminimize() {
  if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
}

void GtkWindowImpl::set_size(LogicalSize size) {
  if (!window_) return;
  size_ = size;
  if (!options_.flags.resizable) apply_size_limits();
  gtk_window_resize(GTK_WINDOW(window_), std::max(1, px(size.width)), std::max(1, px(size.height)));
}

void GtkWindowImpl::set_min_size(std::optional<LogicalSize> size) {
  min_size_ = size;
  apply_size_limits();
}

void GtkWindowImpl::set_max_size(std::optional<LogicalSize> size) {
  max_size_ = size;
  apply_size_limits();
}

void GtkWindowImpl::set_position(LogicalPosition position) {
  if (!window_) return;
  auto origin = host_.monitor.origin();
  gtk_window_move(GTK_WINDOW(window_), px(origin.x + position.x), px(origin.y + position.y));
}

void GtkWindowImpl::set_ignore_cursor_events(bool ignore) {
  if (!window_) return;
  // An empty input shape lets every click through to whatever lies below.
  if (ignore) {
    RegionOwned empty(cairo_region_create());
    gtk_widget_input_shape_combine_region(window_, empty.get());
  } else {
    gtk_widget_input_shape_combine_region(window_, nullptr);
  }
}

void GtkWindowImpl::load_url(const std::string& url) {
  if (!web_ || !web_->widget()) return;
  web_->load(sign_ins_.engine_address(url));
}

Status GtkWindowImpl::eval(const std::string& script, std::function<void(const std::string&)> callback) {
  if (!web_) return Error{ErrorKind::WindowNotFound, "window not found"};
  return web_->eval(script, std::move(callback));
}

NativeWebview& GtkWindowImpl::webview() { return web_->preferences(); }

void GtkWindowImpl::emit_to_page(const std::string& event, const Json& payload) {
  if (web_) web_->emit_to_page(event, payload);
}

Result<bool> GtkWindowImpl::is_visible() {
  return asked([this] { return bool(gtk_widget_get_visible(window_)) && !minimized_; });
}

Result<bool> GtkWindowImpl::is_focused() {
  return asked([this] { return bool(gtk_window_is_active(GTK_WINDOW(window_))); });
}

Result<bool> GtkWindowImpl::is_minimized() { return asked([this] { return minimized_; }); }

Result<std::string> GtkWindowImpl::url() { return web_ ? web_->address(options_.url) : options_.url; }

LogicalSize GtkWindowImpl::inner_size() {
  if (!window_) return size_;
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return {double(w), double(h)};
}

LogicalPosition GtkWindowImpl::outer_position() {
  if (!window_) return {};
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  auto origin = host_.monitor.origin();
  return {x - origin.x, y - origin.y};
}

double GtkWindowImpl::scale_factor() { return window_ ? gtk_widget_get_scale_factor(window_) : 1.0; }

std::string GtkWindowImpl::title() {
  const char* t = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
  return t ? t : options_.title;
}

LogicalPosition GtkWindowImpl::inner_position() {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk) return outer_position();
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  auto origin = host_.monitor.origin();
  return {x - origin.x, y - origin.y};
}

LogicalSize GtkWindowImpl::outer_size() {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk) return inner_size();
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return {double(frame.width), double(frame.height)};
}

Result<bool> GtkWindowImpl::is_maximized() {
  return asked([this] { return bool(gtk_window_is_maximized(GTK_WINDOW(window_))); });
}

Result<bool> GtkWindowImpl::is_fullscreen() { return asked([this] { return fullscreen_; }); }

void GtkWindowImpl::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(GTK_WINDOW(window_)))
    gtk_window_unmaximize(GTK_WINDOW(window_));
  else
    gtk_window_maximize(GTK_WINDOW(window_));
}

std::optional<std::string> GtkWindowImpl::theme() {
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

void GtkWindowImpl::focus() {
  if (!window_) return;
  if (!on_top_) {
    gtk_window_present(GTK_WINDOW(window_));
    return;
  }
  // No window manager focuses an unmanaged window: it takes the keyboard itself, and is of
  // the type that XWayland's managers give the keyboard to when it maps.
  const bool takes = on_top_->take_keyboard();
  if (takes) TopmostWindows::get().set_type(window_, *on_top_, true);
  TopmostWindows::get().show(window_);
  if (takes) TopmostWindows::get().take_keyboard(window_, GDK_CURRENT_TIME);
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
  if (EventOwned event{gtk_get_current_event()}) {
    guint b = 0;
    double rx = 0, ry = 0;
    if (gdk_event_get_button(event.get(), &b)) button = int(b);
    if (gdk_event_get_root_coords(event.get(), &rx, &ry)) {
      x = int(rx);
      y = int(ry);
    }
    time = gdk_event_get_time(event.get());
  }
  // No window manager moves an unmanaged window.
  if (!on_top_ || !TopmostWindows::get().drag(window_, x, y))
    gtk_window_begin_move_drag(GTK_WINDOW(window_), button, x, y, time);
}

gboolean GtkWindowImpl::on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (!self->icons_ || self->icon_source_) return FALSE;
  self->icon_source_ = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer window) -> gboolean {
        auto* shown = static_cast<GtkWindowImpl*>(window);
        shown->icon_source_ = 0;
        if (shown->window_ && shown->icons_) gtk_window_set_icon_list(GTK_WINDOW(shown->window_), shown->icons_.get());
        shown->icons_.reset();
        return G_SOURCE_REMOVE;
      },
      self, nullptr);
  return FALSE;
}

void GtkWindowImpl::let_go() {
  if (icon_source_) g_source_remove(icon_source_);
  icon_source_ = 0;
  if (GtkWidget* view = web_->widget()) g_signal_handlers_disconnect_by_data(view, this);
  web_->detach();
  g_signal_handlers_disconnect_by_data(window_, this);
}

void GtkWindowImpl::destroy() {
  if (!window_) return;
  if (on_top_) TopmostWindows::get().give_back_keyboard(window_);
  let_go();
  GtkWidget* window = window_;
  window_ = nullptr;
  gtk_widget_destroy(window);
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // The core decides: it destroys the window unless a handler keeps it.
  self->link_.with_core([](CoreForBackends& core, const std::shared_ptr<WindowState>& state) { core.native_close_requested(state); });
  return TRUE;
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // Destroyed from outside: the core forgets the window, which frees this object.
  self->let_go();
  self->window_ = nullptr;
  auto state = self->link_.state.lock();
  auto core = self->link_.core.lock();
  if (state && core) core->native_destroyed(state);
}

void GtkWindowImpl::on_active(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  bool active = self->window_ && gtk_window_is_active(GTK_WINDOW(self->window_));
  self->link_.with_core(
      [active](CoreForBackends& core, const std::shared_ptr<WindowState>& state) { core.native_focus_changed(state, active); });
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

gboolean GtkWindowImpl::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (self->window_ && self->on_top_ && event->type == GDK_BUTTON_PRESS &&
      self->on_top_->keyboard_from_click([self] { return self->web_ && self->web_->over_editable(); }))
    TopmostWindows::get().take_keyboard(self->window_, event->time);
  return FALSE;
}

Result<std::unique_ptr<NativeWindow>> create_gtk_window(const WindowHost& host, const NewWindow& made) {
  auto window = std::make_unique<GtkWindowImpl>(host, made);
  auto built = window->build(made.options);
  if (!built.ok()) return built.error();
  return std::unique_ptr<NativeWindow>(std::move(window));
}

}  // namespace platform::gtk
