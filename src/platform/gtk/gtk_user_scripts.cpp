#include "platform/gtk/gtk_user_scripts.h"

#include <deque>
#include <utility>

#include "platform/gtk/gtk_owned.h"
#include "platform/machinery/bridge.h"

namespace platform::gtk {

namespace {

WebKitUserScript* made(const char* source, WebKitUserContentInjectedFrames frames) {
  return webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

// The windows of one kind share one text; a few are kept, the oldest dropped first (a manager
// holds its own reference).
constexpr std::size_t kMaxKeptScripts = 16;

WebKitUserScript* initialization(const std::string& source) {
  static std::deque<std::pair<std::string, ScriptOwned>> kept;  // main thread only
  for (const auto& [text, script] : kept)
    if (text == source) return script.get();
  if (kept.size() >= kMaxKeptScripts) kept.pop_front();
  kept.emplace_back(source, ScriptOwned(made(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME)));
  return kept.back().second.get();
}

}  // namespace

void add_start_scripts(WebKitUserContentManager* ucm, const std::string& initialization_script) {
  // Made on first use and kept for the life of the process. The bridge's script comes first:
  // it takes the post function before any other script of the document runs.
  static WebKitUserScript* const page = made(kBridgePageScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  webkit_user_content_manager_add_script(ucm, page);
  if (!initialization_script.empty())
    webkit_user_content_manager_add_script(ucm, initialization(initialization_script));
}

std::string once_the_document_has_its_element(const std::string& script) {
  return "(function () { var run = function () {\n" + script +
         "\n}; if (document.documentElement) { run(); return; }"
         " new MutationObserver(function (_, watch) { if (!document.documentElement) return;"
         " watch.disconnect(); run(); }).observe(document, { childList: true }); })();";
}

}  // namespace platform::gtk
