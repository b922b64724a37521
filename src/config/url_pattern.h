// Page-origin patterns of the access table, matched on parsed URLs part by part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "url/url.h"

namespace config {

// "scheme://host[:port]/path": the host is a name or address, or "*." and a domain (any
// sub-domain of it); the port is digits or "*", and none named means the scheme's default;
// the path is literal, "/" (any path) or ends in "*" (any path under it). User info, query
// and fragment of a page's URL do not matter.
class UrlPattern {
 public:
  const std::string& text() const { return text_; }
  // url: the page's full address; a text that does not parse matches nothing.
  bool matches(std::string_view url) const;
  bool matches(const url::Url& url) const;

  friend platform::Result<UrlPattern> compile_url_pattern(std::string_view text);

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;             // serialized, as the URL parser writes hosts
  bool any_subdomain_ = false;   // host_ is the domain under "*."
  bool any_port_ = false;
  std::optional<std::uint16_t> port_;  // none: the scheme's default
  std::string path_;
  bool path_prefix_ = false;
};

// The pattern, or the reason it does not compile.
platform::Result<UrlPattern> compile_url_pattern(std::string_view text);

}  // namespace config
