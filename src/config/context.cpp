#include "config/context.h"

#include <zlib.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "config/build_settings.h"
#include "config/manifests.h"
#include "config/plugin_settings.h"

namespace config {

namespace {

constexpr const char* kProductName = "Corvelind";
constexpr const char* kDevUrl = "http://localhost:3000/select-department?return=/mdt&shell=desktop";
constexpr const char* kPlaceholderPagePath = "/index.html";

std::vector<std::uint8_t> gzip(const unsigned char* data, std::size_t size) {
  z_stream zs{};
  // 16 + 15: a gzip wrapper; its time stamp stays 0, so every build of it is the same.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(size)));
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("compressing the placeholder page failed");
  return out;
}

// Decompressed at each lookup; none when the stored bytes are damaged.
std::optional<std::vector<std::uint8_t>> gunzip(const std::vector<std::uint8_t>& bytes) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + 15) != Z_OK) throw std::bad_alloc();
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[16384];
  zs.next_in = const_cast<Bytef*>(bytes.data());
  zs.avail_in = static_cast<uInt>(bytes.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

EmbeddedAssetTable build_embedded_asset_table() {
  EmbeddedAssetTable table;
  table.assets.emplace(kPlaceholderPagePath,
                       platform::Asset{"text/html", gzip(build::kPlaceholderPage, sizeof build::kPlaceholderPage), true});
  return table;
}

std::filesystem::path resource_dir() {
  if (const char* dir = std::getenv("CORVELIND_RESOURCE_DIR"); dir && *dir) return dir;
  // Relative: the platform takes it from the executable's folder, so the tree may be moved.
  return build::kResourceDirFromProgram;
}

ShellContext build_shell_context(EmbeddedAssetTable assets) {
  ShellConfig config;
  config.product_name = kProductName;
  config.version = build::kVersion;
  config.identifier = build::kBundleIdentifier;

  auto dev_url = url::parse(kDevUrl);
  if (auto* error = std::get_if<url::ParseError>(&dev_url))
    throw std::runtime_error(std::string("invalid development URL `") + kDevUrl + "`: " + error->reason);
  config.dev_url = std::get<url::Url>(std::move(dev_url));
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.plugins = build_plugin_settings(build::kProductionDomain, build::kUpdaterPubkey);

  auto asset_record = std::make_shared<const EmbeddedAssetTable>(std::move(assets));

  PackageIdentity package;
  package.name = kProductName;
  auto version = parse_semantic_version(config.version);
  if (!version) throw std::runtime_error("invalid package version `" + config.version + "`");
  package.version = std::move(*version);
  package.authors = "you";
  package.description = "A desktop application";
  package.executable_package_name = "app";

  auto record = std::make_shared<CommandAuthorityRecord>();
  record->manifests = build_permission_manifests();
  record->table = build_command_access_table(record->manifests, build::kProductionDomain, build::kSecondWebDomain);
  std::shared_ptr<const CommandAuthorityRecord> authority = std::move(record);

  auto icon = platform::decode_png(std::vector<std::uint8_t>(
      build::kDefaultWindowIconPng, build::kDefaultWindowIconPng + sizeof build::kDefaultWindowIconPng));
  if (!icon) throw std::runtime_error("the default window icon does not decode: " + icon.error().display());
  if (icon->width != 32 || icon->height != 32 || icon->rgba.size() != 32 * 32 * 4)
    throw std::runtime_error("the default window icon is not 32 by 32 RGBA pixels");

  ShellContext context;
  context.app_context.identifier = config.identifier;
  context.app_context.product_name = package.name;
  context.app_context.version = config.version;
  context.app_context.plugin_settings = config.plugins;
  context.app_context.default_window_icon = std::move(icon.value());
  context.app_context.assets.setup = [](const platform::AppHandle&) {};
  context.app_context.assets.get = [asset_record](const std::string& path) -> std::optional<platform::Asset> {
    auto it = asset_record->assets.find(path);
    if (it == asset_record->assets.end()) return std::nullopt;
    if (!it->second.gzip) return it->second;
    auto bytes = gunzip(it->second.bytes);
    if (!bytes) return std::nullopt;
    return platform::Asset{it->second.mime_type, std::move(*bytes), false};
  };
  context.app_context.assets.iterate = [asset_record](const auto& each) {
    for (const auto& [path, asset] : asset_record->assets) each(path, asset);
  };
  context.app_context.assets.csp_hashes = [](const std::string&) { return std::vector<std::string>{}; };
  context.app_context.authority = make_command_authority(authority);
  context.app_context.grants_any_command = make_grants_any_command(authority);
  context.app_context.resource_dir = resource_dir();
  context.config = std::move(config);
  context.package = std::move(package);
  context.assets = std::move(asset_record);
  context.command_authority = std::move(authority);
  return context;
}

}  // namespace config
