// The engine-neutral half of the page bridge: the wire between the page script and the native
// side, and the address rules it checks calls by.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/command.h"
#include "platform/json.h"
#include "platform/result.h"

namespace platform {

struct BridgeCall {
  std::uint64_t id = 0;  // the page's own number for the call
  std::string key;
  CommandArgs args = Json::object();
  std::string href;  // the calling document's address, as the page script sees it
};
// A message from the page script; an error for anything else.
Result<BridgeCall> parse_bridge_message(const std::string& text);
// The message the page script posts for a call with named arguments, as it writes it.
std::string encode_bridge_message(const std::string& href, std::uint64_t page_call_id, const std::string& key,
                                  const Json& args);
// The reply that settles a page's call.
std::string encode_bridge_answer(std::uint64_t page_call_id, const Answer& answer);
// The page's reading of a reply (ok false: the bridge failed with the text).
Answer decode_bridge_answer(bool ok, const std::string& text);
// A script that hands an event to the page's listeners.
std::string page_event_script(const std::string& event, const Json& payload);
// What a page sees. In every frame, before any script of the page runs, a backend defines:
//
//   window.__corvelindInvoke(key, args) -> Promise
//       Calls the native command `key` with `args` (a JSON-serialisable value, normally an
//       object of named arguments; absent: {}). Resolves with the command's answer, or
//       rejects with its error text (a string), such as "Command KEY not allowed by ACL".
//   window.__corvelindListen(event, handler) -> function
//       Calls handler({event, payload}) for each event emitted to the page; calling the
//       returned function stops listening.
//
// Only the top frame reaches the native side: the backend gives the top frame's window its
// post function before any script of the document runs, as `window.__corvelindPost`, and the
// script below takes it and removes it before any page script runs. It is called as
// post(origin, message, id, settle); the backend ends each call once with
// settle(id, outcome, text): outcome 0 with the answer's text, 1 with the reason it failed,
// 2 (no text) when it was refused unread. The access check is made with the address of the
// document the top frame shows. A sub-frame of the top page's origin (which may script that
// page anyway) is handed on to it; any other sub-frame's call is rejected with
// "Command KEY not allowed by ACL", and no event reaches it.
//
// The script below is that page-side API (and the emit that page_event_script calls); it
// runs in the page's own script world.
extern const char* const kBridgePageScript;

// "scheme://host[:port]" of the document at the address, as the engine names it; empty for
// one without a host (about:, data:, file:) or an address that does not parse.
std::string document_origin(const std::string& url);
// The one origin comparison of the backends: the document at the address has the origin
// ("scheme://host[:port]" as document_origin names it; an empty one is nobody's). Scheme,
// host and port must match exactly, a scheme's default port counting as written out.
bool of_origin(const std::string& url, const std::string& origin);
// The address without its fragment.
std::string without_fragment(const std::string& url);

// The document a window's top frame shows, as its backend knows it.
struct ShownDocument {
  std::string url;
  std::string origin;  // "scheme://host[:port]"; empty for a document without one
};

// The backend's reply to one message: the answer text, or (ok false) an error message for
// the bridge's world. Called once, on the main thread.
using BridgeReply = std::function<void(bool ok, const std::string& text)>;

// The calls of one window that wait for their answers, by the bridge's own numbers (a page
// picks its numbers itself, so they cannot key the table). Main thread only.
class PendingCalls {
 public:
  std::uint64_t add(std::uint64_t page_call_id, BridgeReply reply);
  // Hands the answer to the call's reply; an error for a number that waits for nothing.
  Status answer(std::uint64_t id, const Answer& answer);
  // Every waiting call gets the message.
  void fail_all(const std::string& message);
  std::size_t size() const { return calls_.size(); }

 private:
  struct Call {
    std::uint64_t page_call_id;
    BridgeReply reply;
  };
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Call> calls_;
};

}  // namespace platform
