// The scripts every window's pages start with, made once per process and shared by every
// window's user content manager.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/gtk/gtk_owned.h"

namespace platform::gtk {

// The bridge's two scripts, then the window's own initialisation script when it has one.
void add_start_scripts(WebKitUserContentManager* ucm, const std::string& initialization_script);

// The script, run only by a document of the origin ("scheme://host[:port]").
std::string only_in_origin(const std::string& origin, const std::string& script);

// The scripts a window is asked to run before its first document commits, for that document
// when it is of the window's own origin. Those asked for before the engine heard the answer
// to the first response wait in the window's content manager, so the document starts with
// them whenever the commit is heard here; those asked for later run once it is.
class FirstDocumentScripts {
 public:
  FirstDocumentScripts(WebKitUserContentManager* ucm, std::string own_origin);
  // False once the first document has committed: the caller runs the script itself.
  bool hold(const std::string& script);
  // A top-frame response is about to be answered: a document may start from now on.
  void response_answered() { answered_ = true; }
  // A document committed: after the first that is the window's page, none waits for another.
  // `failure_page`: it is the page of a failed load (the site's outage answer, the engine's
  // error page), which the scripts are not meant for: they wait for the page that follows.
  void committed(WebKitWebView* view, const std::string& uri, bool failure_page);

 private:
  WebKitUserContentManager* ucm_;  // the window's
  std::string own_origin_;
  bool answered_ = false;
  bool done_ = false;  // the first document that is the window's page committed
  std::vector<ScriptOwned> waiting_;
  std::vector<std::string> late_;
};

}  // namespace platform::gtk
