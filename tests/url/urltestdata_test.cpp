// Runs every entry of web-platform-tests' urltestdata.json through the parser.
#include "url/urltestdata.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "url/url.h"

namespace {

// Entries whose expected result libidn2 cannot give, by input.
const std::map<std::string, std::string>& known_differences() {
  static const std::map<std::string, std::string> table = {
      {"ftp://%e2%98%83",
       "libidn2 applies IDNA2008 code point rules: U+2603 is DISALLOWED there, valid in UTS #46"},
      {"https://%e2%98%83",
       "libidn2 applies IDNA2008 code point rules: U+2603 is DISALLOWED there, valid in UTS #46"},
  };
  return table;
}

nlohmann::json load_cases() { return url_testdata::load(CORVELIND_TEST_DATA_DIR); }

struct Outcome {
  std::string mismatch;  // empty when the entry passes
};

Outcome run_case(const nlohmann::json& entry) {
  Outcome outcome;
  const std::string input = entry.at("input").get<std::string>();
  const bool expect_failure = entry.value("failure", false);

  url::ParseResult result = entry.at("base").is_null()
                                ? url::parse(input)
                                : url::parse(input, entry.at("base").get<std::string>());
  const auto* parsed = std::get_if<url::Url>(&result);
  if (expect_failure) {
    if (parsed != nullptr) outcome.mismatch = "parsed as " + parsed->href() + ", expected failure";
    return outcome;
  }
  if (parsed == nullptr) {
    outcome.mismatch = "failed (" + std::get<url::ParseError>(result).reason + "), expected " +
                       entry.at("href").get<std::string>();
    return outcome;
  }
  const std::pair<const char*, std::string> actual[] = {
      {"href", parsed->href()},         {"protocol", parsed->protocol()},
      {"username", parsed->username()}, {"password", parsed->password()},
      {"host", parsed->host_port()},    {"hostname", parsed->hostname()},
      {"port", parsed->port_string()},  {"pathname", parsed->pathname()},
      {"search", parsed->search()},     {"hash", parsed->hash()},
      {"origin", parsed->origin()},
  };
  for (const auto& [key, value] : actual) {
    if (!entry.contains(key)) continue;
    const std::string expected = entry.at(key).get<std::string>();
    if (value != expected) {
      outcome.mismatch +=
          std::string(key) + ": got \"" + value + "\", expected \"" + expected + "\"; ";
    }
  }
  return outcome;
}

TEST(UrlTestData, EveryEntryMatches) {
  const nlohmann::json cases = load_cases();
  ASSERT_TRUE(cases.is_array());
  int passed = 0;
  int known = 0;
  int failed = 0;
  for (const auto& entry : cases) {
    if (entry.is_string()) continue;  // comments
    const Outcome outcome = run_case(entry);
    const std::string input = entry.at("input").get<std::string>();
    const std::string base =
        entry.at("base").is_null() ? "null" : entry.at("base").get<std::string>();
    const bool listed = known_differences().count(input) != 0;
    if (outcome.mismatch.empty()) {
      ++passed;
      EXPECT_FALSE(listed) << "listed as a known difference but passes: " << input;
    } else if (listed) {
      ++known;
    } else {
      ++failed;
      ADD_FAILURE() << "input \"" << input << "\" base \"" << base << "\": " << outcome.mismatch;
    }
  }
  std::cout << "urltestdata: " << passed << " passed, " << known << " known differences, " << failed
            << " failed\n";
}

// Parsing a serialization must give the same serialization back.
TEST(UrlTestData, HrefReparsesToItself) {
  const nlohmann::json cases = load_cases();
  for (const auto& entry : cases) {
    if (entry.is_string() || entry.value("failure", false)) continue;
    if (known_differences().count(entry.at("input").get<std::string>()) != 0) continue;
    const std::string href = entry.at("href").get<std::string>();
    const auto reparsed = url::parse_opt(href);
    ASSERT_TRUE(reparsed.has_value()) << href;
    EXPECT_EQ(reparsed->href(), href);
  }
}

}  // namespace
