// The system opener: a page may open web, mail and telephone addresses, nothing else.
#include "platform/modules/module.h"
#include "url/url.h"

namespace platform::modules {

namespace {

constexpr const char* kOpenedSchemes[] = {"http", "https", "mailto", "tel"};

Result<Json> open(const CommandCall& call) {
  MODULES_TRY(path, text_arg(call, "path"));
  // A page must not choose the program that opens the address.
  MODULES_TRY(with, value_arg(call, "with"));
  if (!with.is_null()) return invalid_argument(call, "with", "a page may not choose the program that opens an address");
  auto parsed = url::parse_opt(path);
  if (!parsed) return Error{ErrorKind::InvalidArgument, "refused to open " + backticked(path) + ": not a valid URL"};
  bool allowed = false;
  for (const char* scheme : kOpenedSchemes) allowed = allowed || parsed->scheme() == scheme;
  if (!allowed)
    return Error{ErrorKind::InvalidArgument,
                 "refused to open " + backticked(path) + ": only http, https, mailto and tel addresses are opened"};
  MODULES_TRY(opener, call.window.app_handle().opener());
  MODULES_CHECK(opener->open_url(parsed->href(), std::nullopt));
  return Json(nullptr);
}

}  // namespace

std::vector<CommandRow> shell_commands() {
  return {{"plugin:shell|open", Runs::Main, open}};
}

}  // namespace platform::modules
