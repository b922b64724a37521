#include "platform/updater/minisign.h"

#include <sodium.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <vector>

namespace platform::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

Error bad(std::string text) { return Error{ErrorKind::InvalidArgument, std::move(text)}; }

// Lines of a text whose every line ends in "\n" ("\r\n" taken as well, as editors write it).
std::optional<std::vector<std::string_view>> lines_of(std::string_view text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view in) {
  if (in.empty() || in.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    const int pad = last ? (in[i + 3] == '=') + (in[i + 2] == '=' && in[i + 3] == '=') : 0;
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
      const int v = k >= 4 - pad ? 0 : value(in[i + k]);
      if (v < 0) return std::nullopt;
      n = (n << 6) | static_cast<std::uint32_t>(v);
    }
    // The bits under the padding must be zero, so that each value has one spelling.
    if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return std::nullopt;
    out += static_cast<char>(n >> 16);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

Result<PublicKey> parse_public_key(std::string_view base64_file) {
  const auto file = base64_decode(base64_file);
  if (!file) return bad("the update verification key is not base64");
  const auto lines = lines_of(*file);
  if (!lines || lines->size() != 2 || (*lines)[0].substr(0, kUntrusted.size()) != kUntrusted)
    return bad("the update verification key is not a minisign public-key file");
  const auto key = base64_decode((*lines)[1]);
  if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0)
    return bad("the update verification key is not a minisign Ed25519 public key");
  PublicKey out;
  std::copy(key->begin() + 2, key->begin() + 10, out.key_id.begin());
  std::copy(key->begin() + 10, key->end(), out.key.begin());
  return out;
}

Result<Signature> parse_signature(std::string_view text) {
  std::string decoded;
  if (text.substr(0, kUntrusted.size()) != kUntrusted) {
    auto from_base64 = base64_decode(text);
    if (!from_base64) return bad("the update signature is neither a minisign signature nor its base64");
    decoded = std::move(*from_base64);
    text = decoded;
  }
  const auto lines = lines_of(text);
  if (!lines || lines->size() != 4 || (*lines)[0].substr(0, kUntrusted.size()) != kUntrusted ||
      (*lines)[2].substr(0, kTrusted.size()) != kTrusted)
    return bad("the update signature is not a minisign signature file");
  const auto sig = base64_decode((*lines)[1]);
  if (!sig || sig->size() != 74) return bad("the update signature's signature line is malformed");
  Signature out;
  if (sig->compare(0, 2, "ED") == 0) {
    out.prehashed = true;
  } else if (sig->compare(0, 2, "Ed") != 0) {
    return bad("the update signature uses an unknown signature scheme");
  }
  std::copy(sig->begin() + 2, sig->begin() + 10, out.key_id.begin());
  std::copy(sig->begin() + 10, sig->end(), out.signature.begin());
  out.trusted_comment = std::string((*lines)[2].substr(kTrusted.size()));
  const auto global = base64_decode((*lines)[3]);
  if (!global || global->size() != 64) return bad("the update signature's trusted comment signature is malformed");
  std::copy(global->begin(), global->end(), out.global_signature.begin());
  return out;
}

std::string key_id_text(const KeyId& id) {
  std::uint64_t value = 0;
  for (std::size_t i = id.size(); i-- > 0;) value = (value << 8) | id[i];
  char hex[17];
  std::snprintf(hex, sizeof hex, "%" PRIX64, value);
  return hex;
}

Status verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file) {
  if (!sodium_ready()) return Error{ErrorKind::Runtime, "the signature library cannot start"};
  if (signature.key_id != key.key_id)
    return bad("the update is signed with key " + key_id_text(signature.key_id) + ", not with the update key " +
               key_id_text(key.key_id));

  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{ErrorKind::Io, "cannot read the downloaded update"};
  int verified = -1;
  if (signature.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buffer(1 << 16);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(in.gcount()));
    }
    if (in.bad()) return Error{ErrorKind::Io, "cannot read the downloaded update"};
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    verified = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Error{ErrorKind::Io, "cannot read the downloaded update"};
    verified = crypto_sign_verify_detached(signature.signature.data(),
                                           reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                                           key.key.data());
  }
  if (verified != 0) return bad("the update's signature does not verify: the file is not the one that was signed");

  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  key.key.data()) != 0)
    return bad("the update's trusted comment does not verify");
  return {};
}

}  // namespace platform::updater
