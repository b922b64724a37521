// Reads one JSON object per line ({"input", "base", optional "set": {"pathname",
// "search", "hash"}}) and prints one JSON object per line with the parsed components,
// for comparing against another URL parser.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "url/url.h"

namespace {

nlohmann::json components(const url::Url& u) {
  return {
      {"href", u.href()},         {"origin", u.origin()},     {"protocol", u.protocol()},
      {"username", u.username()}, {"password", u.password()}, {"host", u.host_port()},
      {"hostname", u.hostname()}, {"port", u.port_string()},  {"pathname", u.pathname()},
      {"search", u.search()},     {"hash", u.hash()},
  };
}

// The URL API's setters in terms of this library's.
void apply_setters(url::Url& u, const nlohmann::json& set) {
  if (set.contains("pathname")) u.set_pathname(set["pathname"].get<std::string>());
  if (set.contains("search")) u.set_search(set["search"].get<std::string>());
  if (set.contains("hash")) {
    std::string value = set["hash"].get<std::string>();
    if (value.empty()) {
      u.set_fragment(std::nullopt);
    } else {
      u.set_fragment(std::string_view(value).substr(value.front() == '#' ? 1 : 0));
    }
  }
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    nlohmann::json out;
    const auto request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.contains("input")) {
      out = {{"error", "bad request"}};
    } else {
      const std::string input = request["input"].get<std::string>();
      url::ParseResult result = request.contains("base") && request["base"].is_string()
                                    ? url::parse(input, request["base"].get<std::string>())
                                    : url::parse(input);
      if (auto* parsed = std::get_if<url::Url>(&result)) {
        out = components(*parsed);
        if (request.contains("set")) {
          apply_setters(*parsed, request["set"]);
          out["after_set"] = components(*parsed);
        }
      } else {
        out = {{"failure", true}, {"reason", std::get<url::ParseError>(result).reason}};
      }
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
