// Keys the access table grants but the platform does not carry: they pass the check and
// then fail, as a missing module or an unknown command of a module does.
#include "platform/modules/module.h"

namespace platform::modules {

namespace {

const char* const kTrayCommands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
};

// Commands that their module does not know.
const char* const kUnknownInModule[] = {
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:webview|internal_toggle_devtools",
    "plugin:window|activity_name",
    "plugin:window|scene_identifier",
};

Body fails_with(std::string text) {
  return [text](const CommandCall&) -> Result<Json> { return Error{ErrorKind::Unsupported, text}; };
}

}  // namespace

std::vector<CommandRow> not_carried_commands() {
  std::vector<CommandRow> rows;
  for (const char* command : kTrayCommands)
    rows.push_back({std::string("plugin:tray|") + command, Runs::Main, fails_with("plugin tray not found")});
  for (const std::string key : kUnknownInModule)
    rows.push_back({key, Runs::Main, fails_with(not_found_text(key.substr(key.find('|') + 1)))});
  return rows;
}

}  // namespace platform::modules
