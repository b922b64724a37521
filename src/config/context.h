// The built-in application context, built once at start-up.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/app.h"

namespace config {

struct CommandAccessTable;  // config/access_table.h

// The embedded page assets: one placeholder page, stored compressed.
struct EmbeddedAssetTable {
  std::map<std::string, platform::Asset> assets;  // by path ("/index.html")
};

EmbeddedAssetTable build_embedded_asset_table();

struct ShellContext {
  // Filled by build_shell_context; the platform's view of it is app_context.
  platform::AppContext app_context;
  // Further built-in values (identity, manifests, the access table...) live here.
  struct Details;
  std::shared_ptr<const Details> details;
};

// Builds the context; a built-in value that does not parse ends the calling thread
// abnormally (throws), which start-up turns into exit status 101.
ShellContext build_shell_context(EmbeddedAssetTable assets);

}  // namespace config
