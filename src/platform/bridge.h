// The engine-neutral half of the page bridge: the wire between the bridge's script world and
// the native side, and the address rules it checks calls by.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/command.h"
#include "platform/json.h"
#include "platform/result.h"

namespace platform {

struct BridgeCall {
  std::uint64_t id = 0;  // the page's own number for the call
  std::string key;
  CommandArgs args = Json::object();
  std::string href;  // the calling document's address, as its own script world sees it
};
// A message from the bridge's world; an error for anything else.
Result<BridgeCall> parse_bridge_message(const std::string& text);
// The reply the bridge's world hands back to the page.
std::string encode_bridge_answer(std::uint64_t page_call_id, const Answer& answer);
// A script that hands an event to the page's listeners.
std::string page_event_script(const std::string& event, const Json& payload);
// The address lies in the origin ("scheme://host[:port]").
bool in_origin(const std::string& url, const std::string& origin);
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
