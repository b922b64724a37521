#include "platform/gtk/gtk_display.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/diag.h"
#include "platform/gtk/gtk_backend_impl.h"
#include "platform/gtk/gtk_window_host.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "platform/gtk/gtk_x11_windows.h"

namespace platform::gtk {

namespace {

const char* user_backend() {
  const char* chosen = std::getenv("GDK_BACKEND");
  return chosen && *chosen ? chosen : nullptr;
}

// Whether push-to-talk's own X connection can be made beside GTK's display.
bool x11_display_opens() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  return XDisplayOwned(XOpenDisplay(nullptr)) != nullptr;
}

}  // namespace

void prefer_x11_display() {
  // Wayland gives a program no window that stays over a focused full-screen one, and no
  // keys but its own; XWayland's X11 does. GTK would pick Wayland whenever WAYLAND_DISPLAY
  // is set.
  if (!user_backend()) gdk_set_allowed_backends("x11,*");
}

void tell_what_the_display_gives() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || GDK_IS_X11_DISPLAY(display)) return;
  const std::string windows = "the on-top windows are ordinary windows, which the compositor stacks and places";
  // GTK tried X11 first unless the user chose its backend: no X display opened then.
  if (const char* chosen = user_backend(); chosen && x11_display_opens())
    diag::eprintln(std::string("[platform] GDK_BACKEND=") + chosen + ": " + windows +
                   ", and push-to-talk sees keys only while an X11 window has the keyboard");
  else
    diag::eprintln("[platform] this session has no X11 display: " + windows + ", and push-to-talk is not watched");
}

namespace {

// GDK's primary monitor, or its first where none is marked primary.
GdkMonitor* primary_of(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

bool on_some_monitor(GdkDisplay* display, const GdkRectangle& window) {
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
    if (gdk_rectangle_intersect(&geometry, &window, nullptr)) return true;
  }
  return false;
}

// A window that a monitor's going left wholly off every monitor is centred on the primary's
// work area, where the user can reach it again.
void bring_back_stranded_windows() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = display ? primary_of(display) : nullptr;
  if (!primary) return;
  GdkRectangle work;
  gdk_monitor_get_workarea(primary, &work);
  GList* all = gtk_window_list_toplevels();
  for (GList* each = all; each; each = each->next) {
    GtkWindow* window = GTK_WINDOW(each->data);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || !gtk_widget_get_visible(GTK_WIDGET(window)))
      continue;
    GdkRectangle at;
    gtk_window_get_position(window, &at.x, &at.y);
    gtk_window_get_size(window, &at.width, &at.height);
    if (on_some_monitor(display, at)) continue;
    gtk_window_move(window, work.x + std::max(0, (work.width - at.width) / 2),
                    work.y + std::max(0, (work.height - at.height) / 2));
  }
  g_list_free(all);
}

}  // namespace

std::optional<WorkArea> work_area_at(std::optional<LogicalPosition> point) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = point ? gdk_display_get_monitor_at_point(display, int(point->x), int(point->y))
                              : primary_of(display);
  if (!monitor) return std::nullopt;
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  return WorkArea{work.x, work.y, work.width, work.height};
}

std::optional<Monitor> PrimaryMonitor::read() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = primary_of(display);
  std::optional<Monitor> out;
  if (monitor) {
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    int scale = gdk_monitor_get_scale_factor(monitor);
    Monitor m;
    if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
    // GDK measures in logical pixels; the monitor record is in physical ones.
    m.size = {static_cast<std::uint32_t>(geometry.width * scale), static_cast<std::uint32_t>(geometry.height * scale)};
    m.position = {geometry.x * scale, geometry.y * scale};
    m.work_area_size = {static_cast<std::uint32_t>(work.width * scale), static_cast<std::uint32_t>(work.height * scale)};
    m.work_area_position = {work.x * scale, work.y * scale};
    m.scale_factor = scale;
    out = m;
  }
  std::lock_guard lock(mutex_);
  last_ = out;
  return out;
}

std::optional<Monitor> PrimaryMonitor::last_read() {
  std::lock_guard lock(mutex_);
  return last_;
}

void PrimaryMonitor::follow() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return;
  g_signal_connect(screen, "monitors-changed", G_CALLBACK(changed), this);
  g_signal_connect(screen, "size-changed", G_CALLBACK(changed), this);
}

void PrimaryMonitor::watch(std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  watchers_.push_back(std::move(changed));
}

// One change of the screen comes as several signals: they are settled once, at once after.
void PrimaryMonitor::changed(GdkScreen*, gpointer self) {
  auto* monitor = static_cast<PrimaryMonitor*>(self);
  (void)monitor->read();  // for the other threads, from now
  if (monitor->settling_) return;
  monitor->settling_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        static_cast<PrimaryMonitor*>(data)->settle();
        return G_SOURCE_REMOVE;
      },
      monitor, nullptr);
}

void PrimaryMonitor::settle() {
  settling_ = 0;
  (void)read();
  bring_back_stranded_windows();
  std::vector<std::function<void()>> watchers;
  {
    std::lock_guard lock(mutex_);
    watchers = watchers_;
  }
  for (const auto& watcher : watchers) watcher();
}

void GtkBackend::on_monitors_changed(std::function<void()> changed) { monitor_.watch(std::move(changed)); }

Result<std::unique_ptr<NativeWindow>> GtkBackend::create_window(const NewWindow& window) {
  if (!gtk_main_level() && !gdk_display_get_default())
    return Error{ErrorKind::Runtime, "windows can be made only while the event loop runs"};
  auto made = create_gtk_window(WindowHost{web_, sites_, recoveries_, monitor_}, window);
  // A window's icon is decoded on a worker, and its megabyte of pixels, freed once the window
  // is built, stays in that worker's heap: each window's icon would stay resident in one.
  // Given back half a second after the last of the windows opened together is built.
  icon_trim_.after_quiet(500);
  return made;
}

Result<std::optional<Monitor>> GtkBackend::primary_monitor() {
  // GDK is the main thread's; other threads get what the main thread read last, which it
  // reads anew as soon as it hears the monitors changed.
  if (is_main_thread()) return monitor_.read();
  return monitor_.last_read();
}

LogicalPosition PrimaryMonitor::origin() {
  auto m = read();
  if (!m) return {};
  return {m->position.x / m->scale_factor, m->position.y / m->scale_factor};
}

Result<PhysicalPosition> GtkBackend::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!is_main_thread() || !display) return Error{ErrorKind::Unsupported, "the cursor position is read on the main thread"};
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return Error{ErrorKind::Unsupported, "there is no pointer"};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PhysicalPosition{x * scale, y * scale};
}

}  // namespace platform::gtk
