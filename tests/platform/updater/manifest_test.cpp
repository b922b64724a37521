// The manifest's form: what this build takes from it, and what it refuses.
#include "platform/updater/manifest.h"

#include <gtest/gtest.h>

namespace {

TEST(Manifest, TheTargetsEntryAndTheOfferedVersionAreRead) {
  auto m = platform::updater::parse_manifest(R"({"version": "0.1.61", "notes": "n", "pub_date": "2026-12-16T09:00:00Z",
      "platforms": {"darwin-x86_64": {"url": "https://a.test/mac", "signature": "m"},
                    "linux-x86_64": {"url": "https://a.test/linux", "signature": "s"}}})",
                                             "linux-x86_64");
  ASSERT_TRUE(m.ok()) << m.error().display();
  EXPECT_EQ(m->version, "0.1.61");
  EXPECT_EQ(m->notes, "n");
  EXPECT_EQ(m->pub_date, "2026-12-16T09:00:00Z");
  EXPECT_EQ(m->url, "https://a.test/linux");
  EXPECT_EQ(m->signature, "s");
}

TEST(Manifest, AManifestWithoutWhatThisBuildNeedsIsRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "the update manifest is not a JSON object"},
      {"[1]", "the update manifest is not a JSON object"},
      {R"({"platforms": {}})", "the update manifest has no \"version\" text"},
      {R"({"version": 7, "platforms": {}})", "the update manifest has no \"version\" text"},
      {R"({"version": "0.1.61"})", "the update manifest has no \"platforms\" object"},
      {R"({"version": "0.1.61", "platforms": {"darwin-x86_64": {"url": "https://a.test/", "signature": "s"}}})",
       "the update manifest offers nothing for linux-x86_64"},
      {R"({"version": "0.1.61", "platforms": {"linux-x86_64": {"url": "https://a.test/"}}})",
       "the update manifest entry for linux-x86_64 lacks \"url\" or \"signature\""},
      {R"({"version": "0.1.61", "platforms": {"linux-x86_64": {"url": "ftp://a.test/u", "signature": "s"}}})",
       "refusing the update at `ftp://a.test/u`: only https addresses are fetched"},
  };
  for (const auto& [text, error] : cases) {
    auto m = platform::updater::parse_manifest(text, "linux-x86_64");
    ASSERT_FALSE(m.ok()) << text;
    EXPECT_EQ(m.error().display(), error) << text;
  }
}

TEST(Manifest, OnlyTheWholeTextIsAManifest) {
  const std::string whole = R"({"version": "0.1.61", "platforms": {"linux-x86_64": {"url": "https://a.test/", "signature": "s"}}})";
  ASSERT_TRUE(platform::updater::parse_manifest(whole + " \n", "linux-x86_64").ok()) << "white space may follow";
  // The parser would stop at a NUL byte and take the manifest before it.
  for (const std::string& text : {whole + std::string("\0junk", 5), whole + std::string(1, '\0'), whole + " {}"}) {
    auto m = platform::updater::parse_manifest(text, "linux-x86_64");
    ASSERT_FALSE(m.ok()) << text;
    EXPECT_EQ(m.error().display(), "the update manifest is not a JSON object") << text;
  }
}

}  // namespace
