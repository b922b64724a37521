// Semantic versions: the package's own, and what update manifests offer.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::updater {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // "" for none
  std::string build;        // "" for none; takes no part in precedence

  std::string to_string() const;
};

// Precedence by the semantic-versioning rules (build metadata ignored).
std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
inline bool operator==(const SemanticVersion& a, const SemanticVersion& b) { return (a <=> b) == 0; }

// "MAJOR.MINOR.PATCH[-pre][+build]"; nullopt for anything else.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace platform::updater
