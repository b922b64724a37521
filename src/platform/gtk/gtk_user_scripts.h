// The scripts every window's pages start with, made once per process and shared by every
// window's user content manager.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace platform::gtk {

// The bridge's two scripts, then the window's own initialisation script when it has one.
void add_start_scripts(WebKitUserContentManager* ucm, const std::string& initialization_script);

// A script held for a window's first document, as a function's body that runs once the
// document has its element: sent at the commit, it may reach the page before the parser has
// made it, and it still runs before any script of the page's.
std::string once_the_document_has_its_element(const std::string& script);

}  // namespace platform::gtk
