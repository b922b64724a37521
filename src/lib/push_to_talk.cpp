#include "lib/push_to_talk.h"

#include "macos_ptt/ptt.h"
#include "platform/diag.h"

namespace app {

void dispatch_shell_ptt(const platform::WebviewWindow& window, bool pressed) {
  const std::string script = std::string("window.dispatchEvent(new CustomEvent(\"") +
                             (pressed ? "mdt-radio-ptt-start" : "mdt-radio-ptt-stop") + "\"));";
  for (const auto& [label, each] : window.app_handle().webview_windows()) {
    auto evaluated = each.eval(script);
    if (!evaluated.ok())
      platform::diag::eprintln("[corvelind-radio] PTT eval on '" + label + "' failed: " +
                               platform::diag::quoted_for_log(evaluated.error().display()));
  }
}

void sync_radio_ptt_key(const platform::AppHandle& app, const std::string& key) { macos_ptt::set_spec(app, key); }

const std::vector<core::ShellCommand>& ptt_commands() {
  static const std::vector<core::ShellCommand> table = {
      {"sync_radio_ptt_key", core::Runs::MainThread, {{"key", core::ArgKind::Text}},
       [](const platform::AppHandle& app, const core::ArgValues& a) {
         sync_radio_ptt_key(app, core::text_arg(a, 0));
         return core::null_answer();
       }},
  };
  return table;
}

}  // namespace app
