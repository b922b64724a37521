#include "platform/updater/manifest.h"

#include "platform/json.h"
#include "platform/updater/fetch.h"

namespace platform::updater {

namespace {

Error bad(const std::string& text) { return Error{ErrorKind::InvalidArgument, "the update manifest " + text}; }

std::optional<std::string> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text, std::string_view target) {
  auto read = parse_whole_json(text);
  if (!read || !read->is_object()) return bad("is not a JSON object");
  const Json& json = *read;
  Manifest m;
  auto version = optional_text(json, "version");
  if (!version || version->empty()) return bad("has no \"version\" text");
  m.version = *version;
  m.notes = optional_text(json, "notes");
  m.pub_date = optional_text(json, "pub_date");
  auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object()) return bad("has no \"platforms\" object");
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object()) return bad("offers nothing for " + std::string(target));
  auto url = optional_text(*entry, "url");
  auto signature = optional_text(*entry, "signature");
  if (!url || !signature) return bad("entry for " + std::string(target) + " lacks \"url\" or \"signature\"");
  if (auto https = require_https(*url, "the update"); !https.ok()) return https.error();
  m.url = *url;
  m.signature = *signature;
  return m;
}

}  // namespace platform::updater
