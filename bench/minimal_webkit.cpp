// The yardstick of the GTK benchmark: one GTK window with one WebKit web view on the address it
// is given, and nothing else. With --reply-handler it is the floor of the command round trip as
// well: the page's own world posts to a script message handler that answers at once, with no
// shell in between. With --overlay-handler ADDRESS a message "toggle" from the page opens a
// second top-level window with a web view on ADDRESS (answering true), or closes it (false):
// the floor of an overlay's open. Its page's keydown and keyup are push-to-talk's floor. The
// two handlers can be given together.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

const char* overlay_address = nullptr;
GtkWidget* overlay = nullptr;

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "production");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

gboolean on_overlay(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  const bool open = overlay == nullptr;
  if (open) {
    overlay = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(overlay), "minimal overlay");
    // The size of the shell's overlay that the benchmark opens.
    gtk_window_set_default_size(GTK_WINDOW(overlay), 380, 540);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(overlay), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), overlay_address);
    gtk_widget_show_all(overlay);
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
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reply-handler") == 0) reply_handler = true;
    if (std::strcmp(argv[i], "--overlay-handler") == 0 && i + 1 < argc) overlay_address = argv[++i];
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget* view = webkit_web_view_new();
  if (reply_handler) add_handler(view, "bench", G_CALLBACK(on_message));
  if (overlay_address) add_handler(view, "overlay", G_CALLBACK(on_overlay));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
