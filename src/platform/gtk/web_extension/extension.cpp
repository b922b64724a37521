// Loaded by the web process: the top frame's bridge world gets its post function, and the
// program's scripts are run in the page. Everything crosses as strings in GLib variants.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "platform/gtk/web_extension/protocol.h"

namespace {

using namespace platform::gtk::wire;

WebKitWebExtension* g_extension = nullptr;  // lives as long as the web process

struct Pending {
  JSCValue* resolve;
  JSCValue* reject;
};

void on_bridge_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) &&
      g_strcmp0(webkit_user_message_get_name(reply), kBridgeMessage) == 0) {
    JSCValue* r = jsc_value_function_call(pending->resolve, G_TYPE_STRING, g_variant_get_string(params, nullptr), G_TYPE_NONE);
    if (r) g_object_unref(r);
  } else {
    const char* why = error ? error->message
                      : params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr)
                                                                                       : "the native bridge did not answer";
    JSCValue* r = jsc_value_function_call(pending->reject, G_TYPE_STRING, why, G_TYPE_NONE);
    if (r) g_object_unref(r);
  }
  if (reply) g_object_unref(reply);
  if (error) g_error_free(error);
  g_object_unref(pending->resolve);
  g_object_unref(pending->reject);
  delete pending;
}

void post(const char* text, JSCValue* resolve, JSCValue* reject, gpointer page_id) {
  if (!text || !jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  // The page is looked up by its number: a document's globals may outlive the page object.
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, *static_cast<guint64*>(page_id));
  if (!page) {
    JSCValue* r = jsc_value_function_call(reject, G_TYPE_STRING, "the window was closed", G_TYPE_NONE);
    if (r) g_object_unref(r);
    return;
  }
  auto* pending = new Pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  webkit_web_page_send_message_to_view(page,
                                       webkit_user_message_new(kBridgeMessage, g_variant_new_string(text)), nullptr,
                                       on_bridge_reply, pending);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  // Sub-frames get nothing: the bridge serves the top frame alone.
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, kPostFunction, G_CALLBACK(post),
                                              new guint64(webkit_web_page_get_id(page)),
                                              [](gpointer id) { delete static_cast<guint64*>(id); }, G_TYPE_NONE, 3,
                                              G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kPostFunction, function);
  g_object_unref(function);
  g_object_unref(context);
}

// The value as JSON text; empty for undefined, a thrown exception or a value JSON cannot
// write (a cycle, a BigInt).
std::string value_text(JSCContext* context, JSCValue* value) {
  std::string out;
  if (!jsc_context_get_exception(context) && value && !jsc_value_is_undefined(value)) {
    if (char* json = jsc_value_to_json(value, 0)) {
      out = json;
      g_free(json);
    }
  }
  if (jsc_context_get_exception(context)) out.clear();
  jsc_context_clear_exception(context);
  return out;
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kEvalMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  std::string text;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
    // Deprecated for engines that split a page's frames across processes; the top frame of a
    // page is always in the page's own process here.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* top = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (JSCContext* context = top ? webkit_frame_get_js_context(top) : nullptr) {
      jsc_context_clear_exception(context);
      JSCValue* value = jsc_context_evaluate(context, g_variant_get_string(params, nullptr), -1);
      text = value_text(context, value);
      if (value) g_object_unref(value);
      g_object_unref(context);
    }
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(kEvalMessage, g_variant_new_string(text.c_str())));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  // The world lives as long as the process.
  WebKitScriptWorld* world = webkit_script_world_new_with_name(kBridgeWorld);
  g_signal_connect(world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
