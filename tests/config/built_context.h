// The context as start-up builds it, made once for the whole binary.
#pragma once

#include "config/context.h"

inline const config::ShellContext& built_context() {
  static const config::ShellContext context = config::build_shell_context(config::build_embedded_asset_table());
  return context;
}

inline const config::CommandAccessTable& built_table() { return built_context().command_authority->table; }
inline const config::ManifestMap& built_manifests() { return built_context().command_authority->manifests; }
