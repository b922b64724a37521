#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "built_context.h"
#include "config/build_settings.h"
#include "config/plugin_settings.h"
#include "config/version.h"

namespace {

std::vector<std::uint8_t> read_file(const std::string& relative) {
  std::ifstream in(std::string(CORVELIND_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::string> gunzip(const std::vector<std::uint8_t>& bytes) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + 15) != Z_OK) return std::nullopt;
  std::string out(1 << 16, '\0');
  zs.next_in = const_cast<Bytef*>(bytes.data());
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

std::string base64(const std::string& in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<std::uint8_t>(in[i + 1]) << 8;
    if (i + 2 < in.size()) n |= static_cast<std::uint8_t>(in[i + 2]);
    out += abc[n >> 18];
    out += abc[(n >> 12) & 63];
    out += i + 1 < in.size() ? abc[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? abc[n & 63] : '=';
  }
  return out;
}

TEST(ConfigContext, IdentityAndVersion) {
  const auto& c = built_context();
  EXPECT_EQ(c.app_context.product_name, "Corvelind");
  EXPECT_EQ(c.app_context.version, "0.1.60");
  EXPECT_EQ(c.app_context.identifier, config::build::kBundleIdentifier);
  EXPECT_EQ(c.package.name, "Corvelind");
  EXPECT_EQ(c.package.version, (config::SemanticVersion{0, 1, 60, "", ""}));
  EXPECT_EQ(c.package.executable_package_name, "app");
  EXPECT_GT(*config::parse_semantic_version("0.1.61"), c.package.version);
  EXPECT_FALSE(*config::parse_semantic_version("0.1.60") > c.package.version);
  EXPECT_LT(*config::parse_semantic_version("0.1.60-beta.1"), c.package.version);
}

TEST(ConfigContext, SemanticVersionsParseStrictly) {
  for (const char* good : {"0.0.0", "1.2.3", "10.20.30", "1.0.0-alpha.1", "1.0.0+build.5", "1.0.0-rc.1+sha.abc"})
    EXPECT_TRUE(config::parse_semantic_version(good).has_value()) << good;
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3+", "1.2.3-01", "v1.2.3",
                          "1.2.3-a..b", " 1.2.3", "1.2.x", "99999999999999999999.0.0"})
    EXPECT_FALSE(config::parse_semantic_version(bad).has_value()) << bad;
  const std::vector<std::string> ascending = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                              "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1",
                                              "1.1.0", "2.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i)
    EXPECT_LT(*config::parse_semantic_version(ascending[i]), *config::parse_semantic_version(ascending[i + 1]))
        << ascending[i];
}

TEST(ConfigContext, PluginSettingsHoldDeepLinkThenUpdater) {
  const auto& settings = built_context().app_context.plugin_settings;
  const std::string key = config::build::kUpdaterPubkey;
  EXPECT_EQ(settings.dump(), R"({"deep-link":{"desktop":{"schemes":["corvelind"]}},"updater":{"endpoints":)"
                             R"(["https://corvelind.app/corvelind-updater/latest-mac.json"],"pubkey":")" +
                                 key + R"(","windows":{"installMode":"passive"}}})");
  EXPECT_EQ(built_context().config.plugins, settings);
}

TEST(ConfigContext, UpdateKeyIsAMinisignPublicKeyFile) {
  const std::string key = config::build::kUpdaterPubkey;
  EXPECT_EQ(key.size(), 152u);
  EXPECT_TRUE(config::is_minisign_public_key(key));

  const std::string key_line = base64("Ed" + std::string(8, '\x01') + std::string(32, '\x02'));
  const std::string comment = "untrusted comment: minisign public key: 0101010101010101\n";
  EXPECT_TRUE(config::is_minisign_public_key(base64(comment + key_line + "\n")));
  for (const std::string& bad :
       {std::string(), std::string("not base64!"), key.substr(0, 148), key + "AAAA",
        base64(comment), base64(comment + key_line), base64("comment\n" + key_line + "\n"),
        base64(comment + base64("Ed" + std::string(39, 'x')) + "\n"),
        base64(comment + base64("RW" + std::string(40, 'x')) + "\n"), base64(comment + key_line + "\nextra\n")})
    EXPECT_FALSE(config::is_minisign_public_key(bad)) << bad;
}

TEST(ConfigContext, PluginSettingsRefuseBadBuildSettings) {
  EXPECT_THROW(config::build_plugin_settings("corvelind.app", "bm90IGEga2V5"), std::runtime_error);
  for (const char* domain : {"", "evil test", "corvelind.app:8443", "corvelind.app/x?", "u@corvelind.app"})
    EXPECT_THROW(config::build_plugin_settings(domain, config::build::kUpdaterPubkey), std::runtime_error) << domain;
}

TEST(ConfigContext, DefaultWindowIconIsTheBundleIcon) {
  const auto& icon = built_context().app_context.default_window_icon;
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  EXPECT_EQ(icon->rgba.size(), 4096u);
  auto from_file = platform::decode_png(read_file("icons/32x32.png"));
  ASSERT_TRUE(from_file.ok());
  EXPECT_EQ(from_file->rgba, icon->rgba);
}

TEST(ConfigContext, IconFilesOfTheLayoutAreRealImages) {
  for (const auto& [path, size] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}, {"icons/icon.png", 0}}) {
    auto image = platform::decode_png(read_file(path));
    ASSERT_TRUE(image.ok()) << path;
    if (size) {
      EXPECT_EQ(image->width, size) << path;
    }
    EXPECT_EQ(image->width, image->height) << path;
  }
  const auto icns = read_file("icons/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  const auto ico = read_file("icons/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(ico.begin(), ico.begin() + 4), (std::vector<std::uint8_t>{0, 0, 1, 0}));
  EXPECT_EQ(built_context().config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
}

TEST(ConfigContext, PlaceholderPageIsStoredCompressedAndServedWhole) {
  const auto& assets = built_context().app_context.assets;
  const auto file = read_file("dist/index.html");
  auto page = assets.get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_FALSE(page->gzip);
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_EQ(std::string(page->bytes.begin(), page->bytes.end()), std::string(file.begin(), file.end()));
  EXPECT_EQ(page->bytes.size(), 140u);
  for (const char* other : {"/", "", "index.html", "/index.htm", "/INDEX.HTML", "/index.html?x", "/../index.html"})
    EXPECT_FALSE(assets.get(other).has_value()) << other;

  std::vector<std::string> paths;
  assets.iterate([&](const std::string& path, const platform::Asset& stored) {
    paths.push_back(path);
    EXPECT_TRUE(stored.gzip);
    const auto text = gunzip(stored.bytes);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, std::string(file.begin(), file.end()));
  });
  EXPECT_EQ(paths, std::vector<std::string>{"/index.html"});
  EXPECT_TRUE(assets.csp_hashes("/index.html").empty());
  ASSERT_TRUE(assets.setup);
}

TEST(ConfigContext, BuiltSettingsOfTheBuildSection) {
  const auto& c = built_context().config;
  EXPECT_EQ(url::host_to_string(c.dev_url.host()), "localhost");
  EXPECT_EQ(c.dev_url.port(), std::optional<std::uint16_t>(3000));
  EXPECT_EQ(c.dev_url.path(), "/select-department");
  EXPECT_EQ(c.dev_url.query(), std::optional<std::string>("return=/mdt&shell=desktop"));
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_EQ(c.page_pattern, "brownfield");
  EXPECT_TRUE(c.capabilities.empty());
}

TEST(ConfigContext, EveryBuildIsTheSame) {
  const auto again = config::build_shell_context(config::build_embedded_asset_table());
  const auto& first = built_context();
  EXPECT_EQ(again.app_context.plugin_settings, first.app_context.plugin_settings);
  EXPECT_EQ(again.app_context.assets.get("/index.html")->bytes, first.app_context.assets.get("/index.html")->bytes);
  EXPECT_EQ(again.command_authority->table.grants.size(), first.command_authority->table.grants.size());
}

TEST(ConfigContext, ResourceDirIsTheInstalledOneUnlessTheEnvironmentNamesOne) {
  const char* saved = std::getenv("CORVELIND_RESOURCE_DIR");
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  // The installed folder, from the program's: relative, naming neither the source nor the build.
  ::unsetenv("CORVELIND_RESOURCE_DIR");
  const auto installed = config::resource_dir();
  EXPECT_TRUE(installed.is_relative()) << installed;
  EXPECT_EQ(installed.filename(), "corvelind") << installed;
  EXPECT_EQ(installed.string().find(CORVELIND_SOURCE_DIR), std::string::npos) << installed;
  ::setenv("CORVELIND_RESOURCE_DIR", "", 1);
  EXPECT_EQ(config::resource_dir(), installed);
  ::setenv("CORVELIND_RESOURCE_DIR", "/opt/corvelind/resources", 1);
  EXPECT_EQ(config::resource_dir(), std::filesystem::path("/opt/corvelind/resources"));
  if (restore) ::setenv("CORVELIND_RESOURCE_DIR", restore->c_str(), 1);
  else ::unsetenv("CORVELIND_RESOURCE_DIR");
}

}  // namespace
