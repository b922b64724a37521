#include "platform/gtk/gtk_addresses.h"

#include <cstring>

#include "platform/gtk/gtk_owned.h"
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

bool same_origin(const std::string& a, const std::string& b) {
  OriginOwned owned_a(webkit_security_origin_new_for_uri(a.c_str()));
  OriginOwned owned_b(webkit_security_origin_new_for_uri(b.c_str()));
  WebKitSecurityOrigin* oa = owned_a.get();
  WebKitSecurityOrigin* ob = owned_b.get();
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
  return same;
}

}  // namespace platform::gtk
