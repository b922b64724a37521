// A stand-in for a game on whichever display GTK picks (GDK_BACKEND=wayland or x11): one
// borderless window asked for full screen, painted pure blue. It prints a line for each
// key it receives ("key a"), for each press of a pointer button ("press X Y") and for each
// change of its keyboard focus ("focus in", "focus out"), and runs until killed.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

gboolean paint(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Stand-in Game");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_BUTTON_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(window, "draw", G_CALLBACK(paint), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer) -> gboolean {
                     const char* name = gdk_keyval_name(e->keyval);
                     say(std::string("key ") + (name ? name : "?"));
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(window, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer) -> gboolean {
                     say("press " + std::to_string(int(e->x_root)) + " " + std::to_string(int(e->y_root)));
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     say("focus in");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     say("focus out");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_window_fullscreen(GTK_WINDOW(window));
  gtk_widget_show(window);
  say(std::string("on ") + G_OBJECT_TYPE_NAME(gtk_widget_get_display(window)));
  gtk_main();
}
