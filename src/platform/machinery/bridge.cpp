// The page bridge, one for every backend.
//
// The page script takes the backend's post function before any page script runs and alone
// holds it; it posts each call as JSON text after the address of its document, and the
// native side ends the call through the script's settle function. A top frame without the
// post function has no bridge: its calls are rejected.
#include "platform/machinery/bridge.h"

#include <optional>

#include "url/url.h"

namespace platform {

namespace {

// The call as the page script writes it, {"id":N,"key":"K","args":A}, with a key of plain
// ASCII: read without building the object around the arguments, as what the JSON reading
// below gives for that text. Nothing for any other text, which that reading takes whole.
std::optional<BridgeCall> read_as_written(std::string_view call) {
  constexpr std::string_view kId = "{\"id\":", kKey = ",\"key\":\"", kArgs = "\",\"args\":";
  if (!call.starts_with(kId) || call.back() != '}') return std::nullopt;
  call.remove_prefix(kId.size());
  // At most 19 digits fit in 64 bits whatever they are; a leading zero is no JSON number.
  std::size_t digits = 0;
  std::uint64_t id = 0;
  while (digits < call.size() && digits < 20 && call[digits] >= '0' && call[digits] <= '9')
    id = id * 10 + std::uint64_t(call[digits++] - '0');
  if (digits == 0 || digits > 19 || (call[0] == '0' && digits > 1)) return std::nullopt;
  call.remove_prefix(digits);
  if (!call.starts_with(kKey)) return std::nullopt;
  call.remove_prefix(kKey.size());
  std::size_t end = 0;
  while (end < call.size() && call[end] >= 0x20 && call[end] < 0x7f && call[end] != '"' && call[end] != '\\') ++end;
  const std::string_view key = call.substr(0, end);
  call.remove_prefix(end);
  if (!call.starts_with(kArgs)) return std::nullopt;
  call.remove_prefix(kArgs.size());
  call.remove_suffix(1);
  BridgeCall out;
  out.id = id;
  out.key = key;
  // The arguments of most calls: nothing to read.
  if (call == "{}" || call == "null") return out;
  auto args = parse_whole_json(call);
  // Not one value: the call may still be JSON that goes on past them.
  if (!args) return std::nullopt;
  if (!args->is_null()) out.args = std::move(*args);
  return out;
}

}  // namespace

Result<BridgeCall> parse_bridge_message(const std::string& text) {
  // The calling document's address, a line feed (never part of an address), the call.
  auto newline = text.find('\n');
  if (newline == std::string::npos) return Error{ErrorKind::InvalidArgument, "invalid bridge message"};
  if (auto written = read_as_written(std::string_view(text).substr(newline + 1))) {
    written->href = text.substr(0, newline);
    return std::move(*written);
  }
  auto read = parse_whole_json(std::string_view(text).substr(newline + 1));
  if (!read || !read->is_object()) return Error{ErrorKind::InvalidArgument, "invalid bridge message"};
  Json& call = *read;
  auto id = call.find("id");
  auto key = call.find("key");
  if (id == call.end() || !id->is_number_unsigned() || key == call.end() || !key->is_string())
    return Error{ErrorKind::InvalidArgument, "invalid bridge message"};
  BridgeCall out;
  out.id = id->get<std::uint64_t>();
  out.key = std::move(key->get_ref<std::string&>());
  out.href = text.substr(0, newline);
  auto args = call.find("args");
  out.args = (args == call.end() || args->is_null()) ? Json::object() : Json(std::move(*args));
  return out;
}

std::string encode_bridge_message(const std::string& href, std::uint64_t page_call_id, const std::string& key,
                                  const Json& args) {
  Json call = {{"id", page_call_id}, {"key", key}, {"args", args}};
  return href + "\n" + call.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Answer decode_bridge_answer(bool ok, const std::string& text) {
  if (!ok) return Answer::reject(text);
  Json reply = parse_whole_json(text).value_or(Json());
  if (!reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean())
    return Answer::reject("the bridge answered what is no answer: " + text);
  return Answer{reply["ok"].get<bool>(), reply.value("value", Json())};
}

std::string encode_bridge_answer(std::uint64_t page_call_id, const Answer& answer) {
  // The object {"id", "ok", "value"} as dump() writes it, without copying the value into one.
  // ASCII only, so the text is safe inside any script; bad UTF-8 becomes U+FFFD.
  std::string text = "{\"id\":";
  text += std::to_string(page_call_id);
  text += answer.ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"value\":";
  text += answer.value.dump(-1, ' ', true, Json::error_handler_t::replace);
  text += '}';
  return text;
}

std::string page_event_script(const std::string& event, const Json& payload) {
  auto text = [](const Json& j) { return j.dump(-1, ' ', true, Json::error_handler_t::replace); };
  return "window.__corvelindEmit&&window.__corvelindEmit(" + text(Json(event)) + "," + text(payload) + ")";
}

const char* const kBridgePageScript = R"JS((function () {
  // The native channel, which the backend gives the top frame's window before any script of
  // the document runs: taken here, before any page script runs, and removed, so only this
  // script holds it.
  var post = window.__corvelindPost;
  if (post !== undefined) try { delete window.__corvelindPost; } catch (_) {}
  if (window.__corvelindInvoke) return;
  var parse = JSON.parse, stringify = JSON.stringify;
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
  // Scheme and host as the program names them, empty for a document without a host; a
  // document keeps its origin for its whole life.
  var origin = location.host ? location.protocol + '//' + location.host : '';
  var pending = new Map(), nextCall = 1;
  var listeners = new Map(), nextListener = 1;
  // How a call ended, from the native side: 0 answered (text is the answer), 1 failed (text
  // says why), 2 refused unread, as the access check refuses a page granted nothing.
  function settle(id, outcome, text) {
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (outcome === 0) {
      var a;
      try { a = parse(text); } catch (_) { p.reject('the bridge answered what is no answer'); return; }
      if (a.ok) p.resolve(a.value); else p.reject(a.value);
    } else {
      p.reject(outcome === 1 ? String(text) : refused(p.key));
    }
  }
  function invoke(key, args) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++, text, name = String(key);
      try { text = stringify({ id: id, key: name, args: args === undefined ? {} : args }); }
      catch (err) { reject(String(err)); return; }
      if (typeof post !== 'function') { reject('the native bridge is not available'); return; }
      pending.set(id, { resolve: resolve, reject: reject, key: name });
      post(origin, location.href + '\n' + text, id, settle);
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

namespace {

std::string origin_of(const std::string& url) {
  auto parsed = url::parse_opt(url);
  if (!parsed) return {};
  std::string origin = parsed->origin();
  if (origin != "null") return origin;
  // The engine gives the application's own scheme a tuple origin too, when it has a host.
  if (parsed->has_opaque_path() || parsed->scheme() == "file" || parsed->hostname().empty()) return {};
  return parsed->scheme() + "://" + parsed->host_port();
}

// Every call of a page asks for the origin of the address it calls from, which is the same
// from one call to the next: the last address asked on this thread is kept with its origin.
const std::string& origin_of_last(const std::string& url) {
  thread_local std::optional<std::string> last;
  thread_local std::string origin;
  if (last != url) {
    origin = origin_of(url);
    last = url;
  }
  return origin;
}

}  // namespace

std::string document_origin(const std::string& url) { return origin_of_last(url); }

bool of_origin(const std::string& url, const std::string& origin) {
  return !origin.empty() && origin_of_last(url) == origin;
}

std::string without_fragment(const std::string& url) { return url.substr(0, url.find('#')); }

std::uint64_t PendingCalls::add(std::uint64_t page_call_id, BridgeReply reply) {
  std::uint64_t id = next_++;
  calls_.emplace(id, Call{page_call_id, std::move(reply)});
  return id;
}

Status PendingCalls::answer(std::uint64_t id, const Answer& answer) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return Error{ErrorKind::InvalidArgument, "no bridge call waits for this answer"};
  Call call = std::move(it->second);
  calls_.erase(it);
  call.reply(true, encode_bridge_answer(call.page_call_id, answer));
  return {};
}

void PendingCalls::fail_all(const std::string& message) {
  // Taken out first: a reply may close a window, which comes back here.
  auto calls = std::move(calls_);
  calls_.clear();
  for (auto& [id, call] : calls) call.reply(false, message);
}

}  // namespace platform
