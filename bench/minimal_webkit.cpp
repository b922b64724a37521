// The yardstick of the GTK benchmark: one GTK window with one WebKit web view on the address it
// is given, and nothing else. With --reply-handler it is the floor of the command round trip as
// well: the page's own world posts to a script message handler that answers at once, with no
// shell in between. With --overlay-handler ADDRESS a message "toggle" from the page opens a
// second top-level window with a web view on ADDRESS (answering true), or closes it (false):
// the floor of an overlay's open, see-through and taking the keyboard as the shell's overlay
// is; with --related as well, that window's view is made with
// webkit_web_view_new_with_related_view on the first, so that it shares its web process. Its
// page's keydown and keyup are push-to-talk's floor. The two handlers can be given together.
// Each --window WIDTHxHEIGHT ADDRESS opens one more top-level window of that size at start
// (related to the first with --related, with a web process of its own without), see-through
// as the shell's HUDs and overlays are (an RGBA visual and a clear view); with
// --main-apart as well, they relate to the first of them instead, so that the main window's
// process is apart from theirs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* overlay_address = nullptr;
GtkWidget* overlay = nullptr;
GtkWidget* first_view = nullptr;
bool related = false;

GtkWidget* new_view(GtkWidget* relate_to = first_view) {
  return related && relate_to ? webkit_web_view_new_with_related_view(WEBKIT_WEB_VIEW(relate_to))
                              : webkit_web_view_new();
}

GtkWidget* open_window(const char* title, int width, int height, GtkWidget* view, const char* address,
                       bool transparent = false) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  if (transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
  gtk_widget_show_all(window);
  return window;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "production");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

gboolean on_overlay(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  const bool open = overlay == nullptr;
  if (open) {
    // The size and flags of the shell's overlay that the benchmark opens: see-through, and
    // given the keyboard once it is on screen (there is no window manager to give it).
    overlay = open_window("minimal overlay", 380, 540, new_view(), overlay_address, true);
    g_signal_connect(overlay, "map-event", G_CALLBACK(+[](GtkWidget* window, GdkEvent*, gpointer) -> gboolean {
                       gtk_window_present(GTK_WINDOW(window));
                       return FALSE;
                     }),
                     nullptr);
  } else {
    gtk_widget_destroy(overlay);
    overlay = nullptr;
  }
  JSCValue* answer = jsc_value_new_boolean(jsc_value_get_context(message), open);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void add_handler(GtkWidget* view, const char* name, GCallback callback) {
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, name, nullptr);
  g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + name).c_str(), callback, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !gtk_init_check(&argc, &argv)) return 1;
  bool reply_handler = false;
  bool main_apart = false;
  struct Extra {
    int width, height;
    const char* address;
  };
  std::vector<Extra> windows;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reply-handler") == 0) reply_handler = true;
    if (std::strcmp(argv[i], "--related") == 0) related = true;
    if (std::strcmp(argv[i], "--main-apart") == 0) main_apart = true;
    if (std::strcmp(argv[i], "--overlay-handler") == 0 && i + 1 < argc) overlay_address = argv[++i];
    if (std::strcmp(argv[i], "--window") == 0 && i + 2 < argc) {
      Extra extra{};
      if (std::sscanf(argv[i + 1], "%dx%d", &extra.width, &extra.height) == 2) {
        extra.address = argv[i + 2];
        windows.push_back(extra);
      }
      i += 2;
    }
  }
  first_view = webkit_web_view_new();
  if (reply_handler) add_handler(first_view, "bench", G_CALLBACK(on_message));
  if (overlay_address) add_handler(first_view, "overlay", G_CALLBACK(on_overlay));
  GtkWidget* window = open_window("minimal", 1200, 800, first_view, argv[1]);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* first_window_view = nullptr;
  for (const auto& extra : windows) {
    GtkWidget* view = main_apart ? new_view(first_window_view) : new_view();
    if (!first_window_view) first_window_view = view;
    open_window("minimal window", extra.width, extra.height, view, extra.address, true);
  }
  gtk_main();
  return 0;
}
