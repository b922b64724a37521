// The deep-link service's current links.
#include "platform/modules/module.h"

namespace platform::modules {

std::vector<CommandRow> deep_link_commands() {
  return {
      {"plugin:deep-link|get_current", Runs::Main,
       [](const CommandCall& call) -> Result<Json> {
         MODULES_TRY(service, call.window.app_handle().deep_link());
         MODULES_TRY(links, service->get_current());
         if (!links) return Json(nullptr);
         return Json(*links);
       }},
  };
}

}  // namespace platform::modules
