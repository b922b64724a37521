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

// A script sent at the first commit, as a function's body that runs once the document has
// its element: it may reach the page before the parser has made it.
std::string once_the_document_has_its_element(const std::string& script) {
  return "(function () { var run = function () {\n" + script +
         "\n}; if (document.documentElement) { run(); return; }"
         " new MutationObserver(function (_, watch) { if (!document.documentElement) return;"
         " watch.disconnect(); run(); }).observe(document, { childList: true }); })();";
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

std::string only_in_origin(const std::string& origin, const std::string& script) {
  return "if(location.origin===" + Json(origin).dump(-1, ' ', true) + "){" + script + "}";
}

FirstDocumentScripts::FirstDocumentScripts(WebKitUserContentManager* ucm, std::string own_origin)
    : ucm_(ucm), own_origin_(std::move(own_origin)) {}

bool FirstDocumentScripts::hold(const std::string& script) {
  if (done_) return false;
  if (own_origin_.empty()) return true;  // nobody's: no document would run it
  if (answered_) {
    late_.push_back(script);
    return true;
  }
  // The engine sends the manager's scripts to the web process ahead of the answer.
  const std::string source = only_in_origin(own_origin_, script);
  waiting_.emplace_back(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(ucm_, waiting_.back().get());
  return true;
}

void FirstDocumentScripts::committed(WebKitWebView* view, const std::string& uri, bool failure_page) {
  // Those in the content manager ran in a failure's page of the window's origin too, and
  // stay for the page tried again.
  if (failure_page || std::exchange(done_, true)) return;
  // Removed before the engine can be answered for another document.
  for (const auto& script : std::exchange(waiting_, {})) webkit_user_content_manager_remove_script(ucm_, script.get());
  const auto late = std::exchange(late_, {});
  // They were meant for the page the window was opened on: a first document of another
  // origin, redirected to or moved to, runs none of them.
  if (!of_origin(uri, own_origin_)) return;
  for (const auto& script : late) {
    const std::string held = once_the_document_has_its_element(script);
    webkit_web_view_evaluate_javascript(view, held.c_str(), gssize(held.size()), nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
}

}  // namespace platform::gtk
