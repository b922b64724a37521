#include "platform/gtk/gtk_addresses.h"

#include <cstring>

#include "platform/machinery/bridge.h"
#include "url/url.h"

namespace platform::gtk {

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

SignIn split_sign_in(const std::string& address) {
  SignIn out{address, document_origin(address), {}, {}};
  auto parsed = url::parse_opt(address);
  if (!parsed || !parsed->has_credentials()) return out;
  out.user = url::percent_decode(parsed->username());
  out.password = url::percent_decode(parsed->password());
  parsed->set_username("");
  parsed->set_password("");
  out.url = parsed->href();
  out.origin = document_origin(out.url);
  return out;
}

}  // namespace platform::gtk
