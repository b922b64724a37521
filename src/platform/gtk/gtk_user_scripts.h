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

// A script held for a window's first document, as a function's body that runs once the
// document has its element: sent at the commit, it may reach the page before the parser has
// made it, and it still runs before any script of the page's.
std::string once_the_document_has_its_element(const std::string& script);

// The script, run only by a document of the origin ("scheme://host[:port]").
std::string only_in_origin(const std::string& origin, const std::string& script);

// The scripts a window is asked to run before its first document commits, for that document
// when it is of the window's own origin. Those asked for before the engine heard the answer
// to the first response wait in the window's content manager, so the document starts with
// them whenever the commit is heard here; those asked for later run once it is.
class FirstDocumentScripts {
 public:
  FirstDocumentScripts(WebKitUserContentManager* ucm, std::string own_origin);
  void hold(const std::string& script);
  // A top-frame response is about to be answered: a document may start from now on.
  void response_answered() { answered_ = true; }
  // The first document committed: none waits for another.
  void committed(WebKitWebView* view, bool own_origin);

 private:
  WebKitUserContentManager* ucm_;  // the window's
  std::string own_origin_;
  bool answered_ = false;
  std::vector<ScriptOwned> waiting_;
  std::vector<std::string> late_;
};

}  // namespace platform::gtk
