// A web view's settings by the names the shell gives them.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/result.h"

namespace platform::gtk {

// Sets a preference by its WebKit (macOS) preference name.
Status set_webkit_preference(WebKitSettings* settings, const std::string& key, bool value);
// Maps the browser argument onto the engine's settings; false when the engine has none.
bool apply_browser_argument(WebKitSettings* settings, const std::string& argument);

}  // namespace platform::gtk
