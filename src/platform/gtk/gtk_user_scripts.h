// The scripts every window's pages start with, made once per process and shared by every
// window's user content manager.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace platform::gtk {

// The bridge's two scripts, then the window's own initialisation script when it has one.
void add_start_scripts(WebKitUserContentManager* ucm, const std::string& initialization_script);

}  // namespace platform::gtk
