// Signatures made by Debian's minisign tool, checked by the update service's verifier.
#include "platform/updater/minisign.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include "update_site.h"

namespace updater_test {
namespace {

using platform::updater::base64_decode;

// The signature file with its signature line's key id replaced.
std::string with_key_id(const std::string& signature, const std::string& key_id) {
  auto lines = lines_of(signature);
  std::string sig = *base64_decode(lines[1]);
  sig.replace(2, 8, key_id);
  lines[1] = base64(sig);
  return joined(lines);
}

std::string key_id_of(const KeyPair& key) {
  auto lines = lines_of(read_file(key.public_file));
  return base64_decode(lines[1])->substr(2, 8);
}

struct Minisign : ::testing::Test {
  TempDir dir;
  KeyPair ours{dir.path, "ours"};
  KeyPair theirs{dir.path, "theirs"};
  fs::path file = dir.path / "update.tar.gz";

  void SetUp() override { write_file(file, std::string(100000, 'u') + "the update"); }

  platform::Status verify(const std::string& signature_text) {
    auto key = platform::updater::parse_public_key(ours.public_base64());
    EXPECT_TRUE(key.ok()) << key.error().display();
    auto signature = platform::updater::parse_signature(signature_text);
    if (!signature.ok()) return signature.error();
    return platform::updater::verify_file(*key, *signature, file);
  }
};

TEST_F(Minisign, TheKeyFileOfTheToolParsesWithTheIdItPrints) {
  auto key = platform::updater::parse_public_key(ours.public_base64());
  ASSERT_TRUE(key.ok()) << key.error().display();
  const std::string comment = lines_of(read_file(ours.public_file))[0];
  EXPECT_EQ(comment, "untrusted comment: minisign public key " + platform::updater::key_id_text(key->key_id));
  // Its leading zeros are left out, as the tool leaves them out.
  platform::updater::KeyId small{};
  small[0] = 0xAB;
  EXPECT_EQ(platform::updater::key_id_text(small), "AB");
}

TEST_F(Minisign, BothFormsOfTheToolVerifyInEitherEncoding) {
  for (bool legacy : {false, true}) {
    const std::string signature = sign(ours, file, legacy);
    EXPECT_TRUE(verify(signature).ok()) << (legacy ? "legacy" : "prehashed");
    auto in_manifest = verify(base64(signature));
    EXPECT_TRUE(in_manifest.ok()) << (in_manifest.ok() ? "" : in_manifest.error().display());
  }
}

struct Forgery {
  const char* name;
  std::function<std::string(Minisign&)> signature;
  std::string error;
};

TEST_F(Minisign, NothingButTheSignedFileUnderOurKeyVerifies) {
  const std::vector<Forgery> forgeries = {
      {"tampered_file",
       [](Minisign& t) {
         auto signature = sign(t.ours, t.file);
         write_file(t.file, read_file(t.file) + "!");
         return signature;
       },
       "the update's signature does not verify: the file is not the one that was signed"},
      {"tampered_legacy_file",
       [](Minisign& t) {
         auto signature = sign(t.ours, t.file, true);
         write_file(t.file, "x" + read_file(t.file).substr(1));
         return signature;
       },
       "the update's signature does not verify: the file is not the one that was signed"},
      {"wrong_key_claiming_our_id",
       [](Minisign& t) { return with_key_id(sign(t.theirs, t.file), key_id_of(t.ours)); },
       "the update's signature does not verify: the file is not the one that was signed"},
      {"wrong_key", [](Minisign& t) { return sign(t.theirs, t.file); }, "the update is signed with key "},
      {"wrong_key_id", [](Minisign& t) { return with_key_id(sign(t.ours, t.file), "01234567"); },
       "the update is signed with key 3736353433323130, not with the update key "},
      {"bad_trusted_comment",
       [](Minisign& t) {
         auto lines = lines_of(sign(t.ours, t.file));
         lines[2] = "trusted comment: version 9.9.9";
         return joined(lines);
       },
       "the update's trusted comment does not verify"},
      {"no_trusted_comment",
       [](Minisign& t) {
         auto lines = lines_of(sign(t.ours, t.file));
         lines.resize(2);
         return joined(lines);
       },
       "the update signature is not a minisign signature file"},
      {"not_a_signature", [](Minisign&) { return std::string("bm90IGEgc2lnbmF0dXJl"); },
       "the update signature is not a minisign signature file"},
      {"second_spelling_of_the_comment_signature",
       [](Minisign& t) {
         // The same 64 bytes with a bit set under the padding: it would still verify.
         auto lines = lines_of(sign(t.ours, t.file));
         std::string& global = lines[3];
         const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
         char& last = global[global.size() - 3];
         last = table[table.find(last) | 1];
         return joined(lines);
       },
       "the update signature's trusted comment signature is malformed"},
  };
  for (const auto& f : forgeries) {
    SetUp();
    auto status = verify(f.signature(*this));
    ASSERT_FALSE(status.ok()) << f.name;
    EXPECT_EQ(status.error().display().substr(0, f.error.size()), f.error) << f.name << ": " << status.error().display();
  }
}

TEST(Base64, EachValueHasOneSpelling) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},
      {"+/+/", "\xFB\xFF\xBF"},
      // Bits under the padding: "QR==" would read as "QQ==".
      {"QR==", std::nullopt},
      {"Qf==", std::nullopt},
      {"QUJ=", std::nullopt},
      {"QUL=", std::nullopt},
      {"QUJDRB==", std::nullopt},
      // Padding anywhere but at the end, and lengths that are no whole quartet.
      {"", std::nullopt},
      {"QQ=", std::nullopt},
      {"QQ", std::nullopt},
      {"Q===", std::nullopt},
      {"====", std::nullopt},
      {"Q=Q=", std::nullopt},
      {"QQ==QUJD", std::nullopt},
      {"QU=D", std::nullopt},
      {"QUJ-", std::nullopt},
      {"QU D", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_decode(in), out) << in;
}

}  // namespace
}  // namespace updater_test
