// The update manifest: {"version", "notes", "pub_date", "platforms": {target: {"url", "signature"}}}
// (docs/updates.md).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::updater {

// The platforms key of this build's artifacts.
#if defined(__x86_64__)
inline constexpr const char* kTarget = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr const char* kTarget = "linux-aarch64";
#else
inline constexpr const char* kTarget = "linux-unknown";
#endif

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // of the artifact, https only
  std::string signature;  // the minisign signature file of the artifact, as base64
};

Result<Manifest> parse_manifest(std::string_view text, std::string_view target);

}  // namespace platform::updater
