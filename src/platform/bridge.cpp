#include "platform/bridge.h"

namespace platform {

Result<BridgeCall> parse_bridge_message(const std::string& text) {
  // The calling document's address, a line feed (never part of an address), the call.
  auto newline = text.find('\n');
  if (newline == std::string::npos) return Error{ErrorKind::InvalidArgument, "invalid bridge message"};
  auto read = parse_whole_json(std::string_view(text).substr(newline + 1));
  if (!read || !read->is_object()) return Error{ErrorKind::InvalidArgument, "invalid bridge message"};
  Json& call = *read;
  auto id = call.find("id");
  auto key = call.find("key");
  if (id == call.end() || !id->is_number_unsigned() || key == call.end() || !key->is_string())
    return Error{ErrorKind::InvalidArgument, "invalid bridge message"};
  BridgeCall out;
  out.id = id->get<std::uint64_t>();
  out.key = key->get<std::string>();
  out.href = text.substr(0, newline);
  auto args = call.find("args");
  out.args = (args == call.end() || args->is_null()) ? Json::object() : Json(std::move(*args));
  return out;
}

std::string encode_bridge_answer(std::uint64_t page_call_id, const Answer& answer) {
  Json reply = {{"id", page_call_id}, {"ok", answer.ok}, {"value", answer.value}};
  // ASCII only, so the text is safe inside any script; bad UTF-8 becomes U+FFFD.
  return reply.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string page_event_script(const std::string& event, const Json& payload) {
  auto text = [](const Json& j) { return j.dump(-1, ' ', true, Json::error_handler_t::replace); };
  return "window.__corvelindEmit&&window.__corvelindEmit(" + text(Json(event)) + "," + text(payload) + ")";
}

bool in_origin(const std::string& url, const std::string& origin) {
  if (origin.empty() || url.compare(0, origin.size(), origin) != 0) return false;
  return url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?' || url[origin.size()] == '#';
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
