// Loaded by the web process: the top frame's window gets the bridge's post function, and the
// program's scripts are run in the page. Everything crosses as strings in GLib variants.
//
// What a page sends costs the program only when the program may take it: calls wait here
// for the program's verdict on their document's origin, those of an origin granted nothing
// are refused here unread, and nothing larger than the bounds of protocol.h leaves.
#include <webkit2/webkit-web-extension.h>

#include <unistd.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/web_extension/owned.h"
#include "platform/gtk/web_extension/protocol.h"

namespace {

using namespace platform::gtk::wire;
using platform::gtk::delete_held;
using platform::gtk::g_ref;
using platform::gtk::GBytesOwned;
using platform::gtk::GErrorOwned;
using platform::gtk::GFreed;
using platform::gtk::GOwned;

WebKitWebExtension* g_extension = nullptr;  // lives as long as the web process

// A page's verdicts are kept for its last few origins; calls that wait for one are bounded
// too, so a verdict that never comes costs the page only so much.
constexpr std::size_t kMaxVerdicts = 16;
constexpr std::size_t kMaxWaitingCalls = 256;
// Where a page keeps its PageAccess: a quark made once, as every call asks for it.
GQuark access_key() {
  static const GQuark key = g_quark_from_static_string("corvelind-access");
  return key;
}

// How a call ended, as the page bridge's script reads it.
enum Outcome : int { kAnswered = 0, kFailed = 1, kRefused = 2 };

void settle_with(JSCValue* settle, double number, Outcome outcome, const char* text) {
  // What the script's settle function returns is not read.
  GOwned<JSCValue> returned(jsc_value_function_call(settle, G_TYPE_DOUBLE, number, G_TYPE_INT, int(outcome),
                                                    G_TYPE_STRING, text, G_TYPE_NONE));
}

// Each call keeps the settle function it came with, so its end reaches the script that made it.
struct WaitingCall {
  std::string origin;
  GOwned<JSCValue> text;
  double number;
  GOwned<JSCValue> settle;
};

struct PageAccess {
  std::map<std::string, bool, std::less<>> verdicts;  // by origin, asked for without a copy
  std::deque<std::string> order;         // oldest first
  std::deque<WaitingCall> waiting;       // the shown document's, before its verdict
  // Changes with each new document of the top frame: a post function serves the document it
  // was made for, and an answer for a document that is gone reaches nothing.
  unsigned document = 0;
  // The shown document's settle function, held so that its wrapper outlives each call.
  GOwned<JSCValue> last_settle;

  void new_document() {
    ++document;
    waiting.clear();
    last_settle.reset();
  }
};

PageAccess& access_of(WebKitWebPage* page) {
  auto* access = static_cast<PageAccess*>(g_object_get_qdata(G_OBJECT(page), access_key()));
  if (!access) {
    access = new PageAccess;
    g_object_set_qdata_full(G_OBJECT(page), access_key(), access, delete_held<PageAccess>);
  }
  return *access;
}

// A call in flight: its number, the function that ends it and the document it belongs to.
struct InFlight {
  double number;
  GOwned<JSCValue> settle;
  unsigned document;
};

void on_bridge_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<InFlight> call(static_cast<InFlight*>(data));
  auto* page = WEBKIT_WEB_PAGE(source);
  GError* failure = nullptr;
  GOwned<WebKitUserMessage> reply(webkit_web_page_send_message_to_view_finish(page, result, &failure));
  GErrorOwned error(failure);
  if (access_of(page).document == call->document) {
    JSCValue* settle = call->settle.get();
    GVariant* params = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
    const char* name = reply ? webkit_user_message_get_name(reply.get()) : nullptr;
    const bool text = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING);
    if (text && g_strcmp0(name, kBridgeMessage) == 0)
      settle_with(settle, call->number, kAnswered, g_variant_get_string(params, nullptr));
    else if (g_strcmp0(name, kBridgeRefused) == 0)
      settle_with(settle, call->number, kRefused, nullptr);
    else
      settle_with(settle, call->number, kFailed,
                  error  ? error->message
                  : text ? g_variant_get_string(params, nullptr)
                         : "the native bridge did not answer");
  }
}

// A call of a document whose origin may be granted something: bounded, then sent on.
void send_call(WebKitWebPage* page, PageAccess& access, JSCValue* text, double number, JSCValue* settle) {
  GBytesOwned bytes(jsc_value_to_string_as_bytes(text));
  gsize size = 0;
  const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
  // The string ends where the variant's text ends: one with a NUL byte inside, or one that is
  // no UTF-8, is no message.
  const char* refusal = !data                                     ? "invalid bridge message"
                        : size > kMaxBridgeMessageBytes            ? kOversizedCall
                        : std::memchr(data, '\0', size) != nullptr ? "invalid bridge message"
                        : !g_utf8_validate(data, gssize(size), nullptr) ? "invalid bridge message"
                                                                        : nullptr;
  if (refusal) {
    bytes.reset();
    settle_with(settle, number, kFailed, refusal);
    return;
  }
  GVariant* message = g_variant_new_take_string(g_strndup(data, size));
  bytes.reset();
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kBridgeMessage, message), nullptr,
                                       on_bridge_reply, new InFlight{number, g_ref(settle), access.document});
}

// What a post function is for: the page by its number (a document's globals may outlive the
// page object) and the document of the top frame it was made for.
struct PostTarget {
  guint64 page_id;
  unsigned document;
};

void post(const char* origin, JSCValue* text, double number, JSCValue* settle, gpointer data) {
  if (!jsc_value_is_string(text) || !jsc_value_is_function(settle)) return;
  const auto& target = *static_cast<const PostTarget*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, target.page_id);
  if (!page) {
    settle_with(settle, number, kFailed, "the window was closed");
    return;
  }
  PageAccess& access = access_of(page);
  // A function kept past its document posts nothing for the next one.
  if (target.document != access.document) {
    settle_with(settle, number, kFailed, "the document is no longer shown");
    return;
  }
  if (access.last_settle.get() != settle) access.last_settle = g_ref(settle);
  // A document without a host of its own is granted nothing anywhere.
  if (!origin || !*origin) {
    settle_with(settle, number, kRefused, nullptr);
    return;
  }
  auto verdict = access.verdicts.find(std::string_view(origin));
  if (verdict == access.verdicts.end()) {
    if (access.waiting.size() >= kMaxWaitingCalls) {
      settle_with(settle, number, kFailed, "the native bridge did not answer");
      return;
    }
    access.waiting.push_back(WaitingCall{origin, g_ref(text), number, g_ref(settle)});
    return;
  }
  if (!verdict->second) {
    settle_with(settle, number, kRefused, nullptr);
    return;
  }
  send_call(page, access, text, number, settle);
}

void take_verdict(WebKitWebPage* page, const char* origin, bool granted) {
  PageAccess& access = access_of(page);
  if (!access.verdicts.count(origin)) {
    access.order.push_back(origin);
    if (access.order.size() > kMaxVerdicts) {
      access.verdicts.erase(access.order.front());
      access.order.pop_front();
    }
  }
  access.verdicts[origin] = granted;
  // Taken out first: settling a call may post again, which comes back here.
  std::deque<WaitingCall> ready;
  for (auto it = access.waiting.begin(); it != access.waiting.end();) {
    if (it->origin == origin) {
      ready.push_back(std::move(*it));
      it = access.waiting.erase(it);
    } else {
      ++it;
    }
  }
  const unsigned document = access.document;
  for (auto& call : ready) {
    // Settling one may have begun a new document, whose calls these are not.
    if (access.document == document) {
      if (granted)
        send_call(page, access, call.text.get(), call.number, call.settle.get());
      else
        settle_with(call.settle.get(), call.number, kRefused, nullptr);
    }
    call.text.reset();
    call.settle.reset();
  }
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  // Sub-frames get nothing: the bridge serves the top frame alone.
  if (!webkit_frame_is_main_frame(frame)) return;
  PageAccess& access = access_of(page);
  access.new_document();
  GOwned<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  GOwned<JSCValue> function(jsc_value_new_function(context.get(), kPostFunction, G_CALLBACK(post),
                                                   new PostTarget{webkit_web_page_get_id(page), access.document},
                                                   delete_held<PostTarget>,
                                                   G_TYPE_NONE, 4, G_TYPE_STRING, JSC_TYPE_VALUE, G_TYPE_DOUBLE,
                                                   JSC_TYPE_VALUE));
  jsc_context_set_value(context.get(), kPostFunction, function.get());
#ifdef CORVELIND_TEST_HOOKS
  const char* uri = webkit_web_page_get_uri(page);
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kProcessMessage, g_variant_new("(ts)", guint64(::getpid()), uri ? uri : "")),
      nullptr, nullptr, nullptr);
#endif
}

// The value as JSON text; empty for undefined, a thrown exception, a value JSON cannot
// write (a cycle, a BigInt) or one larger than the program takes.
std::string value_text(JSCContext* context, JSCValue* value) {
  std::string out;
  if (!jsc_context_get_exception(context) && value && !jsc_value_is_undefined(value)) {
    if (GFreed json{jsc_value_to_json(value, 0)}) {
      if (std::strlen(json.get()) <= kMaxEvalResultBytes) out = json.get();
    }
  }
  if (jsc_context_get_exception(context)) out.clear();
  jsc_context_clear_exception(context);
  return out;
}

void evaluate(WebKitWebPage* page, WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  std::string text;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
    // Deprecated for engines that split a page's frames across processes; the top frame of a
    // page is always in the page's own process here.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* top = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (GOwned<JSCContext> context{top ? webkit_frame_get_js_context(top) : nullptr}) {
      jsc_context_clear_exception(context.get());
      GOwned<JSCValue> value(jsc_context_evaluate(context.get(), g_variant_get_string(params, nullptr), -1));
      text = value_text(context.get(), value.get());
    }
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(kEvalMessage, g_variant_new_string(text.c_str())));
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, kEvalMessage) == 0) {
    evaluate(page, message);
    return TRUE;
  }
  if (g_strcmp0(name, kAccessMessage) == 0) {
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(sb)"))) {
      const char* origin = nullptr;
      gboolean granted = FALSE;
      g_variant_get(params, "(&sb)", &origin, &granted);
      take_verdict(page, origin, granted);
    }
    return TRUE;
  }
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  // The page's own world: the bridge's script takes the function before any page script runs.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
