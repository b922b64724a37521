#include "core/dispatcher.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/browser_handoff.h"
#include "core/command_args.h"
#include "core/command_row.h"
#include "core/fixed_answers.h"
#include "core/main_window.h"
#include "core/neighbours.h"
#include "core/shutdown.h"
#include "core/site_origin.h"
#include "core/window_recipe.h"
#include "platform/runtime.h"

namespace core {

namespace {

using platform::AppHandle;
using platform::Json;

using K = ArgKind;

const std::vector<ShellCommand>& shell_commands() {
  static const std::vector<ShellCommand> table = {
      {"restart_app", Runs::MainThread, {},
       [](const AppHandle& app, const ArgValues&) { restart_app(app); return no_answer(); }},
      {"open_system_url", Runs::MainThread, {{"url", K::Text}},
       [](const AppHandle& app, const ArgValues& a) { return status_answer(open_system_url(app, text_arg(a, 0))); }},
      {"open_discord_login_external", Runs::MainThread, {{"url", K::Text}},
       [](const AppHandle& app, const ArgValues& a) {
         return status_answer(open_discord_login_external(app, text_arg(a, 0)));
       }},
      {"focus_main_window", Runs::MainThread, {},
       [](const AppHandle& app, const ArgValues&) { return status_answer(focus_main_window(app)); }},
      {"get_desktop_site_channel", Runs::MainThread, {},
       [](const AppHandle& app, const ArgValues&) { return value_answer(Json(get_desktop_site_channel(app))); }},
      {"set_desktop_site_channel", Runs::MainThread, {{"channel", K::Text}},
       [](const AppHandle& app, const ArgValues& a) {
         auto status = set_desktop_site_channel(app, text_arg(a, 0));
         if (status.ok()) return no_answer();
         return status_answer(status);
       }},
      {"ensure_macos_media_devices", Runs::MainThread, {{"label", K::OptionalText}},
       [](const AppHandle& app, const ArgValues& a) {
         ensure_macos_media_devices(app, optional_text_arg(a, 0));
         return null_answer();
       }},
      {"set_discord_activity", Runs::MainThread, {{"payload", K::Activity}},
       [](const AppHandle& app, const ArgValues& a) {
         set_discord_activity(app, activity_arg(a, 0));
         return null_answer();
       }},
      {"clear_discord_activity", Runs::MainThread, {},
       [](const AppHandle& app, const ArgValues&) { clear_discord_activity(app); return null_answer(); }},
      {"is_roblox_foreground", Runs::MainThread, {},
       [](const AppHandle& app, const ArgValues&) { return value_answer(Json(is_roblox_foreground(app))); }},
      {"detect_vehicle_hud_ui", Runs::MainThread, {},
       [](const AppHandle& app, const ArgValues&) { return value_answer(detect_vehicle_hud_ui(app)); }},
      {"sync_overlay_toggle_keys", Runs::MainThread, {{"mdtKey", K::Text}, {"radioKey", K::Text}, {"phoneKey", K::Text}},
       [](const AppHandle& app, const ArgValues& a) {
         sync_overlay_toggle_keys(app, text_arg(a, 0), text_arg(a, 1), text_arg(a, 2));
         return null_answer();
       }},
  };
  return table;
}

// Decodes, runs the body and answers; on whichever thread the command runs.
void run_command(const ShellCommand& command, const platform::CommandCall& call) {
  auto app = call.window.app_handle();
  auto args = decode_command_args(command.name, call.args, command.args);
  if (!args.ok()) {
    call.responder.reject(args.error().display());
    return;
  }
  auto outcome = command.body(app, *args);
  if (!outcome) return;
  if (outcome->ok()) {
    call.responder.resolve(std::move(*outcome).value());
  } else {
    call.responder.reject(outcome->error().display());
  }
}

const ShellCommand* find_in(const std::vector<ShellCommand>& table, std::string_view name) {
  auto it = std::find_if(table.begin(), table.end(), [&](const ShellCommand& c) { return c.name == name; });
  return it == table.end() ? nullptr : &*it;
}

// The shell's own rows, then those the rooms above hand in.
const ShellCommand* find_command(std::string_view name) {
  if (const auto* own = find_in(shell_commands(), name)) return own;
  for (const auto* table : neighbours().command_rows)
    if (const auto* theirs = find_in(*table, name)) return theirs;
  return nullptr;
}

}  // namespace

bool handle_shell_command(platform::CommandCall call) {
  const ShellCommand* command = find_command(call.name);
  if (!command) return false;
  if (command->runs == Runs::MainThread) {
    run_command(*command, call);
  } else {
    platform::async_runtime::spawn([command, call = std::move(call)] { run_command(*command, call); });
  }
  return true;
}

}  // namespace core
