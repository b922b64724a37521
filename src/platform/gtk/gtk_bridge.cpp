// The page-to-native bridge: the two top-frame scripts and the messages between them.
//
// The page's world dispatches a cancelable DOM event carrying the call as JSON text; the
// bridge's world (which alone holds the post function the web extension gives it) takes it,
// adds the address of its own document and posts it; the native answer comes back the same
// way, as an event the page world listens for. An event nobody took means there is no
// bridge: the call is rejected.
#include <cstring>

#include "platform/gtk/gtk_internal.h"

namespace platform::gtk {

const char* const BRIDGE_WORLD_SCRIPT = R"JS((function () {
  var parse = JSON.parse, stringify = JSON.stringify, Event = CustomEvent;
  var dispatch = EventTarget.prototype.dispatchEvent;
  function answer(text) { dispatch.call(window, new Event('__corvelind:answer', { detail: text })); }
  function fail(call, text) {
    var id;
    try { id = parse(call).id; } catch (_) { return; }
    answer(stringify({ id: id, ok: false, value: text }));
  }
  // The call goes on unread: the native side checks it, and answers with its id. The origin
  // is scheme and host as the program names them, empty for a document without a host.
  window.addEventListener('__corvelind:call', function (e) {
    var call = e.detail, post = window.__corvelindPost;
    if (typeof call !== 'string' || typeof post !== 'function') return;
    e.preventDefault();
    var origin = location.host ? location.protocol + '//' + location.host : '';
    post(origin, location.href + '\n' + call, answer, function (err) { fail(call, String(err)); }, function () {
      // Refused unread, as the access check refuses a page granted nothing.
      var key;
      try { key = parse(call).key; } catch (_) { key = null; }
      fail(call, typeof key === 'string' ? 'Command ' + key + ' not allowed by ACL' : 'invalid bridge message');
    });
  }, true);
})();)JS";

const char* const BRIDGE_PAGE_SCRIPT = R"JS((function () {
  if (window.__corvelindInvoke) return;
  var parse = JSON.parse, stringify = JSON.stringify, Event = CustomEvent;
  var dispatch = EventTarget.prototype.dispatchEvent;
  function refused(key) { return 'Command ' + key + ' not allowed by ACL'; }
  // A sub-frame has no channel of its own. One of the top page's origin may script that page
  // anyway, so it is handed on; any other is refused as the access check would refuse it.
  function topApi(name) {
    try { var f = window.top[name]; return typeof f === 'function' ? f : null; } catch (_) { return null; }
  }
  if (window !== window.top) {
    Object.defineProperty(window, '__corvelindInvoke', { value: function (key, args) {
      var invoke = topApi('__corvelindInvoke');
      return invoke ? invoke(key, args) : Promise.reject(refused(String(key)));
    } });
    Object.defineProperty(window, '__corvelindListen', { value: function (event, handler) {
      var listen = topApi('__corvelindListen');
      return listen ? listen(event, handler) : function () {};
    } });
    return;
  }
  var pending = new Map(), nextCall = 1;
  var listeners = new Map(), nextListener = 1;
  window.addEventListener('__corvelind:answer', function (e) {
    var a;
    try { a = parse(e.detail); } catch (_) { return; }
    var p = pending.get(a.id);
    if (!p) return;
    pending.delete(a.id);
    if (a.ok) p.resolve(a.value); else p.reject(a.value);
  }, true);
  function invoke(key, args) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++, text;
      try { text = stringify({ id: id, key: String(key), args: args === undefined ? {} : args }); }
      catch (err) { reject(String(err)); return; }
      pending.set(id, { resolve: resolve, reject: reject });
      var untaken = dispatch.call(window, new Event('__corvelind:call', { detail: text, cancelable: true }));
      if (untaken) {
        pending.delete(id);
        reject('the native bridge is not available');
      }
    });
  }
  function listen(event, handler) {
    var id = nextListener++;
    listeners.set(id, { event: String(event), handler: handler });
    return function () { listeners.delete(id); };
  }
  function emit(event, payload) {
    listeners.forEach(function (l) {
      if (l.event !== event) return;
      try { l.handler({ event: event, payload: payload }); }
      catch (err) { setTimeout(function () { throw err; }); }
    });
  }
  Object.defineProperty(window, '__corvelindInvoke', { value: invoke });
  Object.defineProperty(window, '__corvelindListen', { value: listen });
  Object.defineProperty(window, '__corvelindEmit', { value: emit });
})();)JS";

std::string origin_of(const std::string& url) {
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(url.c_str());
  if (!origin) return {};
  const char* host = webkit_security_origin_get_host(origin);
  gchar* text = host && *host ? webkit_security_origin_to_string(origin) : nullptr;
  std::string out = text ? text : "";
  g_free(text);
  webkit_security_origin_unref(origin);
  return out;
}

std::string top_frame_block_rules(const std::string& url) {
  // The engine's rule syntax has no alternation or counted repeats; every character that
  // means something in it is escaped.
  std::string pattern = "^";
  for (char c : without_fragment(url)) {
    if (std::strchr(".*+?^$()[]{}|\\/", c)) pattern += '\\';
    pattern += c;
  }
  pattern += "(#.*)?$";
  Json rule = {{"trigger",
                {{"url-filter", pattern},
                 {"url-filter-is-case-sensitive", true},
                 {"resource-type", {"document"}},
                 {"load-context", {"top-frame"}}}},
               {"action", {{"type", "block"}}}};
  return Json::array({rule}).dump(-1, ' ', true);
}

SignIn split_sign_in(const std::string& url) {
  SignIn out{url, origin_of(url), {}, {}};
  GUri* uri = g_uri_parse(url.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD), nullptr);
  if (!uri) return out;
  const char* user = g_uri_get_user(uri);
  const char* password = g_uri_get_password(uri);
  if ((user && *user) || (password && *password)) {
    auto decoded = [](const char* text) {
      if (!text) return std::string();
      char* plain = g_uri_unescape_string(text, nullptr);
      std::string s = plain ? plain : "";
      g_free(plain);
      return s;
    };
    out.user = decoded(user);
    out.password = decoded(password);
    // The user-info sits between "//" and the last "@" before the path.
    auto start = url.find("//");
    auto path = url.find_first_of("/?#", start == std::string::npos ? 0 : start + 2);
    auto at = url.rfind('@', path == std::string::npos ? std::string::npos : path);
    if (start != std::string::npos && at != std::string::npos && at > start)
      out.url = url.substr(0, start + 2) + url.substr(at + 1);
    out.origin = origin_of(out.url);
  }
  g_uri_unref(uri);
  return out;
}

std::string loggable_address(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return "(an address that does not parse)";
  const char* host = g_uri_get_host(uri);
  std::string out = std::string(g_uri_get_scheme(uri)) + ":";
  // Without a host (data:, blob:) the rest is the content itself.
  if (host && *host) {
    out += "//" + std::string(host);
    if (g_uri_get_port(uri) > 0) out += ":" + std::to_string(g_uri_get_port(uri));
    out += g_uri_get_path(uri);
  }
  g_uri_unref(uri);
  return out;
}

bool same_origin(const std::string& a, const std::string& b) {
  WebKitSecurityOrigin* oa = webkit_security_origin_new_for_uri(a.c_str());
  WebKitSecurityOrigin* ob = webkit_security_origin_new_for_uri(b.c_str());
  bool same = false;
  if (oa && ob) {
    const char* pa = webkit_security_origin_get_protocol(oa);
    const char* pb = webkit_security_origin_get_protocol(ob);
    const char* ha = webkit_security_origin_get_host(oa);
    const char* hb = webkit_security_origin_get_host(ob);
    // Documents without a host (about:, data:, file:) have no origin to share.
    same = pa && pb && ha && hb && *ha && std::strcmp(pa, pb) == 0 && g_ascii_strcasecmp(ha, hb) == 0 &&
           webkit_security_origin_get_port(oa) == webkit_security_origin_get_port(ob);
  }
  if (oa) webkit_security_origin_unref(oa);
  if (ob) webkit_security_origin_unref(ob);
  return same;
}

}  // namespace platform::gtk
