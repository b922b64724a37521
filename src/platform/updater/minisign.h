// Minisign keys and signatures: the start-up check of the built-in key and the check of
// every download read them with these parsers.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::updater {

// Standard base64 with padding; nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view in);

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The base64 of a minisign public-key file: an untrusted comment line, then the key line
// (the Ed25519 scheme's two bytes, an 8-byte key id and the 32-byte key), each ending in "\n".
Result<PublicKey> parse_public_key(std::string_view base64_file);

struct Signature {
  bool prehashed = false;  // the file's BLAKE2b-512 hash is signed, not the file itself
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// The text of a minisign signature file, or its base64 as update manifests carry it.
Result<Signature> parse_signature(std::string_view text);

// The key id as minisign prints it: a little-endian number in upper-case hexadecimal.
std::string key_id_text(const KeyId& id);

// Nothing is trusted unless the key id matches and both signatures verify.
Status verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file);

}  // namespace platform::updater
