// The engine-neutral half of the page bridge: the wire between the bridge's script world and
// the native side, and the address rules it checks calls by.
#pragma once

#include <cstdint>
#include <string>

#include "platform/command.h"
#include "platform/json.h"
#include "platform/result.h"

namespace platform {

struct BridgeCall {
  std::uint64_t id = 0;  // the page's own number for the call
  std::string key;
  Json args;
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

}  // namespace platform
