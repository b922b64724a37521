// HTTPS transfers of the update service: certificates checked, size, time and redirects
// bounded, and nothing but HTTPS spoken, redirects included.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform::updater {

struct FetchLimits {
  std::uint64_t max_bytes = 0;
  std::chrono::seconds timeout{0};             // the whole transfer
  std::chrono::seconds stall{60};              // ends a transfer that moves less than 1 KiB in this time
  long max_redirects = 5;
  const char* what = "the download";           // names the transfer in errors
};

inline constexpr FetchLimits kManifestLimits{64 * 1024, std::chrono::seconds(30), std::chrono::seconds(30), 5,
                                             "the update manifest"};
inline constexpr FetchLimits kArtifactLimits{512ull * 1024 * 1024, std::chrono::seconds(3600),
                                             std::chrono::seconds(60), 5, "the update"};

// An error unless the address is an absolute https:// URL.
Status require_https(const std::string& url, const char* what);

Result<std::string> fetch_text(const std::string& url, const FetchLimits& limits);

// Each chunk's length, and the total when the server announces it.
using ChunkSink = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

// Streams the body into a new file `to` (created with mode 0600; it must not exist).
Status download_file(const std::string& url, const std::filesystem::path& to, const FetchLimits& limits,
                     const ChunkSink& on_chunk);

}  // namespace platform::updater
