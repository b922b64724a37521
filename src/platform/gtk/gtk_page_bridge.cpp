// Evaluation in the page, and the UI-process half of the page bridge.
#include "platform/diag.h"
#include "platform/gtk/gtk_addresses.h"
#include "platform/gtk/gtk_user_scripts.h"
#include "platform/gtk/gtk_web_view.h"
#include "platform/gtk/web_extension/protocol.h"

namespace platform::gtk {

namespace {

struct EvalRequest {
  std::function<void(const std::string&)> callback;
};

}  // namespace

Status WebView::eval(const std::string& script, std::function<void(const std::string&)> callback) {
  if (!view_) return Error{ErrorKind::WindowNotFound, "window not found"};
  if (!callback) {
    // Before the window's first document commits there is no page to run in: held until it
    // does, for a document of the window's own origin. A fresh view that took the window's
    // place runs nothing until its own commits: the script was meant for the document the
    // window showed.
    if (!before_first_commit_.hold(script) && !committed_uri_.empty())
      webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    return {};
  }
  // No document answers for one not there yet, as for one that went before it answered.
  if (committed_uri_.empty()) {
    auto* pending = new EvalRequest{std::move(callback)};
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<EvalRequest> req(static_cast<EvalRequest*>(data));
          req->callback("");
          return G_SOURCE_REMOVE;
        },
        pending);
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
        GError* failure = nullptr;
        GOwned<WebKitUserMessage> reply(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &failure));
        GErrorOwned error(failure);
        std::string json;
        // The extension bounds the value; what comes larger all the same is none.
        if (GVariant* params = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr)
          if (g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) &&
              g_variant_get_size(params) <= wire::kMaxEvalResultBytes + 1) {
            gsize length = 0;
            const char* text = g_variant_get_string(params, &length);
            json.assign(text, length);
          }
        req->callback(json);
      },
      request);
  return {};
}

void WebView::emit_to_page(const std::string& event, const Json& payload) {
  // The access check saw this origin; a document that replaces it before the script runs
  // hears nothing.
  if (committed_origin_.empty()) return;
  (void)eval(only_in_origin(committed_origin_, page_event_script(event, payload)), nullptr);
}

// The extension keeps a page's calls until it hears whether their origin may be granted
// anything, and refuses them itself when not.
void WebView::tell_access() {
  auto core = link_.core.lock();
  auto state = link_.state.lock();
  committed_granted_ = core && state && core->page_granted_anything(state, committed_uri_);
  if (committed_origin_.empty() || !view_) return;
  GVariant* verdict = g_variant_new("(sb)", committed_origin_.c_str(), gboolean(committed_granted_));
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(wire::kAccessMessage, verdict), nullptr, nullptr,
                                       nullptr);
}

gboolean WebView::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* self = static_cast<WebView*>(data);
#ifdef CORVELIND_TEST_HOOKS
  if (g_strcmp0(webkit_user_message_get_name(message), wire::kProcessMessage) == 0) {
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(ts)"))) {
      guint64 pid = 0;
      const char* uri = nullptr;
      g_variant_get(params, "(t&s)", &pid, &uri);
      diag::eprintln("[platform] window `" + self->label_ + "`: " + loggable_place(uri) + " is rendered by web process " +
                     std::to_string(pid));
    }
    return TRUE;
  }
#endif
  if (g_strcmp0(webkit_user_message_get_name(message), wire::kBridgeMessage) != 0) return FALSE;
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
  std::shared_ptr<WebKitUserMessage> held = g_ref(message);
  BridgeReply reply = [held](bool ok, const std::string& text) {
    webkit_user_message_send_reply(held.get(), webkit_user_message_new(ok ? wire::kBridgeMessage : wire::kBridgeError,
                                                                       g_variant_new_string(text.c_str())));
  };
  auto state = self->link_.state.lock();
  auto core = self->link_.core.lock();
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

}  // namespace platform::gtk
